// Where a played Real-Time frame's time goes: reading its bytes, decoding
// its blocks, stretching it to the display width, resizing it to the
// host's size and packing it. Process-wide sums, so that a slow road shows
// which stage pays; frames are decoded one at a time, but the sums are
// atomic all the same.
#pragma once

#include <cstdint>
#include <string>

enum class FrameStage { Read, Decode, Stretch, Resize, Pack, Count };

// Adds the time from its making to its end to the stage.
class FrameStageTimer {
 public:
  explicit FrameStageTimer(FrameStage stage);
  ~FrameStageTimer();
  FrameStageTimer(const FrameStageTimer&) = delete;
  FrameStageTimer& operator=(const FrameStageTimer&) = delete;
  // Adds the time so far now; the end then adds nothing.
  void Stop();

 private:
  FrameStage stage_;
  int64_t start_;
  bool running_ = true;
};

// One frame more for the sums' average.
void CountStagedFrame();

struct FrameStageTotals {
  int64_t frames = 0;
  int64_t nanoseconds[static_cast<int>(FrameStage::Count)] = {};
};
// The sums since the last call, which starts them again.
FrameStageTotals TakeFrameStageTotals();
// "N frames, ms a frame: read R, decode D, stretch S, resize Z, pack P".
std::string FrameStageLine(const FrameStageTotals& totals);
