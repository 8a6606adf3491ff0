/*
 * Starts and stops the program under test one instance at a time, and reads back the log it
 * writes. Constructing the helper deletes the old log; Start then waits until the mutex is free
 * before creating the process, and the destructor stops the process and waits for the mutex again.
 * The waits poll and pump this thread's messages between looks, so the test's own windows keep
 * answering.
 */
#include "ControlProgram.h"

#include <cstdio>
#include <fstream>

namespace {
const char* const LogFile = "C:\\OrvaControl.log";

// True while some program holds the single-instance mutex.
bool InstanceMutexExists() {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "OrvaControl");
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

// An instance a test ended is gone once the system has closed its handles;
// a new start before then would only wake the old one and end at once.
bool WaitForNoInstance(DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (InstanceMutexExists()) {
    // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
    // present count of 0x10 give 32 ms.
    if (GetTickCount() - start >= timeoutMs) return false;
    PumpMessages(20);
  }
  return true;
}
}  // namespace

std::wstring ControlProgramPath() {
  std::wstring path = L"Z:";
  for (const char* p = ORVA_CONTROL_EXE; *p; ++p) path += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}

std::vector<std::string> ControlLogLines() {
  std::vector<std::string> lines;
  std::ifstream in(LogFile);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

size_t CountLogLines(const std::vector<std::string>& lines, const std::string& context) {
  size_t count = 0;
  for (const std::string& line : lines) {
    // "TAG        : timestamp               : context    ...   : message"
    size_t first = line.find(" : ");
    size_t second = first == std::string::npos ? first : line.find(" : ", first + 3);
    if (second == std::string::npos) continue;
    size_t end = line.find(' ', second + 3);
    // The whole word must match, so "Open" does not count an "OpenConfigureDialog" line. If the
    // context ends the line, end is npos and compare cuts the huge length to what is left.
    if (line.compare(second + 3, end - second - 3, context) == 0) ++count;
  }
  return count;
}

bool WaitForLogLines(const std::string& context, size_t count, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (CountLogLines(ControlLogLines(), context) >= count) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    PumpMessages(50);
  }
}

void PumpMessages(DWORD ms) {
  DWORD start = GetTickCount();
  // The queue is emptied at least once, even when ms is 0.
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

ControlProgram::ControlProgram() : settings_({{HKEY_CURRENT_USER, L"SOFTWARE\\TALVEX\\Orva"}}) {
  DeleteFileA(LogFile);
}

ControlProgram::~ControlProgram() {
  // The body runs before the members are destroyed, so the program is stopped while settings_
  // still stands.
  process_.Stop();
  WaitForNoInstance(10000);
}

HWND ControlProgram::Start() {
  if (!WaitForNoInstance(10000)) {
    std::fprintf(stderr, "ControlProgram: another instance still holds its mutex\n");
    return nullptr;
  }
  if (!process_.Start(ControlProgramPath())) {
    std::fprintf(stderr, "ControlProgram: CreateProcess failed, error %lu\n", GetLastError());
    return nullptr;
  }
  HWND window = process_.WaitForWindow(L"Orva");
  if (!window) {
    DWORD code = 0;
    const bool ended = process_.WaitForExit(0, &code);
    std::fprintf(stderr, "ControlProgram: no window; the program %s (exit code %lu)\n",
                 ended ? "ended" : "still runs", ended ? code : 0ul);
  }
  return window;
}
