/*
 * Serves the pictures of one movie to the host: their format, their timing and the frames
 * themselves, in full or preview size. The scale of a request becomes a divisor, ApplyScale writes
 * the reduced size into the owner's read format, and GetFrame fills the host's buffer in that
 * format from the original or from the Real-Time file. GetFrame also requests a missing Real-Time
 * file and notices when it is finished, so the source can change in the middle of an open. Open
 * has to run first, as it stores the format and rate that the other methods report. After Detach
 * the owner is null and the methods that need it return E_UNEXPECTED.
 */
#include "CReadVideoStream.h"

#include <cstring>

#include "CReadFile.h"
#include "PluginGlobals.h"
#include "ProxyFile.h"
#include "ProxyRequest.h"
#include "RegistryValues.h"
#include "SfIds.h"

namespace {
constexpr double FourThirds = 1.3333333333333333;
constexpr uint32_t VideoDetail = 64;
}  // namespace

// The exact compares work because 1, 0.5 and 0.25 are powers of two and have exact binary values.
// Ten-bit frames are made in full size whatever the scale.
int PreviewDivisor(double scale, bool tenBit) {
  if (tenBit) return 1;
  if (scale == 1.0) return 1;
  if (scale == 0.5) return 2;
  if (scale == 0.25) return 4;
  // Takes in all smaller scales too, zero and negative ones included: 0.1 gives 8.
  if (scale <= 0.125) return 8;
  // A scale between the steps gets the full size: 0.3 and 0.75 both give 1.
  return 1;
}

HRESULT CReadVideoStream::Open(const BITMAPINFOHEADER& format, double frameRate) {
  LogContext(LogType::CallEnter, _T("CReadVideoStream::Open"));
  // Detach takes the same lock, so the owner cannot go away between the test and the end of the
  // call.
  PluginLock lock;
  if (!owner_) return E_UNEXPECTED;
  format_ = format;
  number_ = 0;
  frameRate_ = frameRate;
  // The aspect is this constant for any format; width and height are not consulted.
  aspect_ = FourThirds;
  formatExtra_ = 0;
  return S_OK;
}

HRESULT CReadVideoStream::QueryInterface(REFIID id, void** object) {
  const TCHAR* context = _T("CReadVideoStream::QueryInterface");
  LogContext(LogType::CallEnter, context);
  if (!object) return LogReturn(context, E_INVALIDARG);
  if (SameId(id, IID_ISfReadVideoStream) || SameId(id, IID_ISfReadStream) || SameId(id, IID_IUnknown)) {
    *object = static_cast<ISfReadVideoStream*>(this);
    AddRef();
    return LogReturn(context, S_OK);
  }
  *object = nullptr;
  return LogReturn(context, E_NOINTERFACE);
}

// Under the plug-in mutex, so that a frame being made finishes first.
void CReadVideoStream::Detach() {
  PluginLock lock;
  owner_ = nullptr;
}

ULONG CReadVideoStream::AddRef() { return InterlockedIncrement(&refs_); }

// Nothing may touch a member after the delete, so the count is returned from the local copy.
ULONG CReadVideoStream::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return left;
}

HRESULT CReadVideoStream::GetFileClass(ISfReadFileClass** fileClass) {
  const TCHAR* context = _T("CReadVideoStream::GetFileClass");
  LogContext(LogType::CallEnter, context);
  if (!fileClass) return LogReturn(context, E_INVALIDARG);
  if (!owner_) return LogReturn(context, E_UNEXPECTED);
  return LogReturn(context, owner_->GetFileClass(fileClass));
}

// Adds no reference, unlike QueryInterface, and gives null after Detach.
ISfReadFile* CReadVideoStream::GetOwner() { return owner_; }

HRESULT CReadVideoStream::GetStreamCaps(DWORD* caps) {
  if (!owner_) return E_UNEXPECTED;
  if (!caps) return E_INVALIDARG;
  *caps = 0;
  return S_OK;
}

// Each output may be null and is then skipped. Both numbers report the same value, which Open sets
// to 0.
HRESULT CReadVideoStream::GetStreamType(LONG* type, LONG* number, LONG* number2) {
  LogContext(LogType::CallEnter, _T("CReadVideoStream::GetStreamType"));
  if (!owner_) return E_UNEXPECTED;
  if (type) *type = SfStreamVideo;
  if (number) *number = number_;
  if (number2) *number2 = number_;
  return S_OK;
}

// Worked out from the source's own frame count and rate, not from the rate given to Open.
HRESULT CReadVideoStream::GetStreamLength(LONGLONG* length) {
  const TCHAR* context = _T("CReadVideoStream::GetStreamLength");
  LogContext(LogType::CallEnter, context);
  if (!owner_) return LogReturn(context, E_UNEXPECTED);
  if (!length) return LogReturn(context, E_INVALIDARG);
  *length = DurationOf(owner_->Source().FrameCount(), owner_->Source().FrameRate());
  return LogReturn(context, S_OK);
}

HRESULT CReadVideoStream::GetStreamStart(LONGLONG* start) {
  const TCHAR* context = _T("CReadVideoStream::GetStreamStart");
  LogContext(LogType::CallEnter, context);
  if (!owner_) return LogReturn(context, E_UNEXPECTED);
  if (!start) return LogReturn(context, E_INVALIDARG);
  *start = 0;
  return LogReturn(context, S_OK);
}

HRESULT CReadVideoStream::SetStreamData(DWORD value) {
  if (!owner_) return E_UNEXPECTED;
  streamData_ = value;
  return S_OK;
}

// Frees nothing and changes no state; the stream goes on serving frames until Detach.
HRESULT CReadVideoStream::Close() {
  LogContext(LogType::CallEnter, _T("CReadVideoStream::Close"));
  return owner_ ? S_OK : E_UNEXPECTED;
}

HRESULT CReadVideoStream::GetFrameCount(LONGLONG* count) {
  const TCHAR* context = _T("CReadVideoStream::GetFrameCount");
  if (!owner_) return E_UNEXPECTED;
  if (!count) return E_INVALIDARG;
  *count = owner_->Source().Header().frameCount;
  LogPrintf(LogType::CallEnter, context, _T("Count: %d"), static_cast<int>(*count));
  return LogReturn(context, S_OK);
}

// Callers test owner_ first, since the ten-bit mode is read through it. The record is cleared so
// that fields not set here are zero.
void CReadVideoStream::FillFormat(SfStreamFormat* format) const {
  std::memset(format, 0, sizeof(SfStreamFormat));
  format->cbSize = sizeof(SfStreamFormat);
  format->streamType = SfStreamVideo;
  format->detail = VideoDetail;
  format->formatExtra = formatExtra_;
  format->frameRate = frameRate_;
  format->aspect = aspect_;
  format->video = format_;
  // Must follow the copy of format_, which would otherwise bring back its own compression value.
  format->video.biCompression = owner_->TenBit() ? SfCompressionV210 : BI_RGB;
}

HRESULT CReadVideoStream::GetReadVideoFormat(SfStreamFormat* format) {
  const TCHAR* context = _T("CReadVideoStream::GetReadVideoFormat");
  LogContext(LogType::CallEnter, context);
  // Both queries give the same record. A preview scale does not show in it, because ApplyScale
  // changes the owner's read format and leaves format_ alone.
  return LogReturn(context, GetFileVideoFormat(format));
}

HRESULT CReadVideoStream::GetFileVideoFormat(SfStreamFormat* format) {
  LogContext(LogType::CallEnter, _T("CReadVideoStream::GetFileVideoFormat"));
  if (!owner_) return E_UNEXPECTED;
  if (!format) return E_INVALIDARG;
  FillFormat(format);
  return S_OK;
}

// The record is written back without clearing it; its compression field
// gets the stream's own value, the one the frames are made in.
HRESULT CReadVideoStream::SetReadVideoFormat(SfStreamFormat* format) {
  const TCHAR* context = _T("CReadVideoStream::SetReadVideoFormat");
  LogContext(LogType::CallEnter, context);
  if (!owner_) return LogReturn(context, E_UNEXPECTED);
  if (!format) return LogReturn(context, E_INVALIDARG);
  // The compare has to run before the fields are overwritten below. S_FALSE tells the host that
  // its format was not taken as it stood and that the record now holds the stream's own.
  bool same = std::memcmp(&format->video, &format_, sizeof(BITMAPINFOHEADER)) == 0 && format->frameRate == frameRate_;
  format->cbSize = sizeof(SfStreamFormat);
  format->streamType = SfStreamVideo;
  format->detail = VideoDetail;
  format->frameRate = frameRate_;
  format->formatExtra = formatExtra_;
  format->aspect = aspect_;
  format->video = format_;
  return LogReturn(context, same ? S_OK : S_FALSE);
}

// Sized from the full format, not the divided one, so the same buffer size holds at every divisor.
// Callers must have tested owner_.
DWORD CReadVideoStream::FrameBufferSize() const {
  // A negative or zero dimension counts as 0; cast to unsigned unchecked, it would become a huge
  // size.
  uint32_t width = format_.biWidth > 0 ? static_cast<uint32_t>(format_.biWidth) : 0;
  uint32_t height = format_.biHeight > 0 ? static_cast<uint32_t>(format_.biHeight) : 0;
  // The mode of the open, as the frames are made in it.
  if (owner_->TenBit()) return FrameRowBytes(format_.biWidth, true) * height;
  // Rounds the width up to 4 pixels, not the row to 4 bytes. At 24 bits, 1918 x 1080 gives 3 *
  // 1920 * 1080 = 6220800 bytes.
  return format_.biBitCount / 8u * ((width + 3) / 4 * 4) * height;
}

HRESULT CReadVideoStream::GetFrameBufferSize(LONGLONG, const SfFrameInfo*, DWORD* size) {
  const TCHAR* context = _T("CReadVideoStream::GetFrameBufferSize");
  LogContext(LogType::CallEnter, context);
  if (!owner_) return LogReturn(context, E_UNEXPECTED);
  if (!size) return LogReturn(context, E_INVALIDARG);
  *size = FrameBufferSize();
  return LogReturn(context, S_OK);
}

void CReadVideoStream::ApplyScale(double scale) {
  bool tenBit = owner_->TenBit();
  divisor_ = PreviewDivisor(scale, tenBit);
  BITMAPINFOHEADER& read = owner_->ReadVideoFormat();
  // A biSize of 0 means the read format has not been filled in; the divisor is kept all the same.
  if (read.biSize == 0) return;
  const BITMAPINFOHEADER& file = owner_->FileVideoFormat();
  // Divides the file's size, not the current read size, so repeated calls do not add up: 1920 at
  // half scale gives 960 each time. The division drops remainders.
  int width = file.biWidth / divisor_;
  int height = file.biHeight / divisor_;
  read.biWidth = width;
  // A negative height marks a top-down picture in a BITMAPINFOHEADER. FillFrameInfo turns it
  // positive again for the host.
  read.biHeight = -height;
  // In RGB the image size stays that of the full frame at every divisor; in ten-bit mode the
  // divisor is 1, so the height is the full one anyway.
  if (tenBit)
    read.biSizeImage = static_cast<DWORD>(height) * FrameRowBytes(width, true);
  else
    read.biSizeImage = file.biBitCount / 8u * static_cast<DWORD>(file.biWidth) * static_cast<DWORD>(file.biHeight);
}

// Does more than report: it applies the requested scale, which the frame is then made in. Callers
// hold the plug-in lock, since divisor_ and the owner's read format change here.
HRESULT CReadVideoStream::FillFrameInfo(LONGLONG frame, const SfFrameInfo* request, SfFrameInfo* info) {
  if (!owner_) return E_UNEXPECTED;
  if (!info) return E_INVALIDARG;
  std::memset(info, 0, sizeof(SfFrameInfo));
  // Has to come before the size and scale are read below. No request means full size.
  ApplyScale(request ? request->scale : 1.0);
  bool tenBit = owner_->TenBit();
  const BITMAPINFOHEADER& read = owner_->ReadVideoFormat();
  DWORD size = FrameBufferSize();
  info->frame = frame;
  // The scale actually used, not the one asked for: a request of 0.1 gives divisor 8 and reports
  // 0.125.
  info->scale = 1.0 / divisor_;
  info->bufferSize = size;
  info->zero28 = 0;
  info->detail = VideoDetail;
  info->formatExtra = formatExtra_;
  info->frameRate = frameRate_;
  info->aspect = aspect_;
  info->format = format_;
  info->format.biWidth = read.biWidth;
  info->format.biHeight = read.biHeight < 0 ? -read.biHeight : read.biHeight;
  info->format.biCompression = tenBit ? SfCompressionV210 : BI_RGB;
  info->format.biSizeImage = size;
  // Row bytes are given for v210 only; RGB reports 0.
  info->rowBytes = tenBit ? FrameRowBytes(owner_->FileVideoFormat().biWidth, true) : 0;
  return S_OK;
}

HRESULT CReadVideoStream::GetFrameInfo(LONGLONG frame, const SfFrameInfo* request, SfFrameInfo* info) {
  LogPrintf(LogType::CallEnter, _T("CReadVideoStream::GetFrameInfo"), _T("ixFrame: %d"), static_cast<int>(frame));
  PluginLock lock;
  return FillFrameInfo(frame, request, info);
}

// On failure bytes is left untouched; a null bytes is allowed.
bool CReadVideoStream::GetRealTimeFrame(LONGLONG frame, void* destination, uint64_t capacity, DWORD* bytes) {
  MxfPlugin& realTime = owner_->RealTime();
  if (!realTime.GetFrame(frame, static_cast<uint8_t*>(destination), capacity, owner_->ReadVideoFormat(),
                         owner_->FileVideoFormat(), owner_->RealTimeHandle(), divisor_, owner_->TenBit()))
    return false;
  if (bytes) *bytes = static_cast<DWORD>(realTime.LastFrameBytes());
  return true;
}

bool CReadVideoStream::RealTimeFinished() {
  HANDLE file = owner_->RealTimeHandle();
  // Once the file is in use there is nothing more to watch for, so later frames skip this read.
  if (owner_->Ready() || file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER start = {};
  uint8_t head[3] = {};
  DWORD got = 0;
  // Each look starts again from the beginning of the file, as the last one moved the handle's
  // position. A short read counts as not finished.
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !ReadFile(file, head, 3, &got, nullptr) || got != 3)
    return false;
  // The offset has to stay below 3, the number of bytes read.
  return head[ProxyCommitOffset] != 0;
}

HRESULT CReadVideoStream::GetFrame(LONGLONG frame, const SfFrameInfo* request, ISfMemoryToken* token,
                                   SfFrameInfo* info, DWORD* bytes) {
  const TCHAR* context = _T("CReadVideoStream::GetFrame");
  LogPrintf(LogType::CallEnter, context, _T("ixFrame: %ld"), static_cast<long>(frame));
  // Held to the end of the call, so Detach waits and the owner stays valid while the frame is
  // made.
  PluginLock lock;
  HRESULT hr = FillFrameInfo(frame, request, info);
  if (FAILED(hr)) return LogReturn(context, hr);
  // Taken once, before the file may become ready further down; the choice of source and the
  // request both go by this value.
  bool ready = owner_->Ready();
  bool tenBit = owner_->TenBit();
  int useProxy = ReadRegistryInt(_T("UseProxy"), OrvaSettingsKey);
  CMappingOfSfMemoryToken mapping(token);
  auto* destination = static_cast<unsigned char*>(mapping.Pointer());

  OrvaPlugin& source = owner_->Source();
  // The negative test comes first because the cast would turn -1 into a huge number. With 250
  // frames, 0 to 249 are valid.
  const bool pastEnd = frame < 0 || static_cast<uint64_t>(frame) >= static_cast<uint64_t>(source.Header().frameCount);
  if (pastEnd) {
    LogContext(LogType::Warning, _T("Requesting Past End"));
    // The source is still asked for the frame, but even if it delivers one the host gets S_FALSE.
    hr = S_FALSE;
  }
  // Both settings are read for each frame, so a change shows from the next one on. With
  // ManualControl on, a nonzero Quality picks the original; with it off, full size picks the
  // original and a preview the Real-Time file.
  int manual = ReadRegistryInt(_T("ManualControl"), OrvaSettingsKey);
  int quality = ReadRegistryInt(_T("Quality"), OrvaSettingsKey);
  // What the settings ask for; an unfinished Real-Time file gives the original anyway.
  bool originalChosen = (quality != 0 && manual != 0) || (manual == 0 && divisor_ == 1);
  bool original = originalChosen || !ready;
  // A buffer that cannot be mapped gets no frame.
  if (!destination) {
    hr = S_FALSE;
  } else if (original) {
    // Success leaves hr alone, so the S_FALSE of a frame past the end survives.
    if (source.GetFrame(frame, destination, mapping.Size(), owner_->ReadVideoFormat(), owner_->FileVideoFormat(),
                        owner_->SourceHandle(), divisor_, tenBit)) {
      if (bytes) *bytes = static_cast<DWORD>(source.LastFrameBytes());
    } else {
      hr = S_FALSE;
    }
  } else if (!GetRealTimeFrame(frame, destination, mapping.Size(), bytes)) {
    hr = S_FALSE;
  }

  if (useProxy != 0 && !ready && owner_->RequestWanted() && !requestSent_) {
    wchar_t name[ProxyRequestNameChars];
    if (owner_->GetFileName(name, ProxyRequestNameChars) == S_OK) StartProxy(name);
    // Set whether or not a name was had, so the following frames do not ask again.
    requestSent_ = true;
  }
  // The control program finished the file since the last frame: from now on
  // frames come from it, this one first.
  if (RealTimeFinished()) {
    if (owner_->RealTime().OpenFile(owner_->RealTimePath().c_str(), MxfOpenReadWrite)) {
      // Only after the open has worked: from here on GetFrame reads through RealTime().
      owner_->SetReady();
      // Overwrites the original frame already in the buffer, unless the settings chose the
      // original. The result replaces the earlier one, which is why pastEnd is tested once more.
      if (!originalChosen && destination)
        hr = GetRealTimeFrame(frame, destination, mapping.Size(), bytes) && !pastEnd ? S_OK : S_FALSE;
    } else {
      // Finished but unreadable: the original stays, for this frame and the rest of the open.
      LogPrintf(LogType::Error, context, _T("Real-Time file did not open: %ls"), owner_->RealTimePath().c_str());
      // The finished mark stays in the file, so without this every further frame would try the
      // open again.
      owner_->DropRealTimeFile();
    }
  }
  return LogReturn(context, hr);
}

HRESULT CReadVideoStream::GetFrameDurationFromTime(LONGLONG, LONGLONG*) {
  LogContext(LogType::CallEnter, _T("CReadVideoStream::GetFrameDurationFromTime returning E_NOTIMPL"));
  return owner_ ? E_NOTIMPL : E_UNEXPECTED;
}

HRESULT CReadVideoStream::GetFrameDurationFromIndex(LONGLONG, LONGLONG*) {
  LogContext(LogType::CallEnter, _T("CReadVideoStream::GetFrameDurationFromIndex returning E_NOTIMPL"));
  return owner_ ? E_NOTIMPL : E_UNEXPECTED;
}

HRESULT CReadVideoStream::SetVideoScale(double scale) {
  LogContext(LogType::CallEnter, _T("CReadVideoStream::SetVideoScale"));
  // GetFrame works with the divisor and read format under this lock. The scale set here lasts only
  // until the next GetFrame or GetFrameInfo, which applies that of its own request, or 1.0 without
  // one.
  PluginLock lock;
  if (!owner_) return E_UNEXPECTED;
  ApplyScale(scale);
  return S_OK;
}

HRESULT CReadVideoStream::GetVideoScale(double* scale) {
  LogContext(LogType::CallEnter, _T("CReadVideoStream::GetVideoScale"));
  if (!owner_) return E_UNEXPECTED;
  // A null scale gives S_FALSE here, not E_INVALIDARG, and so does a divisor other than 1, 2, 4 or
  // 8.
  HRESULT hr = S_FALSE;
  if (scale && (divisor_ == 1 || divisor_ == 2 || divisor_ == 4 || divisor_ == 8)) {
    *scale = 1.0 / divisor_;
    hr = S_OK;
  }
  LogPrintf(LogType::CallExit, _T(""), _T("Returning %lx (set Scale to %f"), static_cast<unsigned long>(hr),
            scale ? *scale : 0.0);
  return hr;
}

// Reports the rate handed to Open, the same one the format and frame records carry.
HRESULT CReadVideoStream::GetFrameRate(double* rate) {
  LogContext(LogType::CallEnter, _T("CReadVideoStream::GetFrameRate"));
  if (!owner_) return E_UNEXPECTED;
  if (!rate) return E_INVALIDARG;
  *rate = frameRate_;
  LogPrintf(LogType::CallExit, _T("ReadVideoStream::GetFrameRate"), _T("Returning %lx (Rate set to %f"), 0ul,
            *rate);
  return S_OK;
}
