// The byte level of MXF reading: KLV keys, BER lengths, the local sets of the
// header metadata and the walk from the start of a file to its first essence
// element. No Windows header here: the walk reads through MxfByteSource, so
// it runs on any file, or on bytes in memory, on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MxfKeyBytes = 16;
// Header metadata sets are a few hundred bytes; anything far larger is damage.
constexpr int64_t MxfLargestSetBytes = 1 << 20;
constexpr int MxfAudioFileSlots = 4;

// Where the walk reads from. Read answers the number of bytes that came.
class MxfByteSource {
 public:
  virtual ~MxfByteSource() = default;
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual int64_t Tell() = 0;
  virtual bool SeekTo(int64_t position) = 0;
};

// A file's header values, as the walk takes them. Nothing resets them between
// files: a second walk keeps what its file does not set.
struct MxfHeaderValues {
  int height = 0;
  int width = 0;
  int audioQuantizationBits = 0;
  int videoQuantizationBits = 0;
  float videoEditRate = 0;
  float audioSampleRate = 0;
  int editUnitBytes = 0;
  float aspectRatio = 0;
  int64_t audioEssencePosition = 0;
  int64_t videoEssencePosition = 0;
  int64_t audioEssenceLength = 0;
  int64_t videoEssenceLength = 0;
  int audioBytesPerSample = 0;
  int firstFrameBytes = 0;
  int laterFrameBytes = 0;
  int formatIndex = 0;
  float pixelAspect = 0;
  int codedWidth = 0;
  uint64_t startTimecode = 0;
  int timecodeBase = 0;
  int dropFrame = 0;
  int hours = 0, minutes = 0, seconds = 0, frames = 0;
  uint64_t audioDuration = 0;
  uint64_t videoDuration = 0;
  bool complete = false;  // the file's first key has a non-zero byte 2
};

enum MxfHeadersResult { MxfNoEssence = 0, MxfVideo = 1, MxfAudio = 2 };

struct MxfWalkOutcome {
  int result = MxfNoEssence;  // also MxfVideo for an unfinished file
  bool unfinished = false;    // first key's byte 2 is 0: nothing was read
  bool invalidKey = false;    // 16 bytes came that do not begin 06 0E
  bool essenceFound = false;
  bool unsized = false;       // video essence, but no frame size known: refused
};

// Keys the walk knows.
extern const uint8_t MxfCdciDescriptorKey[MxfKeyBytes];
extern const uint8_t MxfMpegDescriptorKey[MxfKeyBytes];
extern const uint8_t MxfIndexSegmentKey[MxfKeyBytes];
extern const uint8_t MxfAes3DescriptorKey[MxfKeyBytes];
extern const uint8_t MxfTimecodeComponentKey[MxfKeyBytes];
extern const uint8_t MxfDvEssenceKey[MxfKeyBytes];
extern const uint8_t MxfAvcEssenceKey[MxfKeyBytes];
extern const uint8_t MxfSoundEssenceKey[MxfKeyBytes];

// One pass over a file from its start; used once per ReadHeaders.
class MxfHeaderWalk {
 public:
  MxfHeaderWalk(MxfByteSource& source, MxfHeaderValues& values) : source_(source), v_(values) {}

  // 16 bytes into LastKey; true when all came and they begin 06 0E.
  bool ReadKey();
  // A BER length; -1 when a read falls short, -2 for more than 16 length
  // bytes or a value past what a signed 64-bit offset holds.
  int64_t ReadLength();
  // Steps from the first key to the first essence element, then the values
  // that follow from the format. Leaves the source on the first essence byte.
  MxfWalkOutcome Run();

  const uint8_t* LastKey() const { return key_; }
  bool SawInvalidKey() const { return invalidKey_; }

 private:
  void ParseSet(const uint8_t* set, size_t size);
  void ApplyItem(int tag, const uint8_t* value, int length);

  MxfByteSource& source_;
  MxfHeaderValues& v_;
  uint8_t key_[MxfKeyBytes] = {};
  bool invalidKey_ = false;
  bool audio_ = false;
  bool avc_ = false;
  int editUnitItems_ = 0;
};

// Where frame n of the video essence lies and how many bytes it has, from the
// file's own essence start: DV-family frames are all first-frame bytes long;
// AVC-Intra frame 0 is, later ones are later-frame bytes long. False past the
// last frame or when the size is unknown.
bool MxfFramePlace(const MxfHeaderValues& values, uint64_t frame, int64_t& offset, int& size);

// FormatIndex and pixel aspect from a picture essence coding label; the index
// is left as it was for unknown DV codes.
void MxfFormatFromLabel(const uint8_t label[MxfKeyBytes], int& formatIndex, float& pixelAspect);
// Hours, minutes, seconds and frames from the start timecode, for bases 24-30.
void MxfTimecodeDigits(MxfHeaderValues& values);

// Bytes in memory as a source (tests, and callers that hold a file's start).
class MxfMemorySource : public MxfByteSource {
 public:
  MxfMemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(void* buffer, size_t count) override;
  int64_t Tell() override { return position_; }
  bool SeekTo(int64_t position) override;

 private:
  const uint8_t* data_;
  size_t size_;
  int64_t position_ = 0;
};
