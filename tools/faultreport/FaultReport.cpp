#include "FaultReport.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

namespace {

// Text put together in a fixed buffer: the filter runs in a process that has
// just faulted, where the heap and the C run-time's locks may be broken.
struct Line {
  char text[1536];
  size_t length = 0;

  void Add(const char* s) {
    while (*s && length < sizeof text) text[length++] = *s++;
  }
  void AddHex(unsigned long long value, int digits) {
    char digit[16];
    int n = 0;
    do {
      digit[n++] = "0123456789ABCDEF"[value & 15];
      value >>= 4;
    } while (value || n < digits);
    Add("0x");
    while (n && length < sizeof text) text[length++] = digit[--n];
  }
  void AddWide(const wchar_t* s) {
    int room = static_cast<int>(sizeof text - length);
    int made = WideCharToMultiByte(CP_UTF8, 0, s, -1, text + length, room, nullptr, nullptr);
    if (made > 0) length += made - 1;  // without its terminator
    else Add("?");
  }
  void Write() {
    Add("\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
    length = 0;
  }
};

// A C++ throw that no catch takes leaves as this code; the run-time's own
// filter lets it go on so that std::terminate can say what was thrown.
bool IsCxxThrow(DWORD code) { return (code & 0x20FFFFFF) == 0x20474343; }

LPTOP_LEVEL_EXCEPTION_FILTER gRuntimeFilter = nullptr;

LONG WINAPI ReportFault(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (IsCxxThrow(record->ExceptionCode) && gRuntimeFilter) return gRuntimeFilter(pointers);
  Line line;
  line.Add("unhandled exception ");
  line.AddHex(record->ExceptionCode, 8);
  line.Add(" at ");
  line.AddHex(reinterpret_cast<ULONG_PTR>(record->ExceptionAddress), sizeof(void*) * 2);
  HMODULE module = nullptr;
  wchar_t moduleName[MAX_PATH];
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(record->ExceptionAddress), &module) &&
      GetModuleFileNameW(module, moduleName, MAX_PATH)) {
    line.Add(" in ");
    line.AddWide(moduleName);
    line.Add("+");
    line.AddHex(reinterpret_cast<ULONG_PTR>(record->ExceptionAddress) - reinterpret_cast<ULONG_PTR>(module), 1);
  } else {
    line.Add(" in no module");
  }
  line.Write();
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
    static const char* const kinds[] = {"reading", "writing"};
    ULONG_PTR kind = record->ExceptionInformation[0];
    line.Add("unhandled exception: ");
    line.Add(kind < 2 ? kinds[kind] : "executing");
    line.Add(" address ");
    line.AddHex(record->ExceptionInformation[1], sizeof(void*) * 2);
    line.Write();
  }
  line.Add("unhandled exception: command line ");
  line.AddWide(GetCommandLineW());
  line.Write();
  TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace
#endif

void ReportFaults() {
  // Unbuffered rather than line-buffered: Windows' C run-time buffers a
  // "line-buffered" stream fully.
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
#ifdef _WIN32
  gRuntimeFilter = SetUnhandledExceptionFilter(ReportFault);
#endif
}
