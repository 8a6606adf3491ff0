// A host process for CodecPoolLibrary that ends in one of the ways a host
// ends while the codec's workers are busy or new. Exit code 42 is a clean
// end; any other names the step that failed. Each step is printed as it goes.
//   CodecPoolHost exit-in-round LIBRARY   ExitProcess while another thread is in a round
//   CodecPoolHost unload-unbegun LIBRARY  FreeLibrary while the round's new workers have
//                                         not begun (this thread holds the loader lock)
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {
constexpr UINT Clean = 42;

void Say(const char* line) {
  std::fprintf(stderr, "CodecPoolHost: %s\n", line);
  std::fflush(stderr);
}

[[noreturn]] void Fail(UINT code, const char* what) {
  std::fprintf(stderr, "CodecPoolHost: failed (%u): %s, error %lu\n", code, what, GetLastError());
  std::fflush(stderr);
  ExitProcess(code);
}

template <typename T>
T Entry(HMODULE module, const char* name) {
  auto entry = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!entry) Fail(3, name);
  return entry;
}

void ExitInRound(const wchar_t* library) {
  HMODULE module = LoadLibraryW(library);
  if (!module) Fail(2, "LoadLibrary");
  auto round = Entry<LPTHREAD_START_ROUTINE>(module, "PoolEndlessRound");
  auto entered = Entry<int (*)()>(module, "PoolRoundEntered");
  if (!CreateThread(nullptr, 0, round, nullptr, 0, nullptr)) Fail(4, "CreateThread");
  for (int i = 0; i < 1000 && !entered(); ++i) Sleep(10);
  if (!entered()) Fail(5, "the round's first job did not begin within 10 s");
  Say("a thread is inside a round; ExitProcess");
  ExitProcess(Clean);
}

void UnloadUnbegun(const wchar_t* library) {
  using LockFn = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
  using UnlockFn = LONG(NTAPI*)(ULONG, ULONG_PTR);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto lock = Entry<LockFn>(ntdll, "LdrLockLoaderLock");
  auto unlock = Entry<UnlockFn>(ntdll, "LdrUnlockLoaderLock");
  HMODULE module = LoadLibraryW(library);
  if (!module) Fail(2, "LoadLibrary");
  auto counted = Entry<int (*)(int)>(module, "PoolCountedRound");
  // A new thread runs nothing before it has had the loader lock: while this
  // thread holds it, the workers the round starts cannot begin, and this
  // thread runs every job itself.
  ULONG_PTR cookie = 0;
  if (lock(0, nullptr, &cookie) < 0) Fail(6, "LdrLockLoaderLock");
  if (counted(4) != 4) Fail(7, "the first round");
  Say("the round's workers have not begun; FreeLibrary");
  if (!FreeLibrary(module)) Fail(8, "FreeLibrary");
  Say("FreeLibrary returned");
  if (unlock(0, cookie) < 0) Fail(9, "LdrUnlockLoaderLock");
  // The workers begin now; the library serves again when loaded again.
  module = LoadLibraryW(library);
  if (!module) Fail(10, "LoadLibrary again");
  counted = Entry<int (*)(int)>(module, "PoolCountedRound");
  for (int i = 0; i < 100; ++i)
    if (counted(4) != 4) Fail(11, "a round after the unload");
  if (!FreeLibrary(module)) Fail(12, "FreeLibrary again");
  Say("rounds after the unload done; ExitProcess");
  ExitProcess(Clean);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) Fail(1, "usage: CodecPoolHost exit-in-round|unload-unbegun LIBRARY");
  if (std::wcscmp(argv[1], L"exit-in-round") == 0) ExitInRound(argv[2]);
  if (std::wcscmp(argv[1], L"unload-unbegun") == 0) UnloadUnbegun(argv[2]);
  Fail(1, "unknown mode");
}
