// A library built from the codec runtime, standing in for the plug-in, with
// the few entries CodecPoolHost drives its workers through.
#include <windows.h>

#include <atomic>

#include "CodecPlatform.h"

namespace {
std::atomic<int> gEntered{0};
std::atomic<int> gProcsRun{0};

// Job 0 never returns: its round holds the workers as long as the process lives.
unsigned EndlessJob(int index) {
  if (index == 0) {
    gEntered.store(1);
    for (;;) Sleep(1000);
  }
  return 0;
}

unsigned CountedJob(int) {
  gProcsRun.fetch_add(1);
  return 0;
}
}  // namespace

// Runs a round whose first job never ends; for a thread of its own.
extern "C" __declspec(dllexport) DWORD WINAPI PoolEndlessRound(void*) {
  RunCodecWorkers(4, EndlessJob, "Could not create Test thread");
  return 0;
}

// Whether a job of the endless round has begun.
extern "C" __declspec(dllexport) int PoolRoundEntered() { return gEntered.load(); }

// Runs a round of count jobs; the jobs that ran, or -1 when a worker could not start.
extern "C" __declspec(dllexport) int PoolCountedRound(int count) {
  gProcsRun.store(0);
  if (!RunCodecWorkers(count, CountedJob, "Could not create Test thread")) return -1;
  return gProcsRun.load();
}
