// The Real-Time maker's coding threads. Each decoded frame is first scaled
// to the coder's picture in bands of its lines, then coded in shares
// (EncodeHdFrameShare, EncodeSdFrameShare), one for each of the encoder's
// workers. Share s is always coded with the encoder's context s, frame
// after frame, so each context sees its shares in frame order and the bytes
// are those of the encoder's own entries; which thread does it does not
// matter. Frames wait in a ring of slots: the maker decodes into a slot,
// hands the frame over, and takes the coded frames back in order. A thread
// takes whatever work is ready, the oldest frame's shares first, so a thread
// that is done with its part of one frame goes on with the next one's bands
// or shares instead of waiting for the slowest.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct DifTimecodeDigits;

class ProxyEncodeWorkers {
 public:
  // Most coding threads a maker starts.
  static constexpr int MaxThreads = 8;
  // Most shares a frame is coded in (the encoder's most workers).
  static constexpr int MaxShares = 32;

  // The frames: decoded at width x height (4:2:2, two bytes a pixel), coded
  // in format f from a picture of codedWidth x codedLines, made by
  // ResizeYuvLinesInto when `scaled`, else by reducing the first coded
  // width of each row in place of the encoder's stretch pass (a picture of
  // the source's size).
  struct Geometry {
    int formatIndex = 0;
    int width = 0, height = 0;
    int codedWidth = 0, codedLines = 0;
    bool scaled = true;
  };

  ProxyEncodeWorkers() = default;
  ProxyEncodeWorkers(const ProxyEncodeWorkers&) = delete;
  ProxyEncodeWorkers& operator=(const ProxyEncodeWorkers&) = delete;
  ~ProxyEncodeWorkers();

  // Allocates `slots` frames (each its decoded picture, coder's picture and
  // DIF frame, all zero) and starts `threads` threads (0: each frame is
  // scaled and coded on the caller's thread when it is handed over). False
  // when memory or a thread could not be had; nothing is left running then.
  bool Start(const Geometry& geometry, int slots, int threads);
  // Lets the threads end (frames handed over and not taken are dropped)
  // and frees the slots.
  void Stop();

  int Slots() const { return static_cast<int>(slots_.size()); }
  // The threads the last Start() started (also after Stop()).
  int Threads() const { return startedThreads_; }
  // Frame n's decoded picture; frame n - Slots() must have been taken.
  uint8_t* Decoded(uint32_t frame) { return slots_[frame % slots_.size()].decoded; }
  // Hands frame n over (frames go in order, from 0) with its decoded picture
  // in Decoded(n); channelPair is its 720p pair (0 or 1).
  void Submit(uint32_t frame, int channelPair);
  // Waits until frame n is coded and writes the rest of its DIF frame
  // (headers, subcode with `timecode`, VAUX, audio) as the encoder's
  // entries do; the frame, valid until frame n + Slots() is handed over.
  uint8_t* Take(uint32_t frame, const DifTimecodeDigits& timecode);
  // The threads' priority (THREAD_PRIORITY_*), as the maker's own.
  void SetPriority(int priority);
  // Seconds the scaling and the coding took, summed over the threads; read after Stop().
  double ScalingSeconds() const { return Seconds(scalingTicks_); }
  double CodingSeconds() const { return Seconds(codingTicks_); }

 private:
  struct Slot {
    uint8_t* decoded = nullptr;
    uint8_t* picture = nullptr;
    uint8_t* dif = nullptr;
    int channelPair = 0;
    int bandsGiven = 0;  // bands of the frame handed to a thread
    int bandsLeft = 0;   // bands of the frame not yet scaled
    int sharesLeft = 0;  // shares of the frame not yet coded
  };
  // A piece of work: band `part` of a frame to scale, or share `part` to code.
  struct Work {
    bool code = false;
    uint32_t frame = 0;
    int part = 0;
  };
  struct Thread {
    ProxyEncodeWorkers* owner = nullptr;
    int index = 0;
    HANDLE handle = nullptr;
    uint8_t* work = nullptr;  // the scaler's lines, enough for any band
    LONGLONG scalingTicks = 0, codingTicks = 0;
  };
  static DWORD WINAPI ThreadMain(void* thread);
  static double Seconds(LONGLONG ticks);
  void Run(Thread& thread);
  // Under the lock: the next piece of work, false when none is ready.
  bool NextWork(Work& work);
  void Scale(Slot& slot, int band, int bands, uint8_t* work);
  void Code(Slot& slot, int share);
  void Free();

  Geometry geometry_;
  int shares_ = 1;
  int bands_ = 1;
  uint32_t scaleFrame_ = 0;  // the first frame with a band not yet handed out
  // Per share: the next frame it codes, and whether a thread is coding it.

  uint32_t shareFrame_[MaxShares] = {};
  bool shareBusy_[MaxShares] = {};
  std::vector<Slot> slots_;
  std::vector<Thread> threads_;
  CRITICAL_SECTION lock_;
  CONDITION_VARIABLE work_, done_;
  int startedThreads_ = 0;
  bool lockMade_ = false;
  bool quit_ = false;
  uint32_t submitted_ = 0;
  uint8_t* inlineWork_ = nullptr;
  LONGLONG scalingTicks_ = 0, codingTicks_ = 0;
};
