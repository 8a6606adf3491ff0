#include "OrvaQTClient.h"

#include <atomic>
#include <cstring>
#include <string>

#include "BlockCopy.h"
#include "FrameRows.h"
#include "MessageBoxes.h"
#include "PluginGlobals.h"
#include "ServerMapping.h"
#include "ServerWake.h"
#include "SystemCodePage.h"

namespace {

constexpr size_t ServerPathMax = 259;  // 8-bit characters, terminator apart
constexpr int32_t HeadersOpened = 1;

// The plug-in's one mapping of the block, for the life of the process.
ServerBlockMapping blockMapping;
ServerBlock* blockView = nullptr;
// The client's side of the wake-up events, kept with the block's view.
BlockWake clientWake;

bool MapBlock() {
  if (!blockMapping.Map(ServerBlockName)) return false;
  blockView = blockMapping.Block();
  // Without both events (never made open to everyone) the waits poll, as
  // with an older control program.
  OwnerOnlySecurity security;
  if (!clientWake.mine && security.Valid()) {
    clientWake.mine = OpenWakeEvent(ClientWakeName, security.Attributes());
    clientWake.peer = OpenWakeEvent(ServerWakeName, security.Attributes());
    if (!clientWake.mine || !clientWake.peer) clientWake.Close();
  }
  return true;
}

// This process's ticket: one more than the last process's, drawn from a
// counter of the logon that lives while any plug-in process or the control
// program holds it, so no two processes alive together hold the same one
// (until 65,536 processes have come and gone). Without the counter, the
// whole process id mixed with the process's start time: processes whose ids
// share their low 16 bits then still part, but for one pair in 65,536.
uint32_t ProcessTicket() {
  OwnerOnlySecurity security;
  HANDLE counter = OpenRequestCounter(security.Attributes());
  LONG previous = 0;
  // The handle stays open for the life of the process, and the count with it.
  if (counter && ReleaseSemaphore(counter, 1, &previous)) return static_cast<uint32_t>(previous) + 1;
  if (counter) CloseHandle(counter);
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  uint32_t mix = GetCurrentProcessId() * 0x9E3779B1u ^ created.dwLowDateTime ^ created.dwHighDateTime * 0x85EBCA6Bu;
  return mix ^ mix >> 16;
}

// The states only the server moves on: it holds the block while it serves a
// request, and it sets NONE in place of a taken reply's CONSUMED. A client
// that wrote over a CONSUMED the server had not yet seen would make the
// server take its reply for one nobody took (and close the movie it opened).
bool ServerMovesOn(int32_t state) { return state == ServerHoldsBlock || state == OQTSM_CONSUMED; }

// Numbers the requests of this process.
int32_t NextSequence() {
  static const uint32_t ticket = ProcessTicket();
  static std::atomic<uint32_t> count{0};
  return RequestNumber(ticket, ++count);
}

}  // namespace

uint64_t ServerFrameBytes(int pixelType, int width, int height) {
  uint64_t w = static_cast<uint64_t>(width < 0 ? -static_cast<int64_t>(width) : width);
  uint64_t h = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  switch (pixelType) {
    case QTPixelV210: return static_cast<uint64_t>(V210RowBytes(static_cast<long long>(w))) * h;
    case QTPixelYuyv: return w * 2 * h;
    case QTPixelBgrBottomUp: return static_cast<uint64_t>(BgrRowBytes(static_cast<long long>(w))) * h;
    default: return 0;
  }
}

ServerBlock* OrvaQTClient::Block() { return blockView; }

OrvaQTClient::OrvaQTClient() {
  window_ = FindWindowA(nullptr, ControlWindowTitle);
  PluginLock lock;
  if (blockView) {
    ResetBlock();
    return;
  }
  if (!MapBlock()) {
    ShowSystemError(_T("Unable to initialize OrvaQTClient."), 0);
    return;
  }
  for (size_t i = 0; ServerBlockName[i] && i + 1 < sizeof mappingName_ / sizeof *mappingName_; ++i)
    mappingName_[i] = static_cast<wchar_t>(ServerBlockName[i]);
  ResetBlock();
}

void OrvaQTClient::SetDataType(int32_t code) {
  LogPrintf(LogType::Debug, _T("OrvaQTClient::SetDataType"), _T("%hs(%d)"), GetEventName(code), code);
  if (blockView) MoveBlockState(blockView, code, clientWake.peer);
}

void OrvaQTClient::ResetBlock() {
  LogPrintf(LogType::Debug, _T("OrvaQTClient::SetDataType"), _T("%hs(%d)"), GetEventName(OQTSM_NONE), OQTSM_NONE);
  for (;;) {
    const int32_t state = LoadBlockState(blockView);
    if (ServerMovesOn(state)) return;
    if (ExchangeBlockState(blockView, state, OQTSM_NONE)) break;
  }
  if (clientWake.peer) SetEvent(clientWake.peer);
}

bool OrvaQTClient::TakeBlock() {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const ULONGLONG waited = GetTickCount64() - start;
    if (waited >= ServerWaitMs ||
        !WaitForBlock(blockView, [](const ServerBlock* b) { return !ServerMovesOn(LoadBlockState(b)); },
                      clientWake.mine, ServerWaitMs - waited)) {
      LogPrintf(LogType::Error, _T("OrvaQTClient::SendEvent"), _T("the server kept the block (%hs)"),
                GetEventName(LoadBlockState(blockView)));
      return false;
    }
    const int32_t state = LoadBlockState(blockView);
    if (ServerMovesOn(state)) continue;
    // The server takes only requests, and answers only the request it took:
    // from anything else the block is the client's already.
    if (!IsRequestState(state) && !IsReplyState(state)) return true;
    // A request this process gave up on leaves the server's reach; a reply
    // that no request waits for is turned down, so that the server knows it
    // was not taken (and closes a movie it opened for it).
    if (ExchangeBlockState(blockView, state, OQTSM_NONE)) {
      if (IsReplyState(state)) {
        LogPrintf(LogType::Warning, _T("OrvaQTClient::SendEvent"), _T("late reply set aside (%hs)"),
                  GetEventName(state));
        if (clientWake.peer) SetEvent(clientWake.peer);
      }
      return true;
    }
  }
}

bool OrvaQTClient::TakeReply(int32_t reply) {
  LogPrintf(LogType::Debug, _T("OrvaQTClient::SetDataType"), _T("%hs(%d)"), GetEventName(OQTSM_CONSUMED),
            OQTSM_CONSUMED);
  // The server's wait may have run out just now: it has then set NONE in
  // place of the reply, and no CONSUMED is left behind for nobody to clear.
  if (!ExchangeBlockState(blockView, reply, OQTSM_CONSUMED)) {
    LogPrintf(LogType::Warning, _T("OrvaQTClient::SendEvent"), _T("reply given up by the server (%hs)"),
              GetEventName(reply));
    return false;
  }
  if (clientWake.peer) SetEvent(clientWake.peer);
  LogPrintfNoNewline(LogType::Debug, _T("OrvaQTClient::WaitFor"), _T("%hs (%d)..."), GetEventName(OQTSM_NONE),
                     OQTSM_NONE);
  WaitForBlock(blockView, [](const ServerBlock* b) { return LoadBlockState(b) != OQTSM_CONSUMED; }, clientWake.mine);
  LogText(LogType::Debug, _T("Done\n"));
  return true;
}

bool OrvaQTClient::SendEvent(int32_t serverId, int32_t code, int32_t expected, const void* request, size_t bytes,
                             ControlRun* postedTo) {
  const TCHAR* context = _T("OrvaQTClient::SendEvent");
  LogPrintf(LogType::Debug, context, _T("%hs Server:%d"), GetEventName(code), serverId);
  if (serverId == 0 && code != OQTSM_READ_HEADERS) {
    LogPrintf(LogType::Error, context, _T("Request on closed client (%hs)"), GetEventName(code));
    return false;
  }
  if (!blockView || bytes > ServerBlockPayloadSize) return false;
  // The control program may have started after this client was made, or
  // started again since: a server id goes only to the run that gave it.
  // (Without a control program the request waits and fails, as ever.)
  const ControlRun run = CurrentRun();
  if (serverId != 0 && run.window && run != run_) {
    LogPrintf(LogType::Error, context, _T("Server %d belongs to an earlier run of the control program (%hs)"),
              serverId, GetEventName(code));
    return false;
  }
  if (postedTo) *postedTo = run;
  // An older control program may still answer a request this process gave
  // up on over this one: the request is then asked once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!TakeBlock()) return false;
    blockView->serverId = serverId;
    if (bytes) std::memcpy(blockView->payload.bytes, request, bytes);
    const int32_t sequence = NextSequence();
    StoreBlockSequence(blockView, sequence);
    SetDataType(code);
    if (!window_) {
      LogPrintf(LogType::Error, context, _T(""));
    } else if (!PostMessageW(window_, ServerMessage(), static_cast<WPARAM>(serverId), static_cast<LPARAM>(code))) {
      LogPrintf(LogType::Error, context, _T("PostMessage failed"));
    }
    LogPrintfNoNewline(LogType::Debug, _T("OrvaQTClient::WaitFor"), _T("%hs (%d)..."), GetEventName(expected),
                       expected);
    bool mine = false;
    const bool seen = WaitForBlock(
        blockView,
        [&](const ServerBlock* block) {
          const int32_t state = LoadBlockState(block);
          mine = LoadBlockSequence(block) == sequence;
          return mine ? state == expected : IsReplyState(state);
        },
        clientWake.mine);
    LogText(LogType::Debug, _T("Done\n"));
    if (!seen) return false;
    if (mine) return true;
  }
  return false;
}

int OrvaQTClient::ReadHeaders(const TCHAR* path) {
  const TCHAR* context = _T("OrvaQTClient::ReadHeaders");
  LogContext(LogType::CallEnter, context);
  pathRefused_ = false;
  if (!blockView || !path) return 0;
  std::string text;
  // Reading a movie needs no particular name: the first form the server's
  // reader opens, else the first that fits the field.
  if (!SystemCodePagePath(path, text, [](const std::string& form) { return form.size() <= QTMoviePathMax; }) &&
      !SystemCodePagePath(path, text, [](const std::string& form) { return form.size() <= ServerPathMax; })) {
    pathRefused_ = true;
    LogPrintf(LogType::Error, context, _T("Path not sent: %s"), path);
    std::string unlimited;
    const bool tooLong = SystemCodePagePath(path, unlimited);
    std::wstring message =
        std::wstring(L"The movie '") + path +
        (tooLong ? L"' cannot be opened: its path is too long in the system's language for non-Unicode programs, "
                   L"and the disk keeps no short name for it. Move it to a folder with a shorter path."
                 : L"' cannot be opened: its name or the name of a folder above it has characters that the "
                   L"system's language for non-Unicode programs cannot show, and the disk keeps no short name "
                   L"for it. Rename it or move it to a folder with a plainer name.");
    ShowMessage(message.c_str(), _T("Orva Plug-in"), false);
    LogContext(LogType::CallExit, context);
    return 0;
  }
  FollowRestart(false);
  int32_t result = 0;
  QTHeaderInfo header;
  if (OpenOnServer(text, serverId_, &header, &result)) {
    LogPrintf(LogType::Debug, context, _T("Server %d created"), serverId_);
    header_ = header;
    path_ = text;
  }
  LogContext(LogType::CallExit, context);
  return result;
}

bool OrvaQTClient::OpenOnServer(const std::string& path, int32_t id, QTHeaderInfo* header, int32_t* result) {
  ControlRun run;
  if (!SendEvent(id, OQTSM_READ_HEADERS, OQTSM_READ_HEADERS_READY, path.c_str(), path.size() + 1, &run))
    return false;
  const int32_t serving = blockView->serverId;
  QTHeaderInfo copy;
  std::memcpy(&copy, blockView->payload.headerInfo, sizeof copy);
  const int32_t answer = blockView->headersResult;
  // A reply the server gave up on meanwhile names a server it has closed.
  if (!TakeReply(OQTSM_READ_HEADERS_READY)) return false;
  serverId_ = serving;
  run_ = run;
  *header = copy;
  *result = answer;
  return true;
}

ControlRun OrvaQTClient::CurrentRun() {
  DWORD process = 0;
  // A window that is still there is still the run it was found in.
  if (window_ && GetWindowThreadProcessId(window_, &process) && process) return {window_, process};
  window_ = FindWindowA(nullptr, ControlWindowTitle);
  process = 0;
  if (window_) GetWindowThreadProcessId(window_, &process);
  return {window_, process};
}

void OrvaQTClient::FollowRestart(bool reopen) {
  const TCHAR* context = _T("OrvaQTClient::FollowRestart");
  if (serverId_ == 0 && path_.empty()) return;
  const ControlRun now = CurrentRun();
  if (!now.window) return;
  if (serverId_ != 0) {
    if (now == run_) return;
    LogPrintf(LogType::Warning, context, _T("Server %d belonged to an earlier run of the control program"),
              serverId_);
    serverId_ = 0;
  }
  // Once a run: a movie the new run cannot open fails at once after that.
  if (!reopen || path_.empty() || now == reopenedOn_) return;
  reopenedOn_ = now;
  int32_t result = 0;
  QTHeaderInfo header;
  if (!OpenOnServer(path_, 0, &header, &result)) {
    LogPrintf(LogType::Error, context, _T("The movie did not open again"));
    return;
  }
  // Frames and sound keep the geometry the host was told.
  if (std::memcmp(&header, &header_, sizeof header) != 0) {
    LogPrintf(LogType::Error, context, _T("The movie changed while the control program was away"));
    SendEvent(serverId_, OQTSM_CLOSE, OQTSM_NONE);
    serverId_ = 0;
    path_.clear();
    return;
  }
  LogPrintf(LogType::Info, context, _T("Server %d opened the movie again"), serverId_);
}

int OrvaQTClient::GetFrame(unsigned char* buffer, int frameNumber, int pixelType, int convWidth, int convHeight,
                           int srcWidth, int srcHeight, int* byteCount, int markMode) {
  return GetFrameInto(buffer, ServerBlockPixelArea, frameNumber, pixelType, convWidth, convHeight, srcWidth,
                      srcHeight, byteCount, markMode);
}

int OrvaQTClient::GetFrameInto(unsigned char* buffer, uint64_t capacity, int frameNumber, int pixelType,
                               int convWidth, int convHeight, int srcWidth, int srcHeight, int* byteCount,
                               int markMode) {
  const TCHAR* context = _T("OrvaQTClient::GetFrame");
  LogContext(LogType::CallEnter, context);
  int copied = 0;
  uint64_t expected = ServerFrameBytes(pixelType, convWidth, convHeight);
  if (!blockView || !buffer || expected == 0 || expected > ServerBlockPixelArea || expected > capacity) {
    LogPrintf(LogType::Error, context, _T("Frame of %llu bytes not asked for (room %llu)"),
              static_cast<unsigned long long>(expected), static_cast<unsigned long long>(capacity));
    LogContext(LogType::CallExit, context);
    return 0;
  }
  ServerFrameRequest request;
  request.frame = frameNumber;
  request.pixelType = pixelType;
  request.width = convWidth;
  request.height = convHeight;
  request.sourceWidth = srcWidth;
  request.sourceHeight = srcHeight;
  request.markMode = markMode;
  request.unused = 0;
  FollowRestart(true);
  if (SendEvent(serverId_, OQTSM_GETFRAME, OQTSM_GETFRAME_READY, &request, sizeof request)) {
    ServerFrameReply& reply = blockView->payload.frameReply;
    if (byteCount) *byteCount = reply.byteCount;
    int32_t bytes = reply.result;
    // A reply larger than the frame asked for is refused: the caller's buffer
    // may hold no more than that.
    if (bytes > 0 && static_cast<uint64_t>(bytes) <= expected) {
      if (CopyGuarded(buffer, reply.pixels, static_cast<size_t>(bytes))) {
        copied = bytes;
      } else {
        reply.result = 0;
        LogContext(LogType::Error, _T("OrvaQTClient::GetFrame failed"));
      }
    } else if (bytes != 0) {
      LogPrintf(LogType::Error, context, _T("Reply of %d bytes refused"), bytes);
    }
    TakeReply(OQTSM_GETFRAME_READY);
  }
  LogContext(LogType::CallExit, context);
  return copied;
}

bool OrvaQTClient::ReadAudioTracks(int sampleFrames, int channels, unsigned char* output, unsigned int* byteCount) {
  return ReadAudioTracksInto(sampleFrames, channels, output, ServerBlockAudioArea, byteCount);
}

bool OrvaQTClient::ReadAudioTracksInto(int sampleFrames, int channels, unsigned char* output, uint64_t capacity,
                                       unsigned int* byteCount) {
  const TCHAR* context = _T("OrvaQTClient::ReadAudioTracks");
  LogContext(LogType::CallEnter, context);
  uint64_t frameBytes = channels > 0 ? static_cast<uint64_t>(channels) * 2 : 0;
  uint64_t room = capacity < ServerBlockAudioArea ? capacity : ServerBlockAudioArea;
  if (frameBytes && static_cast<uint64_t>(sampleFrames) * frameBytes > room)
    sampleFrames = static_cast<int>(room / frameBytes);
  // The server refuses what its reader could overrun the block with.
  if (frameBytes) {
    const long long roomPerFrame = AudioRequestRoom(1, channels);
    if (AudioRequestRoom(sampleFrames, channels) > ServerBlockAudioArea)
      sampleFrames = static_cast<int>(ServerBlockAudioArea / roomPerFrame);
  }
  if (!blockView || !output || sampleFrames <= 0 || !frameBytes) {
    LogContext(LogType::CallExit, context);
    return byteCount && *byteCount != 0;
  }
  const ServerAudioRequest request = {sampleFrames, channels};
  FollowRestart(true);
  if (SendEvent(serverId_, OQTSM_GET_AUDIO_TRACKS, OQTSM_AUDIO_TRACKS_READY, &request, sizeof request)) {
    ServerAudioReply& reply = blockView->payload.audioReply;
    uint64_t bytes = reply.byteCount > 0 ? static_cast<uint64_t>(reply.byteCount) : 0;
    // Never more than was asked for, whatever the other side says.
    const uint64_t asked = static_cast<uint64_t>(sampleFrames) * frameBytes;
    if (bytes > asked) bytes = asked;
    if (!CopyGuarded(output, reply.samples, static_cast<size_t>(bytes))) {
      bytes = 0;
      LogContext(LogType::Error, _T("OrvaQTClient::ReadAudioTracks failed"));
    }
    if (byteCount) *byteCount = static_cast<unsigned int>(bytes);
    TakeReply(OQTSM_AUDIO_TRACKS_READY);
  }
  LogContext(LogType::CallExit, context);
  return byteCount && *byteCount != 0;
}

bool OrvaQTClient::SetAudioTrackPointers(long firstSampleFrame) {
  LogPrintf(LogType::Debug, _T("OrvaQTClient::SetAudioTrackPointers"), _T("%d"), static_cast<int>(firstSampleFrame));
  const ServerAudioPositionRequest request = {static_cast<int32_t>(firstSampleFrame)};
  FollowRestart(true);
  // A position the server did not take leaves its reader where the last
  // read ended: the caller must not read on from there.
  return SendEvent(serverId_, OQTSM_SET_AUDIO_TRACK_POINTERS, OQTSM_NONE, &request, sizeof request);
}

void OrvaQTClient::Close() {
  const TCHAR* context = _T("OrvaQTClient::Close");
  LogContext(LogType::CallEnter, context);
  // A server of an earlier run is forgotten, never closed: its number may
  // name another movie's server now.
  FollowRestart(false);
  path_.clear();
  if (SendEvent(serverId_, OQTSM_CLOSE, OQTSM_NONE)) serverId_ = 0;
  LogContext(LogType::CallEnter, context);
}
