#include "CodecPlatform.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <condition_variable>
#include <sched.h>
#include <thread>
#endif

namespace {
std::atomic<int> gStartLimit{-1};
std::atomic<int> gRunning{0};
std::atomic<bool> gMessagesShown{true};
std::mutex gMessageLock;
bool gFeaturesOverridden = false;
ProcessorFeatures gFeaturesOverride;
std::vector<std::string> gMessages;

bool StartAllowed() {
  int limit = gStartLimit.load();
  while (limit >= 0) {
    if (limit == 0) return false;
    if (gStartLimit.compare_exchange_weak(limit, limit - 1)) return true;
  }
  return true;
}

unsigned RunThread(CodecThread* thread) {
  unsigned code = thread->proc(thread->arg);
  gRunning.fetch_sub(1);
  return code;
}

#ifdef _WIN32
unsigned __stdcall WinThreadMain(void* param) { return RunThread(static_cast<CodecThread*>(param)); }
#endif
}  // namespace

void SetCodecThreadStartLimit(int starts) {
  StopCodecWorkers();
  gStartLimit.store(starts);
}
int CodecThreadsRunning() { return gRunning.load(); }

bool StartCodecThread(CodecThread& thread, CodecThreadProc proc, int arg) {
  thread.proc = proc;
  thread.arg = arg;
  thread.handle = nullptr;
  if (!StartAllowed()) return false;
  gRunning.fetch_add(1);
#ifdef _WIN32
  unsigned id = 0;
  uintptr_t handle = _beginthreadex(nullptr, 0, WinThreadMain, &thread, 0, &id);
  if (handle == 0) {
    gRunning.fetch_sub(1);
    return false;
  }
  thread.handle = reinterpret_cast<void*>(handle);
#else
  static_assert(sizeof(std::thread) <= sizeof(CodecThread::storage), "thread storage too small");
  try {
    thread.handle = new (thread.storage) std::thread(RunThread, &thread);
  } catch (...) {
    gRunning.fetch_sub(1);
    return false;
  }
#endif
  return true;
}

void JoinCodecThread(CodecThread& thread) {
  if (!thread.handle) return;
#ifdef _WIN32
  HANDLE handle = static_cast<HANDLE>(thread.handle);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
#else
  auto* t = static_cast<std::thread*>(thread.handle);
  t->join();
  t->~thread();
#endif
  thread.handle = nullptr;
}

// ---- workers that outlive a call -----------------------------------------------

namespace {
// A wake-up that one thread sets and one waits for, kept set until taken.
// Its event is made when first needed, so that a pool that never started a
// worker owns nothing.
class Signal {
 public:
#ifdef _WIN32
  bool Open() {
    if (!event_) event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event_ != nullptr;
  }
  void Set() { SetEvent(event_); }
  void Wait() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_ = nullptr;
#else
  bool Open() { return true; }
  void Set() {
    std::lock_guard<std::mutex> hold(lock_);
    set_ = true;
    changed_.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return set_; });
    set_ = false;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
#endif
};

inline void Pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Rounds of one frame follow each other within microseconds: a short spin
// catches the next one without the system's wake-up, which costs tens of
// microseconds under wine.
constexpr int SpinRounds = 1 << 11;

std::atomic<int> gWorkerThreads{0};

struct Worker {
  uint32_t firstRound = 0;         // the round current when the thread was started
  std::atomic<uint32_t> round{0};  // the last round handed to this worker
  std::atomic<bool> sleeping{false};
  Signal wake;
#ifdef _WIN32
  HANDLE thread = nullptr;
#else
  std::thread thread;
#endif
};

// The pool is never destroyed and nothing of it runs at unload or exit: a
// library's static destructors run under the loader lock, where a worker
// that has not begun never will, and at process exit every other thread is
// already gone, perhaps holding roundLock_. Once a worker starts, the module
// that holds this code is pinned, so FreeLibrary leaves it mapped and the
// parked workers harmless; at exit they are left to the system.
class WorkerPool {
 public:
  bool Run(int count, CodecThreadProc proc) {
    std::lock_guard<std::mutex> hold(roundLock_);
    if (count > MaxPoolWorkers) count = MaxPoolWorkers;
    while (started_ < count && Start(workers_[started_])) ++started_;
    const int active = count < started_ ? count : started_;
    if (active > 0) {
      proc_ = proc;
      ++round_;
      remaining_.store(active);
      gRunning.fetch_add(active);
      ticket_.store(uint64_t{round_} << 32 | uint64_t(active) << 16);
      for (int i = 0; i < active; ++i) {
        Worker& w = workers_[i];
        w.round.store(round_);
        if (w.sleeping.exchange(false)) w.wake.Set();
      }
      // The caller takes jobs too: a worker the system has not run yet
      // holds nobody up.
      TakeJobs(round_);
      WaitForRound();
    }
    return active == count;
  }

  // Never under the loader lock: a leaving thread needs it.
  void Stop() {
    std::lock_guard<std::mutex> hold(roundLock_);
    if (started_ == 0) return;
    stopping_.store(true);
    for (int i = 0; i < started_; ++i) {
      Worker& w = workers_[i];
      w.sleeping.store(false);
      w.wake.Set();
    }
    for (int i = 0; i < started_; ++i) {
      Worker& w = workers_[i];
#ifdef _WIN32
      WaitForSingleObject(w.thread, INFINITE);
      CloseHandle(w.thread);
      w.thread = nullptr;
#else
      w.thread.join();
#endif
      w.round.store(0);
    }
    started_ = 0;
    round_ = 0;
    ticket_.store(0);
    stopping_.store(false);
  }

 private:
  static constexpr int MaxPoolWorkers = 32;

#ifdef _WIN32
  // For good: the workers may outlive every reference the host holds.
  bool PinThisModule() {
    if (pinned_) return true;
    HMODULE module = nullptr;
    pinned_ = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&ThreadMain)), &module);
    return pinned_;
  }
#endif

  bool Start(Worker& w) {
    w.firstRound = round_;
    w.round.store(round_);
    w.sleeping.store(false);
    if (!StartAllowed() || !w.wake.Open() || !finished_.Open()) return false;
#ifdef _WIN32
    if (!PinThisModule()) return false;
    unsigned id = 0;
    uintptr_t handle = _beginthreadex(nullptr, 0, ThreadMain, &w, 0, &id);
    if (handle == 0) return false;
    w.thread = reinterpret_cast<HANDLE>(handle);
#else
    try {
      w.thread = std::thread([this, &w] { Loop(w); });
    } catch (...) {
      return false;
    }
#endif
    gWorkerThreads.fetch_add(1);
    return true;
  }

#ifdef _WIN32
  static unsigned __stdcall ThreadMain(void* param);
#endif

  void Loop(Worker& w) {
    uint32_t done = w.firstRound;
    for (;;) {
      uint32_t next = done;
      for (int spin = 0; spin < SpinRounds; ++spin) {
        next = w.round.load();
        if (next != done || stopping_.load()) break;
        Pause();
      }
      while (next == done && !stopping_.load()) {
        w.sleeping.store(true);
        next = w.round.load();
        if (next != done || stopping_.load()) {
          w.sleeping.store(false);
          break;
        }
        w.wake.Wait();
        next = w.round.load();
      }
      if (next == done) break;  // stopping with no round of ours pending
      done = next;
      TakeJobs(done);
    }
    gWorkerThreads.fetch_sub(1);
  }

  // Runs jobs of the round until none is left to take. Each job is taken
  // once, by whichever thread comes first; what it writes depends on its
  // index only, so the picture is the same whoever runs it. A thread late
  // for its round finds the ticket of another and takes nothing.
  void TakeJobs(uint32_t round) {
    uint64_t t = ticket_.load();
    for (;;) {
      if (static_cast<uint32_t>(t >> 32) != round) return;
      const int count = static_cast<int>((t >> 16) & 0xFFFF), index = static_cast<int>(t & 0xFFFF);
      if (index >= count) return;
      if (!ticket_.compare_exchange_weak(t, t + 1)) continue;
      // The round cannot end before this job does, so proc_ is still its own.
      proc_(index);
      gRunning.fetch_sub(1);
      if (remaining_.fetch_sub(1) == 1 && callerSleeping_.exchange(false)) finished_.Set();
      t = ticket_.load();
    }
  }

  void WaitForRound() {
    for (int spin = 0; spin < SpinRounds; ++spin) {
      if (remaining_.load() == 0) return;
      Pause();
    }
    while (remaining_.load() != 0) {
      callerSleeping_.store(true);
      if (remaining_.load() == 0) {
        callerSleeping_.store(false);
        return;
      }
      finished_.Wait();
    }
  }

  std::mutex roundLock_;
  Worker workers_[MaxPoolWorkers];
  int started_ = 0;
  uint32_t round_ = 0;
  CodecThreadProc proc_ = nullptr;
  std::atomic<uint64_t> ticket_{0};  // round << 32 | jobs << 16 | next job
  std::atomic<int> remaining_{0};
  std::atomic<bool> callerSleeping_{false};
  std::atomic<bool> stopping_{false};
  Signal finished_;
#ifdef _WIN32
  bool pinned_ = false;
#endif
};

WorkerPool& Pool() {
  alignas(WorkerPool) static unsigned char storage[sizeof(WorkerPool)];
  static WorkerPool* const pool = new (storage) WorkerPool;
  return *pool;
}

#ifdef _WIN32
unsigned __stdcall WorkerPool::ThreadMain(void* param) {
  Pool().Loop(*static_cast<Worker*>(param));
  return 0;
}
#endif
}  // namespace

bool RunCodecWorkers(int count, CodecThreadProc proc, const char* failure) {
  if (count <= 0) return true;
  const bool all = Pool().Run(count, proc);
  if (!all) ShowCodecMessage(failure);
  return all;
}

void StopCodecWorkers() { Pool().Stop(); }

int CodecWorkerThreads() { return gWorkerThreads.load(); }

void ShowCodecMessage(const char* text) { ShowCodecMessage(CodecCaption, text); }

void ShowCodecMessage(const char* caption, const char* text) {
  {
    std::lock_guard<std::mutex> hold(gMessageLock);
    gMessages.emplace_back(text);
  }
  if (!gMessagesShown.load()) return;
#ifdef _WIN32
  auto widen = [](const char* t) {
    std::wstring wide;
    for (const char* p = t; *p; ++p) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    return wide;
  };
  MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_OK);
#else
  std::fprintf(stderr, "%s: %s\n", caption, text);
#endif
}

void SetCodecMessagesShown(bool shown) { gMessagesShown.store(shown); }

std::vector<std::string> TakeCodecMessages() {
  std::lock_guard<std::mutex> hold(gMessageLock);
  std::vector<std::string> taken;
  taken.swap(gMessages);
  return taken;
}

bool SystemAffinityMask(uint64_t& mask) {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
  mask = static_cast<uint64_t>(system);
  return true;
#else
  // The machine's processors, not this process's own set.
  unsigned count = std::thread::hardware_concurrency();
  if (count == 0) return false;
  mask = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  return true;
#endif
}

void SetProcessorFeaturesForTest(const ProcessorFeatures* features) {
  gFeaturesOverridden = features != nullptr;
  if (features) gFeaturesOverride = *features;
}

ProcessorFeatures ReadProcessorFeatures() {
  if (gFeaturesOverridden) return gFeaturesOverride;
  ProcessorFeatures features;
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    features.mmx = (d >> 23) & 1;
    features.sse = (d >> 25) & 1;
    features.sse2 = (d >> 26) & 1;
    features.ssse3 = (c >> 9) & 1;
  }
#endif
  return features;
}
