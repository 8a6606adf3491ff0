#include "ProxyMaker.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "CodecRuntime.h"
#include "COrvaFile.h"
#include "DifFraming.h"
#include "DvEncoder.h"
#include "FormatTables.h"
#include "MessageBoxes.h"
#include "MxfWriter.h"
#include "ProxyEncodeWorkers.h"
#include "ProxyFile.h"
#include "ProxyQueue.h"
#include "QelLog.h"
#include "QelPath.h"
#include "QTHeaderInfo.h"
#include "RegistryValues.h"
#include "ResizeYuvFrame.h"

const char* const ProxyMakerCaption = "Orva Proxy Server";

namespace {

constexpr int StopCheckFrames = 10;
constexpr int ProxyCodingSlots = 4;
constexpr DWORD ProgressIntervalMs = 200;
const char* const WriteFailedText =
    "Could not write the Real-Time file '%s'. The disk may be full. The file was not finished; free some space "
    "and open the movie again to have it made.";
const char* const NoFramesText = "The movie '%s' has no frames. No Real-Time file was made of it.";
const char* const TooLargeText =
    "The movie '%s' has frames of %d x %d pixels, larger than Orva can decode. No Real-Time file was made of it.";
// Bytes 0 to 123 of a Real-Time file: the header partition pack, whose
// essence container label names the frames' format in its byte 14.
constexpr int PartitionPackBytes = 124;
constexpr int ContainerZzOffset = 122;

class SourceHandle {
 public:
  explicit SourceHandle(HANDLE handle) : handle_(handle) {}
  ~SourceHandle() { Close(); }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (Valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

void SetPriority(bool high) {
  if (!SetThreadPriority(GetCurrentThread(), high ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_LOWEST))
    ShowMessage(high ? "Could not set thread priority to high" : "Could not set thread priority to low",
                ProxyMakerCaption, false);
}

int Setting(const char* name) { return ReadRegistryInt(name, OrvaSettingsKey); }

uint8_t* Allocate(size_t bytes) { return new (std::nothrow) uint8_t[bytes]; }

// Where a file's making time goes: the performance counter summed per stage,
// told in one Info line of the log when the file ends.
class StageTimes {
 public:
  enum Stage { Decode, Encode, Wait, Write, Window, Stages };
  StageTimes() {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
    last_ = start_;
  }
  // The time since the previous mark goes to `stage`.
  void Mark(Stage stage) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ticks_[stage] += now.QuadPart - last_.QuadPart;
    last_ = now;
  }
  void Skip() { QueryPerformanceCounter(&last_); }
  // The scaling and coding seconds are the coders', summed over their
  // threads; the stages are the maker's own time, the wait for the coders
  // among them.
  void Log(uint32_t frames, double scalingSeconds, double codingSeconds, int threads) const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const double seconds = Seconds(now.QuadPart - start_.QuadPart);
    const double each = frames ? 1000.0 / frames : 0;
    LogPrintf(LogType::Info, "ProxyMakerThread",
              "%u frames in %.3f s (%.1f fps); ms a frame: decode %.2f, write %.2f, progress %.2f, waiting for the "
              "coders %.2f; on %d coding threads: scale %.2f, encode %.2f",
              frames, seconds, seconds > 0 ? frames / seconds : 0.0, Seconds(ticks_[Decode]) * each,
              Seconds(ticks_[Write]) * each, Seconds(ticks_[Window]) * each, (Seconds(ticks_[Wait]) + Seconds(ticks_[Encode])) * each,
              threads, scalingSeconds * each, codingSeconds * each);
  }

 private:
  double Seconds(LONGLONG ticks) const { return frequency_.QuadPart ? double(ticks) / frequency_.QuadPart : 0; }
  LARGE_INTEGER frequency_{}, start_{}, last_{};
  LONGLONG ticks_[Stages] = {};
};

}  // namespace

namespace {
// Every Real-Time file names the same package and material.
const char* const PackageName = "0001AA";
const char* const MaterialDigits = "0000000000000000000000000000000000000000000000000000000000000000";
}  // namespace

void MxfProxyWriter::ClearCommit() { writer_.ClearCommit(); }

bool MxfProxyWriter::WriteHeader(int fd, int frameBytes, int width, int storedHeight, int interlaced, int formatIndex,
                                 uint32_t frameCount, uint32_t rateNumerator, uint32_t rateDenominator) {
  return writer_.WriteHeader(fd, frameBytes, width, storedHeight, interlaced, 10, 2, 1, formatIndex, 16, 9,
                             PackageName, frameCount, rateNumerator, rateDenominator, 0, MaterialDigits);
}

bool MxfProxyWriter::WriteFrame(int fd, uint8_t* frame, int formatIndex, int bytes) {
  return writer_.WriteFrame(fd, frame, formatIndex, bytes);
}

bool MxfProxyWriter::WriteFooter(int fd, int frameBytes, uint32_t rateNumerator, uint32_t rateDenominator,
                                 int formatIndex) {
  return writer_.WriteFooter(fd, frameBytes, rateNumerator, rateDenominator, formatIndex);
}

bool MxfProxyWriter::Commit(int fd) { return writer_.Commit(fd); }

bool MxfProxyWriter::Close(int fd) { return writer_.Close(fd); }

int ProxyFormatFor(int width, int height, int frameSize) {
  if (height == 1080) {
    if (frameSize == 1) return width == 1440 ? 3 : 1;
    return frameSize == 2 ? 2 : 10;
  }
  if (height == 720) return frameSize == 1 ? 2 : 10;
  return 10;
}

void ProxyRateFor(double rate, uint32_t* numerator, uint32_t* denominator) {
  int rounded = static_cast<int>(rate + 0.5);
  if (rounded == 25 || rounded == 50) {
    *numerator = static_cast<uint32_t>(rounded);
    *denominator = 1;
  } else {
    *numerator = static_cast<uint32_t>(rounded) * 1000;
    *denominator = 1001;
  }
}

int ProxyMaker::OpenRealTimeFile(const char* path) {
  for (int attempt = 1; attempt <= openAttempts_; ++attempt) {
    int fd = -1;
    // The plug-in holds the file open with read and write sharing; never
    // create or truncate it here.
    if (_sopen_s(&fd, path, _O_RDWR | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0 && fd >= 0) return fd;
    if (attempt < openAttempts_) Sleep(openWaitMs_);
  }
  return -1;
}

ProxyOutcome ProxyMaker::Make(ProxyQueue& queue, ProxyQueueEntry* entry) {
  if (Setting("ProxyHighPriority") == 0) SetPriority(false);
  if (queue.Count() < 1 || !queue.Holds(entry)) {
    queue.FreeIfEmpty();
    return ProxyOutcome::Stopped;
  }
  char path[ProxyQueuePathBytes];
  std::memcpy(path, entry->path, sizeof path);
  path[sizeof path - 1] = 0;

  SourceHandle sourceHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!sourceHandle.Valid()) {
    LogPrintf(LogType::Error, "ProxyMakerThread", "Could not open the source '%s'", path);
    queue.MarkFailed(entry);
    return ProxyOutcome::Failed;
  }
  const int width = source_.Open(path) ? source_.GetWidth() : 0;
  const int height = source_.GetHeight();
  if (width < 2 || height < 1) {
    ShowMessage("Not an Orva (Quicktime) file", ProxyMakerCaption, false);
    if (source_.Reader()) source_.Reader()->Close();
    queue.MarkFailed(entry);
    return ProxyOutcome::Failed;
  }
  // A source that can give no frame is refused before anything is written:
  // its entry would otherwise be made again at every tick.
  const uint32_t frames = static_cast<uint32_t>(source_.GetFrameCount());
  if (frames == 0 || !QTFrameFitsSlot(width, height)) {
    QelString text;
    if (frames == 0)
      FormatQelString(text, NoFramesText, path);
    else
      FormatQelString(text, TooLargeText, path, width, height);
    LogPrintf(LogType::Error, "ProxyMakerThread", "%s", text.Text());
    ShowMessage(text.Text(), ProxyMakerCaption, false);
    source_.Reader()->Close();
    queue.MarkFailed(entry);
    return ProxyOutcome::Failed;
  }

  QelPath split(path);
  QelString title = split.GetName();
  title.Append(split.GetExtension());
  ShowProgress(SW_SHOW);
  Progress(title.Text(), 0);

  QelString realTimePath;
  if (!ProxyFilePath(path, realTimePath)) {
    // The plug-in sends no such request; a cut name could be another movie's file.
    LogPrintf(LogType::Error, "ProxyMakerThread", "The Real-Time file of '%s' would be longer than %d characters",
              path, ComposedPathMax);
    ShowProgress(SW_HIDE);
    source_.Reader()->Close();
    queue.MarkFailed(entry);
    return ProxyOutcome::Failed;
  }
  const int fd = OpenRealTimeFile(realTimePath.Text());
  if (fd < 0) {
    QelString text;
    FormatQelString(text,
                    "Could not open proxy file '%s'. Check the Orva Proxy Output Folder settings and make sure you "
                    "have write permissions to the folder specified.  If no folder is specified then you must have "
                    "write permissions to the folder where the source media resides.",
                    realTimePath.Text());
    ShowMessage(text.Text(), ProxyMakerCaption, false);
    ShowProgress(SW_HIDE);
    source_.Reader()->Close();
    queue.MarkFailed(entry);
    return ProxyOutcome::Failed;
  }

  const int frameSize = Setting("ProxyFrameSize");
  const int f = ProxyFormatFor(width, height, frameSize);
  const int frameBytes = ProxyFormats.FrameBytes[f];
  const int interlaced = DvFormatRows[f].progressive ? 0 : 1;
  const int storedHeight = interlaced ? ProxyFormats.Lines[f] / 2 : ProxyFormats.Lines[f];
  const int headerWidth = frameSize == 1 ? ProxyFormats.DisplayWidth[f] : ProxyFormats.CodedWidth[f];
  uint32_t numerator = 0, denominator = 1;
  ProxyRateFor(source_.GetFrameRate(), &numerator, &denominator);
  if (numerator == 0) {
    // Below half a frame a second the header has no rate to write; that is
    // the movie's doing, not the disk's.
    QelString text;
    FormatQelString(text,
                    "Could not make the Real-Time file of '%s': its frame rate reads as %.3f frames a second, and a "
                    "Real-Time file needs at least 0.5.",
                    path, source_.GetFrameRate());
    ShowMessage(text.Text(), ProxyMakerCaption, false);
    writer_.Close(fd);
    ShowProgress(SW_HIDE);
    source_.Reader()->Close();
    queue.MarkFailed(entry);
    return ProxyOutcome::Failed;
  }
  LogPrintf(LogType::Info, "ProxyMakerThread", "%s: %d x %d, %u frames, format %d", path, width, height, frames, f);

  // A second request for a movie, queued before the first was made, finds
  // the file committed, and a read file may be playing it: making it again
  // in place would change its bytes under the reader. It is kept.
  uint8_t pack[PartitionPackBytes] = {};
  if (_lseeki64(fd, 0, SEEK_SET) == 0 && _read(fd, pack, sizeof pack) == static_cast<int>(sizeof pack) &&
      pack[ProxyCommitOffset] == ProxyCommitByte) {
    const bool sameFormat = pack[ContainerZzOffset] == DvMxfLabels[f].containerZz;
    LogPrintf(LogType::Info, "ProxyMakerThread", "%s is already made%s; it is kept", realTimePath.Text(),
              sameFormat ? "" : " in another format");
    writer_.Close(fd);
    source_.Reader()->Close();
    queue.MarkDone(entry);
    Progress(title.Text(), 100);
    ShowProgress(SW_HIDE);
    queue.FreeIfEmpty();
    return ProxyOutcome::Kept;
  }
  if (_lseeki64(fd, 0, SEEK_SET) != 0) {
    writer_.Close(fd);
    source_.Reader()->Close();
    ShowProgress(SW_HIDE);
    queue.MarkFailed(entry);
    return ProxyOutcome::Failed;
  }

  // 1920-wide 1080-line frames are coded at 1920 pixels a row, the first
  // 1280 of each row reduced in place as the encoder does it; every other
  // size is scaled to the format's coded size first, also 1080-line sources
  // of other widths at full size.
  const bool scaled = width != DvFormatRows[f].encoderWidth;
  const int encodeWidth = scaled ? ProxyFormats.CodedWidth[f] : width;
  const int encodeHeight = scaled ? ProxyFormats.Lines[f] : height;
  const int threads = encodeThreads_ >= 0 ? encodeThreads_ : ProxyEncodeWorkers::MaxThreads;
  // Every thread scales and codes its part of every frame, so a few frames
  // in flight keep them all busy: the one being written, the ones decoded ahead.
  const int slots = threads > 0 ? ProxyCodingSlots : 1;
  ProxyEncodeWorkers::Geometry geometry;
  geometry.formatIndex = f;
  geometry.width = width;
  geometry.height = height;
  geometry.codedWidth = encodeWidth;
  geometry.codedLines = encodeHeight;
  geometry.scaled = scaled;
  ProxyEncodeWorkers coders;
  const bool coding = coders.Start(geometry, slots, threads) || coders.Start(geometry, 1, 0);
  // The source must give its first picture before anything is written: a
  // file of pictures that never decoded is not made, not even begun.
  if (!coding || !source_.GetFrame(coders.Decoded(0), 0, QTPixelYuyv, width, height)) {
    LogPrintf(LogType::Error, "ProxyMakerThread", coding ? "The first frame of '%s' could not be decoded"
                                                          : "No memory to make the Real-Time file of '%s'", path);
    coders.Stop();
    writer_.Close(fd);
    source_.Reader()->Close();
    ShowProgress(SW_HIDE);
    queue.MarkFailed(entry);
    queue.FreeIfEmpty();
    return ProxyOutcome::Failed;
  }

  writer_.ClearCommit();
  // Each write is checked twice: by the writer's answer and by where the file stands.
  bool writeFailed =
      !writer_.WriteHeader(fd, frameBytes, headerWidth, storedHeight, interlaced, f, frames, numerator, denominator) ||
      _telli64(fd) != ProxyEssenceOffset;
  bool failed = false, decodeFailed = false;
  bool stopped = writeFailed;

  // Frame j's DIF timecode is the file's timecode track's, from 0, as the writer counts it.
  const int timecodeRate = static_cast<int>(static_cast<double>(numerator) / denominator + 0.1);
  int useProxy = 1;
  StageTimes times;
  uint32_t made = 0, next = 0;
  int shownPercent = 0;  // the window shows 0 from the start
  DWORD shownAt = GetTickCount() - ProgressIntervalMs;
  for (uint32_t j = 0; j < frames && !stopped; ++j) {
    if (j % StopCheckFrames == 0) {
      useProxy = Setting("UseProxy");
      if (useProxy == 0 || queue.Count() == 0 || !queue.Holds(entry)) {
        stopped = true;
        break;
      }
      const bool high = Setting("ProxyHighPriority") != 0;
      SetPriority(high);
      coders.SetPriority(high ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_LOWEST);
    }
    // Decode ahead while the coders work on the frames before.
    for (; next < frames && next < j + static_cast<uint32_t>(coders.Slots()); ++next) {
      times.Skip();
      // Frame 0 was decoded before the header. A later frame that does not
      // decode ends the file unfinished: it would show another frame's picture.
      if (next > 0 && !source_.GetFrame(coders.Decoded(next), static_cast<int>(next), QTPixelYuyv, width, height)) {
        LogPrintf(LogType::Error, "ProxyMakerThread", "Frame %u of '%s' could not be decoded", next, path);
        decodeFailed = stopped = true;
        break;
      }
      times.Mark(StageTimes::Decode);
      // 720p frames alternate between the two channel pairs, the file's
      // first frame in the first pair, as the writer stamps them.
      const int pair = DvFormatRows[f].channelPairs == 1 ? static_cast<int>(next & 1) : 0;
      coders.Submit(next, pair);
      times.Mark(StageTimes::Encode);
    }
    if (stopped) break;
    times.Skip();
    // The coders write the frame's headers with its timecode, and the writer
    // stamps the same one.
    SetDifTimecodeForFrame(f, timecodeRate, j);
    uint8_t* dif = coders.Take(j, DifTimecode);
    times.Mark(StageTimes::Wait);
    if (!writer_.WriteFrame(fd, dif, f, frameBytes) ||
        _telli64(fd) != ProxyEssenceOffset + static_cast<int64_t>(j + 1) * frameBytes) {
      writeFailed = stopped = true;
      break;
    }
    times.Mark(StageTimes::Write);
    ++made;
    // The window is told a new percentage at most every ProgressIntervalMs:
    // each time is a call to its thread and a repaint.
    const int percent = static_cast<int>(static_cast<uint64_t>(j) * 100 / frames);
    if (percent != shownPercent && GetTickCount() - shownAt >= ProgressIntervalMs) {
      Progress(title.Text(), shownPercent = percent);
      shownAt = GetTickCount();
    }
    times.Mark(StageTimes::Window);
  }
  coders.Stop();
  times.Log(made, coders.ScalingSeconds(), coders.CodingSeconds(), coders.Threads());
  bool footer = writer_.WriteFooter(fd, frameBytes, numerator, denominator, f);
  const int64_t end = ProxyEssenceOffset + static_cast<int64_t>(frames) * frameBytes + ProxyFooterBytes;
  if (!stopped && (!footer || _telli64(fd) != end)) writeFailed = stopped = true;
  bool commit = !stopped && frames > 0 && useProxy != 0 && queue.Count() > 0 && queue.Holds(entry);
  // A file made again over a longer one loses the older tail.
  if (commit && _chsize_s(fd, end) != 0) writeFailed = true, commit = false;
  if (commit && !writer_.Commit(fd)) writeFailed = true, commit = false;
  writer_.Close(fd);
  sourceHandle.Close();
  source_.Reader()->Close();
  if (commit) {
    queue.MarkDone(entry);
    Progress(title.Text(), 100);
  }
  ShowProgress(SW_HIDE);
  if (writeFailed) {
    QelString text;
    FormatQelString(text, WriteFailedText, realTimePath.Text());
    ShowMessage(text.Text(), ProxyMakerCaption, false);
    failed = true;
  }
  // The reader told the user of the frame that failed; the entry is not made again.
  if (failed || decodeFailed) queue.MarkFailed(entry);
  queue.FreeIfEmpty();
  if (commit) return ProxyOutcome::Committed;
  return failed || decodeFailed ? ProxyOutcome::Failed : ProxyOutcome::Stopped;
}
