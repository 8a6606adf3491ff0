#include "OrvaQTServer.h"

#include <cstdlib>
#include <cstring>

#include "FrameRows.h"
#include "QelLog.h"

namespace {

int gNextServerId = 1;

constexpr int MaxDecimation = 8;

ULONGLONG replyWaitMs = ServerWaitMs;

}  // namespace

void SetReplyWaitForTesting(ULONGLONG ms) { replyWaitMs = ms; }

BlockWake& ServerWake() {
  static BlockWake wake;
  return wake;
}

bool OpenServerWake(SECURITY_ATTRIBUTES* security, const wchar_t* serverName, const wchar_t* clientName) {
  BlockWake& wake = ServerWake();
  wake.Close();
  if (!security) return false;  // never an event open to everyone
  wake.mine = OpenWakeEvent(serverName, security);
  wake.peer = OpenWakeEvent(clientName, security);
  if (wake.mine && wake.peer) return true;
  wake.Close();
  return false;
}

long long FrameReplyBytes(const ServerFrameRequest& r) {
  const long long limit = ServerBlockPixelArea;
  long long width = r.width, rows = std::llabs(static_cast<long long>(r.height));
  long long sourceWidth = r.sourceWidth, sourceRows = std::llabs(static_cast<long long>(r.sourceHeight));
  if (width < 0 || sourceWidth < 0 || r.height == INT32_MIN || r.sourceHeight == INT32_MIN) return -1;
  // The decoded source frame is read from a slot of the pixel area's size.
  if (sourceWidth * 2 * sourceRows > limit) return -1;
  long long bytes;
  switch (r.pixelType) {
    case QTPixelV210: {
      // The YUV-10 mark is clipped to the frame's rows and whole groups, so
      // a marked frame touches no more than a plain one.
      if (width * 2 * rows > limit) return -1;  // source rows read at W x 2 bytes
      bytes = V210RowBytes(width) * rows;
      return bytes > limit ? -1 : bytes;
    }
    case QTPixelYuyv:
      bytes = width * 2 * rows;
      return bytes > limit ? -1 : bytes;
    case QTPixelBgrBottomUp: {
      if (rows == 0 || sourceRows == 0) return 0;  // nothing is converted
      long long d = sourceRows / rows;
      if (d == 0) return -1;
      if (d > MaxDecimation) return 0;
      // Only these factors keep every row within its length.
      if (d != 1 && d != 2 && d != 4 && d != 8) return -1;
      bytes = BgrRowBytes(sourceWidth / d) * (sourceRows / d);
      return bytes > limit ? -1 : bytes;
    }
    default:
      return -1;
  }
}

long long AudioReplyBytes(const ServerAudioRequest& r) {
  if (r.sampleFrames < 0 || r.channels <= 0) return -1;
  if (AudioRequestRoom(r.sampleFrames, r.channels) > ServerBlockAudioArea) return -1;
  return static_cast<long long>(r.sampleFrames) * r.channels * 2;
}

OrvaQTServer::OrvaQTServer(ServerBlock* block, QTBase* reader) : block_(block), reader_(reader) {
  SetId(gNextServerId++);
}

OrvaQTServer::~OrvaQTServer() = default;

bool OrvaQTServer::Answer(int code) {
  // Only in place of the request this server holds: a client that wrote
  // over it without waiting keeps its request, number and all.
  if (!ExchangeBlockState(block_, ServerHoldsBlock, code)) {
    LogPrintf(LogType::Warning, "OrvaQTServer::Answer", "request %d replaced before its answer (%s)", sequence_,
              GetEventName(code));
    return false;
  }
  LogPrintf(LogType::Debug, "OrvaQTServer::SetDataType", "%s(%d)", GetEventName(code), code);
  if (HANDLE peer = ServerWake().peer) SetEvent(peer);
  return true;
}

bool OrvaQTServer::FinishReply(int reply) {
  // Over as soon as the client took the reply or put anything else in its
  // place (a request of its own, a reply it turned down).
  WaitForBlock(block_, [reply](const ServerBlock* b) { return LoadBlockState(b) != reply; }, ServerWake().mine,
               replyWaitMs);
  for (;;) {
    const int32_t state = LoadBlockState(block_);
    // Taken, even just after the wait ran out.
    const bool taken = state == OQTSM_CONSUMED;
    if (!taken && state != reply) return false;
    if (ExchangeBlockState(block_, state, OQTSM_NONE)) {
      LogPrintf(LogType::Debug, "OrvaQTServer::SetDataType", "%s(%d)", GetEventName(OQTSM_NONE), OQTSM_NONE);
      if (HANDLE peer = ServerWake().peer) SetEvent(peer);
      return taken;
    }
  }
}

int OrvaQTServer::ReadHeaders(const char* path) {
  LogPrintf(LogType::Debug, "OrvaQTServer::ReadHeaders", "%d", GetId());
  replyTaken_ = false;
  int result = reader_->ReadHeaders(path);
  if (result != 0) {
    block_->serverId = GetId();
    std::memcpy(block_->payload.headerInfo, &reader_->HeaderInfo(), ServerHeaderInfoSize);
    block_->headersResult = result;
    replyTaken_ = Answer(OQTSM_READ_HEADERS_READY) && FinishReply(OQTSM_READ_HEADERS_READY);
  }
  LogContext(LogType::CallExit, "OrvaQTServer::ReadHeaders");
  return result;
}

void OrvaQTServer::Close() {
  LogPrintf(LogType::Debug, "OrvaQTServer::Close", "%d", GetId());
  reader_->Close();
  Answer(OQTSM_NONE);
  LogContext(LogType::CallExit, "OrvaQTServer::Close");
}

void OrvaQTServer::GetFrame() {
  LogPrintf(LogType::Debug, "OrvaQTServer::GetFrame", "%d", GetId());
  const ServerFrameRequest request = block_->payload.frameRequest;
  int result = 0;
  if (FrameReplyBytes(request) >= 0) {
    result = reader_->GetFrame(block_->payload.frameReply.pixels, request.frame, request.pixelType,
                               request.width, request.height, request.sourceWidth,
                               request.sourceHeight, &block_->payload.frameReply.byteCount,
                               request.markMode);
  } else {
    LogPrintf(LogType::Error, "OrvaQTServer::GetFrame", "request does not fit the block (%d x %d, type %d)",
              request.width, request.height, request.pixelType);
  }
  block_->payload.frameReply.result = result;
  if (Answer(OQTSM_GETFRAME_READY)) FinishReply(OQTSM_GETFRAME_READY);
  LogContext(LogType::CallExit, "OrvaQTServer::GetFrame");
}

void OrvaQTServer::ReadAudioTracks() {
  LogPrintf(LogType::CallEnter, "OrvaQTServer::ReadAudioTracks", "%d", GetId());
  const ServerAudioRequest request = block_->payload.audioRequest;
  if (AudioReplyBytes(request) >= 0) {
    unsigned int byteCount = 0;
    reader_->ReadAudioTracks(request.sampleFrames, request.channels, block_->payload.audioReply.samples,
                             &byteCount);
    block_->payload.audioReply.byteCount = static_cast<int32_t>(byteCount);
  } else {
    LogPrintf(LogType::Error, "OrvaQTServer::ReadAudioTracks", "request does not fit the block (%d x %d)",
              request.sampleFrames, request.channels);
    block_->payload.audioReply.byteCount = 0;
  }
  if (Answer(OQTSM_AUDIO_TRACKS_READY)) FinishReply(OQTSM_AUDIO_TRACKS_READY);
  LogContext(LogType::CallExit, "OrvaQTServer::ReadAudioTracks");
}

void OrvaQTServer::SetAudioTrackPointers() {
  long first = block_->payload.audioPosition.firstSampleFrame;
  LogPrintf(LogType::CallEnter, "OrvaQTServer::SetAudioTrackPointers", "%ld(%d)", first, GetId());
  reader_->SetAudioTrackPointers(first);
  Answer(OQTSM_NONE);
}
