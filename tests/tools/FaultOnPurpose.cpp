// Faults on purpose, for the fault report's test: prints a line, then writes
// through a null pointer, throws what nothing catches or, "hang", waits for
// ever; or, "quiet", ends with 1 having printed nothing, as a program that
// wine ends before its main begins.
//   FaultOnPurpose report|bare write|throw|hang|quiet
// "bare" leaves out ReportFaults(), as a program of someone else's would.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "FaultReport.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: FaultOnPurpose report|bare write|throw|hang|quiet\n");
    return 2;
  }
  if (!std::strcmp(argv[1], "report")) ReportFaults();
  if (!std::strcmp(argv[2], "quiet")) return 1;
  // Through wprintf, as the host harness prints: the C run-time holds its
  // lines back in a buffer when the output is a file.
  std::wprintf(L"FaultOnPurpose: about to %hs\n", argv[2]);
  if (!std::strcmp(argv[2], "throw")) throw std::runtime_error("thrown on purpose");
  if (!std::strcmp(argv[2], "hang")) {
    Sleep(INFINITE);
    return 0;
  }
  // Volatile both ways, so that the compiler neither sees the null nor drops
  // the store.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
