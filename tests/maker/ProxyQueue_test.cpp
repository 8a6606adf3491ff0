// The Real-Time queue: order, the worker's one-at-a-time rule, failed
// entries, cancel and the UseProxy switch, with a stand-in worker.
#include "ProxyQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "RegistryScope.h"
#include "RegistryValues.h"

namespace {

const wchar_t OrvaKey[] = L"SOFTWARE\\TALVEX\\Orva";

// A worker that records its paths and runs until told how to end.
struct StandIn {
  enum class End { Done, Fail, Stop };
  std::atomic<int> started{0};
  std::atomic<int> release{0};  // number of runs allowed to end
  std::atomic<bool> sawCancel{false};
  End end = End::Done;
  std::vector<std::string> paths;  // written by the worker, read after it ended

  ProxyQueue::Worker Worker() {
    return [this](ProxyQueue& queue, ProxyQueueEntry* entry) {
      int run = started++;
      paths.push_back(entry->path);
      while (release <= run) {
        if (!queue.Holds(entry)) {
          sawCancel = true;
          queue.FreeIfEmpty();
          return;
        }
        Sleep(5);
      }
      if (end == End::Done) queue.MarkDone(entry);
      if (end == End::Fail) queue.MarkFailed(entry);
      queue.FreeIfEmpty();
    };
  }
};

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 5000) {
  for (DWORD start = GetTickCount(); !condition(); Sleep(5))
    if (GetTickCount() - start > timeoutMs) return false;
  return true;
}

class ProxyQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"UseProxy", L"1"));
    queue.SetWorker(worker.Worker());
  }
  // Ticks until the worker has started `runs` times in all.
  bool TickUntilStarted(int runs) {
    return WaitFor([&] {
      queue.TimerTick();
      return worker.started >= runs;
    });
  }

  RegistryScope scope{{HKEY_CURRENT_USER, OrvaKey}};
  StandIn worker;
  ProxyQueue queue;
};

TEST_F(ProxyQueueTest, MakesEntriesOneAtATimeInTheirOrder) {
  queue.Add("C:\\a.mov");
  queue.Add("C:\\b.mov");
  EXPECT_EQ(2, queue.Count());
  ASSERT_TRUE(TickUntilStarted(1));
  // A tick while the first still runs waits briefly and starts nothing.
  queue.TimerTick();
  queue.TimerTick();
  EXPECT_EQ(1, worker.started);
  worker.release = 1;
  ASSERT_TRUE(TickUntilStarted(2));
  worker.release = 2;
  ASSERT_TRUE(WaitFor([&] { return !queue.WorkerRunning(); }));
  EXPECT_EQ((std::vector<std::string>{"C:\\a.mov", "C:\\b.mov"}), worker.paths);
  EXPECT_FALSE(queue.HasUnfinished());
  queue.TimerTick();
  EXPECT_EQ(2, worker.started) << "made entries are not made again";
  EXPECT_EQ(2, queue.Count()) << "made entries stay in the list";
}

TEST_F(ProxyQueueTest, AFailedEntryIsNotStartedAgainAndDoesNotBlockTheNext) {
  worker.end = StandIn::End::Fail;
  worker.release = 10;
  queue.Add("C:\\missing.mov");
  queue.Add("C:\\next.mov");
  ASSERT_TRUE(TickUntilStarted(2));
  ASSERT_TRUE(WaitFor([&] { return !queue.WorkerRunning(); }));
  for (int i = 0; i < 3; ++i) queue.TimerTick();
  EXPECT_EQ(2, worker.started);
  EXPECT_EQ((std::vector<std::string>{"C:\\missing.mov", "C:\\next.mov"}), worker.paths);
}

TEST_F(ProxyQueueTest, CancelStopsTheRunningFileAndANewRequestStartsANewQueue) {
  queue.Add("C:\\a.mov");
  queue.Add("C:\\b.mov");
  ASSERT_TRUE(TickUntilStarted(1));
  queue.Cancel();
  EXPECT_EQ(0, queue.Count());
  EXPECT_FALSE(queue.HasUnfinished());
  // A request that comes before the worker has seen the cancel does not save its file.
  queue.Add("C:\\c.mov");
  ASSERT_TRUE(WaitFor([&] { return worker.sawCancel.load(); }));
  worker.release = 10;
  ASSERT_TRUE(TickUntilStarted(2));
  ASSERT_TRUE(WaitFor([&] { return !queue.WorkerRunning(); }));
  EXPECT_EQ((std::vector<std::string>{"C:\\a.mov", "C:\\c.mov"}), worker.paths);
  EXPECT_EQ(1, queue.Count());
  EXPECT_FALSE(queue.HasUnfinished());
}

TEST_F(ProxyQueueTest, NothingStartsWhileRealTimeFilesAreOff) {
  for (const wchar_t* value : {L"0", L""}) {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"UseProxy", value));
    queue.Add("C:\\a.mov");
    for (int i = 0; i < 3; ++i) queue.TimerTick();
    EXPECT_EQ(0, worker.started) << "UseProxy '" << std::string(value, value + wcslen(value)) << "'";
  }
  ASSERT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, OrvaKey));
  queue.TimerTick();
  EXPECT_EQ(0, worker.started) << "an absent UseProxy reads 0";
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"UseProxy", L"1"));
  worker.release = 10;
  EXPECT_TRUE(TickUntilStarted(1));
}

// A path cut to the buffer could name another movie: paths longer than 259
// characters are refused, those of 259 kept whole.
TEST_F(ProxyQueueTest, PathsLongerThan259CharactersAreRefusedAndDuplicatesQueuedAgain) {
  worker.release = 10;
  const std::string longest = "C:\\" + std::string(256, 'x');
  for (size_t length : {260u, 400u}) queue.Add(("C:\\" + std::string(length - 3, 'x')).c_str());
  EXPECT_EQ(0, queue.Count());
  queue.Add(longest.c_str());
  queue.Add("C:\\same.mov");
  queue.Add("C:\\same.mov");
  EXPECT_EQ(3, queue.Count());
  ASSERT_TRUE(TickUntilStarted(3));
  ASSERT_TRUE(WaitFor([&] { return !queue.WorkerRunning(); }));
  ASSERT_EQ(3u, worker.paths.size());
  EXPECT_EQ(259u, longest.size());
  EXPECT_EQ(longest, worker.paths[0]);
  EXPECT_EQ("C:\\same.mov", worker.paths[2]);
}

TEST_F(ProxyQueueTest, StoppingAtExitEndsTheRunningWorker) {
  queue.Add("C:\\a.mov");
  ASSERT_TRUE(TickUntilStarted(1));
  EXPECT_TRUE(queue.StopWorker(5000));
  EXPECT_TRUE(worker.sawCancel);
  EXPECT_FALSE(queue.WorkerRunning());
}

}  // namespace
