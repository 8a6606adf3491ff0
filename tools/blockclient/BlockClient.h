// A client of the control program's decoding server that speaks the shared
// block's protocol byte for byte, as the plug-in does: every field is read
// and written at its documented offset, without the server's own layout.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace blockclient {

// Offsets and sizes of the block.
constexpr size_t BlockSize = 9216024;
constexpr size_t IdOffset = 0, StateOffset = 4, ResultOffset = 8, PayloadOffset = 16;
constexpr size_t HeaderSize = 320;
constexpr size_t FramePixelsOffset = 24, AudioSamplesOffset = 20;
enum Code : int32_t {
  None = 0, Consumed = 1, ReadHeaders = 2, Close = 3, GetFrame = 4, GetAudio = 5, SetAudioPosition = 6,
  ReadHeadersReady = 7, GetFrameReady = 8, AudioReady = 9,
};

struct FrameRequest {
  int32_t frame, pixelType, width, height, sourceWidth, sourceHeight, markMode;
};

class BlockClient {
 public:
  BlockClient() = default;
  ~BlockClient();
  BlockClient(const BlockClient&) = delete;
  BlockClient& operator=(const BlockClient&) = delete;

  // Opens (or makes) the block and finds the window titled "Orva".
  bool Open();
  HWND Window() const { return window_; }

  int32_t Word(size_t offset) const;
  void SetWord(size_t offset, int32_t value);
  const uint8_t* Bytes(size_t offset) const { return view_ + offset; }
  uint8_t* Bytes(size_t offset) { return view_ + offset; }
  int32_t State() const;
  void SetState(int32_t code);

  // Writes id and code, posts the server message; false when the post failed.
  bool Send(int32_t id, int32_t code);
  // Waits up to polls x 10 ms for the state to show code, woken by the
  // server's event as the plug-in is (polling when the events are missing).
  bool WaitFor(int32_t code, unsigned polls = 500);
  // Marks the reply consumed and waits for the server's idle.
  bool Consume();

  // The requests, as the plug-in makes them. Each answers whether a reply came.
  bool OpenMovie(const std::string& path, int32_t* id, std::vector<uint8_t>* header, int32_t* result);
  bool ReadFrame(int32_t id, const FrameRequest& request, std::vector<uint8_t>* pixels, int32_t* byteCount);
  bool ReadAudio(int32_t id, int32_t sampleFrames, int32_t channels, std::vector<uint8_t>* samples);
  bool SetAudioStart(int32_t id, int32_t firstSampleFrame);
  bool CloseMovie(int32_t id);

 private:
  HANDLE section_ = nullptr;
  uint8_t* view_ = nullptr;
  HWND window_ = nullptr;
  UINT message_ = 0;
  HANDLE wakeMine_ = nullptr;  // the server moved the state
  HANDLE wakePeer_ = nullptr;  // signalled when this client moves it
};

}  // namespace blockclient
