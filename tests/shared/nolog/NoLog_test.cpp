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
  TempFolder folder;
  Text path = FromWide(folder.Path() + L"never.log");
  LogInitialize(path.c_str());
  // Other programs of the run may log to the default file meanwhile: look
  // there for this process's own texts only.
  wchar_t mark[64];
  wsprintfW(mark, L"NoLog %lu", GetCurrentProcessId());
  const Text context = FromWide(std::wstring(mark) + L" context");
  const Text boxText = FromWide(std::wstring(mark) + L": Unable to find Vegas");
  LogPrintf(LogType::Error, context.c_str(), _T("message"));
  ScopedBoxes boxes;
  ShowMessage(boxText.c_str(), _T("Orva"), false);
  EXPECT_FALSE(WriteIniString(_T("S"), _T("k"), _T("v"), _T("")));
  auto seen = boxes.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, Wide(boxText));
  EXPECT_EQ(GetFileAttributes(path.c_str()), INVALID_FILE_ATTRIBUTES);
  std::string common;
  ReadWholeFile(L"C:\\QelLog.txt", &common);
  EXPECT_EQ(common.find(Narrow(mark)), std::string::npos) << common;
}
