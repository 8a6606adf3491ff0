/*
 * Runs one program at a time: Start launches it and registers its process id with the box watcher,
 * the waits look for a window or the exit, and Stop ends it. info_ holds the whole state, and a
 * null hProcess means that no program is held. The handles stay open after the program exits, so
 * its id and exit code can still be read until Stop or the destructor closes them.
 */
#include "ChildProcess.h"

#include "BoxWatcher.h"
#include "MessagePump.h"

#include <vector>

namespace {
// Carries the wanted title and process into the enumeration callback and the match back out.
struct WindowSearch {
  const std::wstring* title;
  DWORD pid;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid) return TRUE;
  wchar_t title[256] = {};
  InternalGetWindowText(window, title, 256);  // sends no message
  if (*search->title == title) {
    search->found = window;
    // Ends the enumeration at the first match.
    return FALSE;
  }
  return TRUE;
}

HWND FindTopWindow(const std::wstring& title, DWORD pid) {
  WindowSearch search = {&title, pid, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CloseWindowOf(HWND window, LPARAM pid) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(pid)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}
}  // namespace

ChildProcess::~ChildProcess() {
  Stop(0);
}

bool ChildProcess::Start(const std::wstring& program, const std::wstring& arguments) {
  // A program still running from an earlier Start is ended at once, without WM_CLOSE.
  Stop(0);
  // Quoted so that a path with spaces stays one argument.
  std::wstring command = L"\"" + program + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  // CreateProcessW may write into the command line, so it gets its own writable, zero-terminated
  // copy.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info_)) {
    info_ = {};
    return false;
  }
  BoxWatcher::Instance().WatchProcess(info_.dwProcessId);
  return true;
}

HWND ChildProcess::WaitForWindow(const std::wstring& title, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND window = FindTopWindow(title, info_.dwProcessId)) return window;
    // Gives up early when the program has ended, since its window can no longer appear.
    if (!Running() || GetTickCount() - start >= timeoutMs) return nullptr;
    SleepPumping(20);
  }
}

bool ChildProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) {
  // No program held counts as ended, and exitCode is left untouched.
  if (!info_.hProcess) return true;
  if (!WaitPumping(info_.hProcess, timeoutMs)) return false;
  if (exitCode) GetExitCodeProcess(info_.hProcess, exitCode);
  return true;
}

bool ChildProcess::Running() const {
  return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

void ChildProcess::Stop(DWORD graceMs) {
  if (!info_.hProcess) return;
  // With graceMs 0 the polite request is skipped and the program is terminated directly.
  if (Running() && graceMs) {
    EnumWindows(CloseWindowOf, static_cast<LPARAM>(info_.dwProcessId));
    WaitPumping(info_.hProcess, graceMs);
  }
  if (Running()) {
    TerminateProcess(info_.hProcess, 1);
    // TerminateProcess only starts the ending, so the exit is waited for.
    WaitPumping(info_.hProcess, 5000);
  }
  CloseHandle(info_.hProcess);
  CloseHandle(info_.hThread);
  info_ = {};
}

HWND WaitForTopWindow(const std::wstring& title, DWORD timeoutMs, DWORD pid) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND window = FindTopWindow(title, pid)) return window;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    SleepPumping(20);
  }
}

std::wstring ExecutableFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  // Without any separator, npos + 1 wraps to 0 and the result is empty.
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}
