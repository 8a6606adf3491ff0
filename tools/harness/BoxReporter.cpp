/*
 * Answers the message boxes of its own process from a separate thread, so that code waiting in a
 * box can go on. The thread looks through the top-level windows every 50 ms until the stop event
 * is set. The destructor waits for it to end before closing the handles.
 */
#include "BoxReporter.h"

#include <cstdio>
#include <cwchar>

namespace {
constexpr int MessageBoxTextId = 0xFFFF;
constexpr DWORD PollMs = 50;
}  // namespace

BoxReporter::BoxReporter(DWORD answerDelayMs) : delayMs_(answerDelayMs) {
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
}

BoxReporter::~BoxReporter() {
  SetEvent(stop_);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  CloseHandle(stop_);
}

DWORD WINAPI BoxReporter::ThreadMain(void* self) {
  auto* reporter = static_cast<BoxReporter*>(self);
  while (WaitForSingleObject(reporter->stop_, PollMs) == WAIT_TIMEOUT)
    EnumWindows(Visit, reinterpret_cast<LPARAM>(reporter));
  return 0;
}

BOOL CALLBACK BoxReporter::Visit(HWND window, LPARAM param) {
  auto* self = reinterpret_cast<BoxReporter*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  HWND text = GetDlgItem(window, MessageBoxTextId);
  if (wcscmp(className, L"#32770") != 0 || !text) return TRUE;
  // A box can stay open over several polls, so handled windows are remembered. The array is a
  // ring: the 65th box takes the first slot.
  for (HWND seen : self->handled_)
    if (seen == window) return TRUE;
  self->handled_[self->count_ % 64] = window;
  InterlockedIncrement(&self->count_);

  wchar_t caption[512] = {}, message[2048] = {};
  GetWindowTextW(window, caption, 512);
  GetWindowTextW(text, message, 2048);
  wprintf(L"BOX: %ls | %ls\n", caption, message);
  Sleep(self->delayMs_);
  static const int buttons[] = {IDOK, IDCANCEL, IDYES, IDNO};
  // The first id found is pressed, so a Yes/No box gets Yes. Posting returns without waiting for
  // the box.
  for (int id : buttons) {
    if (HWND button = GetDlgItem(window, id)) {
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
      break;
    }
  }
  return TRUE;
}
