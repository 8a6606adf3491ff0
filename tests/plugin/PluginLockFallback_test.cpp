// The plug-in's lock when "Global\TalvexVegasMutex" cannot be had as a
// mutex (here another kind of object holds the name, as another logon's
// mutex refused to this user would): host threads are still serialised,
// by a lock of the process, and the plug-in's log says once that other
// processes are not kept out. Its own process, so that the plug-in loads
// after the name is taken.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BoxWatcher.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "SfIds.h"
#include "TestFiles.h"

namespace {

// This process's visible message boxes captioned "Orva Plug-in".
std::vector<HWND> PluginBoxes() {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search = {GetCurrentProcessId(), {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        wchar_t caption[64] = {};
        GetWindowTextW(window, caption, 64);
        if (pid == s->pid && IsWindowVisible(window) && std::wstring(caption) == L"Orva Plug-in")
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> WaitForBoxes(size_t count, DWORD timeoutMs) {
  std::vector<HWND> boxes = PluginBoxes();
  for (DWORD start = GetTickCount(); boxes.size() < count && GetTickCount() - start < timeoutMs; Sleep(20))
    boxes = PluginBoxes();
  return boxes;
}

TEST(PluginLockFallback, ANameTakenByAnotherObjectStillSerialisesHostThreads) {
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, L"Global\\TalvexVegasMutex");
  ASSERT_NE(nullptr, taken) << GetLastError();
  ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError()) << "the name must be free before the test";
  std::string logBefore;
  ReadWholeFile(L"C:\\OrvaVegas90.log", &logBefore);
  PluginHost host;
  ASSERT_TRUE(host.Load(PluginDllPath()));
  ISfReadFileClass* fileClass = nullptr;
  ASSERT_EQ(S_OK, host.CreateFileClass(&fileClass));

  // Each open of a missing movie shows its box while it holds the lock; the
  // boxes stay up until the test closes them.
  BoxWatcher::Instance().Stop();
  std::atomic<int> done{0};
  auto open = [&] {
    ISfReadFile* file = nullptr;
    fileClass->Open(&file, nullptr, nullptr, L"Z:\\no\\such\\movie.mov", SfOpenFileNow);
    ++done;
  };
  std::thread first(open);
  std::vector<HWND> boxes = WaitForBoxes(1, 20000);
  ASSERT_EQ(1u, boxes.size()) << "the first open shows its box";
  std::thread second(open);
  boxes = WaitForBoxes(2, 2000);
  EXPECT_EQ(1u, boxes.size()) << "the second open waits for the lock instead of showing its own box";
  EXPECT_EQ(0, done.load());
  for (int closed = 0; closed < 2; ++closed) {
    boxes = WaitForBoxes(1, 20000);
    if (boxes.empty()) break;
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    for (DWORD start = GetTickCount(); IsWindow(boxes[0]) && GetTickCount() - start < 5000;) Sleep(10);
  }
  BoxWatcher::Instance().Start();
  first.join();
  second.join();
  EXPECT_EQ(2, done.load());
  fileClass->Release();
  CloseHandle(taken);

  std::string log;
  ASSERT_TRUE(ReadWholeFile(L"C:\\OrvaVegas90.log", &log));
  ASSERT_GE(log.size(), logBefore.size());
  size_t logged = 0;
  for (size_t at = logBefore.size(); (at = log.find("QelMutex::Wait", at)) != std::string::npos; ++at) {
    ++logged;
    const size_t start = log.rfind('\n', at) + 1;
    const std::string line = log.substr(start, log.find('\n', at) - start);
    EXPECT_EQ(0u, line.find("ERROR")) << line;
    EXPECT_NE(std::string::npos, line.find("Global\\TalvexVegasMutex")) << line;
  }
  EXPECT_EQ(1u, logged) << "the lock of the process is logged once, at its first wait";
}

}  // namespace
