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

uint8_t* Zeroed(size_t bytes) { return new (std::nothrow) uint8_t[bytes](); }

// Band `band` of `bands` of a frame's lines.
int BandStart(int lines, int band, int bands) { return static_cast<int>(static_cast<int64_t>(lines) * band / bands); }
}  // namespace

ProxyEncodeWorkers::~ProxyEncodeWorkers() {
  Stop();
  if (lockMade_) DeleteCriticalSection(&lock_);
}

double ProxyEncodeWorkers::Seconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart ? static_cast<double>(ticks) / frequency.QuadPart : 0;
}

bool ProxyEncodeWorkers::Start(const Geometry& g, int slots, int threads) {
  Stop();
  PrepareEncoderTables(g.formatIndex);
  geometry_ = g;
  // The shares are the encoder's workers: the same split gives the same bytes.
  shares_ = std::min(std::max(WorkerCount, 1), MaxWorkers);
  threads = std::min(std::max(threads, 0), std::min(shares_, MaxThreads));
  if (!lockMade_) {
    InitializeCriticalSection(&lock_);
    InitializeConditionVariable(&work_);
    InitializeConditionVariable(&scaled_);
    InitializeConditionVariable(&done_);
    lockMade_ = true;
  }
  quit_ = false;
  submitted_ = 0;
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
  for (int t = 0; t < threads; ++t) {
    Thread& thread = threads_[static_cast<size_t>(t)];
    thread.owner = this;
    thread.index = t;
    if (g.scaled) {
      const int lines = ResizeYuvWorkLines(g.codedLines, g.height, BandStart(g.codedLines, t, threads),
                                           BandStart(g.codedLines, t + 1, threads));
      thread.work = Zeroed(static_cast<size_t>(std::max(lines, 1)) * workLine);
      if (!thread.work) {
        Free();
        return false;
      }
    }
  }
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

void ProxyEncodeWorkers::Stop() {
  if (lockMade_) {
    EnterCriticalSection(&lock_);
    quit_ = true;
    WakeAllConditionVariable(&work_);
    WakeAllConditionVariable(&scaled_);
    LeaveCriticalSection(&lock_);
  }
  for (Thread& thread : threads_)
    if (thread.handle) {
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

void ProxyEncodeWorkers::Scale(Slot& slot, int band, int bands, uint8_t* work) {
  const Geometry& g = geometry_;
  if (g.scaled) {
    ResizeYuvLinesInto(slot.picture, slot.decoded, g.codedWidth, g.codedLines, g.width, g.height,
                       BandStart(g.codedLines, band, bands), BandStart(g.codedLines, band + 1, bands), work);
    return;
  }
  const size_t row = static_cast<size_t>(g.width) * 2;
  for (int y = BandStart(g.height, band, bands); y < BandStart(g.height, band + 1, bands); ++y)
    ReduceRowYuv(slot.picture + y * row, slot.decoded + y * row, ProxyFormats.CodedWidth[g.formatIndex],
                 g.formatIndex);
}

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

void ProxyEncodeWorkers::Run(Thread& thread) {
  const int threads = static_cast<int>(threads_.size());
  for (uint32_t next = 0;; ++next) {
    EnterCriticalSection(&lock_);
    while (!quit_ && next >= submitted_) SleepConditionVariableCS(&work_, &lock_, INFINITE);
    bool quit = quit_;
    LeaveCriticalSection(&lock_);
    if (quit) return;
    Slot& slot = slots_[next % slots_.size()];

    LONGLONG start = Ticks();
    Scale(slot, thread.index, threads, thread.work);
    thread.scalingTicks += Ticks() - start;
    // Every share reads the whole picture: all bands first.
    EnterCriticalSection(&lock_);
    if (--slot.bandsLeft == 0) WakeAllConditionVariable(&scaled_);
    while (!quit_ && slot.bandsLeft > 0) SleepConditionVariableCS(&scaled_, &lock_, INFINITE);
    quit = quit_;
    LeaveCriticalSection(&lock_);
    if (quit) return;

    start = Ticks();
    for (int share = thread.index; share < shares_; share += threads) Code(slot, share);
    thread.codingTicks += Ticks() - start;
    EnterCriticalSection(&lock_);
    if (--slot.threadsLeft == 0) WakeAllConditionVariable(&done_);
    LeaveCriticalSection(&lock_);
  }
}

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
    slot.threadsLeft = 0;
    submitted_ = frame + 1;
    return;
  }
  EnterCriticalSection(&lock_);
  slot.bandsLeft = slot.threadsLeft = static_cast<int>(threads_.size());
  submitted_ = frame + 1;
  WakeAllConditionVariable(&work_);
  LeaveCriticalSection(&lock_);
}

uint8_t* ProxyEncodeWorkers::Take(uint32_t frame, const DifTimecodeDigits& timecode) {
  Slot& slot = slots_[frame % slots_.size()];
  if (!threads_.empty()) {
    EnterCriticalSection(&lock_);
    while (slot.threadsLeft > 0) SleepConditionVariableCS(&done_, &lock_, INFINITE);
    LeaveCriticalSection(&lock_);
  }
  // The shares write only video blocks; the rest goes in here, in frame order.
  WriteEncodedFrameHeaders(slot.dif, geometry_.formatIndex, slot.channelPair, timecode);
  return slot.dif;
}

void ProxyEncodeWorkers::SetPriority(int priority) {
  for (Thread& thread : threads_)
    if (thread.handle) SetThreadPriority(thread.handle, priority);
}
