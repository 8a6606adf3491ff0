// The class library under the program's dialogs: dispatch of plain and
// registered messages, the dispatch override, modal loops and EndDialog,
// work carried to the window's thread, resources, menus and message boxes.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "AppObject.h"
#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "Dialog.h"
#include "Menu.h"
#include "Resources.h"
#include "resource.h"

namespace {

// Windows gives the same number for the same name throughout a session, so the handler and the
// sender can each ask for it.
UINT Registered(const char* name) { return RegisterWindowMessageA(name); }

// A modeless dialog that exists once its constructor has run, with handlers whose answers the
// tests can predict.
class ProbeDialog : public Dialog {
 public:
  ProbeDialog() : Dialog(IDD_PROGRESS, nullptr) {
    On(Registered("ClassLib Probe Answer"), [](WPARAM w, LPARAM l) { return static_cast<LRESULT>(w + l); });
    On(Registered("ClassLib Probe Answer Twice"), [](WPARAM, LPARAM) { return LRESULT(1); });
    On(Registered("ClassLib Probe Answer Twice"), [](WPARAM, LPARAM) { return LRESULT(2); });
    On(Registered("ClassLib Probe End"), [this](WPARAM w, LPARAM) {
      EndDialog(static_cast<int>(w));
      return LRESULT(0);
    });
    On(WM_QUERYDRAGICON, [](WPARAM, LPARAM) { return LRESULT(0x1234); });
    Create();
  }
  int overrideSaw = 0;

 protected:
  // Two messages are settled here; the rest go on to the base class, which looks them up among the
  // handlers added with On.
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    // Seen before the table, and then left unhandled.
    if (message == Registered("ClassLib Probe Override")) {
      ++overrideSaw;
      return false;
    }
    // The wParam of 1000 singles out one call. With 3 and 4 the same message passes on to its
    // handler, which answers 7.
    if (message == Registered("ClassLib Probe Answer") && wParam == 1000) {
      ++overrideSaw;
      *result = 77;
      return true;
    }
    return Dialog::OnWndMsg(message, wParam, lParam, result);
  }
};

TEST(ClassLibDialog, DispatchesPlainAndRegisteredMessages) {
  ProbeDialog dialog;
  HWND window = dialog.Handle();
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(7, SendMessageA(window, Registered("ClassLib Probe Answer"), 3, 4));
  EXPECT_EQ(2, SendMessageA(window, Registered("ClassLib Probe Answer Twice"), 0, 0)) << "the later handler wins";
  EXPECT_EQ(0x1234, SendMessageA(window, WM_QUERYDRAGICON, 0, 0));
  // The override comes first: it can answer, or leave the message to the default.
  EXPECT_EQ(77, SendMessageA(window, Registered("ClassLib Probe Answer"), 1000, 4));
  EXPECT_EQ(0, SendMessageA(window, Registered("ClassLib Probe Override"), 0, 0));
  // One for the message answered with 77 and one for the message left unhandled; the call that
  // answered 7 does not count.
  EXPECT_EQ(2, dialog.overrideSaw);
  EXPECT_EQ(0, SendMessageA(window, Registered("ClassLib Probe Unknown"), 5, 6));
}

TEST(ClassLibDialog, ModalLoopOnAModelessDialogEndsWithEndDialog) {
  ProbeDialog dialog;
  // Posted before the loop runs, so it waits in this thread's queue until the loop fetches it.
  // Sent, it would call EndDialog before there was a loop to end.
  PostMessageA(dialog.Handle(), Registered("ClassLib Probe End"), 42, 0);
  EXPECT_EQ(42, dialog.RunModalLoop());
  EXPECT_TRUE(IsWindow(dialog.Handle())) << "the loop ends, the window stays";
  EXPECT_FALSE(dialog.InModalLoop());
  EXPECT_FALSE(IsWindowVisible(dialog.Handle())) << "the loop does not show the window";
}

TEST(ClassLibDialog, EndDialogOutsideALoopHidesAModelessDialog) {
  ProbeDialog dialog;
  ShowWindow(dialog.Handle(), SW_SHOWNOACTIVATE);
  SendMessageA(dialog.Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(dialog.Handle()));
  EXPECT_TRUE(IsWindow(dialog.Handle()));
  // Kept in a local, because Handle() is null once the window is destroyed and could not be asked
  // about afterwards.
  HWND window = dialog.Handle();
  dialog.DestroyWindow();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(nullptr, dialog.Handle());
}

TEST(ClassLibDialog, ModalDialogAnswersItsEndResult) {
  Dialog about(IDD_ABOUT, nullptr);
  // DoModal holds this thread until the box ends, so a second thread has to find the box and post
  // the Cancel to it.
  std::thread closer([] {
    if (HWND window = WaitForTopWindow(L"About Talvex Orva I", 5000)) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(IDCANCEL, about.DoModal());
  closer.join();
  EXPECT_EQ(-1, Dialog(9999, nullptr).DoModal()) << "a missing template";
}

// The worker hands over a function that notes the thread it runs on; the id must be that of the
// thread that made the dialog.
TEST(ClassLibDialog, WorkFromAnotherThreadRunsOnTheWindowThread) {
  ProbeDialog dialog;
  DWORD ranOn = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    dialog.RunOnWindowThread([&] { ranOn = GetCurrentThreadId(); });
    done = true;
  });
  // This thread must keep dispatching messages while the worker waits; joining at once would stop
  // the pumping that the handed-over work relies on. The loop gives up after 500 rounds of at
  // least 10 ms, about five seconds.
  for (int i = 0; i < 500 && !done; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  worker.join();
  EXPECT_EQ(GetCurrentThreadId(), ranOn);
}

TEST(ClassLibResources, StringsIconsBitmaps) {
  EXPECT_EQ("&About Talvex Orva I", LoadResourceString(IDS_ABOUT));
  EXPECT_EQ("&Configure Talvex Orva I", LoadResourceString(IDS_CONFIGURE));
  // An id without a resource gives an empty string here and a null icon below, not a failure.
  EXPECT_EQ("", LoadResourceString(4321));
  for (UINT icon : {IDI_ORVA, IDI_REALTIME, IDI_SOURCE}) EXPECT_NE(nullptr, LoadIconResource(icon)) << icon;
  EXPECT_EQ(nullptr, LoadIconResource(4321));
  for (UINT id : {IDB_QUALITY_HIGH, IDB_QUALITY_LOW}) {
    HBITMAP bitmap = LoadBitmapResource(id);
    ASSERT_NE(nullptr, bitmap) << id;
    BITMAP info;
    ASSERT_TRUE(GetObjectA(bitmap, sizeof info, &info));
    EXPECT_EQ(32, info.bmWidth);
    EXPECT_EQ(32, info.bmHeight);
    // The loaded bitmap belongs to the test, which must delete it.
    DeleteObject(bitmap);
  }
}

TEST(ClassLibMenu, BuildsAndChecksItems) {
  Menu menu;
  ASSERT_TRUE(menu.CreatePopup());
  EXPECT_TRUE(menu.AppendItem(91, "Configure"));
  EXPECT_TRUE(menu.AppendSeparator());
  EXPECT_TRUE(menu.AppendItem(93, "Exit"));
  // The separator counts as an item, hence three. The checks below go by command id (91, 93), not
  // by position.
  EXPECT_EQ(3, GetMenuItemCount(menu.Handle()));
  menu.Check(91, true);
  EXPECT_TRUE(Menu::IsChecked(menu.Handle(), 91));
  EXPECT_FALSE(Menu::IsChecked(menu.Handle(), 93));
  menu.Check(91, false);
  EXPECT_FALSE(Menu::IsChecked(menu.Handle(), 91));
  char text[32] = "";
  GetMenuStringA(menu.Handle(), 93, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ("Exit", text);
}

TEST(ClassLibMessageBox, CaptionIsTheProgramsName) {
  // Set up before the call, because AppMessageBox does not return until the box has been answered.
  ScopedBoxes boxes(IDNO);
  EXPECT_EQ(IDNO, AppMessageBox("Go on?", MB_YESNO));
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"control_dialog_tests", seen[0].caption);
  EXPECT_EQ(L"Go on?", seen[0].text);
}

}  // namespace
