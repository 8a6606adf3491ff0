// An in-process block, a movie reader that records what the server asks of
// it, and a client thread that plays the plug-in's part of the handshake.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OrvaServerHost.h"
#include "QTBase.h"
#include "ServerBlock.h"

// Reader double: answers from its settings and records the calls.
class RecordingReader : public QTBase {
 public:
  struct Calls {
    int close = 0, getFrame = 0, readAudio = 0, readHeaders = 0, setPointers = 0;
    std::string lastPath;
    int frame = -1, pixelType = -1, width = 0, height = 0, sourceWidth = 0, sourceHeight = 0, markMode = -1;
    int sampleFrames = -1, channels = -1;
    long firstSampleFrame = -1;
    // Runs inside each call but audio reading, as a reader's message box
    // runs its loop there (or as a slow disk holds it); cleared before it runs.
    std::function<void()> inside;
    int headersResult = -1;  // when not negative, what the next ReadHeaders answers
  };
  // Shared with the test, which keeps it after the server destroys the reader.
  explicit RecordingReader(std::shared_ptr<Calls> calls, int headersResult = 1, int frameBytes = 0)
      : calls_(std::move(calls)), headersResult_(headersResult), frameBytes_(frameBytes) {
    std::memset(&header_, 0, sizeof header_);
  }
  void Close() override {
    ++calls_->close;
    RunInside();
  }
  int GetFrame(unsigned char* buffer, int frameNumber, int pixelType, int convWidth, int convHeight,
               int srcWidth, int srcHeight, int* byteCount, int markMode) override {
    Calls& c = *calls_;
    ++c.getFrame;
    c.frame = frameNumber, c.pixelType = pixelType, c.width = convWidth, c.height = convHeight;
    c.sourceWidth = srcWidth, c.sourceHeight = srcHeight, c.markMode = markMode;
    RunInside();
    if (frameBytes_ <= 0) return 0;
    for (int i = 0; i < frameBytes_; ++i) buffer[i] = static_cast<unsigned char>(i * 7 + frameNumber);
    *byteCount = frameBytes_;
    return frameBytes_;
  }
  bool ReadAudioTracks(int sampleFrames, int channels, unsigned char* output, unsigned int* byteCount) override {
    ++calls_->readAudio;
    calls_->sampleFrames = sampleFrames, calls_->channels = channels;
    unsigned bytes = static_cast<unsigned>(sampleFrames) * channels * 2;
    for (unsigned i = 0; i < bytes; ++i) output[i] = static_cast<unsigned char>(i ^ 0x5A);
    *byteCount = bytes;
    return true;
  }
  int ReadHeaders(const TCHAR* path) override {
    ++calls_->readHeaders;
    calls_->lastPath = path;
    header_.width = 1920;
    header_.height = 1080;
    header_.frameCount = 240 + calls_->readHeaders;
    header_.codecIndex = QTCodecAvc1080;
    RunInside();
    if (calls_->headersResult >= 0) return std::exchange(calls_->headersResult, -1);
    return headersResult_;
  }
  bool SetAudioTrackPointers(long firstSampleFrame) override {
    ++calls_->setPointers;
    calls_->firstSampleFrame = firstSampleFrame;
    RunInside();
    return true;
  }
  const QTHeaderInfo& HeaderInfo() const override { return header_; }

 private:
  void RunInside() {
    if (!calls_->inside) return;
    std::function<void()> inside = std::move(calls_->inside);
    calls_->inside = nullptr;
    inside();
  }

  std::shared_ptr<Calls> calls_;
  int headersResult_;
  int frameBytes_;
  QTHeaderInfo header_;
};

// A block in this process's memory, as the server sees the mapped one.
struct TestBlock {
  TestBlock() : memory(new unsigned char[ServerBlockSize]()) {}
  ServerBlock* block() { return reinterpret_cast<ServerBlock*>(memory.get()); }
  int32_t Word(size_t offset) const {
    int32_t value;
    std::memcpy(&value, memory.get() + offset, 4);
    return value;
  }
  void SetWord(size_t offset, int32_t value) { std::memcpy(memory.get() + offset, &value, 4); }
  std::unique_ptr<unsigned char[]> memory;
};

// The plug-in's side while the server runs on the test thread: waits for the
// reply code, copies what the reply says, marks it consumed.
class ConsumingClient {
 public:
  ConsumingClient(TestBlock& block, int replyCode, bool consume = true)
      : block_(block), thread_([this, replyCode, consume] { Run(replyCode, consume); }) {}
  ~ConsumingClient() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool SawReply() const { return sawReply_; }
  // The block's words and bytes as the client saw them with the reply.
  std::vector<unsigned char> reply;

 private:
  void Run(int replyCode, bool consume) {
    for (unsigned poll = 0; poll < ServerPollCount; ++poll) {
      if (LoadBlockState(block_.block()) == replyCode) {
        sawReply_ = true;
        break;
      }
      Sleep(ServerPollIntervalMs);
    }
    if (!sawReply_) return;
    reply.assign(block_.memory.get(), block_.memory.get() + 64);
    if (consume) StoreBlockState(block_.block(), OQTSM_CONSUMED);
  }
  TestBlock& block_;
  std::atomic<bool> sawReply_{false};
  std::thread thread_;
};
