// A host with the codec's workers in one of its libraries ends and unloads
// it without waiting on them: each run is a fresh CodecPoolHost process
// (beside this test) driving CodecPoolLibrary, a library built from the
// codec runtime, and must end, cleanly, well within the limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ChildProcess.h"

namespace {

constexpr DWORD Clean = 42;  // CodecPoolHost's exit code when every step passed
// A run takes about a second; one that has not ended by now never will.
constexpr DWORD EndLimitMs = 30000;

struct HostEnd {
  const char* name;
  const wchar_t* mode;
  const char* what;
};

const HostEnd Ends[] = {
    {"ExitInsideARound", L"exit-in-round", "ExitProcess while another thread is inside a round"},
    {"FreeLibraryBeforeWorkersBegin", L"unload-unbegun", "FreeLibrary while the round's new workers have not begun"},
};

void PrintTo(const HostEnd& end, std::ostream* out) { *out << end.name; }

class CodecPoolHostEnds : public testing::TestWithParam<HostEnd> {};

TEST_P(CodecPoolHostEnds, ManyTimesInARow) {
  const HostEnd& end = GetParam();
  const std::wstring host = ExecutableFolder() + L"CodecPoolHost.exe";
  const std::wstring library = ExecutableFolder() + L"CodecPoolLibrary.dll";
  for (int run = 1; run <= 8; ++run) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(host, std::wstring(end.mode) + L" \"" + library + L"\"")) << "error " << GetLastError();
    DWORD code = 0;
    ASSERT_TRUE(child.WaitForExit(EndLimitMs, &code))
        << "run " << run << ": the host did not end within " << EndLimitMs / 1000 << " s after " << end.what;
    ASSERT_EQ(Clean, code) << "run " << run << ": " << end.what << ": exit code 0x" << std::hex << code
                           << " (a fault's code, or the host printed the step that failed)";
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, CodecPoolHostEnds, testing::ValuesIn(Ends),
                         [](const testing::TestParamInfo<HostEnd>& info) { return std::string(info.param.name); });

}  // namespace
