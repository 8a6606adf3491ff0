/*
 * Opens one movie for the host, describes it and hands out its streams. Init makes the stream
 * objects; OpenFile then checks the movie and the control program, finds or makes the Real-Time
 * file and works out the video and audio formats. The information methods and OpenStream answer
 * from those formats and from the movie's header. A valid sourceHandle_ marks the file as open,
 * while ready_ and request_ record whether the Real-Time file is complete or has to be asked for.
 * OpenFile and CloseFile hold the plug-in mutex.
 */
#include "CReadFile.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "CReadAudioStream.h"
#include "CReadFileClass.h"
#include "CReadVideoStream.h"
#include "FrameRows.h"
#include "MessageBoxes.h"
#include "ServerBlock.h"
#include "PluginGlobals.h"
#include "ProxyFile.h"
#include "ProxyRequest.h"
#include "QelPath.h"
#include "RegistryValues.h"
#include "SfIds.h"

namespace {

const TCHAR MessageCaption[] = _T("Orva Plug-in");
const wchar_t FileInfoName[] = L"Orva (Quicktime) File";
const wchar_t VideoStreamLabel[] = L"Orva 1.0 DSLR QuickTime";
const wchar_t AudioStreamName[] = L"Uncompressed";
const wchar_t AudioStreamFormat[] = L"Stereo (Tracks 1,2)";
constexpr char VideoFourCC[4] = {'C', 'O', 'R', 'V'};
const char AudioCodecName[] = "Uncompressed";
constexpr LONG PixelsPerMetre = 10000;
constexpr DWORD StreamTypesBoth = 3;

// Copies text into buffer of length characters, cut to fit, always
// terminated; nothing past the terminator is touched (the stated length may
// be more than the host's buffer holds).
void CopyText(LPWSTR buffer, LONG length, const wchar_t* text) {
  if (!buffer || length <= 0) return;
  lstrcpynW(buffer, text, length);
}

}  // namespace

uint32_t FrameRowBytes(int width, bool tenBit) {
  return static_cast<uint32_t>(tenBit ? V210RowBytes(width) : BgrRowBytes(width));
}

CReadFile::CReadFile(CReadFileClass* fileClass) : fileClass_(fileClass) {}

CReadFile::~CReadFile() {
  // The streams go first: detaching an audio stream waits for its read under way, which still uses
  // source_, and only then may CloseFile close it.
  ReleaseStreams();
  CloseFile();
}

namespace {
// The host may still hold a stream it opened: it is told that its read file
// is gone before this one's reference goes.
template <typename Stream>
void DropStream(Stream*& stream) {
  if (!stream) return;
  stream->Detach();
  stream->Release();
  // The cleared pointer lets this run again for the same stream, as when Init fails and the
  // destructor follows.
  stream = nullptr;
}
}  // namespace

void CReadFile::ReleaseStreams() {
  DropStream(video_);
  for (auto*& audio : audio_) DropStream(audio);
}

// Makes the streams afresh and can be run again, since earlier ones are dropped first. If any of
// them cannot be made, all are dropped, and OpenStream then answers E_FAIL rather than serving
// half a file.
HRESULT CReadFile::Init() {
  LogContext(LogType::CallEnter, _T("CReadFile::Init"));
  DropStream(video_);
  video_ = new (std::nothrow) CReadVideoStream(this);
  if (!video_) {
    ReleaseStreams();
    return E_OUTOFMEMORY;
  }
  for (auto*& audio : audio_) {
    DropStream(audio);
    audio = new (std::nothrow) CReadAudioStream(this);
    if (!audio) {
      ReleaseStreams();
      return E_OUTOFMEMORY;
    }
  }
  // One picture and one sound stream. OpenFile lowers the count to 1 for a movie whose sound
  // cannot be served, so Init has to run before OpenFile: run after it, Init would bring the sound
  // stream back.
  streamCount_ = 2;
  return S_OK;
}

HRESULT CReadFile::QueryInterface(REFIID id, void** object) {
  const TCHAR* context = _T("CReadFile::QueryInterface");
  LogContext(LogType::CallEnter, context);
  if (!object) return LogReturn(context, E_INVALIDARG);
  if (SameId(id, IID_ISfReadFile) || SameId(id, IID_IUnknown)) {
    *object = static_cast<ISfReadFile*>(this);
    AddRef();
    return LogReturn(context, S_OK);
  }
  *object = nullptr;
  return LogReturn(context, E_NOINTERFACE);
}

ULONG CReadFile::AddRef() { return InterlockedIncrement(&refs_); }

ULONG CReadFile::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) {
    // Nothing may touch a member after this; the count to return is already known to be 0.
    delete this;
    return 0;
  }
  return left;
}

HRESULT CReadFile::GetFileClass(ISfReadFileClass** fileClass) {
  const TCHAR* context = _T("CReadFile::GetFileClass");
  LogContext(LogType::CallEnter, context);
  if (!fileClass) return LogReturn(context, E_INVALIDARG);
  if (!fileClass_) return LogReturn(context, E_FAIL);
  return LogReturn(context, fileClass_->QueryInterface(IID_ISfReadFileClass, reinterpret_cast<void**>(fileClass)));
}

// Nothing measures the file's own rate: the host is told the rate of the
// frames and samples it is handed.
uint32_t CReadFile::GetDataRate() const {
  return static_cast<uint32_t>(fileVideoFormat_.biWidth) * static_cast<uint32_t>(fileVideoFormat_.biHeight) *
         fileVideoFormat_.biBitCount / 1000u;
}

namespace {
// Bytes a second of the uncompressed frames and samples together. Images of 6220800 bytes at 25 a
// second give 155520000, and 16-bit stereo at 48000 adds 192000, so the sum is 155712000.
uint32_t TotalDataRate(const BITMAPINFOHEADER& video, double rate, const WAVEFORMATEX& audio) {
  return static_cast<uint32_t>(static_cast<double>(video.biSizeImage) * rate) + audio.nAvgBytesPerSec;
}
}  // namespace

HRESULT CReadFile::GetFileInfoText(LPWSTR buffer, LONG length, LONG kind) {
  const TCHAR* context = _T("CReadFile::GetFileInfoText");
  LogContext(LogType::CallEnter, context);
  if (!buffer) return LogReturn(context, E_INVALIDARG);
  if (kind == SfFileTextName) {
    CopyText(buffer, length, FileInfoName);
    return LogReturn(context, S_OK);
  }
  if (kind == SfFileTextTotalDataRate) {
    LogContext(LogType::Error, _T("CReadFile::GetFileInfoText: SFFIO_FILE_TEXT_TOTALDATARATE"));
    uint32_t rate = TotalDataRate(fileVideoFormat_, source_.FrameRate(), audioFormat_);
    if (rate == 0) return LogReturn(context, S_FALSE);
    wchar_t text[64];
    // A KByte is 1000 bytes here: 155712000 is shown as 155712.
    swprintf(text, 64, L"%lu KBytes/second", static_cast<unsigned long>(rate / 1000));
    CopyText(buffer, length, text);
    return LogReturn(context, S_OK);
  }
  return LogReturn(context, S_FALSE);
}

HRESULT CReadFile::GetStreamInfoText(LPWSTR buffer, LONG length, LONG stream, LONG kind) {
  const TCHAR* context = _T("CReadFile::GetStreamInfoText");
  LogContext(LogType::CallEnter, context);
  if (!buffer) return LogReturn(context, E_INVALIDARG);
  wchar_t text[64];
  if (kind == SfStreamTextName || kind == SfStreamTextFormat) {
    if (stream == 0) {
      if (kind == SfStreamTextName) {
        CopyText(buffer, length, VideoStreamLabel);
      } else {
        swprintf(text, 64, L"%dx%d", static_cast<int>(fileVideoFormat_.biWidth),
                 static_cast<int>(fileVideoFormat_.biHeight));
        CopyText(buffer, length, text);
      }
      return LogReturn(context, S_OK);
    }
    // Sound streams follow the picture from number 1 on. For a movie without served sound the
    // count is 1, so number 1 is already unknown.
    if (stream >= 1 && stream < streamCount_) {
      CopyText(buffer, length, kind == SfStreamTextName ? AudioStreamName : AudioStreamFormat);
      return LogReturn(context, S_OK);
    }
    return LogReturn(context, E_UNEXPECTED);
  }
  if (kind == SfStreamTextDataRate) {
    swprintf(text, 64, L"%lu bytes/second", static_cast<unsigned long>(GetDataRate()));
    CopyText(buffer, length, text);
    return LogReturn(context, S_OK);
  }
  return LogReturn(context, S_FALSE);
}

HRESULT CReadFile::GetFileInfo(void* buffer, LONG length, LONG kind) {
  const TCHAR* context = _T("CReadFile::GetFileInfo");
  LogContext(LogType::CallEnter, context);
  if (!buffer) return LogReturn(context, E_INVALIDARG);
  uint32_t rate = TotalDataRate(fileVideoFormat_, source_.FrameRate(), audioFormat_);
  if (kind == SfFileInfoTotalDataRate) {
    if (rate == 0) return LogReturn(context, S_FALSE);
    if (length >= 4) std::memcpy(buffer, &rate, 4);
    return LogReturn(context, S_OK);
  }
  if (kind == SfFileInfoDuration) {
    if (length < 4) return LogReturn(context, S_FALSE);
    std::memcpy(buffer, &rate, 4);
    return LogReturn(context, S_OK);
  }
  return LogReturn(context, S_FALSE);
}

HRESULT CReadFile::GetStreamInfo(void* buffer, LONG length, LONG stream, LONG kind) {
  const TCHAR* context = _T("CReadFile::GetStreamInfo");
  LogPrintf(LogType::CallEnter, context, _T("eInfoType: %d"), static_cast<int>(kind));
  if (!buffer) return LogReturn(context, E_INVALIDARG);
  if (kind == SfStreamInfoFourCC) {
    if (stream == 0) {
      if (length < 4) return LogReturn(context, S_FALSE);
      // The code is four bare characters with no terminator, so a buffer of 4 bytes is enough.
      std::memcpy(buffer, VideoFourCC, 4);
      return LogReturn(context, S_OK);
    }
    if (stream >= 1 && stream < streamCount_) {
      // A name: terminated too when the buffer has room for it.
      if (length >= 12) std::memcpy(buffer, AudioCodecName, length > 12 ? 13 : 12);
      return LogReturn(context, S_OK);
    }
    return LogReturn(context, E_UNEXPECTED);
  }
  if (kind == SfStreamInfoDataRate) {
    if (stream < 0 || stream >= streamCount_) return LogReturn(context, E_UNEXPECTED);
    if (length < 4) return LogReturn(context, S_FALSE);
    uint32_t rate = GetDataRate();
    std::memcpy(buffer, &rate, 4);
    return LogReturn(context, S_OK);
  }
  if (kind == SfStreamInfoAverageFrameRate) {
    LogContext(LogType::Error, _T("CReadFile::GetStreamInfo: SFFIO_STREAM_INFO_AVERAGEFRAMERATE"));
    return LogReturn(context, S_OK);
  }
  return LogReturn(context, S_FALSE);
}

// The copy shares the file class and the name, but no handles, formats or Real-Time state: it has
// streams of its own and is still closed, so it needs its own OpenFile.
HRESULT CReadFile::Clone(ISfReadFile** file) {
  const TCHAR* context = _T("CReadFile::Clone");
  LogContext(LogType::CallEnter, context);
  if (!file) return LogReturn(context, E_INVALIDARG);
  *file = nullptr;
  auto* copy = new (std::nothrow) CReadFile(fileClass_);
  if (!copy) return LogReturn(context, E_OUTOFMEMORY);
  copy->SetFileName(fileName_.c_str());
  HRESULT hr = copy->Init();
  if (SUCCEEDED(hr)) hr = copy->QueryInterface(IID_ISfReadFile, reinterpret_cast<void**>(file));
  // Until the query succeeds no one holds a reference to the copy, so it is deleted directly and
  // not released.
  if (FAILED(hr)) delete copy;
  return LogReturn(context, hr);
}

HRESULT CReadFile::CloseFile() {
  LogContext(LogType::CallEnter, _T("CReadFile::CloseFile"));
  PluginLock lock;
  // The movie's handle stands for the whole open state. A second call finds it invalid and closes
  // nothing, so the destructor may call this after the host has done so.
  if (sourceHandle_ != INVALID_HANDLE_VALUE) {
    CloseHandle(sourceHandle_);
    source_.CloseFile();
    realTime_.Close();
    if (realTimeHandle_ != INVALID_HANDLE_VALUE) CloseHandle(realTimeHandle_);
  }
  sourceHandle_ = INVALID_HANDLE_VALUE;
  realTimeHandle_ = INVALID_HANDLE_VALUE;
  return S_OK;
}

// Gives up the Real-Time file alone; the movie stays open and the file no longer counts as ready.
// Unlike CloseFile it takes no lock of its own.
void CReadFile::DropRealTimeFile() {
  realTime_.Close();
  if (realTimeHandle_ != INVALID_HANDLE_VALUE) CloseHandle(realTimeHandle_);
  realTimeHandle_ = INVALID_HANDLE_VALUE;
  ready_ = false;
}

LONG CReadFile::IsFileClosed() { return sourceHandle_ == INVALID_HANDLE_VALUE ? 1 : 0; }

// Finds or makes the Real-Time file beside the movie or where ProxyFilePath puts it. Most trouble
// still answers S_OK with no file ready, because the movie can play from the original. Only a file
// that exists but cannot be opened as MXF answers E_FAIL, which makes OpenFile fail too. OpenFile
// has cleared ready_ and request_ before, so the early returns leave both false.
HRESULT CReadFile::OpenRealTimeFile() {
  QelString path, folderBeside;
  // A cut name could be another movie's Real-Time file, and a request carries
  // at most as many characters: such a movie plays from the original, with
  // no placeholder and no request.
  if (fileName_.size() > static_cast<size_t>(ComposedPathMax) ||
      !ProxyFilePath(fileName_.c_str(), path, &folderBeside)) {
    LogPrintf(LogType::Error, _T("CReadFile::OpenRealTimeFile"),
              _T("The path of %s or of its Real-Time file is longer than %d characters; no Real-Time file is made"),
              fileName_.c_str(), ComposedPathMax);
    return S_OK;
  }
  // The request must name this very movie, by the name its Real-Time file
  // is named after, whole: a movie that has no such name, or whose request
  // or Real-Time file would be too long for the control program in the
  // code page's bytes, plays from the original.
  char request[ProxyRequestBufferBytes];
  bool whole = false;
  if (!ProxyRequestText(fileName_.c_str(), request, &whole)) {
    LogPrintf(LogType::Error, _T("CReadFile::OpenRealTimeFile"),
              _T("The name of %s has no form in the system code page; no Real-Time file is made"), fileName_.c_str());
    return S_OK;
  }
  if (!whole) {
    LogPrintf(LogType::Error, _T("CReadFile::OpenRealTimeFile"),
              _T("The path of %s or of its Real-Time file is too long in the system code page (%d bytes at most); ")
                  _T("no Real-Time file is made"),
              fileName_.c_str(), ComposedPathMax);
    return S_OK;
  }
  // Whether the folder could be made shows in the open below.
  if (!folderBeside.IsEmpty()) CreateDirectoryW(folderBeside.Text(), nullptr);
  realTimePath_ = path.Text();
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  // Sharing for writing lets another program write the file while this handle is held.
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Tried as it stands first: creating it at once would empty a Real-Time file made earlier.
  realTimeHandle_ = CreateFileW(path.Text(), access, sharing, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (realTimeHandle_ == INVALID_HANDLE_VALUE) {
    realTimeHandle_ = CreateFileW(path.Text(), access, sharing, nullptr, CREATE_ALWAYS, FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (realTimeHandle_ == INVALID_HANDLE_VALUE) {
      ShowMessage(_T("Could not create proxy-- move clips to a media drive or turn off UAC"), MessageCaption, false);
      return S_OK;
    }
    DWORD written = 0;
    // The placeholder is 18 bytes, written as 16 and then 2. The second write is skipped when the
    // first fails or falls short, and the file is asked for only when both went through whole.
    bool head = WriteFile(realTimeHandle_, ProxyPlaceholder, 16, &written, nullptr) && written == 16;
    bool tail = head && WriteFile(realTimeHandle_, ProxyPlaceholder + 16, 2, &written, nullptr) && written == 2;
    request_ = tail;
    // A new file is in no queue, whatever this read file asked for before.
    if (request_ && video_) video_->ForgetRequest();
    // The new file holds nothing but the placeholder, so it is not opened as MXF and ready_ stays
    // false.
    return S_OK;
  }
  if (!realTime_.OpenFile(path.Text(), MxfOpenReadWrite)) {
    ShowMessage(_T("Proxy .MXF file not in MXF format"), MessageCaption, false);
    return E_FAIL;
  }
  // A file that exists but is not complete cannot stand in for the movie yet, so it is marked to
  // be asked for.
  ready_ = realTime_.IsComplete();
  if (!ready_) request_ = true;
  return S_OK;
}

// The order matters: the old state is cleared, the movie and the control program are checked, the
// header is read, and only a movie that can be served gets a Real-Time file. The formats come
// last, as they need the header and the 10-bit setting. The two arguments are ignored.
HRESULT CReadFile::OpenFile(DWORD, DWORD) {
  const TCHAR* context = _T("CReadFile::OpenFile");
  LogContext(LogType::CallEnter, context);
  PluginLock lock;
  // CloseFile takes the plug-in mutex again on this thread, so the lock has to allow nested use.
  if (sourceHandle_ != INVALID_HANDLE_VALUE) CloseFile();
  // What the last open knew of the Real-Time file may be gone with it.
  ready_ = false;
  request_ = false;

  // Without sharing for writing or deleting, the movie cannot be changed or removed by others
  // while it is open. source_ gets the name and not this handle.
  sourceHandle_ = CreateFileW(fileName_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (sourceHandle_ == INVALID_HANDLE_VALUE) {
    ShowMessage(_T("Could not open file"), MessageCaption, false);
    return E_FAIL;
  }
  HWND control = FindWindowA(nullptr, ControlWindowTitle);
  // The message is posted, not sent, so a busy control program does not hold up the host. A post
  // that the system refuses counts the same as a missing window.
  if (!control || !PostMessageW(control, WM_USER, 0, 0)) {
    ShowMessage(_T("Unable to communicate with Orva Control -- will not be able to get real time playback. Trying "
                   "running Vegas as administrator, or turning off UAC"),
                MessageCaption, false);
    return E_FAIL;
  }
  if (!source_.OpenFile(fileName_.c_str())) {
    if (source_.PathRefused()) return E_FAIL;  // the user was told why
    std::wstring text = L"Unable to understand the file '" + fileName_ +
                        L"'. Possibly the file is not a valid Quicktime file.";
    ShowMessage(text.c_str(), MessageCaption, false);
    return E_FAIL;
  }
  // Frames the control program cannot decode or send at full size would all
  // fail: the movie is refused before any Real-Time file is asked for.
  const QTHeaderInfo& size = source_.Header();
  if (!ServerServesFullSize(size.width, size.height)) {
    std::wstring text = L"Orva cannot open the movie '" + fileName_ + L"': its frames are " +
                        std::to_wstring(size.width) + L" x " + std::to_wstring(size.height) +
                        L" pixels, larger than Orva Control can decode.";
    LogPrintf(LogType::Error, context, _T("%s"), text.c_str());
    ShowMessage(text.c_str(), MessageCaption, false);
    // Undone here step by step, so that IsFileClosed answers 1 for the refused movie. No Real-Time
    // file has been opened yet.
    source_.CloseFile();
    CloseHandle(sourceHandle_);
    sourceHandle_ = INVALID_HANDLE_VALUE;
    return E_FAIL;
  }
  // With the setting at 0 this is passed over, and with ready_ and request_ both false nothing is
  // asked for.
  if (ReadRegistryInt(_T("UseProxy"), OrvaSettingsKey) != 0 && realTimeHandle_ == INVALID_HANDLE_VALUE) {
    HRESULT hr = OpenRealTimeFile();
    if (FAILED(hr)) return hr;
  }

  const QTHeaderInfo& header = source_.Header();
  // The control program serves 16-bit mono and stereo. Other sound (whose
  // header gives 0 channels) gets no stream, as a movie without sound: a
  // stream of no channels would have sample frames of no bytes.
  if (header.audioSampleFrames <= 0 || (header.audioChannels != 1 && header.audioChannels != 2)) streamCount_ = 1;
  // Read once for each open: a changed setting takes effect at the next OpenFile, so the formats
  // worked out below agree with one another.
  tenBit_ = ReadRegistryInt(_T("Yuv10BitMode"), OrvaSettingsKey) != 0;

  uint32_t rowBytes = FrameRowBytes(header.width, tenBit_);
  // A height below 0 would turn into a huge unsigned count, so it gives no rows and an image size
  // of 0.
  uint32_t rows = header.height > 0 ? static_cast<uint32_t>(header.height) : 0;
  fileVideoFormat_ = {};
  fileVideoFormat_.biSize = sizeof(BITMAPINFOHEADER);
  fileVideoFormat_.biWidth = header.width;
  fileVideoFormat_.biHeight = header.height;
  fileVideoFormat_.biPlanes = 1;
  // In 10-bit mode the count is nominal: v210 packs 6 pixels into 16 bytes, which is more than 16
  // bits a pixel. The image size is therefore taken from the row bytes and not from this field.
  fileVideoFormat_.biBitCount = tenBit_ ? 16 : 24;
  fileVideoFormat_.biCompression = tenBit_ ? SfCompressionV210 : BI_RGB;
  fileVideoFormat_.biSizeImage = rowBytes * rows;
  fileVideoFormat_.biXPelsPerMeter = PixelsPerMetre;
  fileVideoFormat_.biYPelsPerMeter = PixelsPerMetre;

  readVideoFormat_ = {};
  readVideoFormat_.biSize = sizeof(BITMAPINFOHEADER);
  readVideoFormat_.biWidth = header.width;
  // The read format differs from the file's in the sign of the height. In an RGB bitmap header a
  // negative height means that the top row comes first, a positive one that the bottom row does.
  readVideoFormat_.biHeight = -header.height;
  readVideoFormat_.biPlanes = 1;
  readVideoFormat_.biBitCount = fileVideoFormat_.biBitCount;
  readVideoFormat_.biCompression = fileVideoFormat_.biCompression;
  readVideoFormat_.biSizeImage = rowBytes * rows;

  int channels = header.audioChannels;
  DWORD rate = static_cast<DWORD>(header.audioSampleRate);
  audioFormat_ = {};
  audioFormat_.wFormatTag = WAVE_FORMAT_PCM;
  audioFormat_.nChannels = static_cast<WORD>(channels);
  audioFormat_.nSamplesPerSec = rate;
  // Two bytes for each 16-bit sample: stereo at 48000 gives 192000 bytes a second and a block of 4
  // bytes, mono half of each.
  audioFormat_.nAvgBytesPerSec = static_cast<DWORD>(channels) * rate * 2;
  audioFormat_.nBlockAlign = static_cast<WORD>(channels * 2);
  audioFormat_.wBitsPerSample = 16;
  audioFormat_.cbSize = 0;

  LogContext(LogType::CallEnter, _T("COrvaFile::ReadAudioHeader"));
  LogReturn(_T("COrvaFile::ReadAudioHeader"), 0);
  return LogReturn(context, S_OK);
}

HRESULT CReadFile::SetFileName(LPCWSTR name) {
  // A null name is kept as an empty one. The new name has no effect on a movie already open; the
  // next OpenFile uses it.
  fileName_ = name ? name : L"";
  return S_OK;
}

HRESULT CReadFile::GetFileName(LPWSTR buffer, LONG length) {
  const TCHAR* context = _T("CReadFile::GetFileName");
  LogContext(LogType::CallEnter, context);
  if (!buffer) return LogReturn(context, E_INVALIDARG);
  // The name must fit with its terminator: 10 characters need a length of 11. It is refused and
  // not cut, as a cut path could name another file.
  if (static_cast<LONG>(fileName_.size()) >= length) return LogReturn(context, E_FAIL);
  std::memcpy(buffer, fileName_.c_str(), (fileName_.size() + 1) * sizeof(wchar_t));
  return LogReturn(context, S_OK);
}

// The length is a time, worked out from the picture's frame count and rate; the sound's length
// plays no part.
HRESULT CReadFile::GetFileLength(LONGLONG* length) {
  const TCHAR* context = _T("CReadFile::GetFileLength");
  LogContext(LogType::CallEnter, context);
  if (!length) return LogReturn(context, E_INVALIDARG);
  *length = DurationOf(static_cast<uint64_t>(source_.Header().frameCount), source_.Header().frameRate);
  return LogReturn(context, S_OK);
}

HRESULT CReadFile::GetStreamCount(LONG* count) {
  const TCHAR* context = _T("CReadFile::GetStreamCount");
  LogContext(LogType::CallEnter, context);
  if (!count) return LogReturn(context, E_INVALIDARG);
  *count = streamCount_;
  return LogReturn(context, S_OK);
}

HRESULT CReadFile::GetStreamTypes(DWORD* types) {
  const TCHAR* context = _T("CReadFile::GetStreamTypes");
  LogContext(LogType::CallEnter, context);
  if (!types) return LogReturn(context, E_INVALIDARG);
  *types = StreamTypesBoth;
  return LogReturn(context, S_OK);
}

namespace {
// The largest stream-format record there can be: one whose wave format
// carries all the extra bytes a WAVEFORMATEX can state.
constexpr uint32_t LargestStreamFormatBytes =
    offsetof(SfStreamFormat, audio) + offsetof(_sfwaveformat, wfx) + sizeof(WAVEFORMATEX) + 0xFFFF;
}  // namespace

HRESULT CReadFile::GetStreamFormatInfo(SfStreamFormat* records, LONG first, LONG number) {
  const TCHAR* context = _T("CReadFile::GetStreamFormatInfo");
  LogContext(LogType::CallEnter, context);
  if (!records) return LogReturn(context, E_INVALIDARG);
  // Both numbers are bounded by the stream count before they are added, so the sum cannot
  // overflow. A number of 0 passes and writes no record.
  if (!(first >= 0 && first < streamCount_ && number >= 0 && number <= streamCount_ && first + number <= streamCount_))
    return LogReturn(context, E_UNEXPECTED);
  // Records follow one another at their stated sizes. Only the record's own
  // bytes are cleared: a larger stated size keeps its value, but what lies
  // beyond the record is the host's and may not be there at all. A size no
  // record can have is no size: the records are then taken at their own.
  auto* cursor = reinterpret_cast<uint8_t*>(records);
  for (LONG i = first; i < first + number; ++i) {
    auto* record = reinterpret_cast<SfStreamFormat*>(cursor);
    // Read before the record is cleared, which would lose it.
    const uint32_t stated = record->cbSize;
    // A stated size of 200 is kept and the next record starts 200 bytes on. One of 0 or 100 is
    // replaced by 184, as is any above 65649, the largest that LargestStreamFormatBytes comes to.
    uint32_t size = stated > sizeof(SfStreamFormat) && stated <= LargestStreamFormatBytes ? stated
                                                                                          : sizeof(SfStreamFormat);
    std::memset(record, 0, sizeof(SfStreamFormat));
    record->cbSize = size;
    if (i == 0) {
      record->streamType = SfStreamVideo;
      record->length = static_cast<int64_t>(source_.FrameCount());
      record->detail = 64;
      record->video = fileVideoFormat_;
      record->formatExtra = 0;
      record->frameRate = source_.FrameRate();
      record->aspect = 1.0;
    } else {
      record->streamType = SfStreamAudio;
      record->length = source_.Header().audioSampleFrames;
      // The same room of 32 bytes as in the audio stream, so the format the host gets here
      // compares equal in SetReadAudioFormat.
      record->audio.Init(32, &audioFormat_);
      record->detail = 0;
    }
    cursor += size;
  }
  return LogReturn(context, S_OK);
}

// The index counts within the stream's own type: stream 0 is picture 0 and stream 1 is sound 0. A
// number past the end answers E_INVALIDARG, a negative one E_UNEXPECTED.
HRESULT CReadFile::GetStreamType(LONG stream, LONG* type, LONG* index) {
  const TCHAR* context = _T("CReadFile::GetStreamType");
  LogContext(LogType::CallEnter, context);
  if (stream >= streamCount_ || !type || !index) return LogReturn(context, E_INVALIDARG);
  if (stream < 0) return LogReturn(context, E_UNEXPECTED);
  *type = stream == 0 ? SfStreamVideo : SfStreamAudio;
  *index = stream == 0 ? 0 : stream - 1;
  return LogReturn(context, S_OK);
}

// Streams are neither merged nor reordered, so the raw index is the stream number itself.
HRESULT CReadFile::GetRawStreamIndex(LONG stream, LONG, LONG* index) {
  const TCHAR* context = _T("CReadFile::GetRawStreamIndex");
  LogContext(LogType::CallEnter, context);
  if (stream >= streamCount_ || !index) return LogReturn(context, E_INVALIDARG);
  if (stream < 0) return LogReturn(context, E_UNEXPECTED);
  *index = stream;
  return LogReturn(context, S_OK);
}

// Hands out the stream objects that Init made, not new ones: opening a number twice gives the same
// object again, set up anew with the formats of the last OpenFile. The flags must name the type
// that the number stands for.
HRESULT CReadFile::OpenStream(void** stream, DWORD flags, LONG number) {
  const TCHAR* context = _T("CReadFile::OpenStream");
  LogContext(LogType::CallEnter, context);
  if (!stream) return LogReturn(context, E_INVALIDARG);
  if (!video_ || !audio_[0]) return LogReturn(context, E_FAIL);
  if (number == 0) {
    if (!(flags & SfOpenVideo)) return LogReturn(context, E_INVALIDARG);
    video_->Open(fileVideoFormat_, source_.FrameRate());
    return LogReturn(context, video_->QueryInterface(IID_ISfReadVideoStream, stream));
  }
  if (number >= streamCount_ || number < 0) return LogReturn(context, E_UNEXPECTED);
  // A sample rate of 0 means there is no sound format to give the stream.
  if (!(flags & SfOpenAudio) || audioFormat_.nSamplesPerSec == 0) return LogReturn(context, E_INVALIDARG);
  LogContext(LogType::CallEnter, _T("CReadAudioStream::Open"));
  {
    // A read under way uses the stream's format, so the new one is set only under the mutex.
    PluginLock lock;
    // Number 0 is the picture, so sound stream 1 is the first in the array.
    audio_[number - 1]->Open(audioFormat_, number);
  }
  return LogReturn(context, audio_[number - 1]->QueryInterface(IID_ISfReadAudioStream, stream));
}

// Agrees to any number and flags; the real checks are made in OpenStream.
HRESULT CReadFile::QueryOpenStream(LONG, DWORD) {
  LogPrintf(LogType::CallEnter, _T("CReadFile::QueryOpenStream"), _T("Returning S_OK"));
  return S_OK;
}

HRESULT CReadFile::OpenMeta(void**) { return E_INVALIDARG; }

HRESULT CReadFile::GenerateTemplate(void**) {
  LogPrintf(LogType::CallEnter, _T("CReadFile::GenerateTemplate"), _T("Returning E_NOTIMPL"));
  return E_NOTIMPL;
}
