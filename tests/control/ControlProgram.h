// Runs OrvaControl.exe for a test: a clean settings key and log, the window
// titled "Orva", and the log's lines as the program wrote them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RegistryScope.h"

// The program's path as this test sees it.
std::wstring ControlProgramPath();

// Lines of C:\OrvaControl.log (empty when there is none).
std::vector<std::string> ControlLogLines();
// Lines whose context column is context.
size_t CountLogLines(const std::vector<std::string>& lines, const std::string& context);
// Waits until at least count lines with that context are in the log.
bool WaitForLogLines(const std::string& context, size_t count, DWORD timeoutMs);

class ControlProgram {
 public:
  ControlProgram();
  ~ControlProgram();
  // Starts the program and waits for its window; null when it did not come.
  HWND Start();
  ChildProcess& Process() { return process_; }

 private:
  RegistryScope settings_;
  ChildProcess process_;
};

// Runs messages of this thread for about ms milliseconds.
void PumpMessages(DWORD ms);
