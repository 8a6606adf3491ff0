// A stand-in for the control program's decoding server, inside the test
// process: a window titled "Orva" on its own thread that takes
// "OrvaServerMsg", serves requests from the shared block the way the real
// server does, and records what it was asked.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ProxyPathBuffer.h"
#include "QTHeaderInfo.h"
#include "ServerBlock.h"

struct FakeRequest {
  int32_t code = 0;
  int32_t serverId = 0;
  int32_t sequence = 0;         // the client's number of the request
  std::string path;             // READ_HEADERS
  ServerFrameRequest frame{};   // GETFRAME
  ServerAudioRequest audio{};   // GET_AUDIO_TRACKS
  int32_t audioPosition = 0;    // SET_AUDIO_TRACK_POINTERS
};

class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool Start();  // false when the window or the block could not be made
  void Stop();

  // What READ_HEADERS answers; openable false leaves it unanswered.
  QTHeaderInfo header{};
  bool openable = true;
  // Frames: each pixel byte is (frame + index) & 0xFF; frameBytes overrides
  // the size the request implies when not negative.
  int32_t frameBytes = -1;
  // Audio: sample frame f of channel c holds int16 (f * 2 + c); audioBytes
  // overrides the byte count of the reply when not negative.
  int32_t audioBytes = -1;
  // Request number lateRequest (0 the first) is answered lateReplyMs late,
  // after its client gave up.
  unsigned lateReplyMs = 0;
  int lateRequest = 0;
  // The next request of code busyCode finds the server busy for busyMs (a
  // slow frame, a box up in the control program) before it takes the
  // request from the block.
  std::atomic<int32_t> busyCode{0};
  unsigned busyMs = 0;
  std::atomic<int> answered{0};
  // Replies whose wait for the client is over, taken or not.
  std::atomic<int> finished{0};

  std::vector<FakeRequest> Requests();
  // The servers open, as the control program keeps them: made for a
  // READ_HEADERS whose reply a client took, until their CLOSE.
  std::vector<int32_t> OpenServers();
  // The Real-Time requests' paths, as the control program would queue them.
  std::vector<std::string> RealTimeRequests();
  ServerBlock* Block() const { return block_; }
  HWND Window() const { return window_; }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Serve();
  // Lets go of the block with the answer, as the server does; false when a
  // client wrote over the request meanwhile.
  bool Answer(int32_t code);
  // True when the client took the reply.
  bool FinishReply(int32_t reply);

  HANDLE thread_ = nullptr;
  HANDLE ready_ = nullptr;
  HWND window_ = nullptr;
  HANDLE mapping_ = nullptr;
  ServerBlock* block_ = nullptr;
  UINT serverMessage_ = 0;
  int32_t nextId_ = 1;
  int64_t audioPosition_ = 0;
  std::mutex lock_;
  std::vector<FakeRequest> requests_;
  std::vector<int32_t> servers_;
  ProxyPathBuffer pathBuffer_;
  std::vector<std::string> realTimeRequests_;
};

// The header the fake server answers with unless a test sets another: a
// 1920 x 1080 movie of 30 frames at 24 fps with stereo 48 kHz sound.
QTHeaderInfo FakeMovieHeader(int64_t audioFrames = 48000);

// Expected pixel bytes of a frame request of the fake server.
uint8_t FakePixel(int32_t frame, size_t index);
int16_t FakeSample(int64_t sampleFrame, int channel);
