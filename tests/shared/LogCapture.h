// Log helpers for the library's tests.
#pragma once

#include <string>
#include <vector>

#include "RegistryScope.h"
#include "SharedTestText.h"
#include "TestFiles.h"

// Sets the LOGGER masks (null: the value is absent) and points the log at a
// file of a private folder for one test; reads back what was written.
class ScopedLogFile {
 public:
  explicit ScopedLogFile(const wchar_t* flags = nullptr, const wchar_t* targetFlags = nullptr);
  ~ScopedLogFile();
  Text Path() const { return path_; }
  std::string Contents() const;
  // Lines without their CR LF, the two header lines included.
  std::vector<std::string> Lines() const;

 private:
  RegistryScope registry_;
  TempFolder folder_;
  Text path_;
};

// The log's process-wide state (masks, size warning, once flag) starts fresh
// only in a new process: runs one disabled test of this executable in a
// child and answers its exit code.
unsigned long RunTestInFreshProcess(const char* fullTestName);

extern const wchar_t* const TestLoggerKey;
