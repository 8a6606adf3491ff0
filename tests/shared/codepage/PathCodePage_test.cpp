// The path code under the code page of a Japanese system (932), where the
// second byte of a character can be the byte of '\' (0x5C): in 表, ソ, 能,
// 予 and 十, among many. The 8-bit build must split, end, climb and cut
// paths by characters; the 16-bit build runs the same cases, and must not
// cut a surrogate pair either.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ProxyFile.h"
#include "QelPath.h"
#include "RegistryScope.h"
#include "TestCodePage.h"
#include "../SharedTestText.h"

namespace {

// 表 95 5C, 示 8E A6, ソ 83 5C, フ 83 74, ト 83 67, 能 94 5C, 予 97 5C, 定 92 E8, 十 8F 5C.
#define HYOU L"\x8868"
#define JI L"\x793A"
#define SO L"\x30BD"
#define FU L"\x30D5"
#define TO L"\x30C8"
#define NOU L"\x80FD"
#define YO L"\x4E88"
#define TEI L"\x5B9A"
#define JUU L"\x5341"

// The build's text of wide: in the 8-bit build, the system code page's bytes.
Text T(const std::wstring& wide) {
#ifdef UNICODE
  return wide;
#else
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &text[0], n, nullptr, nullptr);
  return text;
#endif
}

// The longest start of wide whose text in the build is at most max units:
// what a cut that never splits a character keeps.
std::wstring Fit(const std::wstring& wide, size_t max) {
  std::wstring kept;
  for (size_t n = 0; n <= wide.size(); ++n) {
    if (n > 0 && IS_HIGH_SURROGATE(wide[n - 1])) continue;  // inside a pair
    if (T(wide.substr(0, n)).size() > max) break;
    kept = wide.substr(0, n);
  }
  return kept;
}

// For failure messages: the text as UTF-8.
std::string Shown(const Text& text) {
#ifdef UNICODE
  const std::wstring& wide = text;
#else
  int w = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(w > 0 ? w - 1 : 0, L'\0');
  if (w > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], w);
#endif
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], n, nullptr, nullptr);
  return utf8;
}

#define EXPECT_TEXT(got, want) EXPECT_EQ(Shown(Text(got)), Shown(T(want)))

class PathCodePage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RunsUnderTestCodePage());
#ifndef UNICODE
    ASSERT_EQ(std::string("\x95\x5C"), T(HYOU)) << "the fault needs 0x5C as a second byte";
#endif
  }
};

TEST_F(PathCodePage, SplitsByCharacters) {
  const struct {
    const wchar_t* path;
    const wchar_t *drive, *directory, *name, *extension, *folder;
  } cases[] = {
      {L"C:\\" HYOU JI L"\\" SO FU TO L" " NOU L".mov", L"C:", L"\\" HYOU JI L"\\", SO FU TO L" " NOU, L".mov",
       L"C:\\" HYOU JI L"\\"},
      {L"C:\\" YO TEI HYOU L"\\" YO TEI HYOU, L"C:", L"\\" YO TEI HYOU L"\\", YO TEI HYOU, L"", L"C:\\" YO TEI HYOU L"\\"},
      {L"d:/" JUU L"/" HYOU L".take.mov", L"D:", L"/" JUU L"/", HYOU L".take", L".mov", L"D:/" JUU L"/"},
      {HYOU L"\\" NOU L".mov", L"", HYOU L"\\", NOU, L".mov", HYOU L"\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(T(c.path)));
    QelPath path(T(c.path).c_str());
    EXPECT_TEXT(path.GetDrive(), c.drive);
    EXPECT_TEXT(path.GetDirectory(), c.directory);
    EXPECT_TEXT(path.GetName(), c.name);
    EXPECT_TEXT(path.GetExtension(), c.extension);
    EXPECT_TEXT(path.GetFolder(), c.folder);
    EXPECT_TEXT(path.GetFullPath(), c.path);
  }
  // The trimmed folder loses its backslashes, never half of its last character.
  QelPath trimmed(T(L"C:\\" YO TEI HYOU L"\\\\clip.mov").c_str(), nullptr, nullptr, 1);
  EXPECT_TEXT(trimmed.GetFolder(), L"C:\\" YO TEI HYOU);
}

TEST_F(PathCodePage, ComposeAndAddFolderEndDirectoriesByCharacters) {
  QelPath composed(T(L"C:\\x\\old.mov").c_str());
  EXPECT_TEXT(composed.Compose(nullptr, T(L"\\" YO TEI HYOU).c_str(), T(SO).c_str(), T(L"mxf").c_str()),
              L"C:\\" YO TEI HYOU L"\\" SO L".mxf");
  EXPECT_TEXT(composed.Compose(nullptr, nullptr, T(NOU L".take.mov").c_str(), nullptr),
              L"C:\\" YO TEI HYOU L"\\" NOU L".take.mov");
  EXPECT_TEXT(composed.GetName(), NOU);
  EXPECT_TEXT(composed.GetExtension(), L".take.mov");

  QelPath descended(T(L"C:\\" HYOU JI L"\\" SO L".mov").c_str());
  EXPECT_TEXT(descended.AddFolder(T(YO TEI HYOU).c_str()), L"C:\\" HYOU JI L"\\" YO TEI HYOU L"\\" SO L".mov");
  EXPECT_TEXT(descended.GetDirectory(), L"\\" HYOU JI L"\\" YO TEI HYOU L"\\");
  EXPECT_TEXT(descended.GetFolder(), L"C:\\" HYOU JI L"\\" YO TEI HYOU L"\\");

  const struct {
    const wchar_t *text, *want;
  } ends[] = {{L"C:\\" YO TEI HYOU, L"C:\\" YO TEI HYOU L"\\"},
              {L"C:\\" YO TEI HYOU L"\\", L"C:\\" YO TEI HYOU L"\\"},
              {L"\\" SO, L"\\" SO L"\\"}};
  for (const auto& e : ends) {
    QelString text(T(e.text).c_str());
    AddTrailingBackslash(text);
    EXPECT_TEXT(text.Text(), e.want) << "from " << Shown(T(e.text));
  }
  QelString trimmed(T(YO TEI HYOU L"\\\\").c_str());
  EXPECT_TEXT(trimmed.TrimRight(_T('\\')).Text(), YO TEI HYOU);
  QelString kept(T(HYOU).c_str());
  EXPECT_TEXT(kept.TrimRight(_T('\\')).Text(), HYOU);
}

TEST_F(PathCodePage, StripFoldersClimbsByCharacters) {
  const struct {
    const wchar_t* start;
    int levels;
    const wchar_t *removed, *directory, *full;
  } cases[] = {
      {L"C:\\" HYOU JI L"\\" YO TEI HYOU L"\\" SO L".mxf", 1, YO TEI HYOU L"\\", L"\\" HYOU JI L"\\",
       L"C:\\" HYOU JI L"\\" SO L".mxf"},
      {L"C:\\" HYOU JI L"\\" YO TEI HYOU L"\\" SO L".mxf", 2, HYOU JI L"\\" YO TEI HYOU L"\\", L"\\",
       L"C:\\" SO L".mxf"},
      {L"C:\\" JUU L"\\" SO L"\\x.mxf", 1, SO L"\\", L"\\" JUU L"\\", L"C:\\" JUU L"\\x.mxf"},
      {HYOU L"\\" SO L"\\c.mov", 2, HYOU L"\\" SO L"\\", L"", L"c.mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(T(c.start)) + " levels " + std::to_string(c.levels));
    QelPath path(T(c.start).c_str());
    QelString removed;
    path.StripFolders(&removed, true, c.levels);
    EXPECT_TEXT(removed.Text(), c.removed);
    EXPECT_TEXT(path.GetDirectory(), c.directory);
    EXPECT_TEXT(path.GetFullPath(), c.full);
  }
}

TEST_F(PathCodePage, CutsNeverSplitACharacter) {
  std::wstring longName;
  for (int i = 0; i < 300; ++i) longName += i % 2 ? NOU : HYOU;
  // The split and Compose keep at most 255 units of a name, and Compose at
  // most 259 of the whole path, here after a directory of odd length.
  QelPath split(T(L"C:\\v\\" + longName + L".mov").c_str());
  EXPECT_TEXT(split.GetName(), Fit(longName, PathPartMax));
  QelPath composed(T(L"C:\\vv\\old.mov").c_str());
  composed.Compose(nullptr, nullptr, T(longName).c_str(), T(L".mxf").c_str());
  EXPECT_TEXT(composed.GetName(), Fit(longName, PathPartMax));
  EXPECT_TEXT(composed.GetFullPath(), Fit(L"C:\\vv\\" + Fit(longName, PathPartMax) + L".mxf", ComposedPathMax));
#ifdef UNICODE
  // A character beyond the first plane is two units: a cut keeps both or neither.
  std::wstring pairs;
  for (int i = 0; i < 200; ++i) pairs += L"\xD842\xDFB7";
  QelPath beyond((L"C:\\v\\" + pairs + L".mov").c_str());
  EXPECT_EQ(Text(beyond.GetName()), pairs.substr(0, PathPartMax - 1));
#endif
}

// Where the control program makes a movie's Real-Time file: its own name
// beside it, however its bytes fall.
TEST_F(PathCodePage, RealTimeFilesLieBesideTheirMoviesUnderTheirOwnNames) {
  const wchar_t key[] = L"SOFTWARE\\TALVEX\\Orva";
  RegistryScope scope{{HKEY_CURRENT_USER, key}};
  const struct {
    const wchar_t *source, *realTime;
  } cases[] = {
      {L"C:\\" HYOU JI L"\\" SO FU TO L" " NOU L".mov", L"C:\\" HYOU JI L"\\ORVA\\" SO FU TO L" " NOU L".mxf"},
      {L"C:\\" YO TEI HYOU L"\\" YO TEI HYOU L".mov", L"C:\\" YO TEI HYOU L"\\ORVA\\" YO TEI HYOU L".mxf"},
      {L"C:\\" JUU L"\\" HYOU L".take.mov", L"C:\\" JUU L"\\ORVA\\" HYOU L".mxf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Shown(T(c.source)));
    QelString path;
    EXPECT_NE(nullptr, ProxyFilePath(T(c.source).c_str(), path));
    EXPECT_TEXT(path.Text(), c.realTime);
  }
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, key, L"ProxyOutputFolder", L"D:\\" YO TEI HYOU));
  QelString path;
  ProxyFilePath(T(cases[0].source).c_str(), path);
  EXPECT_TEXT(path.Text(), L"D:\\" YO TEI HYOU L"\\" SO FU TO L" " NOU L".mxf");
  ASSERT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, key));

  // The limit counts the build's units: a location of 144 characters is 274
  // bytes of code page 932, too long for the 8-bit functions' 259.
  std::wstring name;
  for (int i = 0; i < 130; ++i) name += HYOU;
  const std::wstring location = L"C:\\v\\ORVA\\" + name + L".mxf";
  const bool fits = T(location).size() <= static_cast<size_t>(ComposedPathMax);
  EXPECT_EQ(fits, ProxyFilePath(T(L"C:\\v\\" + name + L".mov").c_str(), path) != nullptr);
  EXPECT_TEXT(path.Text(), fits ? location : L"");
}

}  // namespace
