// The installer helper's copy of the library: boxes and INI writes without
// any log line, and no log file.
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "MessageBoxes.h"
#include "QelIniFile.h"
#include "QelLog.h"
#include "../SharedTestText.h"
#include "TestFiles.h"

TEST(NoLog, WritesNoLogLines) {
  DeleteFileW(L"C:\\QelLog.txt");
  TempFolder folder;
  Text path = FromWide(folder.Path() + L"never.log");
  LogInitialize(path.c_str());
  LogPrintf(LogType::Error, _T("Context"), _T("message"));
  ScopedBoxes boxes;
  ShowMessage(_T("Unable to find Vegas"), _T("Orva"), false);
  EXPECT_FALSE(WriteIniString(_T("S"), _T("k"), _T("v"), _T("")));
  auto seen = boxes.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, L"Unable to find Vegas");
  EXPECT_EQ(GetFileAttributes(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(L"C:\\QelLog.txt"), INVALID_FILE_ATTRIBUTES);
}
