// Process-wide pieces of the plug-in: the log-once lines and the plug-in
// mutex's lock object.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "PluginGlobals.h"
#include "TestFiles.h"

namespace {

// Checks the process-wide state of the plug-in: the log that writes one line per key, the scoped
// lock on the plug-in mutex, the registered window messages and the frame-decode mutex. Ownership
// of a mutex belongs to a thread, so both mutex tests probe from a second thread; the log test
// counts matches in the file it has just written.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moving on by one character counts overlapping matches. A run of 256 x's would hold the
  // 255-long run twice, so a count of 1 pins the cut exactly.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LogOnce, WritesOneLinePerKey) {
  TempFolder folder;
  std::wstring path = folder.Path() + L"plugin.log";
  LogInitialize(path.c_str());
  LogOnce(LogType::Warning, L"alpha", L"LogOnceTest", L"first %d", 1);
  LogOnce(LogType::Warning, L"alpha", L"LogOnceTest", L"second %d", 2);
  LogOnce(LogType::Warning, L"Alpha", L"LogOnceTest", L"third %d", 3);
  LogOnce(LogType::Warning, L"long", L"LogOnceTest", L"%ls", std::wstring(400, L'x').c_str());
  std::string log;
  ASSERT_TRUE(ReadWholeFile(path, &log));
  EXPECT_EQ(1u, Count(log, "first 1"));
  EXPECT_EQ(0u, Count(log, "second 2")) << "the same key writes nothing more";
  EXPECT_EQ(1u, Count(log, "third 3")) << "keys are compared exactly";
  EXPECT_EQ(1u, Count(log, std::string(255, 'x'))) << "the text is cut at 255 characters";
  EXPECT_EQ(0u, Count(log, std::string(256, 'x')));
  LogInitialize(L"");
}

TEST(PluginLock, HoldsTheMutexForItsScope) {
  // The probe needs a thread of its own, since a Wait from the holding thread would succeed. It
  // releases what it took before it ends.
  auto freeForOthers = [] {
    bool free = false;
    std::thread([&] {
      free = PluginMutex().Wait(0);
      if (free) PluginMutex().Release();
    }).join();
    return free;
  };
  {
    PluginLock lock;
    EXPECT_FALSE(freeForOthers());
    PluginLock again;  // the holder may take it again
  }
  // Both locks have gone by now; had the inner one left a hold behind, the other thread would
  // still be refused.
  EXPECT_TRUE(freeForOthers());
}

}  // namespace

namespace {

TEST(PluginStatics, RegisterTheRequestAndServerMessages) {
  EXPECT_STREQ("Corvalin Message New Path", RequestMessageNames[0]);
  EXPECT_STREQ("Orva Message Start Making Proxy", RequestMessageNames[RequestMessageCount - 1]);
  // Windows gives the same id for the same string within a session, so registering the name again
  // yields the value to compare with.
  for (int i = 0; i < RequestMessageCount; ++i)
    EXPECT_EQ(RegisterWindowMessageA(RequestMessageNames[i]), RequestMessage(i)) << RequestMessageNames[i];
  // An index one past the end answers 0, which is never a valid registered id.
  EXPECT_EQ(0u, RequestMessage(RequestMessageCount));
  EXPECT_EQ(RegisterWindowMessageA("OrvaServerMsg"), ServerMessage());
}

}  // namespace

namespace {

TEST(PluginStatics, TheFrameDecodeMutexIsMadeAtLoadAndUnowned) {
  HANDLE mutex = FrameDecodeMutex();
  ASSERT_NE(nullptr, mutex);
  EXPECT_EQ(mutex, FrameDecodeMutex());
  // Unowned: another thread takes it at once; while that thread holds it,
  // this one cannot.
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD got = WAIT_TIMEOUT;
  std::thread holder([&] {
    got = WaitForSingleObject(mutex, 0);
    SetEvent(taken);
    WaitForSingleObject(release, 5000);
    // A mutex can be released only by the thread that owns it, so the holder does it itself.
    if (got == WAIT_OBJECT_0) ReleaseMutex(mutex);
  });
  // The holder stores its result before it signals, which makes the read of it below well ordered.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(taken, 5000));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), got);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(mutex, 0));
  SetEvent(release);
  holder.join();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(mutex, 5000));
  ReleaseMutex(mutex);
  CloseHandle(taken);
  CloseHandle(release);
}

}  // namespace
