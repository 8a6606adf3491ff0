// The progress dialog fed from another thread, its close question, and the
// About box, made from the program's own resources.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>

#include "AboutDlg.h"
#include "BoxWatcher.h"
#include "CCorvalinProgressDlg.h"
#include "ChildProcess.h"
#include "QelLog.h"
#include "TestFiles.h"
#include "resource.h"

namespace {

// The buffer starts out as an empty string, so a window without text or a failed call gives "".
// Text beyond 511 characters is cut.
std::string WindowText(HWND window) {
  char text[512] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

int BarPosition(HWND dialog) {
  return static_cast<int>(SendMessageA(GetDlgItem(dialog, IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0));
}

// Runs this thread's messages until done is set or ms pass.
bool PumpUntil(const std::atomic<bool>& done, DWORD ms) {
  // The unsigned difference stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
  // current tick of 0x10 give 32 ms.
  DWORD start = GetTickCount();
  while (!done) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // The limit is checked after the queue is emptied and before done is read again, so a flag set
    // during the last round can still end in false.
    if (GetTickCount() - start >= ms) return false;
    Sleep(5);
  }
  return true;
}

TEST(ProgressDialog, IsMadeHiddenWithItsTemplate) {
  CCorvalinProgressDlg dialog(nullptr);
  ASSERT_NE(nullptr, dialog.Handle());
  EXPECT_EQ(&dialog, gProgressDlg);
  EXPECT_FALSE(IsWindowVisible(dialog.Handle()));
  EXPECT_EQ("0001AA.MXF", WindowText(dialog.Handle()));
  HWND bar = GetDlgItem(dialog.Handle(), IDC_PROGRESS_BAR);
  ASSERT_NE(nullptr, bar);
  EXPECT_EQ(0, SendMessageA(bar, PBM_GETRANGE, TRUE, 0));
  EXPECT_EQ(100, SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
}

TEST(ProgressDialog, WorkerFeedsItThroughTheWindowThread) {
  CCorvalinProgressDlg dialog(nullptr);
  std::atomic<bool> firstDone{false}, goOn{false}, allDone{false};
  std::thread worker([&] {
    gProgressDlg->Show(SW_SHOW);
    gProgressDlg->SetProgress("MVI_0042.MOV", 37);
    firstDone = true;
    while (!goOn) Sleep(5);
    gProgressDlg->SetProgress("MVI_0042.MOV", 100);
    gProgressDlg->Show(SW_HIDE);
    allDone = true;
  });
  // Without this thread running its messages the worker cannot get on.
  Sleep(300);
  // Nothing was dispatched during the sleep, so the worker's first call on the window must still
  // be waiting in its own thread.
  EXPECT_FALSE(firstDone) << "the worker did window work without the window's thread";
  ASSERT_TRUE(PumpUntil(firstDone, 5000));
  EXPECT_TRUE(IsWindowVisible(dialog.Handle()));
  EXPECT_EQ("MVI_0042.MOV", WindowText(dialog.Handle()));
  EXPECT_EQ(37, BarPosition(dialog.Handle()));
  // Until goOn is set the worker stands still at 37, so the checks above do not race with its
  // second update.
  goOn = true;
  // Pumping has to come before the join: the worker's last calls wait for this thread, and joining
  // first would block both for good.
  ASSERT_TRUE(PumpUntil(allDone, 5000));
  worker.join();
  EXPECT_FALSE(IsWindowVisible(dialog.Handle()));
  EXPECT_EQ(100, BarPosition(dialog.Handle()));
  EXPECT_EQ("MVI_0042.MOV", WindowText(dialog.Handle())) << "the caption keeps the last text";
}

size_t CancelLines(const std::wstring& log) {
  std::string text;
  ReadWholeFile(log, &text);
  size_t count = 0;
  for (size_t at = text.find("CancelProxyQueue"); at != std::string::npos; at = text.find("CancelProxyQueue", at + 1))
    ++count;
  return count;
}

TEST(ProgressDialog, CloseBoxAsksWhetherToStopAndHides) {
  TempFolder folder;
  std::wstring log = folder.Path() + L"control.log";
  LogInitialize(folder.PathA().append("control.log").c_str());
  CCorvalinProgressDlg dialog(nullptr);
  const struct {
    int answer;
    // The log is not emptied between the cases, so this is a running total: 0 after No, then 1
    // after Yes.
    size_t cancels;
  } cases[] = {{IDNO, 0}, {IDYES, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer == IDYES ? "Yes" : "No");
    ShowWindow(dialog.Handle(), SW_SHOWNOACTIVATE);
    // SendMessageA returns only once the close question has been answered, so the object that
    // answers it must exist beforehand.
    ScopedBoxes boxes(c.answer);
    SendMessageA(dialog.Handle(), WM_CLOSE, 0, 0);
    std::vector<BoxRecord> seen = boxes.Take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(L"Stop Orva Real-Time file creation?", seen[0].text);
    EXPECT_EQ(c.answer, seen[0].answered);
    EXPECT_FALSE(IsWindowVisible(dialog.Handle()));
    EXPECT_NE(nullptr, dialog.Handle()) << "closing keeps the window for the next file";
    EXPECT_EQ(c.cancels, CancelLines(log));
  }
}

TEST(AboutBox, ShowsTheProductAndEndsWithOk) {
  std::string name, text, caption;
  // The box holds the calling thread until it ends, so a second thread has to read its texts and
  // press OK.
  std::thread closer([&] {
    HWND about = WaitForTopWindow(L"About Talvex Orva I", 5000);
    if (!about) return;
    caption = WindowText(about);
    name = WindowText(GetDlgItem(about, IDC_ABOUT_NAME));
    text = WindowText(GetDlgItem(about, IDC_ABOUT_TEXT));
    PostMessageA(about, WM_COMMAND, IDOK, 0);
  });
  ShowAboutBox();
  // The strings are shared without a lock and may be read only after the join. If the box was not
  // found in time they are still empty and the checks fail.
  closer.join();
  EXPECT_EQ("About Talvex Orva I", caption);
  EXPECT_EQ("Talvex Orva I", name);
  EXPECT_EQ(0u, text.find("This application controls the playback quality level, and creates proxy files as "
                          "requested by the Talvex Orva plug-in."))
      << text;
  EXPECT_EQ(nullptr, WaitForTopWindow(L"About Talvex Orva I", 0));
}

}  // namespace
