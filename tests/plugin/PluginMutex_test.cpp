// "Global\TalvexVegasMutex" is one mutex for every host process: two
// harness processes open a movie that does not exist; the first keeps its
// box up, and so the plug-in mutex, while the second waits for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <atomic>
#include <thread>

#include "PluginHost.h"
#include "PluginPaths.h"
#include "SfIds.h"

namespace {

// Shows that the named mutex keeps separate processes apart. A first harness process fails to open
// a movie and holds the mutex while its message box is up; meanwhile this process's own plug-in
// and a second harness try the same open and must wait. Boxes are found by enumerating top-level
// windows for a process id, and the mutex is probed through a handle of the test's own. The first
// box must be seen before the others start, or the order of holding would be open.
struct Harness {
  PROCESS_INFORMATION info = {};
  bool Start(const std::wstring& arguments) {
    std::wstring command = L"\"" + HarnessPath() + L"\" \"" + PluginDllPath() + L"\" " + arguments;
    // CreateProcessW may write to its command line, so it gets a mutable, null-terminated copy.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  }
  ~Harness() {
    // A harness that never started has no handles to wait for or close.
    if (!info.hProcess) return;
    // Gives the process 20 seconds to end by itself, then kills it so that it cannot keep the
    // mutex from later tests.
    if (WaitForSingleObject(info.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
};

struct BoxSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t caption[64] = {};
  GetWindowTextW(window, caption, 64);
  // The caption alone is not enough: boxes of the other processes carry the same one.
  if (pid == search->pid && IsWindowVisible(window) && std::wstring(caption) == L"Orva Plug-in") {
    search->found = window;
    // Ends the enumeration at the first match.
    return FALSE;
  }
  return TRUE;
}

bool HasBox(DWORD pid) {
  BoxSearch search = {pid, nullptr};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found != nullptr;
}

bool WaitForBox(DWORD pid, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50, Sleep(50))
    if (HasBox(pid)) return true;
  return false;
}

// The test keeps its own handle, so the mutex outlives the harnesses and an
// abandoned state would show.
DWORD MutexState(HANDLE mutex) {
  DWORD wait = WaitForSingleObject(mutex, 0);
  // An abandoned mutex is also owned after the wait, so it too must be released; the caller still
  // sees which state it was.
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ReleaseMutex(mutex);
  return wait;
}

TEST(PluginMutex, OneMutexForEveryHostProcess) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\TalvexVegasMutex");
  ASSERT_NE(nullptr, mutex);
  const std::wstring open = L"open Z:\\no\\such\\movie.mov --box-delay ";
  Harness first, second;
  ASSERT_TRUE(first.Start(open + L"6000"));
  ASSERT_TRUE(WaitForBox(first.info.dwProcessId, 20000)) << "the first harness shows no box";
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), MutexState(mutex)) << "held by the first harness while its box is up";

  // This process's plug-in waits too: its open answers only after the box.
  PluginHost host;
  ASSERT_TRUE(host.Load(PluginDllPath()));
  ISfReadFileClass* fileClass = nullptr;
  ASSERT_EQ(S_OK, host.CreateFileClass(&fileClass));
  std::atomic<bool> done{false};
  // Open blocks until the mutex is free, so it runs on its own thread while the test goes on
  // checking.
  std::thread opener([&] {
    ISfReadFile* file = nullptr;
    fileClass->Open(&file, nullptr, nullptr, L"Z:\\no\\such\\movie.mov", SfOpenFileNow);
    done = true;
  });

  ASSERT_TRUE(second.Start(open + L"0"));
  // Time for both waiting opens to show a box wrongly, well within the 6000 given to the first
  // harness.
  Sleep(2000);
  EXPECT_TRUE(HasBox(first.info.dwProcessId));
  EXPECT_FALSE(done) << "this process's open did not wait for the mutex";
  EXPECT_FALSE(HasBox(second.info.dwProcessId)) << "the second harness did not wait for the mutex";

  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.info.hProcess, 20000));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second.info.hProcess, 20000));
  opener.join();
  EXPECT_TRUE(done);
  fileClass->Release();
  DWORD code = 0;
  GetExitCodeProcess(second.info.hProcess, &code);
  EXPECT_EQ(1u, code) << "the second open fails once it gets the mutex";
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), MutexState(mutex)) << "free once both are done";
  CloseHandle(mutex);
}

}  // namespace
