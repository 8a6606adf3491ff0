/*
 * Sums the time spent in each stage of a frame's decode for a report averaged by frame. Timers add
 * into process-wide atomics, CountStagedFrame supplies the divisor, and TakeFrameStageTotals
 * empties both for FrameStageLine to format.
 */
#include "FrameStages.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {
constexpr int Stages = static_cast<int>(FrameStage::Count);
std::atomic<int64_t> gFrames{0};
std::atomic<int64_t> gNanoseconds[Stages];

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

FrameStageTimer::FrameStageTimer(FrameStage stage) : stage_(stage), start_(Now()) {}

FrameStageTimer::~FrameStageTimer() { Stop(); }

void FrameStageTimer::Stop() {
  if (running_) gNanoseconds[static_cast<int>(stage_)].fetch_add(Now() - start_);
  running_ = false;
}

void CountStagedFrame() { gFrames.fetch_add(1); }

FrameStageTotals TakeFrameStageTotals() {
  FrameStageTotals totals;
  // Each counter is swapped on its own, not all at one instant.
  totals.frames = gFrames.exchange(0);
  for (int s = 0; s < Stages; ++s) totals.nanoseconds[s] = gNanoseconds[s].exchange(0);
  return totals;
}

std::string FrameStageLine(const FrameStageTotals& t) {
  // Must follow the order of FrameStage.
  static const char* const names[Stages] = {"read", "decode", "stretch", "resize", "pack"};
  std::string line = std::to_string(t.frames) + " frames, ms a frame:";
  for (int s = 0; s < Stages; ++s) {
    char part[48];
    // 6000000 ns over 2 frames prints 3.00; no frames prints 0.00 instead of dividing by zero.
    const double ms = t.frames > 0 ? static_cast<double>(t.nanoseconds[s]) / 1e6 / static_cast<double>(t.frames) : 0;
    std::snprintf(part, sizeof part, "%s %s %.2f", s ? "," : "", names[s], ms);
    line += part;
  }
  return line;
}
