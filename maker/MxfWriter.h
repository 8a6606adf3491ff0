// The Real-Time file writer: an OP-Atom MXF file of one clip-wrapped DV-DIF
// essence element whose header fills exactly the first 32,768 bytes, so frame
// n starts at 32,768 + n x frame bytes. Writes go to a numbered file handle.
// Every step answers false when a write fails; a writer that saw a failure,
// or fewer frames than its header promised, refuses to commit.
#pragma once

#include <cstdint>

constexpr int MxfWriterVideoMode = 1;
constexpr int64_t MxfHeaderBytes = 32768;
constexpr int MxfFooterBytes = 224;
constexpr int MxfCommitOffset = 2;
constexpr uint8_t MxfCommitByte = 0x2B;
// Offsets inside the header, from the start of the file.
constexpr int MxfPartitionPackBytes = 124;
constexpr int MxfIndexSegmentOffset = 5560;
constexpr int MxfFillOffset = 5660;
constexpr int MxfBodyPartitionOffset = 32620;
constexpr int MxfEssenceKeyOffset = 32744;
constexpr int MxfPartitionFooterField = 44;
// The footer-partition field before the footer's place is known.
constexpr uint64_t MxfFooterPlaceholder = 39392768;
// One 720p channel: 270 video segments of 400 bytes, 54 in each residue class.
constexpr int MxfShuffleBufferBytes = 108000;

struct MxfTimestamp {
  int year, month, day, hour, minute, second;
};

class MxfWriter {
 public:
  explicit MxfWriter(int mode = MxfWriterVideoMode);

  void ClearCommit();
  // Bytes 0 to 32,767 at fd's current position, which must be the file's start.
  // width and the int after the rate are not used; formats 1 to 10 only.
  bool WriteHeader(int fd, int frameBytes, int width, int storedHeight, int interlaced, int componentDepth,
                   int horizontalSubsampling, int verticalSubsampling, int formatIndex, int aspectNumerator,
                   int aspectDenominator, const char* packageName, uint32_t frameCount, uint32_t rateNumerator,
                   uint32_t rateDenominator, int unused, const char* umidDigits);
  // Finishes the frame's DIF headers, channels and timecode in place, then
  // appends its byteCount (FrameBytes of the format) bytes.
  bool WriteFrame(int fd, uint8_t* frame, int formatIndex, int byteCount);
  bool WriteFooter(int fd, int frameBytes, uint32_t rateNumerator, uint32_t rateDenominator, int formatIndex);
  // Sets the commit byte; false, and the byte stays 0, after any failed write
  // or when the frames written differ from the header's frame count.
  bool Commit(int fd);
  bool Close(int fd);

  bool IsCommitted() const { return committed_; }
  bool HasFailed() const { return failed_; }
  uint32_t FramesWritten() const { return framesWritten_; }
  // The 720p channel pair the next frame is stamped with: 0 or 2 (0 at the
  // start of every file).
  int ChannelPair() const { return channelPair_; }
  // Tests pin the clock so that two headers can be compared.
  void SetFixedTime(const MxfTimestamp* time);

  // Big-endian writes into a byte buffer; each answers the position after it.
  static uint8_t* WriteU16(uint8_t* at, uint16_t value);
  static uint8_t* WriteU32(uint8_t* at, uint32_t value);
  static uint8_t* WriteU64(uint8_t* at, uint64_t value);
  static uint8_t* WriteBerLength(uint8_t* at, uint64_t value);
  static uint8_t* WriteBerLength8(uint8_t* at, uint64_t value);

 private:
  bool PatchU64(int fd, int64_t offset, uint64_t value);
  bool Fail();
  void StampAndShuffle720(uint8_t* frame, int formatIndex);

  int mode_;
  bool littleEndianHost_ = true;
  bool committed_ = false;
  bool failed_ = false;
  uint64_t startTimecode_ = 0;
  int timecodeBase_ = 30;
  int dropFrame_ = 0;
  int channelPair_ = 0;

  int64_t fileStart_ = 0;
  int64_t headerFooterField_ = 0, bodyFooterField_ = 0, bodyPartition_ = 0;
  uint64_t essenceLength_ = 0;
  int frameRate_ = 0;
  uint64_t soundDuration_ = 0;
  uint32_t frameCount_ = 0;
  uint32_t framesWritten_ = 0;
  int formatIndex_ = 0;
  uint8_t essenceContainer_[16] = {};
  bool fixedTime_ = false;
  MxfTimestamp time_ = {};

  // Fixed buffers: nothing to allocate, so nothing to fail, while a file is made.
  uint8_t header_[MxfHeaderBytes];
  uint8_t shuffle_[MxfShuffleBufferBytes];
};

// A 16-byte UID: one byte of the process-wide generator each, seeded once.
void MakeRandomUid(uint8_t uid[16]);
// A 32-byte basic UMID: material type tt, then the first 16 digits with the
// eighth replaced by `letter`.
void MakeUmid(uint8_t umid[32], uint8_t materialType, const char* digits, char letter);
