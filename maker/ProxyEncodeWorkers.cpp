/*
 * Turns decoded pictures into DV-family frames on a pool of threads, or on the calling thread when
 * there is none. Frames pass through a ring of slots, frame n in slot n modulo the slot count:
 * Submit hands one over, Take waits until it is coded and adds the headers. In between, a frame is
 * scaled in bands of lines and then coded in shares, and NextWork picks the piece a free thread
 * does next. One lock guards the progress counters. Frames must be submitted from 0 without gaps,
 * and frame n only after frame n minus the slot count was taken.
 */
#include "ProxyEncodeWorkers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CodecRuntime.h"
#include "DifFraming.h"
#include "DvEncoder.h"
#include "DvEncoderContext.h"
#include "FormatTables.h"
#include "ResizeYuvFrame.h"

namespace {
constexpr size_t DifFrameBytes = 576000;  // the largest DV-family frame

LONGLONG Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Answers null instead of throwing, so Start can free what it has and return false.
uint8_t* Zeroed(size_t bytes) { return new (std::nothrow) uint8_t[bytes](); }

// Band `band` of `bands` of a frame's lines.
int BandStart(int lines, int band, int bands) { return static_cast<int>(static_cast<int64_t>(lines) * band / bands); }
}  // namespace

// shareFrame_ and shareBusy_ are indexed by share, and shares_ can be as high as MaxWorkers.
static_assert(ProxyEncodeWorkers::MaxShares >= MaxWorkers, "a share for every encoder worker");

ProxyEncodeWorkers::~ProxyEncodeWorkers() {
  Stop();
  if (lockMade_) DeleteCriticalSection(&lock_);
}

double ProxyEncodeWorkers::Seconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart ? static_cast<double>(ticks) / frequency.QuadPart : 0;
}

// Ends any earlier run first, so one object can serve file after file. On failure it leaves no
// threads or buffers behind.
bool ProxyEncodeWorkers::Start(const Geometry& g, int slots, int threads) {
  Stop();
  PrepareEncoderTables(g.formatIndex);
  geometry_ = g;
  // The shares are the encoder's workers: the same split gives the same bytes.
  shares_ = std::min(std::max(WorkerCount, 1), MaxWorkers);
  // A share is coded by one thread at a time, so more threads than shares could not all be coding
  // one frame. Zero threads means Submit does the work itself.
  threads = std::min(std::max(threads, 0), std::min(shares_, MaxThreads));
  if (!lockMade_) {
    InitializeCriticalSection(&lock_);
    InitializeConditionVariable(&work_);
    InitializeConditionVariable(&done_);
    lockMade_ = true;
  }
  quit_ = false;
  submitted_ = 0;
  scaleFrame_ = 0;
  bands_ = std::max(threads, 1);
  for (int share = 0; share < MaxShares; ++share) {
    shareFrame_[share] = 0;
    shareBusy_[share] = false;
  }
  startedThreads_ = 0;
  scalingTicks_ = codingTicks_ = 0;

  const size_t decodedBytes = static_cast<size_t>(g.width) * g.height * 2;
  const size_t pictureBytes = g.scaled ? static_cast<size_t>(g.codedWidth) * g.codedLines * 2 : decodedBytes;
  const size_t workLine = static_cast<size_t>(g.codedWidth) * 2;
  slots_.resize(static_cast<size_t>(std::max(slots, 1)));
  for (Slot& slot : slots_) {
    slot.decoded = Zeroed(decodedBytes);
    slot.picture = Zeroed(pictureBytes);
    // Video blocks no share codes (the twelfth sequence outside channel 0)
    // stay zero, frame after frame.
    slot.dif = Zeroed(DifFrameBytes);
    if (!slot.decoded || !slot.picture || !slot.dif) {
      Free();
      return false;
    }
  }
  if (threads == 0 && g.scaled) {
    inlineWork_ = Zeroed(static_cast<size_t>(ResizeYuvWorkLines(g.codedLines, g.height, 0, g.codedLines)) * workLine);
    if (!inlineWork_) {
      Free();
      return false;
    }
  }
  threads_.resize(static_cast<size_t>(threads));  // the threads hold their entries' addresses: no growing later
  // Any thread may scale any band: each has work lines for the largest.
  int bandLines = 1;
  if (g.scaled)
    for (int band = 0; band < threads; ++band)
      bandLines = std::max(bandLines, ResizeYuvWorkLines(g.codedLines, g.height, BandStart(g.codedLines, band, threads),
                                                         BandStart(g.codedLines, band + 1, threads)));
  for (int t = 0; t < threads; ++t) {
    Thread& thread = threads_[static_cast<size_t>(t)];
    thread.owner = this;
    thread.index = t;
    if (g.scaled) {
      thread.work = Zeroed(static_cast<size_t>(bandLines) * workLine);
      if (!thread.work) {
        Free();
        return false;
      }
    }
  }
  // Threads start only when every buffer exists, so the failures above can call Free directly.
  // From here on a failure must go through Stop, which joins the threads already running.
  for (int t = 0; t < threads; ++t) {
    Thread& thread = threads_[static_cast<size_t>(t)];
    thread.handle = CreateThread(nullptr, 0, ThreadMain, &thread, 0, nullptr);
    if (!thread.handle) {
      Stop();
      return false;
    }
    ++startedThreads_;
  }
  return true;
}

// Threads finish the piece in hand and then leave; frames still queued are dropped. Pointers that
// Take returned are invalid afterwards. A second call finds nothing to join or free.
void ProxyEncodeWorkers::Stop() {
  if (lockMade_) {
    EnterCriticalSection(&lock_);
    quit_ = true;
    WakeAllConditionVariable(&work_);
    LeaveCriticalSection(&lock_);
  }
  for (Thread& thread : threads_)
    if (thread.handle) {
      // The join must come before Free, because a running thread still uses its slot and its work
      // lines.
      WaitForSingleObject(thread.handle, INFINITE);
      CloseHandle(thread.handle);
      thread.handle = nullptr;
    }
  Free();
}

void ProxyEncodeWorkers::Free() {
  for (Slot& slot : slots_) {
    delete[] slot.decoded;
    delete[] slot.picture;
    delete[] slot.dif;
  }
  slots_.clear();
  // The times stay readable after the file.
  for (Thread& thread : threads_) {
    scalingTicks_ += thread.scalingTicks;
    codingTicks_ += thread.codingTicks;
    delete[] thread.work;
  }
  threads_.clear();
  delete[] inlineWork_;
  inlineWork_ = nullptr;
}

DWORD WINAPI ProxyEncodeWorkers::ThreadMain(void* thread) {
  Thread& self = *static_cast<Thread*>(thread);
  self.owner->Run(self);
  return 0;
}

// Bands meet exactly, since one band's end is the next one's start: 1080 lines in 4 bands give
// 0-269, 270-539, 540-809 and 810-1079. Threads can therefore write the same picture without
// locking.
void ProxyEncodeWorkers::Scale(Slot& slot, int band, int bands, uint8_t* work) {
  const Geometry& g = geometry_;
  if (g.scaled) {
    ResizeYuvLinesInto(slot.picture, slot.decoded, g.codedWidth, g.codedLines, g.width, g.height,
                       BandStart(g.codedLines, band, bands), BandStart(g.codedLines, band + 1, bands), work);
    return;
  }
  const size_t row = static_cast<size_t>(g.width) * 2;
  for (int y = BandStart(g.height, band, bands); y < BandStart(g.height, band + 1, bands); ++y)
    ShrinkRowYuv(slot.picture + y * row, slot.decoded + y * row, ProxyFormats.CodedWidth[g.formatIndex],
                 g.formatIndex);
}

// Each share has its own encoder from the pool, so different shares can run at once, but one share
// must never code two frames at the same time; shareBusy_ ensures that.
void ProxyEncodeWorkers::Code(Slot& slot, int share) {
  const Geometry& g = geometry_;
  const int f = g.formatIndex;
  const int width = g.scaled ? g.codedWidth : g.width, lines = g.scaled ? g.codedLines : g.height;
  // The reader's pictures are top-down, and DV stores the top line first.
  const int height = -lines;
  if (f > 4)
    EncodeSdFrameShare(Encoder50Pool[share], slot.dif, slot.picture, width, height, 1, f, share, shares_, 2, 1);
  else
    EncodeHdFrameShare(EncoderHdPool[share], slot.dif, slot.picture, width, height, 1, f, slot.channelPair, share,
                       shares_, 2, 1);
}

// Claims one piece of work, or answers false if there is none. The caller holds the lock, so no
// two threads get the same piece.
bool ProxyEncodeWorkers::NextWork(Work& work) {
  // The oldest frame's shares first: the maker takes frames in order.
  int best = -1;
  for (int share = 0; share < shares_; ++share) {
    const uint32_t frame = shareFrame_[share];
    // Skips a share that is being coded, whose next frame is not submitted yet, or whose picture
    // still lacks bands.
    if (shareBusy_[share] || frame >= submitted_ || slots_[frame % slots_.size()].bandsLeft > 0) continue;
    if (best < 0 || frame < shareFrame_[best]) best = share;
  }
  if (best >= 0) {
    work = Work{true, shareFrame_[best], best};
    shareBusy_[best] = true;
    return true;
  }
  // Then a band of the first frame not wholly handed out. Its slot is free:
  // frame n - Slots() was taken before frame n was handed over.
  if (scaleFrame_ < submitted_) {
    Slot& slot = slots_[scaleFrame_ % slots_.size()];
    // With 4 bands the calls hand out parts 0 to 3; the last one moves scaleFrame_ on, so scaling
    // of the next frame can begin while these bands are still in progress.
    work = Work{false, scaleFrame_, slot.bandsGiven++};
    if (slot.bandsGiven == bands_) ++scaleFrame_;
    return true;
  }
  return false;
}

// Holds the lock except while scaling or coding. The tick counts need no lock, as each thread adds
// to its own and Free sums them after the join.
void ProxyEncodeWorkers::Run(Thread& thread) {
  EnterCriticalSection(&lock_);
  for (;;) {
    Work work;
    while (!quit_ && !NextWork(work)) SleepConditionVariableCS(&work_, &lock_, INFINITE);
    if (quit_) break;
    LeaveCriticalSection(&lock_);
    Slot& slot = slots_[work.frame % slots_.size()];
    const LONGLONG start = Ticks();
    if (work.code) {
      Code(slot, work.part);
      thread.codingTicks += Ticks() - start;
    } else {
      Scale(slot, work.part, bands_, thread.work);
      thread.scalingTicks += Ticks() - start;
    }
    EnterCriticalSection(&lock_);
    if (work.code) {
      // Advanced only after the coding is done, so each share takes its frames strictly in order.
      ++shareFrame_[work.part];
      shareBusy_[work.part] = false;
      if (--slot.sharesLeft == 0) WakeAllConditionVariable(&done_);
      // The share's next frame may be waiting for it.
      WakeAllConditionVariable(&work_);
    } else if (--slot.bandsLeft == 0) {
      // Every share reads the whole picture: they start once all bands are in.
      WakeAllConditionVariable(&work_);
    }
  }
  LeaveCriticalSection(&lock_);
}

// The slot's decoded picture must be filled before this call. Without threads the frame is fully
// coded on return.
void ProxyEncodeWorkers::Submit(uint32_t frame, int channelPair) {
  Slot& slot = slots_[frame % slots_.size()];
  slot.channelPair = channelPair;
  if (threads_.empty()) {
    LONGLONG start = Ticks();
    Scale(slot, 0, 1, inlineWork_);
    scalingTicks_ += Ticks() - start;
    start = Ticks();
    for (int share = 0; share < shares_; ++share) Code(slot, share);
    codingTicks_ += Ticks() - start;
    slot.sharesLeft = 0;
    submitted_ = frame + 1;
    return;
  }
  EnterCriticalSection(&lock_);
  // The counters are reset under the same lock that raises submitted_, so no thread sees the new
  // frame with the old frame's counts.
  slot.bandsGiven = 0;
  slot.bandsLeft = bands_;
  slot.sharesLeft = shares_;
  submitted_ = frame + 1;
  WakeAllConditionVariable(&work_);
  LeaveCriticalSection(&lock_);
}

// The frame must have been submitted, since sharesLeft stays 0 after the slot's previous frame and
// there would be no wait. The buffer still belongs to the slot: with 3 slots, frame 2's bytes are
// overwritten once frame 5 is submitted.
uint8_t* ProxyEncodeWorkers::Take(uint32_t frame, const DifTimecodeDigits& timecode) {
  Slot& slot = slots_[frame % slots_.size()];
  if (!threads_.empty()) {
    EnterCriticalSection(&lock_);
    while (slot.sharesLeft > 0) SleepConditionVariableCS(&done_, &lock_, INFINITE);
    LeaveCriticalSection(&lock_);
  }
  // The shares write only video blocks; the rest goes in here, in frame order.
  WriteEncodedFrameHeaders(slot.dif, geometry_.formatIndex, slot.channelPair, timecode);
  return slot.dif;
}

// Reaches only the threads running now; a later Start creates new ones, so it must be called
// again.
void ProxyEncodeWorkers::SetPriority(int priority) {
  for (Thread& thread : threads_)
    if (thread.handle) SetThreadPriority(thread.handle, priority);
}
