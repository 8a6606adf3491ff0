// Starts a Windows program for a test, waits for its windows, and stops it.
// Boxes of a started program are answered and recorded by the box watcher.
#pragma once

#include <windows.h>

#include <string>

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // stops the program when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program with the command-line arguments (may be empty).
  bool Start(const std::wstring& program, const std::wstring& arguments = L"");
  // Waits for a top-level window with this exact title owned by the program.
  HWND WaitForWindow(const std::wstring& title, DWORD timeoutMs = 15000);
  // Waits for the program to end; true when it did, with its exit code.
  bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr);
  // Asks the program to close (WM_CLOSE to its windows), then ends it.
  void Stop(DWORD graceMs = 2000);
  bool Running() const;
  DWORD Pid() const { return info_.dwProcessId; }
  HANDLE Handle() const { return info_.hProcess; }

 private:
  PROCESS_INFORMATION info_ = {};
};

// A top-level window of that process (this one by default) with this exact
// title, waiting up to timeoutMs: another program of the run may show a
// window of the same title at the same moment.
HWND WaitForTopWindow(const std::wstring& title, DWORD timeoutMs, DWORD pid = GetCurrentProcessId());

// The folder of the running test executable, with a trailing backslash.
std::wstring ExecutableFolder();
