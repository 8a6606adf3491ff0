// Answers modal message boxes while tests run, and records what they said.
//
// A background thread looks for message boxes (dialogs of class "#32770" that
// carry the message-box text control) owned by this process or by any process
// registered with WatchProcess, records caption and text, and presses the
// chosen button. Tests assert on the records; no box can hang a run.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An answer that leaves the box up (for a test of what a box holds back).
constexpr int BoxHeld = 0;

struct BoxRecord {
  std::wstring caption;
  std::wstring text;
  DWORD pid = 0;
  int answered = 0;  // the button id that was pressed
};

class BoxWatcher {
 public:
  static BoxWatcher& Instance();

  void Start();
  void Stop();

  void WatchProcess(DWORD pid);
  // The button pressed on the next boxes (IDOK, IDYES, IDNO, IDCANCEL...).
  // A box without that button gets its default (first) button. BoxHeld
  // records boxes and leaves them up, until another answer is set: then
  // they are answered with it.
  void SetAnswer(int buttonId);
  // Every box seen since the last Take, oldest first; clears the record.
  std::vector<BoxRecord> Take();
  // Waits up to timeoutMs for at least count boxes to be recorded.
  bool WaitForBoxes(size_t count, DWORD timeoutMs);

 private:
  BoxWatcher();
  static DWORD WINAPI ThreadMain(void* self);
  static BOOL CALLBACK VisitWindow(HWND window, LPARAM self);
  void Poll();
  bool Watched(DWORD pid);

  CRITICAL_SECTION lock_;
  HANDLE thread_ = nullptr;
  HANDLE stop_ = nullptr;
  std::vector<DWORD> pids_;
  std::vector<HWND> handled_;
  std::vector<HWND> held_;
  std::vector<BoxRecord> records_;
  int answer_ = IDOK;
};

// Records boxes for the duration of one test and restores the default answer.
class ScopedBoxes {
 public:
  explicit ScopedBoxes(int answer = IDOK);
  ~ScopedBoxes();
  std::vector<BoxRecord> Take() { return BoxWatcher::Instance().Take(); }
  bool WaitFor(size_t count, DWORD timeoutMs = 5000) {
    return BoxWatcher::Instance().WaitForBoxes(count, timeoutMs);
  }
};

// Waits for a box, then checks that it was the only one recorded and what
// it said.
testing::AssertionResult ShowedOnlyBox(ScopedBoxes& boxes, const std::wstring& caption, const std::wstring& text);
