/*
 * A background thread wakes about every 20 ms, goes through the top-level windows and, for each
 * new message box of a watched process, records its texts and posts a button press. Tests on other
 * threads share the records, the answer and the process list with it under lock_. A box enters
 * handled_ when it is taken, so later rounds pass over it until its window is gone or, for a held
 * box, until another answer is set. Start must have run before a test shows a box, or nothing will
 * answer it.
 */
#include "BoxWatcher.h"

#include "MessagePump.h"

#include <algorithm>

namespace {
// The static control that holds a message box's text.
const int kMessageBoxTextId = 0xFFFF;
const DWORD kPollMs = 20;

// Reads a window's text without sending it a message: the window may belong
// to a thread of this process that is not pumping messages right now, and a
// sent WM_GETTEXT would then block the watcher.
std::wstring WindowText(HWND window) {
  // Longer text is cut to 1023 characters plus the terminator.
  wchar_t text[1024] = {};
  int got = InternalGetWindowText(window, text, 1024);
  return std::wstring(text, got > 0 ? got : 0);
}
}  // namespace

BoxWatcher& BoxWatcher::Instance() {
  static BoxWatcher watcher;
  return watcher;
}

BoxWatcher::BoxWatcher() {
  InitializeCriticalSection(&lock_);
  pids_.push_back(GetCurrentProcessId());
}

void BoxWatcher::Start() {
  if (thread_) return;
  // Manual reset: once set, the event stays set, so a stop request is still seen when the thread
  // is busy polling at that moment.
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
}

void BoxWatcher::Stop() {
  if (!thread_) return;
  SetEvent(stop_);
  // The thread waits on stop_, so it must have ended before the handles are closed. Clearing both
  // handles lets Start run again.
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  CloseHandle(stop_);
  thread_ = stop_ = nullptr;
}

void BoxWatcher::WatchProcess(DWORD pid) {
  EnterCriticalSection(&lock_);
  pids_.push_back(pid);
  LeaveCriticalSection(&lock_);
}

void BoxWatcher::SetAnswer(int buttonId) {
  EnterCriticalSection(&lock_);
  answer_ = buttonId;
  if (buttonId != BoxHeld) {
    // Boxes left up are taken again, with this answer.
    for (HWND held : held_) handled_.erase(std::remove(handled_.begin(), handled_.end(), held), handled_.end());
    held_.clear();
  }
  LeaveCriticalSection(&lock_);
}

std::vector<BoxRecord> BoxWatcher::Take() {
  EnterCriticalSection(&lock_);
  std::vector<BoxRecord> taken;
  // Swapping under the lock means that a box recorded at this moment lands either in this list or
  // in the next one, never in both.
  taken.swap(records_);
  LeaveCriticalSection(&lock_);
  return taken;
}

bool BoxWatcher::WaitForBoxes(size_t count, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&lock_);
    size_t have = records_.size();
    LeaveCriticalSection(&lock_);
    if (have >= count) return true;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (GetTickCount() - start >= timeoutMs) return false;
    SleepPumping(kPollMs);
  }
}

// Takes no lock itself; the caller must hold lock_.
bool BoxWatcher::Watched(DWORD pid) {
  return std::find(pids_.begin(), pids_.end(), pid) != pids_.end();
}

DWORD WINAPI BoxWatcher::ThreadMain(void* self) {
  auto* watcher = static_cast<BoxWatcher*>(self);
  while (WaitForSingleObject(watcher->stop_, kPollMs) == WAIT_TIMEOUT) watcher->Poll();
  return 0;
}

void BoxWatcher::Poll() {
  // Handles of closed boxes may be given to new windows.
  EnterCriticalSection(&lock_);
  handled_.erase(std::remove_if(handled_.begin(), handled_.end(), [](HWND w) { return !IsWindow(w); }),
                 handled_.end());
  LeaveCriticalSection(&lock_);
  // Enumerated without the lock, so a test calling Take or SetAnswer is not held up for a whole
  // round.
  EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(this));
}

// Every path returns TRUE, because FALSE would end the enumeration and leave further boxes for a
// later round.
BOOL CALLBACK BoxWatcher::VisitWindow(HWND window, LPARAM param) {
  auto* self = reinterpret_cast<BoxWatcher*>(param);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (wcscmp(className, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  HWND textControl = GetDlgItem(window, kMessageBoxTextId);
  if (!textControl) return TRUE;  // a dialog, not a message box
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);

  EnterCriticalSection(&self->lock_);
  // The check and the mark happen under one lock, together with a copy of the answer, so a later
  // SetAnswer does not change the button for a box already taken.
  bool take = self->Watched(pid) &&
              std::find(self->handled_.begin(), self->handled_.end(), window) == self->handled_.end();
  int answer = self->answer_;
  if (take) self->handled_.push_back(window);
  LeaveCriticalSection(&self->lock_);
  if (!take) return TRUE;

  BoxRecord record;
  record.caption = WindowText(window);
  record.text = WindowText(textControl);
  record.pid = pid;
  // A held box is recorded now with answered 0, and once more when another answer releases it.
  if (answer == BoxHeld) {
    EnterCriticalSection(&self->lock_);
    self->records_.push_back(record);
    self->held_.push_back(window);
    LeaveCriticalSection(&self->lock_);
    return TRUE;
  }
  HWND button = GetDlgItem(window, answer);
  if (!button) {
    // No such button: press the first one the box has.
    static const int kButtons[] = {IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE};
    for (int id : kButtons) {
      // With IDOK asked of a Yes/No box, IDOK and IDCANCEL are not found and IDYES is pressed.
      if ((button = GetDlgItem(window, id)) != nullptr) {
        answer = id;
        break;
      }
    }
  }
  record.answered = answer;
  EnterCriticalSection(&self->lock_);
  // Recorded before the press is posted: once MessageBox returns to the test, the record is
  // already there to take.
  self->records_.push_back(record);
  LeaveCriticalSection(&self->lock_);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return TRUE;
}

ScopedBoxes::ScopedBoxes(int answer) {
  // Drops what earlier tests left behind, so Take gives only boxes recorded from here on.
  BoxWatcher::Instance().Take();
  BoxWatcher::Instance().SetAnswer(answer);
}

ScopedBoxes::~ScopedBoxes() { BoxWatcher::Instance().SetAnswer(IDOK); }

testing::AssertionResult ShowedOnlyBox(ScopedBoxes& boxes, const std::wstring& caption, const std::wstring& text) {
  if (!boxes.WaitFor(1)) return testing::AssertionFailure() << "no box was shown";
  // The count covers boxes recorded up to this call; a box that appears later is not noticed here.
  std::vector<BoxRecord> seen = boxes.Take();
  if (seen.size() != 1) return testing::AssertionFailure() << seen.size() << " boxes were shown";
  if (seen[0].caption != caption || seen[0].text != text)
    return testing::AssertionFailure() << "the box said " << testing::PrintToString(seen[0].text) << " under "
                                       << testing::PrintToString(seen[0].caption);
  return testing::AssertionSuccess();
}
