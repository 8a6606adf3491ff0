/*
 * Checks which message boxes appear, with what caption and text, and what they leave in the log.
 * ScopedBoxes collects the boxes and Take hands them over in the order shown. The once flag lasts
 * as long as the process, so its test is disabled in the normal run and started in a child process
 * by a second test, which expects exit code 0.
 */
#include "MessageBoxes.h"

#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "LogCapture.h"
#include "SharedTestText.h"

namespace {
// Gives the system's own wording for a code, so the expected text follows the language of the
// machine. FormatMessageW allocates the buffer, which LocalFree must release; when there is no
// text the pointer stays null and the result is empty.
std::wstring SystemText(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring result = text ? text : L"";
  if (text) LocalFree(text);
  return result;
}
}  // namespace

// The once flag is process-wide: this runs in a process of its own.
TEST(MessageBoxesFreshProcess, DISABLED_OnceBoxesShowOnlyOnce) {
  ScopedLogFile log(L"10E", L"2");
  ScopedBoxes boxes;
  ShowMessage(_T("Only once"), _T("Orva Plug-in"), true);
  ShowMessage(_T("Only once again"), _T("Orva Plug-in"), true);
  ShowMessage(_T("Always"), _T("Orva Server"), false);
  auto seen = boxes.Take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, L"Orva Plug-in");
  EXPECT_EQ(seen[0].text, L"Only once");
  EXPECT_EQ(seen[1].caption, L"Orva Server");
  EXPECT_EQ(seen[1].text, L"Always");
  // Every call logs its Warning line, shown or not.
  std::vector<std::string> lines = log.Lines();
  // Two header lines, the Info line of LogInitialize and three warnings make six, so the warnings
  // start at index 3.
  ASSERT_EQ(lines.size(), 6u) << log.Contents();
  const char* texts[] = {"Only once", "Only once again", "Always"};
  for (int i = 0; i < 3; ++i) {
    const std::string& line = lines[3 + i];
    EXPECT_EQ(line.substr(0, 13), "WARNING    : ") << line;
    // Position 36 is where the tag (10), the separator (3) and the timestamp (23) end. The box
    // text stands in the 40-character context column and the message after it is empty.
    EXPECT_EQ(line.substr(36), " : " + std::string(texts[i]) + std::string(40 - strlen(texts[i]), ' ') + " : ") << line;
  }
}

TEST(MessageBoxes, OnceFlagInAProcessOfItsOwn) {
  EXPECT_EQ(RunTestInFreshProcess("MessageBoxesFreshProcess.DISABLED_OnceBoxesShowOnlyOnce"), 0ul);
}

TEST(MessageBoxes, BoxesWithoutOnceAlwaysShow) {
  ScopedBoxes boxes;
  for (int i = 0; i < 2; ++i) ShowMessage(_T("Unable to open the movie"), _T("Talvex Orva"), false);
  auto seen = boxes.Take();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& box : seen) {
    EXPECT_EQ(box.caption, L"Talvex Orva");
    EXPECT_EQ(box.text, L"Unable to open the movie");
  }
}

TEST(MessageBoxes, SystemErrorShowsTheSystemsText) {
  ScopedBoxes boxes;
  ShowSystemError(_T("Orva Server"), ERROR_ACCESS_DENIED);
  // Code 0 makes ShowSystemError use the thread's last error, so this has to come directly before
  // the call.
  SetLastError(ERROR_FILE_NOT_FOUND);
  ShowSystemError(_T("Unable to initialize OrvaQTClient."), 0);
  ShowSystemError(_T("Corvalin"), 0x2000FFFF);  // a code without system text
  auto seen = boxes.Take();
  ASSERT_EQ(seen.size(), 3u);
  // Without this check, two empty strings would compare equal below and prove nothing.
  ASSERT_FALSE(SystemText(ERROR_ACCESS_DENIED).empty());
  EXPECT_EQ(seen[0].caption, L"Orva Server");
  EXPECT_EQ(seen[0].text, SystemText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(seen[1].caption, L"Unable to initialize OrvaQTClient.");
  EXPECT_EQ(seen[1].text, SystemText(ERROR_FILE_NOT_FOUND));
  // 0x2000FFFF in decimal; without system text the box shows the bare number.
  EXPECT_EQ(seen[2].text, L"Error 536936447");
}
