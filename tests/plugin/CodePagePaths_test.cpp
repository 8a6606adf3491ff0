// Movie paths in folders named in other scripts, with the system code page
// of a Russian or a Japanese Windows (wine takes it from the locale CTest
// gives the test). The control program opens what it is sent with the 8-bit
// file functions, as fopen here does: what the bridge client and the
// Real-Time request send must open the very movie, whatever the names. It
// names the Real-Time file after what it is sent: that must be the file the
// plug-in made and waits for, never another movie's.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "FakeServer.h"
#include "OrvaQTClient.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "ProxyFile.h"
#include "ProxyRequest.h"
#include "RegistryScope.h"
#include "TestFiles.h"

namespace {

// What the 8-bit functions open under the name, or "" when nothing.
std::string ContentsByName(const std::string& name) {
  FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return "";
  char bytes[64] = {};
  size_t n = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  return std::string(bytes, n);
}

// The name as the 8-bit functions read it back.
std::wstring Widened(const std::string& name) {
  int n = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, &wide[0], n);
  return wide;
}

struct Folder {
  const wchar_t* name;
  UINT nativeIn;  // the code page that has every character of it (0: none of the two)
};

const Folder Folders[] = {
    {L"\x0412\x0438\x0434\x0435\x043E", 1251},  // Cyrillic "Video"; 932 has these letters too
    {L"\x6620\x50CF", 932},                     // Japanese "picture"
    {L"\xC601\xC0C1", 0},                       // Korean: in neither
    {L"Caf\x00E9", 0},                          // Latin-1 only
};

class CodePagePaths : public testing::Test {
 protected:
  void SetUp() override {
    const char* page = std::getenv("ORVA_CODE_PAGE");
    ASSERT_NE(nullptr, page) << "the test's environment names the code page it runs under";
    codePage = static_cast<UINT>(std::atoi(page));
    ASSERT_EQ(codePage, GetACP()) << "wine did not take the code page from LANG (is the locale made?)";
    server.header = FakeMovieHeader();
    ASSERT_TRUE(server.Start());
  }
  bool Native(const Folder& f) const { return f.nativeIn == codePage || (f.nativeIn == 1251 && codePage == 932); }

  UINT codePage = 0;
  TempFolder temp;
  FakeServer server;
};

TEST_F(CodePagePaths, MoviesInFoldersOfAnyNameAreSentByANameThatOpensThem) {
  for (const Folder& f : Folders) {
    SCOPED_TRACE(testing::Message() << "folder " << static_cast<unsigned>(f.name[0]));
    std::wstring folder = temp.Path() + f.name;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::wstring movie = folder + L"\\clip.mov";
    const std::string contents = "movie in " + std::to_string(static_cast<unsigned>(f.name[0]));
    ASSERT_TRUE(WriteWholeFile(movie, contents));

    const size_t realTimeBefore = server.RealTimeRequests().size();
    ScopedBoxes boxes;
    OrvaQTClient client;
    ASSERT_EQ(1, client.ReadHeaders(movie.c_str()));
    client.Close();
    StartProxy(movie.c_str());
    EXPECT_TRUE(boxes.Take().empty());

    std::vector<FakeRequest> requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    const std::string sent = requests[requests.size() - 2].path;
    EXPECT_EQ(contents, ContentsByName(sent)) << "the bridge sent a name that opens another file or none";
    if (Native(f)) {
      EXPECT_EQ(movie, Widened(sent)) << "a name the code page has goes as it is";
    }
    std::vector<std::string> realTime;
    for (int i = 0; i < 500 && (realTime = server.RealTimeRequests()).size() == realTimeBefore; ++i) Sleep(10);
    ASSERT_EQ(realTimeBefore + 1, realTime.size());
    EXPECT_EQ(sent, realTime.back()) << "both roads send one name";
  }
}

TEST_F(CodePagePaths, AMovieWithNoNameTheCodePageHasIsRefusedWithOneMessage) {
  // No file, so no short name either.
  std::wstring movie = temp.Path() + L"\xC601\xC0C1\\missing.mov";
  ScopedBoxes boxes;
  OrvaQTClient client;
  EXPECT_EQ(0, client.ReadHeaders(movie.c_str()));
  EXPECT_TRUE(server.Requests().empty()) << "nothing is sent that could name another file";
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_NE(std::wstring::npos, seen[0].text.find(movie)) << "the message names the movie";
  EXPECT_EQ(L"Orva Plug-in", seen[0].caption);
}

// Real-Time files through the loaded plug-in, enabled.
class CodePageRealTime : public CodePagePaths {
 protected:
  void SetUp() override {
    CodePagePaths::SetUp();
    ASSERT_TRUE(Host().Module());
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"UseProxy", L"1"));
    ASSERT_EQ(S_OK, Host().CreateFileClass(&fileClass));
  }
  void TearDown() override {
    if (fileClass) fileClass->Release();
  }
  // Opens the movie and plays its first frames, which come from the
  // original while there is no finished Real-Time file.
  void Play(const std::wstring& movie) {
    HostMovie opened;
    ASSERT_EQ(S_OK, opened.Open(fileClass, movie));
    HostMemoryToken token(1920 * 1080 * 3);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    for (LONGLONG f = 0; f < 3; ++f) {
      EXPECT_EQ(S_OK, opened.GetFrame(f, 1.0, &token, &info, &bytes)) << "frame " << f;
      EXPECT_EQ(FakePixel(int32_t(f), 0), token.Buffer()[0]) << "frame " << f << " is the original's";
    }
  }
  // The Real-Time requests the window has taken, once there are count.
  std::vector<std::string> RequestsOnceThereAre(size_t count) {
    std::vector<std::string> requests = server.RealTimeRequests();
    for (DWORD start = GetTickCount(); requests.size() < count && GetTickCount() - start < 10000; Sleep(10))
      requests = server.RealTimeRequests();
    return requests;
  }

  static constexpr const wchar_t* SettingsKey = L"SOFTWARE\\TALVEX\\Orva";
  RegistryScope scope{{HKEY_CURRENT_USER, SettingsKey}};
  ISfReadFileClass* fileClass = nullptr;
};

// The Real-Time file the control program makes of a request: the plug-in's
// rule, over the path as the control program's 8-bit functions read it.
std::wstring RealTimeFileOfRequest(const std::string& sent) {
  QelString path;
  return ProxyFilePath(Widened(sent).c_str(), path) ? path.Text() : L"";
}

// Whether both paths open one file.
bool SameFile(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION info[2] = {};
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE file = CreateFileW(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, &info[i]);
    CloseHandle(file);
    if (!known) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// Short names are no names for a Real-Time file: the control program would
// name it after the short name, and a short name is handed out anew as files
// come and go, so it can name another movie's file. Such a movie gets no
// placeholder and no request, one log line, and plays from its original.
TEST_F(CodePageRealTime, MoviesWhoseOwnNamesTheCodePageLacksPlayTheirOriginalsWithNoRealTimeFile) {
  std::string logBefore;
  ReadWholeFile(L"C:\\OrvaVegas90.log", &logBefore);
  const wchar_t* const names[] = {L"\xC601\xC0C1 A.mov", L"\xC601\xC0C1 B.mov"};  // Korean "video"
  for (const wchar_t* name : names) {
    SCOPED_TRACE(static_cast<char>(name[3]));
    const std::wstring movie = temp.Path() + name;
    ASSERT_TRUE(WriteWholeFile(movie, "a movie"));
    Play(movie);
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((temp.Path() + L"ORVA").c_str()))
      << "no placeholder, nor a folder for one";
  // Posted messages arrive in order: once this request is in, any the opens sent are too.
  const std::string own = temp.PathA() + "after.mov";
  StartProxy((temp.Path() + L"after.mov").c_str());
  std::vector<std::string> requests = server.RealTimeRequests();
  for (DWORD start = GetTickCount(); (requests.empty() || requests.back() != own) && GetTickCount() - start < 10000;
       Sleep(10))
    requests = server.RealTimeRequests();
  ASSERT_FALSE(requests.empty()) << "the test's own request did not come";
  EXPECT_EQ(std::vector<std::string>{own}, requests) << "only the test's own request";

  std::string log;
  ASSERT_TRUE(ReadWholeFile(L"C:\\OrvaVegas90.log", &log));
  ASSERT_GE(log.size(), logBefore.size());
  size_t told = 0;
  for (size_t at = logBefore.size(); (at = log.find("no form in the system code page", at)) != std::string::npos; ++at)
    ++told;
  EXPECT_EQ(2u, told) << "one log line for each movie";
}

// A folder the code page lacks goes in its short form, the movie's own name
// as it is: the control program then names the very placeholder the plug-in
// made, and opens the very movie.
TEST_F(CodePageRealTime, MoviesInAFolderTheCodePageLacksAreAskedForByTheirOwnNames) {
  const std::wstring folder = temp.Path() + L"\xC601\xC0C1\\";  // Korean "video"
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const struct {
    const wchar_t* name;
    const wchar_t* realTime;
  } movies[] = {{L"take one.mov", L"ORVA\\take one.mxf"}, {L"clip.take two.mov", L"ORVA\\clip.mxf"}};
  for (const auto& m : movies) {
    SCOPED_TRACE(std::string(m.name, m.name + wcslen(m.name)));
    const std::wstring movie = folder + m.name;
    const std::string contents = "the movie " + std::string(m.name, m.name + wcslen(m.name));
    ASSERT_TRUE(WriteWholeFile(movie, contents));
    const size_t before = server.RealTimeRequests().size();
    Play(movie);
    std::vector<std::string> requests = RequestsOnceThereAre(before + 1);
    ASSERT_EQ(before + 1, requests.size()) << "one request for the placeholder";
    const std::string sent = requests.back();
    EXPECT_EQ(contents, ContentsByName(sent)) << "the request opens the movie";
    const std::wstring placeholder = folder + m.realTime;
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(placeholder.c_str()));
    EXPECT_TRUE(SameFile(placeholder, RealTimeFileOfRequest(sent)))
        << "the control program would make another Real-Time file of " << sent;
  }
}

}  // namespace
