// The Real-Time maker: on its own thread, decodes every frame of one queued
// source movie, scales it to the chosen DV-family format, encodes it and
// writes it into the Real-Time file the plug-in created, then commits it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "ProxyProgress.h"

class COrvaFile;
class ProxyQueue;
struct ProxyQueueEntry;

// Caption of the maker's boxes.
extern const char* const ProxyMakerCaption;  // "Orva Proxy Server"

// The Real-Time MXF writer as the maker drives it: header, frames, footer,
// commit (byte 2 := 0x2B) and close, on a run-time file descriptor. Each
// step answers false when its writes failed.
class ProxyFileWriter {
 public:
  virtual ~ProxyFileWriter() = default;
  virtual void ClearCommit() = 0;
  virtual bool WriteHeader(int fd, int frameBytes, int width, int storedHeight, int interlaced, int formatIndex,
                           uint32_t frameCount, uint32_t rateNumerator, uint32_t rateDenominator) = 0;
  virtual bool WriteFrame(int fd, uint8_t* frame, int formatIndex, int bytes) = 0;
  virtual bool WriteFooter(int fd, int frameBytes, uint32_t rateNumerator, uint32_t rateDenominator,
                           int formatIndex) = 0;
  virtual bool Commit(int fd) = 0;
  virtual bool Close(int fd) = 0;
};

class MxfWriter;

// The program's writer: the Real-Time MXF writer in video mode.
class MxfProxyWriter : public ProxyFileWriter {
 public:
  explicit MxfProxyWriter(MxfWriter& writer) : writer_(writer) {}
  void ClearCommit() override;
  bool WriteHeader(int fd, int frameBytes, int width, int storedHeight, int interlaced, int formatIndex,
                   uint32_t frameCount, uint32_t rateNumerator, uint32_t rateDenominator) override;
  bool WriteFrame(int fd, uint8_t* frame, int formatIndex, int bytes) override;
  bool WriteFooter(int fd, int frameBytes, uint32_t rateNumerator, uint32_t rateDenominator, int formatIndex) override;
  bool Commit(int fd) override;
  bool Close(int fd) override;

 private:
  MxfWriter& writer_;
};

// The file's header and footer around the frames: frame n lies at
// ProxyEssenceOffset + n x frame bytes, the footer after the last frame.
constexpr int64_t ProxyEssenceOffset = 32768;
constexpr int64_t ProxyFooterBytes = 224;

// FormatIndex for a source of width x height at ProxyFrameSize frameSize.
int ProxyFormatFor(int width, int height, int frameSize);
// The file's edit rate for a source rate: 25/1 and 50/1, else rounded x 1000/1001.
void ProxyRateFor(double rate, uint32_t* numerator, uint32_t* denominator);

// Kept: the file was already committed, by an earlier request for the same movie.
enum class ProxyOutcome { Committed, Kept, Stopped, Failed };

class ProxyMaker {
 public:
  // The source and writer live as long as the maker; the source's reader is
  // the maker's own.
  ProxyMaker(COrvaFile& source, ProxyFileWriter& writer) : source_(source), writer_(writer) {}
  // Makes the entry's Real-Time file and marks the entry (made or failed).
  ProxyOutcome Make(ProxyQueue& queue, ProxyQueueEntry* entry);
  // The attempts at opening the Real-Time file and the wait after each failed one.
  void SetOpenAttempts(int attempts, DWORD waitMs) {
    openAttempts_ = attempts;
    openWaitMs_ = waitMs;
  }
  // Threads that code the DV frames: -1 (the default) as many as the
  // encoder has workers, at most ProxyEncodeWorkers::MaxThreads; 0 codes on
  // the maker's own thread. The bytes are the same whatever the number.
  void SetEncodeThreads(int threads) { encodeThreads_ = threads; }
  // Where the maker tells its progress; none (the default) tells no one.
  void SetProgress(ProxyProgress* progress) { progress_ = progress; }

 private:
  // One file's making, handed on from step to step.
  struct Run;
  // The steps of Make, in order.
  bool OpenSource(Run& run);
  bool CheckFrames(Run& run);
  void ShowMaking(Run& run);
  bool OpenRealTimeFile(Run& run);
  void ChooseFormat(Run& run);
  bool CheckRate(Run& run);
  bool KeepCommittedFile(Run& run);  // true: the file was made before and is kept
  bool RewindRealTimeFile(Run& run);
  bool StartCoding(Run& run);
  void WriteHeader(Run& run);
  void CodeFrames(Run& run);
  void WriteFooterAndCommit(Run& run);
  ProxyOutcome Finish(Run& run);
  // Within the steps.
  void CloseReaderAndFail(Run& run);
  int OpenSharedFile(const char* path);
  bool StillWanted(Run& run);
  bool DecodeAhead(Run& run, uint32_t j);
  bool WriteCodedFrame(Run& run, uint32_t j);
  void Progress(const char* title, int percent) {
    if (ProxyProgress* progress = progress_.load()) progress->SetProgress(title, percent);
  }
  void ShowProgress(int command) {
    if (ProxyProgress* progress = progress_.load()) progress->Show(command);
  }

  COrvaFile& source_;
  ProxyFileWriter& writer_;
  int openAttempts_ = 5;
  DWORD openWaitMs_ = 1000;
  int encodeThreads_ = -1;
  std::atomic<ProxyProgress*> progress_{nullptr};  // set on the UI thread
};

// The worker thread's entry in the program: the program's maker on entry.
void ProxyMakerThread(ProxyQueue& queue, ProxyQueueEntry* entry);
// The program's maker (a static object of start-up).
ProxyMaker& ProgramProxyMaker();
