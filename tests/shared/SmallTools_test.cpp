/*
 * Checks small Windows helpers, product name tables and settings-file writes against the running
 * system: windows are created, a command script is started, the folder browser is opened, and
 * files and the log are read back. The folder browser tests need two threads, because the dialog
 * holds the test's own thread until a button is pressed. PressBrowserButton looks for the dialog
 * from the second thread and shares one BrowserAnswer with the test, which waits for that thread
 * to end before it reads the answer.
 */
#include "SmallTools.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <objbase.h>
#include <time.h>

#include <shlobj.h>

#include "BoxWatcher.h"
#include "ProductTables.h"
#include "QelIniFile.h"
#include "LogCapture.h"
#include "SharedTestText.h"
#include "TestFiles.h"

namespace {
// Without a parent the window is a popup with no frame and is not shown, so its outer size is
// exactly the width and height asked for. The caller destroys it.
HWND MakeWindow(HWND parent, int x, int y, int width, int height) {
  DWORD style = parent ? (WS_CHILD | WS_VISIBLE) : WS_POPUP;
  return CreateWindowEx(0, _T("STATIC"), _T("probe"), style, x, y, width, height, parent, nullptr, nullptr, nullptr);
}
}  // namespace

TEST(SmallTools, CenterWindowOnThePrimaryScreen) {
  HWND window = MakeWindow(nullptr, 5, 7, 200, 100);
  ASSERT_NE(window, nullptr);
  CenterWindow(window);
  RECT rect;
  GetWindowRect(window, &rect);
  // Half the screen less half the window: 200 / 2 = 100 across and 100 / 2 = 50 down.
  EXPECT_EQ(rect.left, GetSystemMetrics(SM_CXSCREEN) / 2 - 100);
  EXPECT_EQ(rect.top, GetSystemMetrics(SM_CYSCREEN) / 2 - 50);
  EXPECT_EQ(rect.right - rect.left, 200);
  EXPECT_EQ(rect.bottom - rect.top, 100);
  DestroyWindow(window);
  CenterWindow(window);  // no longer a window: nothing happens
  CenterWindow(nullptr);
}

TEST(SmallTools, WindowRectInParentCoordinates) {
  HWND parent = MakeWindow(nullptr, 100, 80, 400, 300);
  ASSERT_NE(parent, nullptr);
  HWND child = MakeWindow(parent, 30, 40, 50, 60);
  ASSERT_NE(child, nullptr);
  RECT rect = {};
  GetWindowRectInParent(child, &rect);
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  // The far edges are position plus size: 30 + 50 = 80 and 40 + 60 = 100.
  EXPECT_EQ(rect.right, 80);
  EXPECT_EQ(rect.bottom, 100);
  // A window without a parent keeps its screen coordinates.
  GetWindowRectInParent(parent, &rect);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.top, 80);
  RECT untouched = {1, 2, 3, 4};
  GetWindowRectInParent(nullptr, &untouched);
  EXPECT_EQ(untouched.left, 1);
  // Destroying the parent destroys the child with it.
  DestroyWindow(parent);
}

TEST(SmallTools, VersionFilesAndSeed) {
  int version = GetWindowsVersion();
  EXPECT_GE(version, 60) << "the window-message filter needs 6.0 or later";

  TempFolder folder;
  std::wstring file = folder.Path() + L"here.txt";
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  EXPECT_TRUE(FileExists(FromWide(file).c_str()));
  // A folder counts as existing too, not just a file.
  EXPECT_TRUE(FileExists(FromWide(folder.Path()).c_str()));
  EXPECT_FALSE(FileExists(FromWide(folder.Path() + L"gone.txt").c_str()));
  EXPECT_FALSE(FileExists(nullptr));

  // The seed is the time in seconds: the sequence matches one of the
  // seconds around the call.
  time_t before = time(nullptr);
  SeedRandomFromTime();
  // Two draws are kept, so that a wrong seed is unlikely to match by chance.
  int first = rand(), second = rand();
  time_t after = time(nullptr);
  bool matched = false;
  for (time_t t = before; t <= after && !matched; ++t) {
    srand(static_cast<unsigned>(t));
    int a = rand(), b = rand();
    matched = a == first && b == second;
  }
  EXPECT_TRUE(matched);
}

TEST(SmallTools, ShellOpenRunsTheAssociatedProgram) {
  TempFolder folder;
  std::wstring marker = folder.Path() + L"opened.txt";
  // The space in the script's name shows that the path reaches the shell whole.
  std::wstring script = folder.Path() + L"open me.cmd";
  ASSERT_TRUE(WriteWholeFile(script, "@echo opened> \"" + Narrow(marker) + "\"\r\n"));
  ShellOpen(FromWide(script).c_str());
  bool appeared = false;
  // The script runs in another process, so its marker file is polled for, up to 200 times 50 ms,
  // about ten seconds.
  for (int i = 0; i < 200 && !appeared; ++i) {
    appeared = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!appeared) Sleep(50);
  }
  EXPECT_TRUE(appeared) << "the command file did not run";
  Sleep(200);  // let the command processor let go of the folder
}

namespace {
// Finds this process's folder browser and presses one of its buttons.
struct BrowserAnswer {
  int button;
  bool pressed = false;
};

// Gives up after 200 rounds of 50 ms, so a dialog that never appears cannot keep this thread, and
// the test waiting for it, running for ever.
DWORD WINAPI PressBrowserButton(void* argument) {
  auto* answer = static_cast<BrowserAnswer*>(argument);
  for (int i = 0; i < 200 && !answer->pressed; ++i) {
    Sleep(50);
    HWND window = nullptr;
    // Passing the last window found makes the search go on behind it; #32770 is the class of
    // standard dialogs, which other programs have open as well.
    while ((window = FindWindowEx(nullptr, window, _T("#32770"), nullptr)) != nullptr) {
      DWORD pid = 0;
      GetWindowThreadProcessId(window, &pid);
      // Passes over dialogs of other processes, hidden ones, and those that hold a control
      // numbered 0xFFFF.
      if (pid != GetCurrentProcessId() || !IsWindowVisible(window) || GetDlgItem(window, 0xFFFF)) continue;
      // Posting returns at once, while sending would wait for the dialog's thread to handle the
      // click.
      PostMessage(window, WM_COMMAND, MAKEWPARAM(answer->button, BN_CLICKED), 0);
      answer->pressed = true;
      break;
    }
  }
  return 0;
}
}  // namespace

TEST(SmallTools, BrowseForFolderCancelLeavesTheTextAlone) {
  // The shell's folder browser needs COM on the calling thread; CoUninitialize at the end pairs
  // with this.
  CoInitialize(nullptr);
  BrowserAnswer answer{IDCANCEL};
  HANDLE thread = CreateThread(nullptr, 0, PressBrowserButton, &answer, 0, nullptr);
  QelString out(_T("kept"));
  EXPECT_FALSE(BrowseForFolder(out, _T("Select Output Folder for Orva files"), 0, 0));
  // The thread writes to answer, a local of this test, so it must have ended before answer is read
  // or goes out of scope.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_TRUE(answer.pressed);
  EXPECT_STREQ(out.Text(), _T("kept"));
  CoUninitialize();
}

TEST(SmallTools, BrowseForFolderChoiceGivesItsPath) {
  CoInitialize(nullptr);
  BrowserAnswer answer{IDOK};
  HANDLE thread = CreateThread(nullptr, 0, PressBrowserButton, &answer, 0, nullptr);
  QelString out(_T("kept"));
  bool chosen = BrowseForFolder(out, _T("Select Output Folder for Orva files"), BIF_RETURNONLYFSDIRS, 0);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  ASSERT_TRUE(answer.pressed);
  // The browser starts on the desktop, whose folder is a file-system path.
  TCHAR desktop[MAX_PATH] = {};
  // CSIDL_DESKTOPDIRECTORY names the folder on disk, not the virtual desktop at the root of the
  // shell.
  ASSERT_EQ(SHGetFolderPath(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
  EXPECT_TRUE(chosen);
  EXPECT_STREQ(out.Text(), desktop);
  CoUninitialize();
}

TEST(ProductTables, NumbersToNames) {
  EXPECT_STREQ(GetProductKeyName(10), _T("Orva"));
  EXPECT_STREQ(GetProductDisplayName(10), _T("Orva I"));
  EXPECT_STREQ(GetProductKeyName(0), _T("InvalidProductName"));
  EXPECT_STREQ(GetProductDisplayName(0), _T("Unknown Product"));
  EXPECT_STREQ(GetProductKeyName(1), _T("CorvalinWindows"));
  // Number 0 has names of its own, while numbers outside the table, here 11 and -1, give null.
  EXPECT_EQ(GetProductKeyName(11), nullptr);
  EXPECT_EQ(GetProductDisplayName(11), nullptr);
  EXPECT_EQ(GetProductKeyName(-1), nullptr);
  for (int i = 0; i < ProductCount; ++i) {
    // Starting at i + 1 compares each pair once and no name with itself.
    for (int j = i + 1; j < ProductCount; ++j) {
      EXPECT_STRNE(GetProductKeyName(i), GetProductKeyName(j));
      EXPECT_STRNE(GetProductDisplayName(i), GetProductDisplayName(j));
    }
  }
}

TEST(QelIniFile, WritesSingleEntries) {
  TempFolder folder;
  Text path = FromWide(folder.Path() + L"plugins.fio2007-config");
  QelIniFile ini(path.c_str());
  EXPECT_STREQ(ini.GetFileName(), path.c_str());
  ASSERT_TRUE(ini.WriteString(_T("FileIO Plug-Ins"), _T("qt7plug"), _T("0")));
  ASSERT_TRUE(ini.WriteString(_T("FileIO Plug-Ins"), _T("other"), _T("1")));
  TCHAR value[64] = {};
  GetPrivateProfileString(_T("FileIO Plug-Ins"), _T("qt7plug"), _T("<none>"), value, 64, path.c_str());
  EXPECT_STREQ(value, _T("0"));
  // A null value deletes the key.
  ASSERT_TRUE(ini.WriteString(_T("FileIO Plug-Ins"), _T("qt7plug"), nullptr));
  GetPrivateProfileString(_T("FileIO Plug-Ins"), _T("qt7plug"), _T("<none>"), value, 64, path.c_str());
  EXPECT_STREQ(value, _T("<none>"));
  // Deleting one key must leave its neighbour in the section.
  GetPrivateProfileString(_T("FileIO Plug-Ins"), _T("other"), _T("<none>"), value, 64, path.c_str());
  EXPECT_STREQ(value, _T("1"));
}

TEST(QelIniFile, NoPathWritesNothingAndLogsOneError) {
  ScopedLogFile log(L"10E", L"2");
  QelIniFile ini;
  EXPECT_STREQ(ini.GetFileName(), _T(""));
  EXPECT_FALSE(ini.WriteString(_T("S"), _T("k"), _T("v")));
  EXPECT_FALSE(WriteIniString(_T("S"), _T("k"), _T("v"), nullptr));
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 5u) << log.Contents();
  // Of the five lines the last two must be errors, one for each refused write.
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(lines[i].substr(0, 13), "ERROR      : ") << lines[i];
    // Columns 13 to 35 are not compared. From column 36 there must be a separator, 40 blanks and
    // another separator, so the line ends after 82 characters with no message text.
    EXPECT_EQ(lines[i].substr(36), " : " + std::string(40, ' ') + " : ") << lines[i];
  }
}
