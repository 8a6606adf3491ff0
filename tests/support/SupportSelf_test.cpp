/*
 * Checks the support code against real message boxes, a started program and the current user's
 * registry. MessageBoxW blocks until the watcher thread presses a button, so BoxWatcher::Start
 * must have run before the box tests.
 */
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "RegistryScope.h"

TEST(BoxWatcher, AnswersAndRecordsBoxesOfThisProcess) {
  ScopedBoxes boxes(IDNO);
  int result = MessageBoxW(nullptr, L"Stop now?", L"Orva Test", MB_YESNO);
  EXPECT_EQ(result, IDNO);
  auto seen = boxes.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, L"Orva Test");
  EXPECT_EQ(seen[0].text, L"Stop now?");
  EXPECT_EQ(seen[0].answered, IDNO);
}

TEST(BoxWatcher, FallsBackToTheBoxsOwnButton) {
  ScopedBoxes boxes(IDYES);
  // The box has no Yes button, so the watcher has to fall back to one it does have.
  EXPECT_EQ(MessageBoxW(nullptr, L"Only OK here", L"Orva Test", MB_OK), IDOK);
  auto seen = boxes.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].answered, IDOK);
}

TEST(BoxWatcher, AnswersBoxesOfAStartedProgram) {
  ScopedBoxes boxes(IDCANCEL);
  ChildProcess child;
  // The inner quotes keep each text one argument; ShowBox takes the caption first.
  ASSERT_TRUE(child.Start(ExecutableFolder() + L"ShowBox.exe", L"\"Child Caption\" \"Text of the child\""));
  DWORD code = 0;
  ASSERT_TRUE(child.WaitForExit(10000, &code));
  // ShowBox exits with the id of the pressed button, so the exit code proves which answer reached
  // it.
  EXPECT_EQ(code, static_cast<DWORD>(IDCANCEL));
  auto seen = boxes.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, L"Child Caption");
  EXPECT_EQ(seen[0].text, L"Text of the child");
  EXPECT_EQ(seen[0].pid, child.Pid());
}

TEST(RegistryScope, CleansKeysBeforeAndAfter) {
  const std::wstring key = L"SOFTWARE\\TALVEX\\OrvaSupportTest";
  // Planted before the scope starts, to show that its constructor removes what was there.
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, key, L"Left", L"1"));
  {
    RegistryScope scope({{HKEY_CURRENT_USER, key}});
    std::wstring data;
    DWORD type = 0;
    EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, key, L"Left", &data, &type));
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, key, L"Mine", L"abc"));
    ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, key, L"Mine", &data, &type));
    EXPECT_EQ(data, L"abc");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The length is given because a plain literal would end at the zero.
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, key, L"Zero", std::wstring(L"ab\0", 3)));
    ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, key, L"Zero", &data));
    EXPECT_EQ(data, std::wstring(L"ab\0", 3));
  }
  // The scope has ended here, so the value written inside it must be gone as well.
  std::wstring data;
  EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, key, L"Mine", &data));
}
