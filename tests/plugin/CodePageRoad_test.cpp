// The road of a Real-Time file under the code page of a Japanese system
// (932, from the locale CTest gives the test and the control program it
// starts), through the real plug-in and the real control program. The
// second byte of a character there can be the byte of '\' (0x5C: 表, ソ, 能,
// 予, 十), and a path short in characters can be long in bytes: every movie
// must still open, play, and get its own Real-Time file beside it, or none
// at all with one log line, never a file somewhere else.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "ProxyFile.h"
#include "RealTimeControl.h"
#include "RegistryScope.h"
#include "TestCodePage.h"
#include "TestFiles.h"

namespace {

// 表 95 5C, 示 8E A6, ソ 83 5C, 能 94 5C, 予 97 5C, 定 92 E8, 十 8F 5C.
#define HYOU L"\x8868"
#define JI L"\x793A"
#define SO L"\x30BD"
#define NOU L"\x80FD"
#define YO L"\x4E88"
#define TEI L"\x5B9A"
#define JUU L"\x5341"

const wchar_t SettingsKey[] = L"SOFTWARE\\TALVEX\\Orva";

// Bytes of text in the system code page.
size_t CodePageBytes(const std::wstring& text) {
  return static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr) - 1);
}

std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], n, nullptr, nullptr);
  return utf8;
}

// Every file and folder below folder, as paths relative to it.
void ListTree(const std::wstring& folder, const std::wstring& relative, std::set<std::wstring>* found) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + relative + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    found->insert(relative + name);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListTree(folder, relative + name + L"\\", found);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

class CodePageRoad : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RunsUnderTestCodePage());
    ASSERT_TRUE(Host().Module());
    ASSERT_NO_FATAL_FAILURE(SetRealTimeSettings());
    ASSERT_NO_FATAL_FAILURE(StartControlForRealTime(control, WindowsPath(ORVA_CONTROL_EXE).c_str()));
    ASSERT_EQ(S_OK, Host().CreateFileClass(&fileClass));
    ReadWholeFile(L"C:\\OrvaVegas90.log", &logBefore);
  }
  void TearDown() override {
    if (fileClass) fileClass->Release();
    control.Stop();
  }
  // A copy of the 1080-line camera movie at the path relative to the test's
  // folder, its folders made.
  std::wstring Copy(const std::wstring& relative) {
    const std::wstring path = folder.Path() + relative;
    for (size_t at = folder.Path().size(); (at = path.find(L'\\', at)) != std::wstring::npos; ++at)
      CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    EXPECT_TRUE(CopyFileW(TestDataPath(L"movie\\dslr1080.mov").c_str(), path.c_str(), FALSE)) << GetLastError();
    return path;
  }
  // Whether the Real-Time file gets committed: false, with what was said,
  // when a box of the control program tells that it will not be.
  testing::AssertionResult Committed(const std::wstring& path) {
    std::string texts;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 180000; Sleep(20)) {
      if (LookAtRealTimeFile(path).commit == ProxyCommitByte) return testing::AssertionSuccess();
      if (!(texts = Spoke()).empty()) break;
    }
    return testing::AssertionFailure() << Utf8(path) << " was not committed" << texts;
  }
  // The texts of the boxes this test's programs showed since the last look.
  std::string Spoke() {
    std::string texts;
    for (BoxRecord& box : BoxWatcher::Instance().Take())
      if (box.pid == control.Pid() || box.pid == GetCurrentProcessId()) texts += "; box: " + Utf8(box.text);
    said += texts;
    return texts;
  }
  // Lines of the plug-in's log written since the test began that hold text.
  size_t LogLinesWith(const std::string& text) {
    std::string log;
    ReadWholeFile(L"C:\\OrvaVegas90.log", &log);
    size_t count = 0;
    for (size_t at = logBefore.size(); at < log.size() && (at = log.find(text, at)) != std::string::npos; ++at)
      ++count;
    return count;
  }
  // The movie's first frames, byte for byte as the original of reference plays them.
  void ExpectFramesOf(HostMovie& m, HostMovie& reference) {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"Quality", L"1"));
    for (LONGLONG f : {0, 1, 17, 29}) {
      SCOPED_TRACE("frame " + std::to_string(f));
      HostMemoryToken got(1920 * 1080 * 3), want(1920 * 1080 * 3);
      SfFrameInfo info = {};
      DWORD bytes = 0, wantBytes = 0;
      ASSERT_EQ(S_OK, m.GetFrame(f, 1.0, &got, &info, &bytes));
      ASSERT_EQ(S_OK, reference.GetFrame(f, 1.0, &want, &info, &wantBytes));
      EXPECT_EQ(wantBytes, bytes);
      EXPECT_TRUE(got.Buffer() == want.Buffer()) << "the frame differs from the original's";
    }
  }

  RegistryScope scope{{HKEY_CURRENT_USER, SettingsKey}};
  TempFolder folder;
  ChildProcess control;
  ISfReadFileClass* fileClass = nullptr;
  std::string logBefore;
  std::string said;  // every box's text, for failure messages
};

// Names with a second byte of 0x5C in the folder, in the name and at the
// name's end: each movie's Real-Time file is made and committed beside it
// under its own name, and nothing else appears.
TEST_F(CodePageRoad, EachMovieGetsItsOwnRealTimeFileBesideIt) {
  const struct {
    const wchar_t *movie, *realTime;
  } cases[] = {
      {HYOU JI L"\\clip.mov", HYOU JI L"\\ORVA\\clip.mxf"},
      {SO L"\x30D5\x30C8 " NOU L".mov", L"ORVA\\" SO L"\x30D5\x30C8 " NOU L".mxf"},
      {YO TEI HYOU L"\\" YO TEI HYOU L".mov", YO TEI HYOU L"\\ORVA\\" YO TEI HYOU L".mxf"},
      {JUU L"\\" HYOU L".take.mov", JUU L"\\ORVA\\" HYOU L".mxf"},
  };
  std::set<std::wstring> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.movie));
    const std::wstring movie = Copy(c.movie);
    const std::wstring realTime = folder.Path() + c.realTime;
    for (std::wstring path : {std::wstring(c.movie), std::wstring(c.realTime)}) {
      for (size_t at = 0; (at = path.find(L'\\', at)) != std::wstring::npos; ++at) expected.insert(path.substr(0, at));
      expected.insert(path);
    }
    HostMovie m;
    ASSERT_NO_FATAL_FAILURE(OpenAndAsk(m, fileClass, movie));
    const testing::AssertionResult made = Committed(realTime);
    EXPECT_TRUE(made);
    if (!made) continue;
    ExpectLikeTheOriginal(m, 1.0, {0, 29});
    m.Close();
  }
  std::set<std::wstring> found;
  ListTree(folder.Path(), L"", &found);
  for (const std::wstring& path : found) EXPECT_EQ(1u, expected.count(path)) << "unexpected " << Utf8(path);
  for (const std::wstring& path : expected) EXPECT_EQ(1u, found.count(path)) << "missing " << Utf8(path);
  EXPECT_EQ("", Spoke() + said);
}

// A path of 185 characters is 325 bytes here, longer than the bridge's
// 260-byte field: the movie opens and plays all the same, and gets its
// Real-Time file under its own name. So does one of 257 bytes, which fits
// the field but not the 255 bytes the control program's movie reader opens,
// also with the Real-Time files in an output folder of their own. A movie
// whose own name is too long in bytes to be asked for plays too, with no
// Real-Time file and one log line.
TEST_F(CodePageRoad, MoviesWhosePathsAreLongInBytesOpenAndPlay) {
  const std::wstring reference = Copy(L"reference\\reference.mov");  // its Real-Time folder apart
  std::wstring deep;
  for (const wchar_t* f : {YO TEI HYOU, HYOU JI, JUU NOU}) deep += std::wstring(40, f[0]) + f + L"\\";
  // A folder padded so that its movies' paths are 257 bytes.
  std::wstring middle = std::wstring(60, HYOU[0]) + L"\\";
  middle += std::wstring(257 - CodePageBytes(folder.Path() + middle + L"\\clip.mov"), L'a') + L"\\";
  const std::wstring output = folder.Path() + L"output\\";
  ASSERT_TRUE(CreateDirectoryW(output.c_str(), nullptr));
  // Cyrillic letters are two bytes here as in UTF-8, whose 255 bytes bound
  // a name on the Linux disk under wine: this name is 254 bytes.
  const std::wstring longName(125, L'\x0414');
  const struct {
    std::wstring movie, realTime;  // no Real-Time file when empty
    bool outputFolder;             // the Real-Time file in the output folder
  } cases[] = {{deep + YO TEI HYOU L".mov", deep + L"ORVA\\" YO TEI HYOU L".mxf", false},
               {middle + L"clip.mov", middle + L"ORVA\\clip.mxf", false},
               {middle + L"take.mov", L"output\\take.mxf", true},
               {longName + L".mov", L"", false}};
  HostMovie original;
  ASSERT_EQ(S_OK, original.Open(fileClass, reference));
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.movie));
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"ProxyOutputFolder", c.outputFolder ? output : L""));
    const std::wstring movie = Copy(c.movie);
    ASSERT_LT(movie.size(), 200u);
    ASSERT_GT(CodePageBytes(movie), 255u) << "longer in bytes than the movie reader opens";
    HostMovie m;
    ASSERT_NO_FATAL_FAILURE(OpenAndAsk(m, fileClass, movie));
    ExpectFramesOf(m, original);
    if (!c.realTime.empty()) {
      ASSERT_TRUE(Committed(folder.Path() + c.realTime));
      ExpectLikeTheOriginal(m, 1.0, {0, 29});
    } else {
      Sleep(5000);  // longer than a tick of the control program's queue
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder.Path() + L"ORVA").c_str()))
          << "no placeholder, nor a folder for one";
      EXPECT_EQ(1u, LogLinesWith("too long in the system code page")) << "one log line";
    }
    m.Close();
  }
  EXPECT_EQ("", Spoke() + said);
}

}  // namespace
