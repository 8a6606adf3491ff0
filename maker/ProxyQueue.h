// The queue of Real-Time file requests. The UI thread adds, cancels and,
// every 2 seconds, starts one worker thread on the first entry still to be
// made; the worker marks its entry made or failed.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>

// Source path buffer of an entry: at most 259 characters and the zero.
constexpr int ProxyQueuePathBytes = 260;
constexpr int ProxyQueueDone = 100;
// How long a tick waits for a running worker before it gives up for now.
constexpr DWORD ProxyWorkerWaitMs = 100;
// How long the program's end waits for a running file to stop.
constexpr DWORD ProxyWorkerStopMs = 30000;

struct ProxyQueueEntry {
  char* path = nullptr;           // owned, ProxyQueuePathBytes
  std::atomic<int> percent{0};    // 100 once the file is committed
  std::atomic<bool> failed{false};
  ProxyQueueEntry* next = nullptr;
};

class ProxyQueue {
 public:
  // Runs on the worker thread for one entry.
  using Worker = std::function<void(ProxyQueue& queue, ProxyQueueEntry* entry)>;

  ProxyQueue() = default;
  // Stops a worker that still runs, then frees every entry, queued or dropped.
  ~ProxyQueue();
  ProxyQueue(const ProxyQueue&) = delete;
  ProxyQueue& operator=(const ProxyQueue&) = delete;

  void SetWorker(Worker worker) { worker_ = std::move(worker); }

  // UI thread.
  // An allocation failure drops the request; a path longer than 259
  // characters is refused (logged), never cut.
  void Add(const char* path);
  bool HasUnfinished();
  void StartFirstRunning();
  void TimerTick();            // starts only while UseProxy is set
  void Cancel();               // the count becomes 0; the running file stops
  // Cancels and waits up to timeoutMs for the worker to end, serving this
  // thread's messages meanwhile (the worker talks to windows of this thread).
  bool StopWorker(DWORD timeoutMs);
  bool WorkerRunning();

  // Worker thread (and tests).
  int Count() const { return count_.load(); }
  // Whether entry is still queued: false once a cancel dropped it.
  bool Holds(const ProxyQueueEntry* entry);
  void MarkDone(ProxyQueueEntry* entry);    // only while still queued
  void MarkFailed(ProxyQueueEntry* entry);
  // Frees the entries when the queue is empty (count 0): the dropped ones,
  // which no worker can touch any more once the worker calling this ends.
  void FreeIfEmpty();

 private:
  static unsigned __stdcall ThreadProc(void* self);
  static void FreeList(ProxyQueueEntry* first);
  bool WorkerEnded();  // closes and forgets the handle of an ended worker

  std::mutex lock_;
  ProxyQueueEntry* first_ = nullptr;
  std::atomic<int> count_{0};
  ProxyQueueEntry* dropped_ = nullptr;  // cancelled, freed when no worker runs
  HANDLE workerThread_ = nullptr;
  ProxyQueueEntry* running_ = nullptr;
  Worker worker_;
};

// The program's queue (the first of its static objects).
ProxyQueue& ProgramProxyQueue();

// The program queue's entries for the quality and progress windows.
// Queues a Real-Time request for the movie at path (terminated 8-bit text).
void addToProxyQueue(const char* path);
// The 2-second tick of the Real-Time queue.
void ProxyQueueTimerTick();
// Stops the running Real-Time file and empties the queue's count.
void CancelProxyQueue();
