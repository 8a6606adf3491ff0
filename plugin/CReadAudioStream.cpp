/*
 * Serves a movie's sound to the host as PCM sample frames, in the format that Open was given. The
 * stream keeps a plain pointer to its read file and reaches the header and the control program's
 * client through it. Detach clears that pointer, after which the methods that need it answer
 * E_UNEXPECTED. Read and Detach take the same plug-in mutex, so the pointer holds for the length
 * of a read. The stream itself lives on until the host's last reference goes.
 */
#include "CReadAudioStream.h"

#include <cstring>

#include "CReadFile.h"
#include "MessageBoxes.h"
#include "PluginGlobals.h"
#include "SfIds.h"

namespace {
constexpr uint32_t AudioDetail = 32;
constexpr uint32_t WaveFormatRoom = 32;
}  // namespace

void CReadAudioStream::Open(const WAVEFORMATEX& format, LONG number) {
  format_ = format;
  number_ = number;
}

HRESULT CReadAudioStream::QueryInterface(REFIID id, void** object) {
  const TCHAR* context = _T("CReadAudioStream::QueryInterface");
  LogPrintf(LogType::CallEnter, context, _T("riid: %lX"), static_cast<unsigned long>(id.Data1));
  if (!object) return LogReturn(context, E_INVALIDARG);
  if (SameId(id, IID_ISfReadAudioStream) || SameId(id, IID_ISfReadStream) || SameId(id, IID_IUnknown)) {
    *object = static_cast<ISfReadAudioStream*>(this);
    AddRef();
    return LogReturn(context, S_OK);
  }
  *object = nullptr;
  return LogReturn(context, E_NOINTERFACE);
}

// Under the plug-in mutex, so that a read under way finishes first.
void CReadAudioStream::Detach() {
  PluginLock lock;
  owner_ = nullptr;
}

ULONG CReadAudioStream::AddRef() { return InterlockedIncrement(&refs_); }

ULONG CReadAudioStream::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return left;
}

HRESULT CReadAudioStream::GetFileClass(ISfReadFileClass** fileClass) {
  const TCHAR* context = _T("CReadAudioStream::GetFileClass");
  LogContext(LogType::CallEnter, context);
  if (!fileClass) return LogReturn(context, E_INVALIDARG);
  if (!owner_) return LogReturn(context, E_UNEXPECTED);
  return LogReturn(context, owner_->GetFileClass(fileClass));
}

// The pointer comes without a reference of its own and is null after Detach, so a caller must not
// release it or keep it.
ISfReadFile* CReadAudioStream::GetOwner() { return owner_; }

HRESULT CReadAudioStream::GetStreamCaps(DWORD* caps) {
  if (!owner_) return E_UNEXPECTED;
  if (!caps) return E_INVALIDARG;
  *caps = 0;
  return S_OK;
}

HRESULT CReadAudioStream::GetStreamType(LONG* type, LONG* number, LONG* number2) {
  if (!owner_) return E_UNEXPECTED;
  // Each of the three results is optional here: a null pointer is skipped, not refused.
  if (type) *type = SfStreamAudio;
  if (number) *number = number_;
  if (number2) *number2 = number_;
  return S_OK;
}

// The length is a time worked out from the picture's frame count and rate, not from the samples;
// GetSampleCount gives the sound's own length.
HRESULT CReadAudioStream::GetStreamLength(LONGLONG* length) {
  const TCHAR* context = _T("CReadAudioStream::GetStreamLength");
  LogContext(LogType::CallEnter, context);
  if (!owner_) return LogReturn(context, E_UNEXPECTED);
  if (!length) return LogReturn(context, E_INVALIDARG);
  *length = DurationOf(owner_->Source().FrameCount(), owner_->Source().FrameRate());
  return LogReturn(context, S_OK);
}

HRESULT CReadAudioStream::GetStreamStart(LONGLONG* start) {
  const TCHAR* context = _T("CReadAudioStream::GetStreamStart");
  LogContext(LogType::CallEnter, context);
  if (!owner_) return LogReturn(context, E_UNEXPECTED);
  if (!start) return LogReturn(context, E_INVALIDARG);
  *start = 0;
  return LogReturn(context, S_OK);
}

HRESULT CReadAudioStream::SetStreamData(DWORD value) {
  if (!owner_) return E_UNEXPECTED;
  streamData_ = value;
  return S_OK;
}

HRESULT CReadAudioStream::GetSampleCount(LONGLONG* count) {
  const TCHAR* context = _T("CReadAudioStream::GetSampleCount");
  if (!owner_) return E_UNEXPECTED;
  if (!count) return E_INVALIDARG;
  *count = owner_->Source().Header().audioSampleFrames;
  LogPrintf(LogType::CallEnter, context, _T("total: %d"), static_cast<int>(*count));
  return LogReturn(context, S_OK);
}

HRESULT CReadAudioStream::GetAudioCellSize(LONG* bytes) {
  if (!owner_) return E_UNEXPECTED;
  if (!bytes) return E_INVALIDARG;
  LogPrintf(LogType::CallEnter, _T("CReadAudioStream::GetAudioCellSize"), _T("wfxFile.nBlockAlign: %ld"),
            static_cast<long>(format_.nBlockAlign));
  *bytes = format_.nBlockAlign;
  return S_OK;
}

HRESULT CReadAudioStream::GetReadAudioFormat(SfStreamFormat* format) {
  if (!owner_) return E_UNEXPECTED;
  if (!format) return E_INVALIDARG;
  std::memset(format, 0, sizeof(SfStreamFormat));
  format->cbSize = sizeof(SfStreamFormat);
  format->streamType = SfStreamAudio;
  format->length = owner_->Source().Header().audioSampleFrames;
  format->detail = AudioDetail;
  // A PCM format takes 18 bytes, so the room of 32 holds it whole.
  format->audio.Init(WaveFormatRoom, &format_);
  LogPrintf(LogType::CallExit, _T("CReadAudioStream::GetReadAudioFormat"), _T("hr: %d"), 0);
  return S_OK;
}

HRESULT CReadAudioStream::GetFileAudioFormat(SfStreamFormat* format) { return GetReadAudioFormat(format); }

// Changes nothing: it only tells whether the host's format is the one this stream delivers. Just
// the wave format's size and bytes are compared, not the rest of the record. S_FALSE, the answer
// for another format, is a success code, so a caller must test for S_OK itself.
HRESULT CReadAudioStream::SetReadAudioFormat(SfStreamFormat* format) {
  if (!owner_) return E_UNEXPECTED;
  if (!format) return E_INVALIDARG;
  _sfwaveformat mine;
  mine.Init(WaveFormatRoom, &format_);
  HRESULT hr = format->audio == mine ? S_OK : S_FALSE;
  LogPrintf(LogType::CallExit, _T("CReadAudioStream::SetReadAudioFormat"), _T("hr: %d"), static_cast<int>(hr));
  return hr;
}

// Fills the token's memory in two stages: silence for the part before 0, then passes of seek and
// read until the wanted count is reached or a pass ends short. S_FALSE in hr is what stops the
// passes.
HRESULT CReadAudioStream::Read(LONGLONG start, ISfMemoryToken* token, LONG wanted, LONG* got) {
  LogContext(LogType::CallEnter, _T("CReadAudioStream::Read (mt)"));
  PluginLock lock;
  if (!owner_) {
    if (got) *got = 0;
    return E_UNEXPECTED;
  }
  // Declared after the lock, so the memory is unmapped before the mutex is given up.
  CMappingOfSfMemoryToken mapping(token);
  auto* destination = static_cast<unsigned char*>(mapping.Pointer());
  uint64_t room = mapping.Size();
  OrvaPlugin& source = owner_->Source();
  OrvaQTClient& client = source.Client();
  const int64_t total = source.Header().audioSampleFrames;
  const int channels = source.Header().audioChannels;

  LONG cell = 0;
  HRESULT hr = GetAudioCellSize(&cell);
  // A buffer that cannot be mapped gets no samples.
  if (!destination || cell <= 0) hr = S_FALSE;
  int64_t delivered = 0;
  // The movie's sound starts at 0: what the host asks for before it is
  // silence, so that the sound from 0 on stays in step with the picture.
  // The server is asked only from 0 on.
  if (hr == S_OK && start < 0 && wanted > 0) {
    // With start -100 and 300 wanted, 100 frames are silent and 200 are read from 0. With start
    // -1000 all 300 are silent. Comparing against the negated count means that start is negated
    // only when it is small, so the lowest value cannot overflow.
    int64_t silent = start < -static_cast<int64_t>(wanted) ? wanted : -start;
    const uint64_t fits = room / static_cast<uint64_t>(cell);
    // Silence is cut to what the mapped memory holds; start then stays below 0 and nothing is
    // read.
    if (static_cast<uint64_t>(silent) > fits) silent = static_cast<int64_t>(fits);
    const uint64_t bytes = static_cast<uint64_t>(silent) * static_cast<uint64_t>(cell);
    std::memset(destination, 0, static_cast<size_t>(bytes));
    delivered += silent;
    destination += bytes;
    room -= bytes;
    start += silent;
    wanted -= static_cast<LONG>(silent);
    // A host buffer that ends before 0 is full.
    if (start < 0) hr = S_FALSE;
  }
  while (wanted > 0 && hr == S_OK) {
    LogPrintf(LogType::CallEnter, _T("CReadAudioStream::Read (pbBuffer)"), _T("ccStart: %lld ccToRead:%ld"),
              static_cast<long long>(start), static_cast<long>(wanted));
    GetAudioCellSize(&cell);
    LogPrintf(LogType::CallEnter, _T("COrvaFile::SetAudioFilePointers"), _T("Pos = %ld, tracks %ld %ld"),
              static_cast<long>(start), static_cast<long>(source.AudioTrack(0)), static_cast<long>(source.AudioTrack(1)));
    // Each pass seeks to its own start, since the pass before may have brought fewer frames than
    // asked.
    if (!client.SetAudioTrackPointers(static_cast<long>(start))) {
      ShowMessage(_T("Seek failed"), _T("Corvalin Orva Plug-in"), true);
      hr = S_FALSE;
      break;
    }
    if (start >= total) {
      hr = S_FALSE;
      break;
    }
    int64_t left = total - start;
    // The remainder is used only when it is no larger than wanted, so the cast loses nothing.
    LONG n = wanted < left ? wanted : static_cast<LONG>(left);
    LogPrintf(LogType::CallEnter, _T("COrvaFile::ReadAudioTracks"), _T("Tracks: %ld %ld"),
              static_cast<long>(source.AudioTrack(0)), static_cast<long>(source.AudioTrack(1)));
    unsigned int bytes = 0;
    // The room left shrinks along with the moving destination, so the client is told how much the
    // buffer can still take.
    if (!client.ReadAudioTracksInto(n, channels, destination, room, &bytes)) {
      hr = S_FALSE;
      break;
    }
    // Only whole sample frames count: at 4 bytes a cell, 4098 bytes are 1024 frames.
    uint32_t frames = bytes / static_cast<uint32_t>(cell);
    LogPrintf(LogType::CallExit, _T("CReadAudioStream::Read (pbBuffer)"), _T("hr: %d"), static_cast<int>(hr));
    // Without this stop a reply of no frames would repeat the same pass for ever.
    if (frames == 0) {
      hr = S_FALSE;
      break;
    }
    delivered += frames;
    destination += static_cast<uint64_t>(frames) * cell;
    room -= static_cast<uint64_t>(frames) * cell;
    start += frames;
    wanted -= static_cast<LONG>(frames);
  }
  if (got) *got = FAILED(hr) ? 0 : static_cast<LONG>(delivered);
  // A short read is a success, with the count in got. If the movie has 1000 frames, 300 asked from
  // 900 give 100 and S_OK. Asked from 1000, they give 0 and S_FALSE.
  if (SUCCEEDED(hr) && delivered > 0) hr = S_OK;
  LogPrintf(LogType::CallExit, _T("CReadAudioStream::Read (mt)"), _T("hr: %d"), static_cast<int>(hr));
  return hr;
}

HRESULT CReadAudioStream::GetAsyncReadInfo(void*) {
  LogContext(LogType::CallEnter, _T("CReadAudioStream::GetAsyncReadInfo (not implemented)"));
  return owner_ ? E_NOTIMPL : E_UNEXPECTED;
}
