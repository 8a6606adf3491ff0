// Orva's movie toolbox: the calls the QuickTime movie reader makes, named
// after them, with the results it relies on. Behind them: our own sample
// table reader (MovieContainer) and, in Windows builds, libavcodec.
//
// No Windows header here: the sample-table half builds and is tested
// natively; the decompression session needs libavcodec.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef int32_t TimeScale;
typedef int32_t TimeValue;
typedef int64_t TimeValue64;
typedef int32_t Fixed;
typedef uint8_t Boolean;
typedef size_t ByteCount;
typedef size_t ItemCount;
typedef uint32_t MediaSampleFlags;

enum : OSErr {
  noErr = 0,
  ioErr = -36,
  eofErr = -39,
  fnfErr = -43,
  paramErr = -50,
  memFullErr = -108,
  badFormat = -206,      // not a movie, or a damaged one
  invalidMovie = -2010,
  invalidTrack = -2009,
  invalidMedia = -2008,
  invalidTime = -2015,   // a time past the media's last sample
  codecErr = -8960,
  noCodecErr = -8961,
};

constexpr Fixed fixed1 = 0x00010000;
constexpr OSType gestaltQuickTime = 0x7174696D;          // 'qtim'
constexpr OSType VisualMediaCharacteristic = 0x65796573;  // 'eyes'
constexpr OSType AudioMediaCharacteristic = 0x65617273;   // 'ears'
constexpr long movieTrackCharacteristic = 2;
constexpr short newMovieActive = 1;
constexpr int8_t fsRdPerm = 1;
constexpr short nextTimeMediaSample = 1;
constexpr short nextTimeEdgeOK = 0x4000;
constexpr MediaSampleFlags mediaSampleNotSync = 1;
// Decoding this layer stands in for: what it reports as its version.
constexpr long MovieToolboxVersion = 0x07658000;  // 7.6.5

// ---- Handles: relocatable blocks, as the reader uses them.
typedef char** Handle;
Handle NewHandle(long size);
void DisposeHandle(Handle h);
long GetHandleSize(Handle h);
OSErr SetHandleSize(Handle h, long size);  // keeps the leading bytes
void HLock(Handle h);
void HUnlock(Handle h);
OSErr MemError();

// ---- Start-up and the version query.
OSErr InitializeQTML(long flags);
OSErr EnterMovies();
// gestaltQuickTime answers the version (0x07658000 for 7.6.5).
OSErr Gestalt(OSType selector, long* response);
// Makes Gestalt report another QuickTime version (0 restores the real one),
// so that the reader's handling of an old version can be tested.
void SetQuickTimeVersionForTesting(long version);

// ---- Movie files and movies.
typedef unsigned char Str255[256];  // length-prefixed text
struct FSSpec {
  short vRefNum;
  long parID;
  Str255 name;
};
OSErr FSMakeFSSpec(short vRefNum, long dirID, const unsigned char* fileName, FSSpec* spec);
OSErr OpenMovieFile(const FSSpec* spec, short* resRefNum, int8_t permission);
OSErr CloseMovieFile(short resRefNum);

struct MovieRecord;
struct TrackRecord;
struct MediaRecord;
typedef MovieRecord* Movie;
typedef TrackRecord* Track;
typedef MediaRecord* Media;

OSErr NewMovieFromFile(Movie* movie, short resRefNum, short* resId, unsigned char* resName,
                       short newMovieFlags, Boolean* dataRefWasChanged);
void DisposeMovie(Movie movie);
OSErr GetMoviesError();
// Tracks are counted from 1 among those with the characteristic.
Track GetMovieIndTrackType(Movie movie, long index, OSType typeOrCharacteristic, long flags);
Media GetTrackMedia(Track track);
TimeScale GetMediaTimeScale(Media media);
TimeValue64 GetMediaDuration64(Media media);
// From time, the start of the next sample (the one at time itself with
// nextTimeEdgeOK), and that sample's duration; -1 when there is none.
void GetMediaNextInterestingDecodeTime(Media media, short flags, TimeValue64 time, Fixed rate,
                                       TimeValue64* interestingTime,
                                       TimeValue64* interestingDuration);

// ---- Sample descriptions: one record, with the codec configuration after it.
struct SampleDescription {
  int32_t descSize;  // this record plus configSize bytes
  OSType dataFormat;
  int16_t width;  // video
  int16_t height;
  int16_t numChannels;  // sound
  int16_t sampleSize;   // bits
  uint32_t bytesPerFrame;
  double sampleRate;
  uint32_t mediaToken;  // the media it came from, so a session can read ahead
  int32_t configSize;
  // configSize bytes follow
};
typedef SampleDescription** SampleDescriptionHandle;
inline const uint8_t* SampleDescriptionConfig(const SampleDescription* d) {
  return reinterpret_cast<const uint8_t*>(d + 1);
}

// Display offsets are given so that the earliest display time is 0, as
// the earliest decode time is.
// Reads up to maxNumberOfSamples samples that lie together in the file,
// starting with the sample at decodeTime, into dataOut (at most
// maxDataSize bytes). invalidTime past the end. Any out pointer may be null.
OSErr GetMediaSample2(Media media, uint8_t* dataOut, ByteCount maxDataSize, ByteCount* size,
                      TimeValue64 decodeTime, TimeValue64* sampleDecodeTime,
                      TimeValue64* decodeDurationPerSample, TimeValue64* displayOffset,
                      SampleDescriptionHandle sampleDescriptionH, ItemCount* sampleDescriptionIndex,
                      ItemCount maxNumberOfSamples, ItemCount* numberOfSamples,
                      MediaSampleFlags* sampleFlags);
// The same into a handle that grows as needed (up to maxSizeToGrow bytes
// when that is not 0).
OSErr GetMediaSample(Media media, Handle dataOut, long maxSizeToGrow, long* size, TimeValue time,
                     TimeValue* sampleTime, TimeValue* durationPerSample,
                     SampleDescriptionHandle sampleDescriptionH, long* sampleDescriptionIndex,
                     long maxNumberOfSamples, long* numberOfSamples, short* sampleFlags);
