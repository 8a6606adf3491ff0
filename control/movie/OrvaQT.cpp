/*
 * Reads QuickTime movies. ReadHeaders opens the file, measures its group length (samples from one
 * sync sample to the next) and fills header_; GetFrame then has Decode bring the wanted picture
 * into a cache slot and converts it for the caller. The cache and its decompression session are
 * shared between readers, with a second cache for OrvaQTProxyCreation, so slots are tagged with
 * the media they came from, and opening, closing and frame requests hold DecodeMutex. Sound runs
 * apart from this: SetAudioTrackPointers sets a position, and ReadAudioTracks copies from there
 * and moves it on.
 */
#include "OrvaQT.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "FrameConversions.h"
#include "QelLog.h"
#include "RegistryValues.h"

// One lock for both caches, because CloseMovie clears slots in each. CloseMovie and Decode do not
// take it themselves and rely on their caller holding it.
QelMutex DecodeMutex;

const char* const QTReaderCaption = "Talvex Orva";
const char* const QTOldVersionFormat =
    "Quicktime Version %s installed. This version is too old to support H.264 decoding\n"
    "Please install version 7.6\n"
    "See the Orva support page: https://support.talvex.example/orva";
const char* const QTNoVideoText = "No Video in Movie";
const char* const QTGopWarningText =
    "QT file not from DSLR camera, \nmay not decode properly in this version of Orva\n"
    "Contact Talvex support for more info";
const char* const QTDecodeFailedText = "MyGetMediaSample return false";

namespace {

constexpr OSType Avc1 = 0x61766331;
constexpr OSType Mp4v = 0x6D703476;
// Big-endian 16-bit sound, byte-swapped after reading; Sowt is little-endian already and is left
// as it is.
constexpr OSType Twos = 0x74776F73;
constexpr OSType Sowt = 0x736F7774;
constexpr int QTMinimumVersion = 0x07000000;
constexpr int Height1080 = 1080;
constexpr float Rate23976 = 23.976025f;
constexpr float Rate2997 = 29.97003f;

bool gToolboxStarted = false;
QTDecodeState* gSharedCache = nullptr;
QTDecodeState* gMakerCache = nullptr;

// The reader's boxes have no owner window and only an OK button.
void ReaderBox(const char* text, UINT extra = 0) {
  MessageBoxA(nullptr, text, QTReaderCaption, MB_OK | extra);
}

class DecodeLock {
 public:
  DecodeLock() { DecodeMutex.Wait(INFINITE); }
  ~DecodeLock() { DecodeMutex.Release(); }
};

// The tracking callback: has the picture written into the current slot, or
// straight into the caller's frame when it is the one asked for that way,
// and moves the slot on, picture or not.
void TrackingCallback(void* refCon, OSStatus, uint32_t, CVPixelBufferRef pixels, TimeValue64 displayTime, void*) {
  auto* state = static_cast<QTDecodeState*>(refCon);
  if (pixels) {
    CVPixelBufferLockBaseAddress(pixels, 0);
    size_t width = CVPixelBufferGetWidth(pixels);
    const int current = state->currentSlot;
    uint8_t* slot = state->slotData[current];
    // Decoding up to a frame can also deliver other frames of its group; comparing the time sends
    // just the requested one to the caller and the others to their slots.
    const bool straight = state->straightFrame && displayTime == state->straightTime;
    // Rows packed one after another; a picture larger than a slot (or than
    // the caller's frame) is refused rather than cut.
    const OSStatus copied =
        straight ? CVPixelBufferCopyRowsInFormat(pixels, kYUVSPixelFormat, state->straightFrame, width * 2,
                                                 state->straightBytes)
                 : CVPixelBufferCopyRows(pixels, slot, width * 2, size_t(QTSlotBytes));
    if (slot && copied == noErr) {
      state->errorFlag = 0;
      state->noFrameFlag = 0;
      // A picture given out is missing from its slot, which still holds the compressed sample, so
      // Decode must not return that slot as a hit later.
      state->givenOut[current] = straight;
    } else {
      state->errorFlag = 1;
    }
    CVPixelBufferUnlockBaseAddress(pixels, 0);
  } else {
    state->errorFlag = 1;
  }
  // Decode waits for this to change, so it moves after the flags are set, and also when there was
  // no picture.
  state->currentSlot = (state->currentSlot + 1) % QTCacheSlots;
}

// Slots read but never decoded must not answer a later request.
void Untag(QTDecodeState* s, int first, int end) {
  for (int i = first; i < end; ++i) {
    s->slotMedia[i] = nullptr;
    s->givenOut[i] = false;
    s->displayTime[i] = s->decodeTime[i] = QTEmptyTime;
  }
}

}  // namespace

// Grows the cache to count slots and keeps those it has. slotsAllocated rises with each handle, so
// after a failure the next call goes on from the slots already made. Growing also resets the fill
// position, while the early return leaves it alone.
bool QTDecodeState::AllocateSlots(int count) {
  if (count > QTCacheSlots) count = QTCacheSlots;
  if (slotsAllocated >= count) return true;
  for (int i = slotsAllocated < 0 ? 0 : slotsAllocated; i < count; ++i) {
    Handle h = NewHandle(QTSlotBytes);
    if (!h) return false;
    // slotData keeps the dereferenced pointer, so the block must stay locked in place.
    HLock(h);
    slotHandles[i] = h;
    slotData[i] = reinterpret_cast<uint8_t*>(*h);
    slotMedia[i] = nullptr;
    displayTime[i] = decodeTime[i] = QTEmptyTime;
    slotSize[i] = 0;
    slotsAllocated = i + 1;
  }
  currentSlot = 0;
  filledCount = 0;
  nextDecodeTime = 0;
  return true;
}

// Clears each pointer it releases, so it can be called twice. It does not ask for a new session: a
// caller that wants one sets needSession.
void QTDecodeState::ReleaseSession() {
  if (session) ICMDecompressionSessionRelease(session);
  session = nullptr;
  if (sessionOptions) ICMDecompressionSessionOptionsRelease(sessionOptions);
  sessionOptions = nullptr;
  sessionMedia = nullptr;
}

OrvaQT::OrvaQT() {}

OrvaQT::~OrvaQT() {
  DecodeLock lock;
  CloseMovie();
}

QTDecodeState* OrvaQT::GetDecodeState() {
  if (!gSharedCache) gSharedCache = new QTDecodeState();
  return gSharedCache;
}

QTDecodeState* OrvaQTProxyCreation::GetDecodeState() {
  if (!gMakerCache) gMakerCache = new QTDecodeState();
  return gMakerCache;
}

// Two threads per processor up to the limit: 4 processors ask for 8, or for
// QTMakerDecodeThreadsMax if that is less. Decode passes the number on when it makes a session.
uint32_t OrvaQTProxyCreation::DecodeThreads() const {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const uint32_t threads = 2 * system.dwNumberOfProcessors;
  return threads < QTMakerDecodeThreadsMax ? threads : QTMakerDecodeThreadsMax;
}

// Clears this movie's traces from both caches first, while videoMedia_ still tells which slots are
// its own. Without a movie videoMedia_ is null, and the null tests stop empty slots from matching
// it. The fields end up null, so a second call finds nothing to release.
void OrvaQT::CloseMovie() {
  // Slots of this movie must not answer for a later movie whose media
  // happens to reuse the address.
  for (QTDecodeState* cache : {gSharedCache, gMakerCache}) {
    if (!cache) continue;
    for (int i = 0; i < QTCacheSlots; ++i)
      if (cache->slotMedia[i] && cache->slotMedia[i] == videoMedia_) {
        cache->slotMedia[i] = nullptr;
        cache->displayTime[i] = cache->decodeTime[i] = QTEmptyTime;
      }
    if (cache->sessionMedia && cache->sessionMedia == videoMedia_) {
      cache->ReleaseSession();
      cache->needSession = 1;
    }
  }
  if (movie_) DisposeMovie(movie_);
  if (movieRefNum_) CloseMovieFile(movieRefNum_);
  movie_ = nullptr;
  movieRefNum_ = 0;
  videoMedia_ = soundMedia_ = nullptr;
  if (videoDescription_) DisposeHandle(reinterpret_cast<Handle>(videoDescription_));
  videoDescription_ = nullptr;
}

void OrvaQT::Close() {
  DecodeLock lock;
  CloseMovie();
}

// Returns 1 with header_ filled, or 0 with header_ all zero, since no field is set before the last
// failure exit. The steps build on each other: open the file, pick the video track, measure the
// group, allocate a slot for each of its frames, then read timing, sound and size.
int OrvaQT::ReadHeaders(const TCHAR* path) {
  DecodeLock lock;
  std::memset(&header_, 0, sizeof header_);
  if (movie_ || movieRefNum_) CloseMovie();

  if (!gToolboxStarted) {
    // Set before the start-up calls, so they run once in the process and the version message
    // appears at most once. An old version is reported but does not stop the opening.
    gToolboxStarted = true;
    InitializeQTML(0);
    EnterMovies();
    long version = 0;
    if (Gestalt(gestaltQuickTime, &version) == noErr && version < QTMinimumVersion) {
      char digits[8];
      // The major number sits in the top byte and the next two digits in four bits each:
      // 0x06528000 prints as 6.5.2.
      std::snprintf(digits, sizeof digits, "%c.%c.%c", char(((version >> 24) & 0xF) + 0x30),
                    char(((version >> 20) & 0xF) + 0x30), char(((version >> 16) & 0xF) + 0x30));
      char text[512];
      std::snprintf(text, sizeof text, QTOldVersionFormat, digits);
      ReaderBox(text, MB_SYSTEMMODAL);
    }
  }

  if (!path || std::strlen(path) > size_t(QTMoviePathMax)) {
    LogPrintf(LogType::Error, "OrvaQT::ReadHeaders", "path longer than %d characters", QTMoviePathMax);
    return 0;
  }
  std::strcpy(path_, path);
  Str255 name;
  // A Pascal string: the first byte holds the length and no zero ends it, so QTMoviePathMax has to
  // stay at 255 or below.
  name[0] = uint8_t(std::strlen(path_));
  std::memcpy(name + 1, path_, name[0]);
  FSSpec spec;
  FSMakeFSSpec(0, 0, name, &spec);
  OSErr err = OpenMovieFile(&spec, &movieRefNum_, fsRdPerm);
  if (err != noErr) {
    LogPrintf(LogType::Error, "OrvaQT::ReadHeaders", "OpenMovieFile returned %d", int(err));
    movieRefNum_ = 0;
    return 0;
  }
  short resId = 0;
  err = NewMovieFromFile(&movie_, movieRefNum_, &resId, nullptr, newMovieActive, nullptr);
  if (err != noErr || !movie_) {
    LogPrintf(LogType::Error, "OrvaQT::ReadHeaders", "NewMovieFromFile returned %d", int(err));
    CloseMovie();
    return 0;
  }

  Track video = GetMovieIndTrackType(movie_, 1, VisualMediaCharacteristic, movieTrackCharacteristic);
  if (!video) {
    ReaderBox(QTNoVideoText);
    CloseMovie();
    return 0;
  }
  videoMedia_ = GetTrackMedia(video);
  Track sound = GetMovieIndTrackType(movie_, 1, AudioMediaCharacteristic, movieTrackCharacteristic);
  if (sound) soundMedia_ = GetTrackMedia(sound);

  // GOP length: from the first sync sample to the second.
  videoDescription_ = reinterpret_cast<SampleDescriptionHandle>(NewHandle(0));
  int firstSync = -1;
  gopLength_ = 0;
  bool found = false;
  int samplesSeen = 0;
  TimeValue64 time = 0;
  // Walks the samples in decode order, taking description, duration and flags but no data. n
  // counts samples, so sync samples at 0 and 12 give a length of 12.
  for (int n = 0; n < QTGopScanSamples; ++n) {
    TimeValue64 duration = 0;
    MediaSampleFlags flags = 0;
    ItemCount count = 0;
    if (GetMediaSample2(videoMedia_, nullptr, 0, nullptr, time, nullptr, &duration, nullptr,
                        videoDescription_, nullptr, 1, &count, &flags) != noErr)
      break;
    ++samplesSeen;
    if (!(flags & mediaSampleNotSync)) {
      if (firstSync < 0) {
        firstSync = n;
      } else {
        gopLength_ = n - firstSync;
        found = true;
        break;
      }
    }
    time += duration;
  }
  // A negative length marks failure and is refused below: a lone sync sample at 0 gives -1. In a
  // movie of just ten samples the next test replaces it with 10.
  if (!found) gopLength_ = -1 - (firstSync < 0 ? 0 : firstSync);
  // A movie shorter than its group length ends before a second sync sample:
  // all of it from the sync sample on is one group.
  if (!found && firstSync >= 0 && samplesSeen < QTGopScanSamples) gopLength_ = samplesSeen - firstSync;
  // Another length than these brings a warning and reading goes on; a length of zero or less is
  // refused below.
  if (gopLength_ != 1 && gopLength_ != 12 && gopLength_ != 15) ReaderBox(QTGopWarningText);
  if (gopLength_ <= 0 || GetHandleSize(reinterpret_cast<Handle>(videoDescription_)) < long(sizeof(SampleDescription))) {
    // No group length to cache by: the frames could not be found again.
    LogPrintf(LogType::Error, "OrvaQT::ReadHeaders", "no second sync sample among the first %d samples",
              QTGopScanSamples);
    CloseMovie();
    return 0;
  }
  if (!GetDecodeState()->AllocateSlots(gopLength_)) {
    LogPrintf(LogType::Error, "OrvaQT::ReadHeaders", "no memory for %d frames", gopLength_);
    CloseMovie();
    return 0;
  }
  codec_ = (*videoDescription_)->dataFormat;
  header_.codecType = codec_;

  // Video timing.
  TimeValue64 first = 0, next = 0, firstDuration = 0;
  // nextTimeEdgeOK lets a sample that starts at 0 itself be found; the second search leaves it out
  // to get the one after.
  GetMediaNextInterestingDecodeTime(videoMedia_, nextTimeMediaSample | nextTimeEdgeOK, 0, fixed1, &first,
                                    &firstDuration);
  GetMediaNextInterestingDecodeTime(videoMedia_, nextTimeMediaSample, first, fixed1, &next, nullptr);
  // A movie with one sample has no next one, so its own duration serves. The spacing of the first
  // two samples is taken for the whole movie: GetFrame and Decode look for frame n at n times this
  // value.
  videoSampleDuration_ = next >= 0 ? next - first : firstDuration;
  videoTimeScale_ = GetMediaTimeScale(videoMedia_);
  videoDuration_ = GetMediaDuration64(videoMedia_);
  header_.frameCount =
      videoSampleDuration_ > 0 ? int64_t(uint64_t(videoDuration_) / uint64_t(videoSampleDuration_)) : 0;

  // Sound.
  header_.audioSampleFrames = 0;
  header_.audioChannels = QTNoSoundChannels;
  header_.audioSampleRate = QTNoSoundRate;
  audioSampleDuration_ = 1;
  if (soundMedia_) {
    TimeValue64 sFirst = 0, sNext = 0, sDuration = 0;
    GetMediaNextInterestingDecodeTime(soundMedia_, nextTimeMediaSample | nextTimeEdgeOK, 0, fixed1, &sFirst,
                                      &sDuration);
    GetMediaNextInterestingDecodeTime(soundMedia_, nextTimeMediaSample, sFirst, fixed1, &sNext, nullptr);
    audioSampleDuration_ = int(sNext >= 0 ? sNext - sFirst : sDuration);
    header_.audioSampleRate = audioSampleDuration_ < 1
                                  ? QTNoSoundRate
                                  : float(GetMediaTimeScale(soundMedia_)) / float(audioSampleDuration_);
    header_.audioSampleFrames = GetMediaDuration64(soundMedia_);
    Handle one = NewHandle(0);
    Handle descriptionHandle = NewHandle(0);
    auto description = reinterpret_cast<SampleDescriptionHandle>(descriptionHandle);
    long size = 0, count = 0;
    // Reads a single sample frame to learn the layout from its size: 4 bytes mean 16-bit stereo, 2
    // bytes mono. Formats other than Twos and Sowt are reported as no sound.
    OSErr soundErr = GetMediaSample(soundMedia_, one, 0, &size, 0, nullptr, nullptr, description, nullptr,
                                    1, &count, nullptr);
    OSType format = soundErr == noErr && GetHandleSize(descriptionHandle) >= long(sizeof(SampleDescription))
                        ? (*description)->dataFormat
                        : 0;
    if (soundErr != noErr || size == 0 || count != 1 || (format != Twos && format != Sowt)) {
      header_.audioSampleFrames = 0;
      header_.audioChannels = QTNoSoundChannels;
    } else {
      header_.audioChannels = size == 4 ? 2 : size == 2 ? 1 : 0;
    }
    DisposeHandle(one);
    DisposeHandle(descriptionHandle);
  }

  header_.width = (*videoDescription_)->width;
  header_.height = (*videoDescription_)->height;
  // Its callers refuse such a movie by the size in its header; say why here.
  if (!QTFrameFitsSlot(header_.width, header_.height))
    LogPrintf(LogType::Error, "OrvaQT::ReadHeaders", "frames of %d x %d do not fit a decode slot", header_.width,
              header_.height);
  header_.unusedOne = 1.0f;
  header_.widthAgain = header_.width;
  header_.unused100000 = QTHeaderConstant100000;
  header_.unusedOneAgain = 1.0f;

  if (videoSampleDuration_ == 0) {
    header_.frameRate = Rate23976;
  } else {
    header_.frameRate = float(videoTimeScale_) / float(videoSampleDuration_);
    // Rounding to thousandths brings near values to one constant: 2997 / 100 gives 29970 and
    // becomes Rate2997, as 30000 / 1001 does.
    int milli = int(header_.frameRate * 1000 + 0.5);
    if (milli == 23976) header_.frameRate = Rate23976;
    if (milli == 29970) header_.frameRate = Rate2997;
  }

  if (codec_ == Mp4v)
    header_.codecIndex = QTCodecMp4v;
  else if (codec_ == Avc1)
    header_.codecIndex = header_.height == Height1080 ? QTCodecAvc1080 : QTCodecAvcOther;
  else
    header_.codecIndex = QTCodecOther;
  return 1;
}

// Finds or decodes frame n and returns in *convertSlot the slot that answers for it; on false
// *convertSlot is left alone. The slots are laid out for one group at a time, slot i taking the
// group's i-th sample in decode order. A sample is read into its slot as compressed data, and the
// callback then writes a picture over it.
bool OrvaQT::Decode(QTDecodeState* s, int n, int srcWidth, int srcHeight, int* convertSlot) {
  const int g = gopLength_;
  const int64_t d = videoSampleDuration_;
  if (!videoMedia_ || g <= 0 || n < 0 || d <= 0) return false;
  // A session fits one media, codec and picture height. When another movie used this cache last,
  // its session is dropped and a new one is made further down.
  if (s->codec != codec_ || s->frameHeight != srcHeight || s->sessionMedia != videoMedia_) {
    s->codec = codec_;
    s->frameHeight = srcHeight;
    s->ReleaseSession();
    s->needSession = 1;
  }
  if (!s->AllocateSlots(g)) return false;
  if (int64_t(srcWidth) * 2 * (srcHeight < 0 ? -int64_t(srcHeight) : srcHeight) > QTSlotBytes) return false;

  // With g = 12, frame 30 is position e = 6 in the group that starts at frame 24.
  const int64_t groupFirst = int64_t(g) * (n / g);
  const int e = n % g;
  const int64_t target = int64_t(n) * d;
  // Only slots that got their picture are tagged, so a hit holds one,
  // unless it was given out.
  for (int i = 0; i < g; ++i)
    if (s->displayTime[i] == target && s->slotMedia[i] == videoMedia_ && !s->givenOut[i]) {
      *convertSlot = i;
      s->errorFlag = s->noFrameFlag = 0;
      return true;
    }

  // Counts the leading slots already decoded for this group, so reading resumes after them: for
  // frame 30 with slots 0 to 3 in place, count is 4 and reading starts at 28 x d. Given-out slots
  // count too, since the session has had their samples. With B-frames a slot's display time can
  // differ from its position, which ends the run early.
  int count = 0;
  while (count < e && s->displayTime[count] == groupFirst * d + int64_t(count) * d &&
         s->slotMedia[count] == videoMedia_)
    ++count;
  s->currentSlot = count;
  s->filledCount = count;
  s->nextDecodeTime = (groupFirst + count) * d;

  // Read and decode up to the frame's position; in a stream with B-frames
  // the picture shown at the target time can come later in decode order,
  // so reading goes on in the group until it is there.
  int wanted = -1;
  int position = count;
  bool endOfMedia = false;
  while (wanted < 0 && position < g && !endOfMedia) {
    // The first pass reads through position e, later passes one sample each. If the samples show
    // frames 0, 3, 1, 2 and e is 2, slots 0 to 2 lack frame 2, so a second pass reads slot 3.
    int last = position <= e ? e : position;
    int firstNew = position;
    for (; position <= last; ++position) {
      ByteCount size = 0;
      TimeValue64 decodeTime = 0, perSample = 0, offset = 0;
      ItemCount samples = 0;
      OSErr err = GetMediaSample2(videoMedia_, s->slotData[position], ByteCount(QTSlotBytes), &size,
                                  s->nextDecodeTime, &decodeTime, &perSample, &offset, nullptr, nullptr,
                                  1, &samples, nullptr);
      if (err == invalidTime) {
        endOfMedia = true;
        break;
      }
      if (err != noErr) {
        Untag(s, firstNew, position);
        return false;
      }
      s->nextDecodeTime += perSample;
      s->displayTime[position] = decodeTime + offset;
      s->decodeTime[position] = decodeTime;
      s->slotSize[position] = long(size);
      s->slotMedia[position] = nullptr;  // tagged once its picture is in
      s->filledCount = position + 1;
    }
    if (s->needSession) {
      ICMDecompressionSessionOptionsCreate(nullptr, &s->sessionOptions);
      uint32_t accuracy = codecHighQuality, fieldMode = 0;
      ICMDecompressionSessionOptionsSetProperty(s->sessionOptions, kICMImageDescriptionPropertyClass,
                                                kICMDecompressionSessionPropertyID_Accuracy, 4, &accuracy);
      ICMDecompressionSessionOptionsSetProperty(s->sessionOptions, kICMImageDescriptionPropertyClass,
                                                kICMDecompressionSessionPropertyID_FieldMode, 4, &fieldMode);
      const uint32_t threads = DecodeThreads();
      ICMDecompressionSessionOptionsSetProperty(s->sessionOptions, kICMImageDescriptionPropertyClass,
                                                kOrvaDecompressionSessionPropertyID_DecodeThreads, 4, &threads);
      PixelBufferAttributesRef attributes = PixelBufferAttributesCreate();
      PixelBufferAttributesSetNumber(attributes, kCVPixelBufferWidthKey, srcWidth);
      PixelBufferAttributesSetNumber(attributes, kCVPixelBufferHeightKey, srcHeight);
      PixelBufferAttributesSetNumber(attributes, kCVPixelBufferPixelFormatTypeKey, int32_t(k2vuyPixelFormat));
      // The callback gets this cache as refCon, so a session must stay with the cache it was made
      // for.
      ICMDecompressionTrackingCallbackRecord callback{TrackingCallback, s};
      OSStatus made = ICMDecompressionSessionCreate(nullptr, videoDescription_, s->sessionOptions, attributes,
                                                    &callback, &s->session);
      PixelBufferAttributesRelease(attributes);
      if (made != noErr) {
        LogPrintf(LogType::Error, "OrvaQT::GetFrame", "ICMDecompressionSessionCreate returned %d", int(made));
        s->ReleaseSession();
        Untag(s, firstNew, position);
        return false;
      }
      s->sessionMedia = videoMedia_;
      s->errorFlag = 0;
      s->noFrameFlag = 1;
      s->needSession = 0;
    }
    for (int slot = firstNew; slot < position; ++slot) {
      // Each sample is judged by its own picture: one without a picture
      // does not stop the samples after it.
      s->errorFlag = 0;
      s->twoBytesPerPixel = 1;
      s->currentSlot = slot;
      ICMFrameTimeRecord frameTime{};
      // Comes back to the callback as displayTime, where it is compared with straightTime.
      frameTime.value = s->displayTime[slot];
      frameTime.scale = TimeScale(videoTimeScale_);
      frameTime.rate = fixed1;
      frameTime.duration = d;
      frameTime.decodeTime = s->decodeTime[slot];
      frameTime.flags = icmFrameTimeDecodeImmediately;
      ICMDecompressionSessionDecodeFrame(s->session, s->slotData[slot], ByteCount(s->slotSize[slot]),
                                         &frameTime, nullptr);
      // The picture may arrive after the decode call has returned. The wait is limited to
      // QTDecodeWaitTries sleeps of QTDecodeWaitMs; if currentSlot has still not moved, the sample
      // counts as failed and its slot is untagged.
      int tries = 0;
      while (s->currentSlot == slot && tries++ < QTDecodeWaitTries) Sleep(QTDecodeWaitMs);
      if (s->currentSlot == slot) s->errorFlag = 1;
      if (s->errorFlag)
        Untag(s, slot, slot + 1);
      else
        s->slotMedia[slot] = videoMedia_;
    }
    // The slots before `count` show their own positions' times, never the
    // target's (else `count` had stopped there): a slot found here was
    // decoded in this call, and if it was given out, it was to this caller.
    for (int slot = 0; slot < position && wanted < 0; ++slot)
      if (s->displayTime[slot] == target && s->slotMedia[slot] == videoMedia_) wanted = slot;
    if (position <= e) break;  // the media ended before the frame's position
  }
  if (wanted < 0) return false;
  *convertSlot = wanted;
  s->errorFlag = s->noFrameFlag = 0;
  return true;
}

// Returns the byte count of the converted frame, or 0; *byteCount is written only when the result
// is above 0. A failed decode shows a message box, while a request that does not fit the decoded
// frame returns 0 without one.
int OrvaQT::GetFrame(unsigned char* buffer, int frameNumber, int pixelType, int convWidth, int convHeight,
                     int srcWidth, int srcHeight, int* byteCount, int markMode) {
  DecodeLock lock;
  // The session's callback fills this cache: it was made with it.
  QTDecodeState* state = GetDecodeState();
  int slot = -1;
  int result = 0;
  const int rows = convHeight < 0 ? -convHeight : convHeight;
  const int srcRows = srcHeight < 0 ? -srcHeight : srcHeight;
  // A whole frame in YUYV is the same bytes packed straight from the
  // decoder's picture as packed into the slot and swapped from there.
  if (TakesPicturesStraight() && pixelType == QTPixelYuyv && buffer && convWidth > 0 && convWidth == srcWidth &&
      srcHeight > 0 && rows == srcHeight) {
    state->straightFrame = buffer;
    state->straightBytes = size_t(convWidth) * 2 * size_t(rows);
    state->straightTime = int64_t(frameNumber) * videoSampleDuration_;
  }
  const bool decoded = Decode(state, frameNumber, srcWidth, srcHeight, &slot);
  // Cleared at once: the buffer is the caller's, lent for this call, and a later decode must not
  // write into it.
  state->straightFrame = nullptr;
  if (!decoded) {
    ReaderBox(QTDecodeFailedText);
  } else {
    const bool convertible = buffer && convWidth && convHeight && srcHeight && !state->errorFlag &&
                             !state->noFrameFlag;
    const uint8_t* source = state->slotData[slot];
    // Pixel types 1 and 2 read |convHeight| rows of convWidth pixels from a
    // frame of the source size: a larger request is refused.
    const bool fits = convWidth > 0 && convWidth <= srcWidth && rows <= srcRows;
    switch (pixelType) {
      case QTPixelV210:
        if (convertible && fits) result = ConvertToV210(source, convWidth, convHeight, buffer, markMode);
        break;
      case QTPixelBgrBottomUp:
        if (convertible) {
          bool computerRgb = ReadRegistryInt("UseComputerRGB", OrvaSettingsKey) != 0;
          result = ConvertToBgr(source, srcWidth, srcHeight, convHeight, buffer, computerRgb);
        }
        break;
      default:
        // A given-out picture is in buffer already, in YUYV order, so just its size is reported.
        if (convertible && fits)
          result = state->givenOut[slot] ? convWidth * 2 * rows : ConvertToYuyv(source, convWidth, convHeight, buffer);
        break;
    }
    // Pixel types 1 and 2 count rows of the source width.
    if (result > 0 && pixelType == QTPixelV210) result = V210RowBytes(srcWidth) * rows;
    if (result > 0 && pixelType != QTPixelV210 && pixelType != QTPixelBgrBottomUp) result = srcWidth * 2 * rows;
    if (result > 0 && byteCount) *byteCount = result;
    state->needSession = 0;
  }
  return result;
}

// Reads up to framesWanted sample frames at audioPosition_ into audioWork_ and byte-swaps Twos in
// place; moving the position on is left to ReadAudioTracks. A failed read is logged while
// firstAudioRead is set, which a successful read clears.
bool OrvaQT::CopySoundFromMovie(long framesWanted, long* framesRead) {
  QTDecodeState* state = GetDecodeState();
  *framesRead = 0;
  Handle descriptionHandle = NewHandle(0);
  auto description = reinterpret_cast<SampleDescriptionHandle>(descriptionHandle);
  long size = 0;
  OSErr err = GetMediaSample(soundMedia_, audioWork_, 0, &size, audioPosition_, nullptr, nullptr, description,
                             nullptr, framesWanted, framesRead, nullptr);
  if (err != noErr) {
    if (state->firstAudioRead)
      LogPrintf(LogType::Error, "CopySoundFromMovie()", "GetMediaSample returned %d", int(err));
    DisposeHandle(descriptionHandle);
    *framesRead = 0;
    return false;
  }
  OSType format = (*description)->dataFormat;
  if (format == Twos) {
    uint8_t* p = reinterpret_cast<uint8_t*>(*audioWork_);
    for (long i = 0; i + 1 < size; i += 2) {
      uint8_t t = p[i];
      p[i] = p[i + 1];
      p[i + 1] = t;
    }
  } else if (format != Sowt && state->firstAudioRead) {
    LogPrintf(LogType::Error, "CopySoundFromMovie()", "Invalid data format %d", int(format));
    DisposeHandle(descriptionHandle);
    return false;
  }
  state->firstAudioRead = 0;
  DisposeHandle(descriptionHandle);
  return true;
}

// Fills output with sampleFrames x channels 16-bit values: silence before the sound starts, then
// track data, then silence for what is missing. It returns true in each case, so a short read
// shows only as silence.
bool OrvaQT::ReadAudioTracks(int sampleFrames, int channels, unsigned char* output, unsigned int* byteCount) {
  LogPrintf(LogType::CallEnter, "OrvaQT::ReadAudioTracks", "samplesToRead: %d)", sampleFrames);
  if (output && sampleFrames > 0 && channels > 0) {
    long done = 0;
    // Before the sound's start there is silence; the sound follows from its
    // first sample on, in step with the picture.
    if (audioPosition_ < 0) {
      const long long step = audioSampleDuration_ > 0 ? audioSampleDuration_ : 1;
      // Rounded up, so a start inside a step still gets a whole silent frame: position -5 with
      // step 2 gives 3 frames.
      const long long before = (-static_cast<long long>(audioPosition_) + step - 1) / step;
      done = before < sampleFrames ? long(before) : sampleFrames;
      std::memset(output, 0, size_t(done) * channels * 2);
      // If the silence outlasts this request, the rest stays for the next: from -1000 at step 1, a
      // request for 400 leaves -600.
      audioPosition_ = done < before ? int(audioPosition_ + done * step) : 0;
    }
    if (soundMedia_) audioWork_ = NewHandle(0);
    // One read may return fewer frames than asked, so reading repeats; a read of none ends it,
    // else the loop would not finish.
    while (audioWork_ && done < sampleFrames) {
      long read = 0;
      if (!CopySoundFromMovie(sampleFrames - done, &read) || read <= 0) break;
      // Never more than the caller asked for, whatever the track holds.
      long bytes = read * channels * 2;
      long have = GetHandleSize(audioWork_);
      if (bytes > have) bytes = have;
      std::memcpy(output + size_t(done) * channels * 2, *audioWork_, size_t(bytes));
      audioPosition_ += int(read * audioSampleDuration_);
      done += read;
    }
    if (audioWork_) DisposeHandle(audioWork_);
    audioWork_ = nullptr;
    // Frames the track did not have (all of them without a sound track) are
    // silence, not stale bytes.
    std::memset(output + size_t(done) * channels * 2, 0, size_t(sampleFrames - done) * channels * 2);
  }
  if (byteCount) *byteCount = unsigned(sampleFrames) * unsigned(channels) * 2;
  return true;
}

// Converts a sample frame number to media time. A negative number is allowed and makes
// ReadAudioTracks begin with silence.
bool OrvaQT::SetAudioTrackPointers(long firstSampleFrame) {
  LogPrintf(LogType::Debug, "OrvaQT::SetAudioTrackPointers", "%ld(%d)", firstSampleFrame, audioSampleDuration_);
  audioPosition_ = int(firstSampleFrame * audioSampleDuration_);
  return true;
}
