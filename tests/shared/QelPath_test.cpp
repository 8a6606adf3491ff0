/*
 * Checks how a path text is split into drive, directory, name and extension, and how the parts are
 * joined again. Tables of cases build a QelPath, call Compose, AddFolder or StripFolders on it,
 * and compare the getters with the expected parts. Those calls change the object itself, so their
 * return value and the getters afterwards have to agree. The last test covers the path of the
 * running program and AddTrailingBackslash.
 */
#include "QelPath.h"

#include <gtest/gtest.h>

#include "SharedTestText.h"

namespace {
struct Parts {
  const TCHAR* drive;
  const TCHAR* directory;
  const TCHAR* name;
  const TCHAR* extension;
  const TCHAR* folder;
  // Listed apart because it can differ from the joined parts: d:/a/b/clip.take.mov gives the drive
  // D: but keeps its small d here.
  const TCHAR* full;
};

// Wrapping the getters in Text makes EXPECT_EQ compare characters instead of addresses. A mismatch
// does not stop the function, so one run shows all wrong parts of a case.
void ExpectParts(const QelPath& path, const Parts& want) {
  EXPECT_EQ(Text(path.GetDrive()), want.drive);
  EXPECT_EQ(Text(path.GetDirectory()), want.directory);
  EXPECT_EQ(Text(path.GetName()), want.name);
  EXPECT_EQ(Text(path.GetExtension()), want.extension);
  EXPECT_EQ(Text(path.GetFolder()), want.folder);
  EXPECT_EQ(Text(path.GetFullPath()), want.full);
}
}  // namespace

// The extension starts at the last dot of the name: clip.take.mov gives clip.take and .mov, while
// the dot in C:\dir.x\noext belongs to the directory. A share path has no drive, so server and
// share count as directory.
TEST(QelPath, SplitsByTheStandardRules) {
  struct Case {
    const TCHAR* path;
    Parts want;
  } cases[] = {
      {_T("C:\\video\\clip.mov"), {_T("C:"), _T("\\video\\"), _T("clip"), _T(".mov"), _T("C:\\video\\"), _T("C:\\video\\clip.mov")}},
      {_T("clip.mov"), {_T(""), _T(""), _T("clip"), _T(".mov"), _T(""), _T("clip.mov")}},
      {_T("d:/a/b/clip.take.mov"), {_T("D:"), _T("/a/b/"), _T("clip.take"), _T(".mov"), _T("D:/a/b/"), _T("d:/a/b/clip.take.mov")}},
      {_T("C:\\dir.x\\noext"), {_T("C:"), _T("\\dir.x\\"), _T("noext"), _T(""), _T("C:\\dir.x\\"), _T("C:\\dir.x\\noext")}},
      {_T("\\\\server\\share\\f.txt"), {_T(""), _T("\\\\server\\share\\"), _T("f"), _T(".txt"), _T("\\\\server\\share\\"), _T("\\\\server\\share\\f.txt")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(Text(c.path)));
    QelPath path(c.path);
    ExpectParts(path, c.want);
  }
  EXPECT_EQ(QelPath(_T("clip.mov")).GetDriveType(), 0);
  EXPECT_EQ(QelPath(_T("C:\\x.mov")).GetDriveType(), static_cast<int>(DRIVE_FIXED));

  // The 1 in the last place makes the folder lose its trailing backslashes, here both of them.
  QelPath trimmed(_T("C:\\video\\\\clip.mov"), nullptr, nullptr, 1);
  EXPECT_EQ(Text(trimmed.GetFolder()), _T("C:\\video"));
}

TEST(QelPath, SplitKeeps255CharactersPerPart) {
  Text longName(300, _T('n'));
  Text longDir(300, _T('d'));
  QelPath path((_T("C:\\") + longDir + _T("\\") + longName + _T(".mov")).c_str());
  EXPECT_EQ(Text(path.GetName()), Text(PathPartMax, _T('n')));
  // The directory is a backslash, 300 letters and a backslash, 302 characters in all, so the cut
  // also takes its closing backslash.
  EXPECT_EQ(Text(path.GetDirectory()).size(), static_cast<size_t>(PathPartMax));
}

// A null argument keeps the old part. Directory and extension are stored as given even where the
// full path adds a character: \out and mxf stay bare, yet the result is E:\out\a.mxf. The drive is
// stored with its colon.
TEST(QelPath, ComposeReplacesTheGivenParts) {
  struct Case {
    const TCHAR* start;
    const TCHAR* drive;
    const TCHAR* directory;
    const TCHAR* name;
    const TCHAR* extension;
    Parts want;
  } cases[] = {
      // The given extension wins over the name's own.
      {_T("C:\\video\\old.mov"), nullptr, nullptr, _T("clip.mov"), _T(".mxf"),
       {_T("C:"), _T("\\video\\"), _T("clip"), _T(".mxf"), _T("C:\\video\\"), _T("C:\\video\\clip.mxf")}},
      // Without one, the name brings everything from its first dot.
      {_T("C:\\video\\old.mov"), nullptr, nullptr, _T("clip.take.mov"), nullptr,
       {_T("C:"), _T("\\video\\"), _T("clip"), _T(".take.mov"), _T("C:\\video\\"), _T("C:\\video\\clip.take.mov")}},
      {_T("C:\\video\\old.mov"), nullptr, nullptr, _T("clip.take.mov"), _T(""),
       {_T("C:"), _T("\\video\\"), _T("clip"), _T(".take.mov"), _T("C:\\video\\"), _T("C:\\video\\clip.take.mov")}},
      // A dot-free name keeps the old extension unless an empty one is given.
      {_T("C:\\video\\old.mov"), nullptr, nullptr, _T("clip"), nullptr,
       {_T("C:"), _T("\\video\\"), _T("clip"), _T(".mov"), _T("C:\\video\\"), _T("C:\\video\\clip.mov")}},
      {_T("C:\\video\\old.mov"), nullptr, nullptr, _T("clip"), _T(""),
       {_T("C:"), _T("\\video\\"), _T("clip"), _T(""), _T("C:\\video\\"), _T("C:\\video\\clip")}},
      // Composition adds the colon, the directory's backslash and the dot.
      {_T(""), _T("E"), _T("\\out"), _T("a"), _T("mxf"),
       {_T("E:"), _T("\\out"), _T("a"), _T("mxf"), _T("E:\\out"), _T("E:\\out\\a.mxf")}},
      {_T("C:\\video\\old.mov"), nullptr, nullptr, nullptr, _T(".mxf"),
       {_T("C:"), _T("\\video\\"), _T("old"), _T(".mxf"), _T("C:\\video\\"), _T("C:\\video\\old.mxf")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    QelPath path(c.start);
    Text result = path.Compose(c.drive, c.directory, c.name, c.extension);
    EXPECT_EQ(result, c.want.full);
    ExpectParts(path, c.want);
  }
}

TEST(QelPath, ComposeCutsNamesAndPaths) {
  QelPath path(_T("C:\\video\\old.mov"));
  // The name has no dot, so .mov stays, and the uncut path would have 2 + 7 + 255 + 4 = 268
  // characters.
  path.Compose(nullptr, nullptr, Text(300, _T('n')).c_str(), nullptr);
  EXPECT_EQ(Text(path.GetName()), Text(PathPartMax, _T('n')));
  // drive + directory + 255 name + extension is longer than a composed path may be.
  EXPECT_EQ(Text(path.GetFullPath()).size(), static_cast<size_t>(ComposedPathMax));
  EXPECT_EQ(Text(path.GetFullPath()).substr(0, 9), _T("C:\\video\\"));

  QelPath viaConstructor(_T("C:\\video\\old.mov"), _T("clip.mov"), _T(".mxf"));
  EXPECT_EQ(Text(viaConstructor.GetFullPath()), _T("C:\\video\\clip.mxf"));
}

TEST(QelPath, AddFolderDescends) {
  struct Case {
    const TCHAR* start;
    const TCHAR* folder;
    Parts want;
  } cases[] = {
      {_T("C:\\video\\clip.mov"), _T("PROXY"),
       {_T("C:"), _T("\\video\\PROXY\\"), _T("clip"), _T(".mov"), _T("C:\\video\\PROXY\\"), _T("C:\\video\\PROXY\\clip.mov")}},
      {_T("clip.mov"), _T("ORVA"), {_T(""), _T("ORVA\\"), _T("clip"), _T(".mov"), _T("ORVA\\"), _T("ORVA\\clip.mov")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(Text(c.start)));
    QelPath path(c.start);
    EXPECT_EQ(Text(path.AddFolder(c.folder)), c.want.full);
    ExpectParts(path, c.want);
  }
  // The Real-Time file rule: add the folder, then the extension.
  QelPath proxy(_T("D:\\day1\\MVI_0042.MOV"));
  proxy.AddFolder(_T("ORVA"));
  EXPECT_EQ(Text(proxy.Compose(nullptr, nullptr, nullptr, _T(".mxf"))), _T("D:\\day1\\ORVA\\MVI_0042.mxf"));
}

// Levels are taken from the end of the directory, and the removed part comes back in path order.
// Asking for five levels where there is one stops at the root backslash; a relative path has no
// root and ends with an empty directory.
TEST(QelPath, StripFoldersClimbs) {
  struct Case {
    const TCHAR* start;
    int levels;
    const TCHAR* removed;
    const TCHAR* directory;
    const TCHAR* full;
  } cases[] = {
      {_T("C:\\video\\PROXY\\clip.mxf"), 1, _T("PROXY\\"), _T("\\video\\"), _T("C:\\video\\clip.mxf")},
      {_T("C:\\video\\day1\\clip.mxf"), 2, _T("video\\day1\\"), _T("\\"), _T("C:\\clip.mxf")},
      {_T("C:\\video\\clip.mxf"), 5, _T("video\\"), _T("\\"), _T("C:\\clip.mxf")},
      {_T("C:\\clip.mxf"), 1, _T(""), _T("\\"), _T("C:\\clip.mxf")},
      {_T("a\\b\\c.mov"), 2, _T("a\\b\\"), _T(""), _T("c.mov")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    QelPath path(c.start);
    // Starts filled, so the C:\clip.mxf row proves that the text is emptied when there was no
    // folder to remove.
    QelString removed(_T("untouched"));
    EXPECT_EQ(path.StripFolders(&removed, true, c.levels), &removed);
    EXPECT_EQ(Text(removed.Text()), c.removed);
    EXPECT_EQ(Text(path.GetDirectory()), c.directory);
    EXPECT_EQ(Text(path.GetFullPath()), c.full);
  }
  QelPath kept(_T("C:\\video\\PROXY\\clip.mxf"));
  // False as the second argument leaves the path as it is, and a null text is accepted and comes
  // back as null.
  EXPECT_EQ(kept.StripFolders(nullptr, false, 1), nullptr);
  EXPECT_EQ(Text(kept.GetFullPath()), _T("C:\\video\\PROXY\\clip.mxf"));
}

TEST(QelPath, ModulePathAndTrailingBackslash) {
  // A null module means the running program, as in GetModuleFileName, so the test executable must
  // have a name that starts with shared_tests_.
  QelPath self(static_cast<HMODULE>(nullptr), 0);
  Text name = self.GetName();
  EXPECT_EQ(name.substr(0, 13), _T("shared_tests_")) << name;
  EXPECT_EQ(Text(self.GetExtension()), _T(".exe"));

  struct Case {
    const TCHAR* text;
    const TCHAR* want;
  } cases[] = {{_T(""), _T("")}, {_T("C"), _T("C")}, {_T("C:"), _T("C:\\")}, {_T("C:\\"), _T("C:\\")},
               {_T("\\a"), _T("\\a\\")}};
  for (const auto& c : cases) {
    QelString s(c.text);
    // Texts shorter than two characters stay as they are, and a backslash already at the end is
    // not doubled.
    AddTrailingBackslash(s);
    EXPECT_EQ(Text(s.Text()), c.want) << "from " << testing::PrintToString(Text(c.text));
  }
}
