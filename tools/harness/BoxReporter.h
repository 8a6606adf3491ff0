// Reports every message box the plug-in shows inside the harness process:
// prints "BOX: caption | text" and presses its first button after a delay.
#pragma once

#include <windows.h>

class BoxReporter {
 public:
  explicit BoxReporter(DWORD answerDelayMs);
  ~BoxReporter();
  BoxReporter(const BoxReporter&) = delete;
  BoxReporter& operator=(const BoxReporter&) = delete;
  int Count() const { return count_; }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  static BOOL CALLBACK Visit(HWND window, LPARAM self);

  DWORD delayMs_;
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
  volatile LONG count_ = 0;
  HWND handled_[64] = {};
};
