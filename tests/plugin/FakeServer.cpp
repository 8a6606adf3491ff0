/*
 * Serves the shared block's requests from a window on its own thread, with made-up pixels and
 * sound that a test can predict. Start maps the block and waits until the thread has tried to make
 * its window. A server message then leads WindowProc to Serve, which claims the request, records
 * it, writes the reply and waits in FinishReply for the client to take it. The block's state says
 * whose turn it is, so it is changed only through ExchangeBlockState. The window thread fills the
 * lists and tests get copies, both under lock_.
 */
#include "FakeServer.h"

#include <algorithm>
#include <cstring>

namespace {
const wchar_t WindowClass[] = L"OrvaFakeServerWindow";

// The signs of width and height are dropped. Type 1 packs six pixels into 16 bytes and pads rows
// to 128: 1280 wide gives 213 * 16 = 3408, padded to 3456. The last case pads rows of three-byte
// pixels to 4: 1918 wide gives 5754, padded to 5756.
uint64_t FrameBytesFor(const ServerFrameRequest& r) {
  uint64_t w = static_cast<uint64_t>(r.width < 0 ? -r.width : r.width);
  uint64_t h = static_cast<uint64_t>(r.height < 0 ? -r.height : r.height);
  if (r.pixelType == 1) return (w / 6 * 16 + 127) / 128 * 128 * h;
  if (r.pixelType == 2) return w * 2 * h;
  return (w * 3 + 3) / 4 * 4 * h;
}
}  // namespace

uint8_t FakePixel(int32_t frame, size_t index) { return static_cast<uint8_t>((frame + index) & 0xFF); }

int16_t FakeSample(int64_t sampleFrame, int channel) { return static_cast<int16_t>(sampleFrame * 2 + channel); }

FakeServer::FakeServer() { serverMessage_ = RegisterWindowMessageA(ServerMessageName); }

FakeServer::~FakeServer() { Stop(); }

bool FakeServer::Start() {
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, ServerBlockSize,
                                ServerBlockName);
  if (!mapping_) return false;
  block_ = static_cast<ServerBlock*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!block_) return false;
  ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
  WaitForSingleObject(ready_, 5000);
  return window_ != nullptr;
}

// WM_CLOSE is posted because only the thread that made a window can destroy it. The wait comes
// before the unmapping, as Serve may still be using the block. The members are cleared, so the
// destructor can call this again after a test did.
void FakeServer::Stop() {
  if (thread_) {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (ready_) CloseHandle(ready_);
  ready_ = nullptr;
  if (block_) UnmapViewOfFile(block_);
  block_ = nullptr;
  if (mapping_) CloseHandle(mapping_);
  mapping_ = nullptr;
  window_ = nullptr;
}

std::vector<FakeRequest> FakeServer::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

DWORD WINAPI FakeServer::ThreadMain(void* param) {
  auto* self = static_cast<FakeServer*>(param);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = WindowClass;
  RegisterClassW(&wc);
  self->window_ = CreateWindowW(WindowClass, L"Orva", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
  if (self->window_) SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  // Signalled even when no window was made, so Start fails at once instead of after its five
  // seconds.
  SetEvent(self->ready_);
  MSG msg;
  while (self->window_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

LRESULT CALLBACK FakeServer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<FakeServer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == self->serverMessage_) {
    self->Serve();
    return 0;
  }
  if (self && message == RegisterWindowMessageA("Orva Message New Path")) {
    self->pathBuffer_.NewPath(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    return 0;
  }
  if (self && message == RegisterWindowMessageA("Orva Message Add To Path")) {
    self->pathBuffer_.AddToPath(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    return 0;
  }
  if (self && message == RegisterWindowMessageA("Orva Message Start Making Proxy")) {
    std::lock_guard<std::mutex> guard(self->lock_);
    self->realTimeRequests_.push_back(self->pathBuffer_.Text());
    return 0;
  }
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<std::string> FakeServer::RealTimeRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  return realTimeRequests_;
}

bool FakeServer::Answer(int32_t code) { return ExchangeBlockState(block_, ServerHoldsBlock, code); }

// Waits up to 500 * 10 ms for the client, then frees the block. The second loop repeats when the
// state changes between the load and the exchange, as when the client takes the reply at the last
// moment. A consumed reply gives true and one still lying there false, both leaving OQTSM_NONE.
// Another state means the client has moved on, so it stays untouched.
bool FakeServer::FinishReply(int32_t reply) {
  for (int i = 0; i < 500 && LoadBlockState(block_) == reply; ++i) Sleep(10);
  for (;;) {
    const int32_t state = LoadBlockState(block_);
    const bool taken = state == OQTSM_CONSUMED;
    if (!taken && state != reply) break;
    if (ExchangeBlockState(block_, state, OQTSM_NONE)) {
      ++finished;
      return taken;
    }
  }
  ++finished;
  return false;
}

void FakeServer::Serve() {
  if (busyCode != 0 && LoadBlockState(block_) == busyCode) {
    // Cleared before the sleep, so only one request is held up. The block is not claimed yet and
    // the client may change it meanwhile, so the state is read afresh below.
    busyCode = 0;
    Sleep(busyMs);
  }
  FakeRequest r;
  r.code = LoadBlockState(block_);
  if (!IsRequestState(r.code) || !ExchangeBlockState(block_, r.code, ServerHoldsBlock)) return;  // a stale message
  r.serverId = block_->serverId;
  r.sequence = LoadBlockSequence(block_);
  switch (r.code) {
    case OQTSM_READ_HEADERS: r.path = block_->payload.path; break;
    case OQTSM_GETFRAME: r.frame = block_->payload.frameRequest; break;
    case OQTSM_GET_AUDIO_TRACKS: r.audio = block_->payload.audioRequest; break;
    case OQTSM_SET_AUDIO_TRACK_POINTERS: r.audioPosition = block_->payload.audioPosition.firstSampleFrame; break;
    default: break;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(r);
  }
  // Compared before the count goes up, so 0 is the first claimed request. Answer fails afterwards
  // if the client replaced the state during the sleep.
  if (lateReplyMs && answered == lateRequest) Sleep(lateReplyMs);
  ++answered;
  switch (r.code) {
    case OQTSM_READ_HEADERS: {
      if (!openable) break;
      const int32_t id = r.serverId == 0 ? nextId_++ : r.serverId;
      block_->serverId = id;
      std::memcpy(block_->payload.headerInfo, &header, sizeof header);
      block_->headersResult = 1;
      // The id is listed only once the client took the reply, so a reply given up on uses up an id
      // without opening a server. The lock comes after the wait, or readers of the lists could be
      // held up for five seconds.
      const bool taken = Answer(OQTSM_READ_HEADERS_READY) && FinishReply(OQTSM_READ_HEADERS_READY);
      std::lock_guard<std::mutex> guard(lock_);
      if (r.serverId == 0 && taken) servers_.push_back(id);
      break;
    }
    case OQTSM_CLOSE: {
      std::lock_guard<std::mutex> guard(lock_);
      servers_.erase(std::remove(servers_.begin(), servers_.end(), r.serverId), servers_.end());
      Answer(OQTSM_NONE);
      break;
    }
    case OQTSM_GETFRAME: {
      uint64_t bytes = frameBytes >= 0 ? static_cast<uint64_t>(frameBytes) : FrameBytesFor(r.frame);
      if (bytes > ServerBlockPixelArea) bytes = 0;
      for (uint64_t i = 0; i < bytes; ++i) block_->payload.frameReply.pixels[i] = FakePixel(r.frame.frame, i);
      block_->payload.frameReply.byteCount = static_cast<int32_t>(bytes);
      block_->payload.frameReply.result = static_cast<int32_t>(bytes);
      if (Answer(OQTSM_GETFRAME_READY)) FinishReply(OQTSM_GETFRAME_READY);
      break;
    }
    case OQTSM_GET_AUDIO_TRACKS: {
      int32_t n = r.audio.sampleFrames, ch = r.audio.channels;
      auto* out = reinterpret_cast<int16_t*>(block_->payload.audioReply.samples);
      for (int32_t f = 0; f < n; ++f)
        for (int32_t c = 0; c < ch; ++c) out[f * ch + c] = FakeSample(audioPosition_ + f, c);
      // The next request goes on where this one ended: 50 sample frames from position 100 begin
      // with the value 200 and leave the position at 150.
      audioPosition_ += n;
      block_->payload.audioReply.byteCount = audioBytes >= 0 ? audioBytes : n * ch * 2;
      if (Answer(OQTSM_AUDIO_TRACKS_READY)) FinishReply(OQTSM_AUDIO_TRACKS_READY);
      break;
    }
    case OQTSM_SET_AUDIO_TRACK_POINTERS:
      audioPosition_ = r.audioPosition;
      Answer(OQTSM_NONE);
      break;
  }
  // Unanswered: the request goes back as it was.
  ExchangeBlockState(block_, ServerHoldsBlock, r.code);
}

std::vector<int32_t> FakeServer::OpenServers() {
  std::lock_guard<std::mutex> guard(lock_);
  return servers_;
}

// By default the sound ends before the picture: 48000 sample frames last 1 s, 30 frames at 24 fps
// 1.25 s.
QTHeaderInfo FakeMovieHeader(int64_t audioFrames) {
  QTHeaderInfo h = {};
  h.frameCount = 30;
  h.audioSampleFrames = audioFrames;
  h.audioSampleRate = 48000.0f;
  h.audioChannels = 2;
  h.width = 1920;
  h.height = 1080;
  h.frameRate = 24.0f;
  h.codecIndex = 64;
  return h;
}
