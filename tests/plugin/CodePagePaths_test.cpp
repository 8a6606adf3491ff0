// Movie paths in folders named in other scripts, with the system code page
// of a Russian or a Japanese Windows (wine takes it from the locale CTest
// gives the test). The control program opens what it is sent with the 8-bit
// file functions, as fopen here does: what the bridge client and the
// Real-Time request send must open the very movie, whatever the names. It
// names the Real-Time file after what it is sent: that must be the file the
// plug-in made and waits for, never another movie's.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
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
#include "TestCodePage.h"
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
    ASSERT_TRUE(RunsUnderTestCodePage());
    codePage = GetACP();
    server.header = FakeMovieHeader();
    ASSERT_TRUE(server.Start());
  }
  bool Native(const Folder& f) const { return f.nativeIn == codePage || (f.nativeIn == 1251 && codePage == 932); }
  // Whether a character of the code page can take two bytes, so that a path
  // can be longer in bytes than in characters.
  static bool DoubleByte() {
    CPINFO info = {};
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  }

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

// Japanese characters whose second byte in code page 932 is that of '\\'.
const wchar_t Hyou = L'\x8868';  // 表
const wchar_t Nou = L'\x80FD';   // 能

// Bytes of text in the system code page.
size_t CodePageBytes(const std::wstring& text) {
  return static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr) - 1);
}

// Folders below base whose names take two bytes a character, made, until
// the path of a file named name in them would be at least bytes long.
std::wstring FolderLongInBytes(const std::wstring& base, const std::wstring& name, size_t bytes) {
  std::wstring folder = base;
  while (CodePageBytes(folder + name) < bytes) {
    folder += std::wstring(std::min<size_t>(40, (bytes - CodePageBytes(folder + name) + 1) / 2), Hyou) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  return folder;
}

// A path short in characters but longer in bytes than the bridge's field
// goes in a form that fits and opens the very movie; one that has no such
// form (no file, so no short name) is refused with one message.
TEST_F(CodePagePaths, AMovieLongerInBytesThanTheFieldIsSentInAFormThatFits) {
  if (!DoubleByte()) GTEST_SKIP() << "every character of this code page is one byte";
  const std::wstring movie = FolderLongInBytes(temp.Path(), L"clip.mov", 325) + L"clip.mov";
  ASSERT_LT(movie.size(), 259u);
  ASSERT_TRUE(WriteWholeFile(movie, "the long movie"));
  const std::wstring missing = temp.Path() + std::wstring(140, Hyou) + L"\\gone.mov";  // nor its folder
  ScopedBoxes boxes;
  {
    OrvaQTClient client;
    ASSERT_EQ(1, client.ReadHeaders(movie.c_str()));
    client.Close();
  }
  std::vector<FakeRequest> requests = server.Requests();
  ASSERT_GE(requests.size(), 2u);
  const std::string sent = requests[requests.size() - 2].path;
  EXPECT_LE(sent.size(), 259u);
  EXPECT_EQ("the long movie", ContentsByName(sent)) << "the bridge sent a name that opens another file or none";
  EXPECT_TRUE(boxes.Take().empty());

  OrvaQTClient client;
  EXPECT_EQ(0, client.ReadHeaders(missing.c_str()));
  EXPECT_EQ(requests.size(), server.Requests().size()) << "nothing is sent that could name another file";
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_NE(std::wstring::npos, seen[0].text.find(missing)) << "the message names the movie";
  EXPECT_NE(std::wstring::npos, seen[0].text.find(L"its path is too long")) << "and says what is amiss";
}

// A request is never cut inside a character: what goes is the longest
// start of the path that ends with a whole character within 259 bytes.
TEST_F(CodePagePaths, ALongRequestIsNeverCutInsideACharacter) {
  if (!DoubleByte()) GTEST_SKIP() << "every character of this code page is one byte";
  for (const std::wstring start : {L"C:\\m\\", L"C:\\mm\\"}) {
    const std::wstring path = start + std::wstring(200, Hyou) + L".mov";  // no file
    const size_t before = server.RealTimeRequests().size();
    StartProxy(path.c_str());
    std::vector<std::string> requests;
    for (int i = 0; i < 500 && (requests = server.RealTimeRequests()).size() == before; ++i) Sleep(10);
    ASSERT_EQ(before + 1, requests.size());
    const std::string& sent = requests.back();
    EXPECT_EQ(start.size() + (259 - start.size()) / 2 * 2, sent.size());
    EXPECT_NE(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, sent.c_str(), -1, nullptr, 0))
        << "the request ends inside a character";
    EXPECT_EQ(path.substr(0, start.size() + (259 - start.size()) / 2), Widened(sent));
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

// A path longer in bytes than a request carries, or whose Real-Time file's
// path would be, is asked for with its folder in short form and its own
// name, when that fits; the control program then names the very placeholder
// the plug-in made. A movie whose own name does not fit gets no placeholder
// and no request, one log line, and plays from its original.
TEST_F(CodePageRealTime, MoviesLongInBytesAreAskedForInAFormThatFitsOrNotAtAll) {
  if (!DoubleByte()) GTEST_SKIP() << "every character of this code page is one byte";
  std::string logBefore;
  ReadWholeFile(L"C:\\OrvaVegas90.log", &logBefore);
  // Cyrillic letters are two bytes in code page 932 as in UTF-8, whose 255
  // bytes bound a name on the Linux disk under wine: a name of 250 bytes.
  const std::wstring longName = std::wstring(125, L'\x0414') + L".mov";
  ASSERT_TRUE(CreateDirectoryW((temp.Path() + L"b").c_str(), nullptr));
  const struct {
    std::wstring movie, realTime;  // none when empty
  } cases[] = {
      // The path is 325 bytes: the request would not fit.
      {FolderLongInBytes(temp.Path(), L"a.mov", 325) + L"a.mov", L"ORVA\\a.mxf"},
      // The request fits, at 256 to 258 bytes, but the Real-Time file's path would not.
      {FolderLongInBytes(temp.Path() + L"b\\", L"b.mov", 256) + L"b.mov", L"ORVA\\b.mxf"},
      {temp.Path() + longName, L""},
  };
  ASSERT_LE(CodePageBytes(cases[1].movie), 259u);
  ASSERT_GT(CodePageBytes(cases[1].movie.substr(0, cases[1].movie.rfind(L'\\') + 1) + cases[1].realTime), 259u);
  for (const auto& c : cases) {
    SCOPED_TRACE(CodePageBytes(c.movie));
    ASSERT_LE(c.movie.size() + 5, 259u) << "its Real-Time file's path is within the limit in characters";
    ASSERT_TRUE(WriteWholeFile(c.movie, "movie of " + std::to_string(c.movie.size())));
    const size_t before = server.RealTimeRequests().size();
    Play(c.movie);
    const std::wstring folder = c.movie.substr(0, c.movie.rfind(L'\\') + 1);
    if (c.realTime.empty()) {
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"ORVA").c_str()))
          << "no placeholder, nor a folder for one";
      continue;
    }
    std::vector<std::string> requests = RequestsOnceThereAre(before + 1);
    ASSERT_EQ(before + 1, requests.size()) << "one request for the placeholder";
    const std::string sent = requests.back();
    EXPECT_LE(sent.size(), 259u);
    EXPECT_EQ("movie of " + std::to_string(c.movie.size()), ContentsByName(sent)) << "the request opens the movie";
    const std::wstring placeholder = folder + c.realTime;
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(placeholder.c_str()));
    const std::wstring realTime = RealTimeFileOfRequest(sent);
    EXPECT_TRUE(SameFile(placeholder, realTime)) << "the control program would make another Real-Time file";
    EXPECT_LE(CodePageBytes(realTime), 259u) << "the control program would refuse the Real-Time file's path";
  }
  // Posted messages arrive in order: once this request is in, any the opens sent are too.
  const std::string own = temp.PathA() + "after.mov";
  const size_t before = server.RealTimeRequests().size();
  StartProxy((temp.Path() + L"after.mov").c_str());
  std::vector<std::string> requests = RequestsOnceThereAre(before + 1);
  ASSERT_EQ(before + 1, requests.size());
  EXPECT_EQ(own, requests.back()) << "no request for the movie whose name does not fit";
  std::string log;
  ASSERT_TRUE(ReadWholeFile(L"C:\\OrvaVegas90.log", &log));
  size_t told = 0;
  for (size_t at = logBefore.size(); (at = log.find("too long in the system code page", at)) != std::string::npos; ++at)
    ++told;
  EXPECT_EQ(1u, told) << "one log line";
}

}  // namespace
