// The few services the codec needs from the system, kept behind plain
// functions so that the codec builds and runs natively: worker threads, the
// codec's message boxes, the processor mask and the processor's features.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using CodecThreadProc = unsigned (*)(int arg);

// One started worker. The caller keeps it alive until JoinCodecThread.
struct CodecThread {
  CodecThreadProc proc = nullptr;
  int arg = 0;
  void* handle = nullptr;
  alignas(16) unsigned char storage[32];
};

// Starts proc(arg) on a new thread; false when the system refuses.
bool StartCodecThread(CodecThread& thread, CodecThreadProc proc, int arg);
// Waits for the thread without a time limit and releases it.
void JoinCodecThread(CodecThread& thread);

// Runs proc(0) to proc(count - 1), each once, on the codec's workers and the
// calling thread, and returns once every one has returned. Starting a thread
// costs more than decoding a frame's share under some systems, so count
// workers are started on first use and wait for the next call; one call at
// a time runs, others wait their turn. When a worker cannot start, only as
// many procs as workers started run (the first ones), `failure` is shown
// and false returned.
bool RunCodecWorkers(int count, CodecThreadProc proc, const char* failure);
// Ends every worker and waits until each has left. Never under the loader
// lock (a library's DllMain or static destructors): nothing calls it at unload
// or exit, where the workers are left parked; the module that holds them
// stays loaded once one has started.
void StopCodecWorkers();
// Worker threads alive, waiting or working.
int CodecWorkerThreads();

// Test hook: ends the workers, then the next starts succeed `starts` times,
// then fail; -1 never fails.
void SetCodecThreadStartLimit(int starts);
// Procs handed to threads and not yet returned (all of them, process-wide).
int CodecThreadsRunning();

constexpr const char* CodecCaption = "Corvalin";
// An OK box with the codec's caption; natively the text is recorded and printed.
void ShowCodecMessage(const char* text);
// The same under another of the codec's captions.
void ShowCodecMessage(const char* caption, const char* text);
// Every codec message shown since the last call, oldest first.
std::vector<std::string> TakeCodecMessages();
// Test hook: with false, messages are only recorded (no box, nothing
// printed), for tests that cause thousands of them; true restores.
void SetCodecMessagesShown(bool shown);

// The mask of the machine's processors; false when the system cannot say.
bool SystemAffinityMask(uint64_t& mask);

struct ProcessorFeatures {
  bool mmx = false, sse = false, sse2 = false, ssse3 = false;
};
ProcessorFeatures ReadProcessorFeatures();
// Test hook: the features ReadProcessorFeatures reports instead of CPUID's; null restores.
void SetProcessorFeaturesForTest(const ProcessorFeatures* features);
