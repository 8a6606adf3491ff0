#include "LogCapture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "QelLog.h"

const wchar_t* const TestLoggerKey = L"SOFTWARE\\TALVEX\\LOGGER";

ScopedLogFile::ScopedLogFile(const wchar_t* flags, const wchar_t* targetFlags)
    : registry_({{HKEY_LOCAL_MACHINE, TestLoggerKey}}) {
  if (flags) WriteRawValue(HKEY_LOCAL_MACHINE, TestLoggerKey, L"Flags", flags);
  if (targetFlags) WriteRawValue(HKEY_LOCAL_MACHINE, TestLoggerKey, L"TargetFlags", targetFlags);
  path_ = FromWide(folder_.Path() + L"test.log");
  LogInitialize(path_.c_str());
}

ScopedLogFile::~ScopedLogFile() {
  // Later lines of this process go nowhere rather than into a removed folder.
  LogInitialize(_T(""));
}

std::string ScopedLogFile::Contents() const {
  std::string contents;
  ReadWholeFile(Wide(path_), &contents);
  return contents;
}

std::vector<std::string> ScopedLogFile::Lines() const {
  std::vector<std::string> lines = SplitLines(Contents());
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

namespace {
// Whether this executable has a test of that "Suite.Name": a misspelt name
// would select nothing, and the child would end in success.
bool HasTest(const std::string& fullTestName) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      if (std::string(suite.name()) + "." + suite.GetTestInfo(t)->name() == fullTestName) return true;
    }
  }
  return false;
}
}  // namespace

unsigned long RunTestInFreshProcess(const char* fullTestName) {
  if (!HasTest(fullTestName)) return 0xFFFFFFFC;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=";
  for (const char* p = fullTestName; *p; ++p) command += static_cast<wchar_t>(*p);
  // Started directly rather than through ChildProcess: the child's own box
  // watcher must be the one that records its boxes.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFE;
  if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(info.hProcess, &code);
  } else {
    TerminateProcess(info.hProcess, 0xFFFFFFFD);
    code = 0xFFFFFFFD;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return code;
}
