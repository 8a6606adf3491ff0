// Movie paths in folders named in other scripts, with the system code page
// of a Russian or a Japanese Windows (wine takes it from the locale CTest
// gives the test). The control program opens what it is sent with the 8-bit
// file functions, as fopen here does: what the bridge client and the
// Real-Time request send must open the very movie, whatever the names.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "FakeServer.h"
#include "OrvaQTClient.h"
#include "ProxyRequest.h"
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

}  // namespace
