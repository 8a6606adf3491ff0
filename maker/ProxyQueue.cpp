/*
 * Keeps a linked list of file requests and runs one worker thread at a time on the first
 * unfinished one. A timer tick leads to StartFirstRunning, which hands the entry over through
 * running_; the worker reports back through the Mark methods. Made and failed entries stay listed
 * and counted until Cancel moves the whole list to dropped_. That second list keeps the worker's
 * entry pointer valid until the thread has ended or has called FreeIfEmpty.
 */
#include "ProxyQueue.h"

#include <process.h>

#include <cstring>
#include <new>

#include "QelLog.h"
#include "RegistryValues.h"

ProxyQueue::~ProxyQueue() {
  StopWorker(ProxyWorkerStopMs);
  FreeList(first_);
  FreeList(dropped_);
}

void ProxyQueue::FreeList(ProxyQueueEntry* first) {
  while (first) {
    ProxyQueueEntry* next = first->next;
    delete[] first->path;
    delete first;
    first = next;
  }
}

void ProxyQueue::Add(const char* path) {
  // A cut path could name another movie: such a request is refused whole.
  if (path && std::strlen(path) > static_cast<size_t>(ProxyQueuePathBytes - 1)) {
    LogPrintf(LogType::Error, "addToProxyQueue", "A path longer than %d characters is not queued",
              ProxyQueuePathBytes - 1);
    return;
  }
  auto* entry = new (std::nothrow) ProxyQueueEntry;
  if (!entry) return;
  entry->path = new (std::nothrow) char[ProxyQueuePathBytes];
  if (!entry->path) {
    delete entry;
    return;
  }
  // The zeroed buffer supplies the terminator, as strncpy writes none after a full 259 characters.
  // A null path leaves an empty text and is queued all the same.
  std::memset(entry->path, 0, ProxyQueuePathBytes);
  if (path) std::strncpy(entry->path, path, ProxyQueuePathBytes - 1);
  {
    std::lock_guard<std::mutex> hold(lock_);
    ProxyQueueEntry** tail = &first_;
    while (*tail) tail = &(*tail)->next;
    *tail = entry;
    ++count_;
  }
  LogPrintf(LogType::Debug, "addToProxyQueue", "File added to proxy queue");
}

bool ProxyQueue::HasUnfinished() {
  std::lock_guard<std::mutex> hold(lock_);
  for (ProxyQueueEntry* entry = first_; entry; entry = entry->next)
    if (!entry->failed && entry->percent < ProxyQueueDone) return true;
  return false;
}

// Also does the clean-up that has to wait for the thread's end, so callers need it for more than
// the answer.
bool ProxyQueue::WorkerEnded() {
  if (!workerThread_) return true;
  if (WaitForSingleObject(workerThread_, 0) != WAIT_OBJECT_0) return false;
  CloseHandle(workerThread_);
  workerThread_ = nullptr;
  running_ = nullptr;
  // What a cancel dropped while the worker ran can go now.
  std::lock_guard<std::mutex> hold(lock_);
  FreeList(dropped_);
  dropped_ = nullptr;
  return true;
}

bool ProxyQueue::WorkerRunning() { return !WorkerEnded(); }

void ProxyQueue::StartFirstRunning() {
  if (workerThread_) {
    WaitForSingleObject(workerThread_, ProxyWorkerWaitMs);
    if (!WorkerEnded()) return;
  }
  ProxyQueueEntry* next = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // An entry that the worker left neither done nor failed is found again here and started anew.
    for (ProxyQueueEntry* entry = first_; entry && !next; entry = entry->next)
      if (!entry->failed && entry->percent < ProxyQueueDone) next = entry;
  }
  if (!next || !worker_) return;
  LogPrintf(LogType::Debug, "startFirstRunning", "creating proxy at %s", next->path);
  // Set before the thread exists, because ThreadProc reads it as soon as it runs.
  running_ = next;
  uintptr_t thread = _beginthreadex(nullptr, 0, ThreadProc, this, 0, nullptr);
  if (thread == 0) {
    running_ = nullptr;
    LogPrintf(LogType::Error, "startFirstRunning", "Could not start the proxy thread");
    return;
  }
  workerThread_ = reinterpret_cast<HANDLE>(thread);
}

unsigned __stdcall ProxyQueue::ThreadProc(void* self) {
  auto* queue = static_cast<ProxyQueue*>(self);
  queue->worker_(*queue, queue->running_);
  return 0;
}

void ProxyQueue::TimerTick() {
  if (ReadRegistryInt("UseProxy", OrvaSettingsKey) != 0 && HasUnfinished()) StartFirstRunning();
}

void ProxyQueue::Cancel() {
  LogContext(LogType::Info, "CancelProxyQueue");
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Appended, not assigned: entries of an earlier cancel may still wait here for the worker to
    // end.
    ProxyQueueEntry** tail = &dropped_;
    while (*tail) tail = &(*tail)->next;
    *tail = first_;
    first_ = nullptr;
    count_ = 0;
  }
  WorkerEnded();  // frees the dropped entries at once when no worker runs
}

bool ProxyQueue::StopWorker(DWORD timeoutMs) {
  if (!workerThread_) return true;
  Cancel();
  DWORD start = GetTickCount();
  while (!WorkerEnded()) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 0x20, 32 ms.
    DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return false;
    // Wakes for the thread's end or for messages. If they were not served, a worker sending to a
    // window of this thread would block until the timeout.
    MsgWaitForMultipleObjects(1, &workerThread_, FALSE, timeoutMs - spent, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return true;
}

bool ProxyQueue::Holds(const ProxyQueueEntry* entry) {
  std::lock_guard<std::mutex> hold(lock_);
  for (ProxyQueueEntry* e = first_; e; e = e->next)
    if (e == entry) return true;
  return false;
}

void ProxyQueue::MarkDone(ProxyQueueEntry* entry) {
  if (Holds(entry)) entry->percent = ProxyQueueDone;
}

void ProxyQueue::MarkFailed(ProxyQueueEntry* entry) { entry->failed = true; }

// Has to come after the worker's last use of its entry: once cancelled, that entry is in dropped_
// and is deleted here.
void ProxyQueue::FreeIfEmpty() {
  std::lock_guard<std::mutex> hold(lock_);
  if (count_ != 0) return;
  // The calling worker is done with its entry; nothing else holds these.
  FreeList(dropped_);
  dropped_ = nullptr;
}

ProxyQueue& ProgramProxyQueue() {
  // Built by the first of the program's static objects, so it goes last.
  static ProxyQueue queue;
  return queue;
}

void addToProxyQueue(const char* path) {
  LogPrintf(LogType::Info, "addToProxyQueue", "%s", path);
  ProgramProxyQueue().Add(path);
}

void ProxyQueueTimerTick() { ProgramProxyQueue().TimerTick(); }

void CancelProxyQueue() { ProgramProxyQueue().Cancel(); }
