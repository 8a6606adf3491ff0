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
  SourceHandle() = default;
  SourceHandle(const SourceHandle&) = delete;
  SourceHandle& operator=(const SourceHandle&) = delete;
  ~SourceHandle() { Close(); }
  bool Open(const char* path) {
    handle_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr);
    return Valid();
  }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (Valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

void SetPriority(bool high) {
  if (!SetThreadPriority(GetCurrentThread(), high ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_LOWEST))
    ShowMessage(high ? "Could not set thread priority to high" : "Could not set thread priority to low",
                ProxyMakerCaption, false);
}

int Setting(const char* name) { return ReadRegistryInt(name, OrvaSettingsKey); }


// Where a file's making time goes: the performance counter summed per stage,
// told in one Info line of the log when the file ends.
class StageTimes {
 public:
  enum Stage { Decode, Encode, Wait, Write, Window, Stages };
  StageTimes() {
    QueryPerformanceFrequency(&frequency_);
    Start();
  }
  // The file's time counts from its first frame, not from its opening.
  void Start() {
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

int ProxyMaker::OpenSharedFile(const char* path) {
  for (int attempt = 1; attempt <= openAttempts_; ++attempt) {
    int fd = -1;
    // The plug-in holds the file open with read and write sharing; never
    // create or truncate it here.
    if (_sopen_s(&fd, path, _O_RDWR | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0 && fd >= 0) return fd;
    if (attempt < openAttempts_) Sleep(openWaitMs_);
  }
  return -1;
}

struct ProxyMaker::Run {
  Run(ProxyQueue& queue, ProxyQueueEntry* entry) : queue(queue), entry(entry) {
    std::memcpy(path, entry->path, sizeof path);
    path[sizeof path - 1] = 0;
  }
  ProxyQueue& queue;
  ProxyQueueEntry* entry;
  char path[ProxyQueuePathBytes];
  SourceHandle sourceHandle;
  int width = 0, height = 0;
  uint32_t frames = 0;
  QelString title;  // the progress window's name for the movie
  QelString realTimePath;
  int fd = -1;
  int formatIndex = 0, frameBytes = 0, interlaced = 0, storedHeight = 0, headerWidth = 0;
  uint32_t numerator = 0, denominator = 1;
  int timecodeRate = 0;
  ProxyEncodeWorkers coders;
  StageTimes times;
  uint32_t next = 0;  // the next frame to decode
  int useProxy = 1;
  bool writeFailed = false, decodeFailed = false, stopped = false, commit = false;
};

ProxyOutcome ProxyMaker::Make(ProxyQueue& queue, ProxyQueueEntry* entry) {
  if (Setting("ProxyHighPriority") == 0) SetPriority(false);
  if (queue.Count() < 1 || !queue.Holds(entry)) {
    queue.FreeIfEmpty();
    return ProxyOutcome::Stopped;
  }
  Run run(queue, entry);
  // A step that answers false has told why, let go of what it held and
  // marked the entry failed.
  if (!OpenSource(run) || !CheckFrames(run)) return ProxyOutcome::Failed;
  ShowMaking(run);
  if (!OpenRealTimeFile(run)) return ProxyOutcome::Failed;
  ChooseFormat(run);
  if (!CheckRate(run)) return ProxyOutcome::Failed;
  if (KeepCommittedFile(run)) return ProxyOutcome::Kept;
  if (!RewindRealTimeFile(run) || !StartCoding(run)) return ProxyOutcome::Failed;
  WriteHeader(run);
  CodeFrames(run);
  WriteFooterAndCommit(run);
  return Finish(run);
}

bool ProxyMaker::OpenSource(Run& run) {
  if (!run.sourceHandle.Open(run.path)) {
    LogPrintf(LogType::Error, "ProxyMakerThread", "Could not open the source '%s'", run.path);
    run.queue.MarkFailed(run.entry);
    return false;
  }
  run.width = source_.Open(run.path) ? source_.GetWidth() : 0;
  run.height = source_.GetHeight();
  if (run.width < 2 || run.height < 1) {
    ShowMessage("Not an Orva (Quicktime) file", ProxyMakerCaption, false);
    if (source_.Reader()) source_.Reader()->Close();
    run.queue.MarkFailed(run.entry);
    return false;
  }
  return true;
}

// A source that can give no frame is refused before anything is written:
// its entry would otherwise be made again at every tick.
bool ProxyMaker::CheckFrames(Run& run) {
  run.frames = static_cast<uint32_t>(source_.GetFrameCount());
  if (run.frames != 0 && QTFrameFitsSlot(run.width, run.height)) return true;
  QelString text;
  if (run.frames == 0)
    FormatQelString(text, NoFramesText, run.path);
  else
    FormatQelString(text, TooLargeText, run.path, run.width, run.height);
  LogPrintf(LogType::Error, "ProxyMakerThread", "%s", text.Text());
  ShowMessage(text.Text(), ProxyMakerCaption, false);
  CloseReaderAndFail(run);
  return false;
}

void ProxyMaker::CloseReaderAndFail(Run& run) {
  source_.Reader()->Close();
  run.queue.MarkFailed(run.entry);
}

void ProxyMaker::ShowMaking(Run& run) {
  QelPath split(run.path);
  run.title = split.GetName();
  run.title.Append(split.GetExtension());
  ShowProgress(SW_SHOW);
  Progress(run.title.Text(), 0);
}

bool ProxyMaker::OpenRealTimeFile(Run& run) {
  if (!ProxyFilePath(run.path, run.realTimePath)) {
    // The plug-in sends no such request; a cut name could be another movie's file.
    LogPrintf(LogType::Error, "ProxyMakerThread", "The Real-Time file of '%s' would be longer than %d characters",
              run.path, ComposedPathMax);
    ShowProgress(SW_HIDE);
    CloseReaderAndFail(run);
    return false;
  }
  run.fd = OpenSharedFile(run.realTimePath.Text());
  if (run.fd >= 0) return true;
  QelString text;
  FormatQelString(text,
                  "Could not open proxy file '%s'. Check the Orva Proxy Output Folder settings and make sure you "
                  "have write permissions to the folder specified.  If no folder is specified then you must have "
                  "write permissions to the folder where the source media resides.",
                  run.realTimePath.Text());
  ShowMessage(text.Text(), ProxyMakerCaption, false);
  ShowProgress(SW_HIDE);
  CloseReaderAndFail(run);
  return false;
}

void ProxyMaker::ChooseFormat(Run& run) {
  const int frameSize = Setting("ProxyFrameSize");
  const int f = run.formatIndex = ProxyFormatFor(run.width, run.height, frameSize);
  run.frameBytes = ProxyFormats.FrameBytes[f];
  run.interlaced = DvFormatRows[f].progressive ? 0 : 1;
  run.storedHeight = run.interlaced ? ProxyFormats.Lines[f] / 2 : ProxyFormats.Lines[f];
  run.headerWidth = frameSize == 1 ? ProxyFormats.DisplayWidth[f] : ProxyFormats.CodedWidth[f];
  ProxyRateFor(source_.GetFrameRate(), &run.numerator, &run.denominator);
}

bool ProxyMaker::CheckRate(Run& run) {
  if (run.numerator == 0) {
    // Below half a frame a second the header has no rate to write; that is
    // the movie's doing, not the disk's.
    QelString text;
    FormatQelString(text,
                    "Could not make the Real-Time file of '%s': its frame rate reads as %.3f frames a second, and a "
                    "Real-Time file needs at least 0.5.",
                    run.path, source_.GetFrameRate());
    ShowMessage(text.Text(), ProxyMakerCaption, false);
    writer_.Close(run.fd);
    ShowProgress(SW_HIDE);
    CloseReaderAndFail(run);
    return false;
  }
  LogPrintf(LogType::Info, "ProxyMakerThread", "%s: %d x %d, %u frames, format %d", run.path, run.width, run.height,
            run.frames, run.formatIndex);
  return true;
}

// A second request for a movie, queued before the first was made, finds
// the file committed, and a read file may be playing it: making it again
// in place would change its bytes under the reader. It is kept.
bool ProxyMaker::KeepCommittedFile(Run& run) {
  uint8_t pack[PartitionPackBytes] = {};
  if (_lseeki64(run.fd, 0, SEEK_SET) != 0 || _read(run.fd, pack, sizeof pack) != static_cast<int>(sizeof pack) ||
      pack[ProxyCommitOffset] != ProxyCommitByte)
    return false;
  const bool sameFormat = pack[ContainerZzOffset] == DvMxfLabels[run.formatIndex].containerZz;
  LogPrintf(LogType::Info, "ProxyMakerThread", "%s is already made%s; it is kept", run.realTimePath.Text(),
            sameFormat ? "" : " in another format");
  writer_.Close(run.fd);
  source_.Reader()->Close();
  run.queue.MarkDone(run.entry);
  Progress(run.title.Text(), 100);
  ShowProgress(SW_HIDE);
  run.queue.FreeIfEmpty();
  return true;
}

// The look at the committed byte moved the file on; the header is written from its start.
bool ProxyMaker::RewindRealTimeFile(Run& run) {
  if (_lseeki64(run.fd, 0, SEEK_SET) == 0) return true;
  writer_.Close(run.fd);
  source_.Reader()->Close();
  ShowProgress(SW_HIDE);
  run.queue.MarkFailed(run.entry);
  return false;
}

bool ProxyMaker::StartCoding(Run& run) {
  const int f = run.formatIndex;
  // 1920-wide 1080-line frames are coded at 1920 pixels a row, the first
  // 1280 of each row reduced in place as the encoder does it; every other
  // size is scaled to the format's coded size first, also 1080-line sources
  // of other widths at full size.
  const bool scaled = run.width != DvFormatRows[f].encoderWidth;
  const int threads = encodeThreads_ >= 0 ? encodeThreads_ : ProxyEncodeWorkers::MaxThreads;
  // Every thread scales and codes its part of every frame, so a few frames
  // in flight keep them all busy: the one being written, the ones decoded ahead.
  const int slots = threads > 0 ? ProxyCodingSlots : 1;
  ProxyEncodeWorkers::Geometry geometry;
  geometry.formatIndex = f;
  geometry.width = run.width;
  geometry.height = run.height;
  geometry.codedWidth = scaled ? ProxyFormats.CodedWidth[f] : run.width;
  geometry.codedLines = scaled ? ProxyFormats.Lines[f] : run.height;
  geometry.scaled = scaled;
  const bool coding = run.coders.Start(geometry, slots, threads) || run.coders.Start(geometry, 1, 0);
  // The source must give its first picture before anything is written: a
  // file of pictures that never decoded is not made, not even begun.
  if (coding && source_.GetFrame(run.coders.Decoded(0), 0, QTPixelYuyv, run.width, run.height)) return true;
  LogPrintf(LogType::Error, "ProxyMakerThread", coding ? "The first frame of '%s' could not be decoded"
                                                        : "No memory to make the Real-Time file of '%s'", run.path);
  run.coders.Stop();
  writer_.Close(run.fd);
  source_.Reader()->Close();
  ShowProgress(SW_HIDE);
  run.queue.MarkFailed(run.entry);
  run.queue.FreeIfEmpty();
  return false;
}

void ProxyMaker::WriteHeader(Run& run) {
  writer_.ClearCommit();
  // Each write is checked twice: by the writer's answer and by where the file stands.
  run.writeFailed = !writer_.WriteHeader(run.fd, run.frameBytes, run.headerWidth, run.storedHeight, run.interlaced,
                                         run.formatIndex, run.frames, run.numerator, run.denominator) ||
                    _telli64(run.fd) != ProxyEssenceOffset;
  run.stopped = run.writeFailed;
}

void ProxyMaker::CodeFrames(Run& run) {
  // Frame j's DIF timecode is the file's timecode track's, from 0, as the writer counts it.
  run.timecodeRate = static_cast<int>(static_cast<double>(run.numerator) / run.denominator + 0.1);
  run.times.Start();
  uint32_t made = 0;
  int shownPercent = 0;  // the window shows 0 from the start
  DWORD shownAt = GetTickCount() - ProgressIntervalMs;
  for (uint32_t j = 0; j < run.frames && !run.stopped; ++j) {
    if (j % StopCheckFrames == 0 && !StillWanted(run)) {
      run.stopped = true;
      break;
    }
    if (!DecodeAhead(run, j) || !WriteCodedFrame(run, j)) break;
    ++made;
    // The window is told a new percentage at most every ProgressIntervalMs:
    // each time is a call to its thread and a repaint.
    const int percent = static_cast<int>(static_cast<uint64_t>(j) * 100 / run.frames);
    if (percent != shownPercent && GetTickCount() - shownAt >= ProgressIntervalMs) {
      Progress(run.title.Text(), shownPercent = percent);
      shownAt = GetTickCount();
    }
    run.times.Mark(StageTimes::Window);
  }
  run.coders.Stop();
  run.times.Log(made, run.coders.ScalingSeconds(), run.coders.CodingSeconds(), run.coders.Threads());
}

// Asked every StopCheckFrames frames: the user may switch Real-Time files
// off, take the entry from the queue or change the priority while it is made.
bool ProxyMaker::StillWanted(Run& run) {
  run.useProxy = Setting("UseProxy");
  if (run.useProxy == 0 || run.queue.Count() == 0 || !run.queue.Holds(run.entry)) return false;
  const bool high = Setting("ProxyHighPriority") != 0;
  SetPriority(high);
  run.coders.SetPriority(high ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_LOWEST);
  return true;
}

// Decodes ahead while the coders work on the frames before frame j.
bool ProxyMaker::DecodeAhead(Run& run, uint32_t j) {
  for (; run.next < run.frames && run.next < j + static_cast<uint32_t>(run.coders.Slots()); ++run.next) {
    run.times.Skip();
    // Frame 0 was decoded before the header. A later frame that does not
    // decode ends the file unfinished: it would show another frame's picture.
    if (run.next > 0 &&
        !source_.GetFrame(run.coders.Decoded(run.next), static_cast<int>(run.next), QTPixelYuyv, run.width,
                          run.height)) {
      LogPrintf(LogType::Error, "ProxyMakerThread", "Frame %u of '%s' could not be decoded", run.next, run.path);
      run.decodeFailed = run.stopped = true;
      return false;
    }
    run.times.Mark(StageTimes::Decode);
    // 720p frames alternate between the two channel pairs, the file's
    // first frame in the first pair, as the writer stamps them.
    const int pair = DvFormatRows[run.formatIndex].channelPairs == 1 ? static_cast<int>(run.next & 1) : 0;
    run.coders.Submit(run.next, pair);
    run.times.Mark(StageTimes::Encode);
  }
  return true;
}

bool ProxyMaker::WriteCodedFrame(Run& run, uint32_t j) {
  const int f = run.formatIndex;
  run.times.Skip();
  // The coders write the frame's headers with its timecode, and the writer
  // stamps the same one.
  SetDifTimecodeForFrame(f, run.timecodeRate, j);
  uint8_t* dif = run.coders.Take(j, DifTimecode);
  run.times.Mark(StageTimes::Wait);
  if (!writer_.WriteFrame(run.fd, dif, f, run.frameBytes) ||
      _telli64(run.fd) != ProxyEssenceOffset + static_cast<int64_t>(j + 1) * run.frameBytes) {
    run.writeFailed = run.stopped = true;
    return false;
  }
  run.times.Mark(StageTimes::Write);
  return true;
}

void ProxyMaker::WriteFooterAndCommit(Run& run) {
  const bool footer = writer_.WriteFooter(run.fd, run.frameBytes, run.numerator, run.denominator, run.formatIndex);
  const int64_t end = ProxyEssenceOffset + static_cast<int64_t>(run.frames) * run.frameBytes + ProxyFooterBytes;
  if (!run.stopped && (!footer || _telli64(run.fd) != end)) run.writeFailed = run.stopped = true;
  run.commit = !run.stopped && run.frames > 0 && run.useProxy != 0 && run.queue.Count() > 0 &&
               run.queue.Holds(run.entry);
  // A file made again over a longer one loses the older tail.
  if (run.commit && _chsize_s(run.fd, end) != 0) run.writeFailed = true, run.commit = false;
  if (run.commit && !writer_.Commit(run.fd)) run.writeFailed = true, run.commit = false;
}

ProxyOutcome ProxyMaker::Finish(Run& run) {
  writer_.Close(run.fd);
  run.sourceHandle.Close();
  source_.Reader()->Close();
  if (run.commit) {
    run.queue.MarkDone(run.entry);
    Progress(run.title.Text(), 100);
  }
  ShowProgress(SW_HIDE);
  if (run.writeFailed) {
    QelString text;
    FormatQelString(text, WriteFailedText, run.realTimePath.Text());
    ShowMessage(text.Text(), ProxyMakerCaption, false);
  }
  // The reader told the user of the frame that failed; the entry is not made again.
  if (run.writeFailed || run.decodeFailed) run.queue.MarkFailed(run.entry);
  run.queue.FreeIfEmpty();
  if (run.commit) return ProxyOutcome::Committed;
  return run.writeFailed || run.decodeFailed ? ProxyOutcome::Failed : ProxyOutcome::Stopped;
}
