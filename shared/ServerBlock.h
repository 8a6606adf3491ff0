// The shared block between the plug-in's bridge client and the control
// program's movie-decoding server, and the state codes of its handshake.
// Pure layout: both the 32-bit server and the 64-bit client map the same
// bytes, so every field is a fixed-width integer and every offset is checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FrameRows.h"

constexpr char ServerBlockName[] = "Local\\Talvex-OrvaQT";
constexpr char ServerMessageName[] = "OrvaServerMsg";
// The control program's main window, which takes the plug-in's messages.
constexpr char ControlWindowTitle[] = "Orva";

constexpr uint32_t ServerBlockHeaderSize = 16;
constexpr uint32_t ServerBlockPixelArea = 1920 * 1200 * 4;                   // largest frame, bytes
constexpr uint32_t ServerBlockSize = 24 + ServerBlockPixelArea;              // 9,216,024
constexpr uint32_t ServerBlockPayloadSize = ServerBlockSize - ServerBlockHeaderSize;
constexpr uint32_t ServerBlockAudioArea = ServerBlockSize - 20;             // samples from byte 20
constexpr uint32_t ServerHeaderInfoSize = 320;                               // a QTHeaderInfo record

// Whether the control program serves a movie of width x height at full size:
// its decode slot, of the pixel area's size, holds the picture at two bytes
// a pixel, and the pixel area holds the full frame as 24-bit BGR and as v210.
constexpr bool ServerServesFullSize(long long width, long long height) {
  return width > 0 && height > 0 && width * 2 * height <= ServerBlockPixelArea &&
         BgrRowBytes(width) * height <= ServerBlockPixelArea && V210RowBytes(width) * height <= ServerBlockPixelArea;
}
static_assert(ServerServesFullSize(1920, 1200) && ServerServesFullSize(2048, 1080) &&
                  !ServerServesFullSize(3840, 2160) && !ServerServesFullSize(2560, 1440),
              "movie sizes served");

// Handshake: NONE, request (client), held (server, below), reply (server),
// CONSUMED (client), NONE (server). A client that finds a reply no request
// of its own waits for turns it down with NONE instead of CONSUMED.
enum OQTSM : int32_t {
  OQTSM_NONE = 0,
  OQTSM_CONSUMED = 1,
  OQTSM_READ_HEADERS = 2,
  OQTSM_CLOSE = 3,
  OQTSM_GETFRAME = 4,
  OQTSM_GET_AUDIO_TRACKS = 5,
  OQTSM_SET_AUDIO_TRACK_POINTERS = 6,
  OQTSM_READ_HEADERS_READY = 7,
  OQTSM_GETFRAME_READY = 8,
  OQTSM_AUDIO_TRACKS_READY = 9,
};

// The state word while the server serves the request it took from the
// block: never a request nor a reply, so neither side's wait mistakes it for
// one; a client writes no request over it, so the request stays whole until
// it is answered. Only the server writes it, and only in place of a request.
constexpr int32_t ServerHoldsBlock = -1;

// Both sides poll the state word every 10 ms, at most 500 times.
constexpr unsigned ServerPollIntervalMs = 10;
constexpr unsigned ServerPollCount = 500;

// GETFRAME request, from byte 16.
struct ServerFrameRequest {
  int32_t frame;
  int32_t pixelType;
  int32_t width;   // conversion size
  int32_t height;  // negative keeps its sign: the magnitude is the row count
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t markMode;
  int32_t unused;  // written 0 by the client
};

// GETFRAME reply, from byte 16: the pixels overwrite the request from byte 24.
struct ServerFrameReply {
  int32_t byteCount;  // written only on success; otherwise the frame number stays
  int32_t result;     // bytes of pixels, 0 on failure
  uint8_t pixels[ServerBlockPixelArea];
};

struct ServerAudioRequest {
  int32_t sampleFrames;
  int32_t channels;
};

struct ServerAudioReply {
  int32_t byteCount;  // sample frames x channels x 2
  uint8_t samples[ServerBlockAudioArea];  // interleaved signed 16-bit little-endian
};

struct ServerAudioPositionRequest {
  int32_t firstSampleFrame;
};

union ServerBlockPayload {
  char path[ServerBlockPayloadSize];  // READ_HEADERS request: NUL-terminated 8-bit text
  uint8_t headerInfo[ServerHeaderInfoSize];  // READ_HEADERS reply
  ServerFrameRequest frameRequest;
  ServerFrameReply frameReply;
  ServerAudioRequest audioRequest;
  ServerAudioReply audioReply;
  ServerAudioPositionRequest audioPosition;
  uint8_t bytes[ServerBlockPayloadSize];
};

struct ServerBlock {
  int32_t serverId;       // 0 = none; READ_HEADERS with 0 asks for a new server
  int32_t state;          // an OQTSM code; read and written through the functions below
  int32_t headersResult;  // result of the last READ_HEADERS
  // The client's number of the request in the block; the server writes back
  // the number of the request it answers before the reply state, so a reply
  // that comes after its client gave up is never taken by the next request.
  // Zero from a client that does not number its requests.
  int32_t sequence;
  ServerBlockPayload payload;
};

static_assert(sizeof(int32_t) == 4, "32-bit words");
static_assert(alignof(ServerBlock) == 4, "no padding may differ between 32- and 64-bit builds");
static_assert(sizeof(ServerBlock) == ServerBlockSize, "block is 9,216,024 bytes");
static_assert(ServerBlockSize == 9216024, "block is 9,216,024 bytes");
static_assert(offsetof(ServerBlock, serverId) == 0, "layout");
static_assert(offsetof(ServerBlock, state) == 4, "layout");
static_assert(offsetof(ServerBlock, headersResult) == 8, "layout");
static_assert(offsetof(ServerBlock, sequence) == 12, "layout");
static_assert(offsetof(ServerBlock, payload) == 16, "layout");
static_assert(offsetof(ServerBlock, payload.path) == 16, "layout");
static_assert(offsetof(ServerBlock, payload.headerInfo) == 16, "layout");
static_assert(offsetof(ServerBlock, payload.frameRequest.frame) == 16, "layout");
static_assert(offsetof(ServerBlock, payload.frameRequest.pixelType) == 20, "layout");
static_assert(offsetof(ServerBlock, payload.frameRequest.width) == 24, "layout");
static_assert(offsetof(ServerBlock, payload.frameRequest.height) == 28, "layout");
static_assert(offsetof(ServerBlock, payload.frameRequest.sourceWidth) == 32, "layout");
static_assert(offsetof(ServerBlock, payload.frameRequest.sourceHeight) == 36, "layout");
static_assert(offsetof(ServerBlock, payload.frameRequest.markMode) == 40, "layout");
static_assert(offsetof(ServerBlock, payload.frameRequest.unused) == 44, "layout");
static_assert(offsetof(ServerBlock, payload.frameReply.byteCount) == 16, "layout");
static_assert(offsetof(ServerBlock, payload.frameReply.result) == 20, "layout");
static_assert(offsetof(ServerBlock, payload.frameReply.pixels) == 24, "layout");
static_assert(offsetof(ServerBlock, payload.frameReply.pixels) + ServerBlockPixelArea == ServerBlockSize, "layout");
static_assert(offsetof(ServerBlock, payload.audioRequest.sampleFrames) == 16, "layout");
static_assert(offsetof(ServerBlock, payload.audioRequest.channels) == 20, "layout");
static_assert(offsetof(ServerBlock, payload.audioReply.byteCount) == 16, "layout");
static_assert(offsetof(ServerBlock, payload.audioReply.samples) == 20, "layout");
static_assert(offsetof(ServerBlock, payload.audioReply.samples) + ServerBlockAudioArea == ServerBlockSize, "layout");
static_assert(offsetof(ServerBlock, payload.audioPosition.firstSampleFrame) == 16, "layout");
static_assert(sizeof(ServerBlockPayload) == ServerBlockPayloadSize, "layout");

// The state word is the only lock between the two processes: the reply
// fields must be in the block before the state that announces them.
inline int32_t LoadBlockState(const ServerBlock* block) {
  return __atomic_load_n(&block->state, __ATOMIC_ACQUIRE);
}
inline void StoreBlockState(ServerBlock* block, int32_t code) {
  __atomic_store_n(&block->state, code, __ATOMIC_RELEASE);
}
// Moves the state from one code to another only when it still holds the
// first; false when the other side moved it meanwhile.
inline bool ExchangeBlockState(ServerBlock* block, int32_t from, int32_t to) {
  return __atomic_compare_exchange_n(&block->state, &from, to, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
inline int32_t LoadBlockSequence(const ServerBlock* block) {
  return __atomic_load_n(&block->sequence, __ATOMIC_ACQUIRE);
}
inline void StoreBlockSequence(ServerBlock* block, int32_t sequence) {
  __atomic_store_n(&block->sequence, sequence, __ATOMIC_RELEASE);
}
// The client's requests (2 to 6).
inline bool IsRequestState(int32_t code) { return code >= OQTSM_READ_HEADERS && code <= OQTSM_SET_AUDIO_TRACK_POINTERS; }
// The server's replies (7 to 9).
inline bool IsReplyState(int32_t code) {
  return code == OQTSM_READ_HEADERS_READY || code == OQTSM_GETFRAME_READY || code == OQTSM_AUDIO_TRACKS_READY;
}

// The number of a process's count-th request (count from 1): the high half
// is the process's ticket, which no other process alive beside it holds, and
// the low half runs 1 to 65535 and round again, never 0, so the number is
// never 0 (the number of a client that does not number its requests) nor
// one of another process's numbers.
constexpr int32_t RequestNumber(uint32_t ticket, uint32_t count) {
  return static_cast<int32_t>(((ticket & 0xFFFFu) << 16) | ((count - 1) % 0xFFFFu + 1));
}

// The name of a state code as the logs show it.
inline const char* GetEventName(int32_t code) {
  static const char* const names[] = {
      "OQTSM_NONE",          "OQTSM_CONSUMED",
      "OQTSM_READ_HEADERS",  "OQTSM_CLOSE",
      "OQTSM_GETFRAME",      "OQTSM_GET_AUDIO_TRACKS",
      "OQTSM_SET_AUDIO_TRACK_POINTERS", "OQTSM_READ_HEADERS_READY",
      "OQTSM_GETFRAME_READY", "OQTSM_AUDIO_TRACKS_READY",
  };
  if (code < 0 || code > OQTSM_AUDIO_TRACKS_READY) return "Unknown event";
  return names[code];
}

// Bytes an audio request may make the reader write: it writes what the movie
// holds per sample frame, at most stereo, whatever the channel count asked;
// both sides keep requests within the block by this.
inline long long AudioRequestRoom(long long sampleFrames, int channels) {
  return sampleFrames * 2 * (channels > 2 ? channels : 2);
}
