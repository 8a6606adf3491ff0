#include "CodecPlatform.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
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

void SetCodecThreadStartLimit(int starts) { gStartLimit.store(starts); }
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

bool RunCodecThreads(CodecThread* threads, int count, CodecThreadProc proc, const char* failure) {
  int started = 0;
  while (started < count && StartCodecThread(threads[started], proc, started)) ++started;
  for (int i = 0; i < started; ++i) JoinCodecThread(threads[i]);
  if (started < count) ShowCodecMessage(failure);
  return started == count;
}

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
  }
#endif
  return features;
}
