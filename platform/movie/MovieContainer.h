// Sample tables of QuickTime (.mov) and ISO MP4 files as cameras write them:
// tracks, their media time scale and duration, sample descriptions and the
// per-sample position, size, decode time, duration, display offset and sync
// flag. Media time only: edit lists do not change sample times.
//
// Platform-free; every count and offset of the file is checked before use,
// so a damaged file gives an error and never a read outside a buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace movie {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
         (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

enum class TrackKind { Video, Sound, Other };

struct SampleDescription {
  uint32_t format = 0;  // the entry's four-character code
  // Video.
  int width = 0;
  int height = 0;
  // Codec configuration: the payload of 'avcC', or the decoder-specific
  // information of 'esds'; empty when the codec needs none.
  std::vector<uint8_t> codecConfig;
  // Sound.
  int channels = 0;
  int bitsPerSample = 0;
  uint32_t bytesPerFrame = 0;  // one sample frame of all channels
  double sampleRate = 0;
};

class TrackTable {
 public:
  TrackKind kind = TrackKind::Other;
  uint32_t trackId = 0;
  uint32_t timeScale = 0;
  uint64_t duration = 0;  // media duration, media time units
  std::vector<SampleDescription> descriptions;

  uint32_t SampleCount() const { return sampleCount_; }
  // The sample whose decode interval holds decodeTime; false past the end.
  bool SampleAtTime(int64_t decodeTime, uint32_t* sample) const;
  int64_t DecodeTime(uint32_t sample) const;
  uint32_t Duration(uint32_t sample) const;
  int32_t DisplayOffset(uint32_t sample) const;
  // The earliest decode time + display offset of all samples: B-frame
  // streams start showing later than they start decoding.
  int64_t FirstDisplayTime() const { return firstDisplayTime_; }
  uint64_t Offset(uint32_t sample) const;
  uint32_t Size(uint32_t sample) const;
  bool IsSync(uint32_t sample) const;
  // Zero-based index into descriptions.
  uint32_t DescriptionIndex(uint32_t sample) const;
  // Samples from this one to the end of its chunk, this one included: the
  // run that lies contiguous in the file.
  uint32_t SamplesLeftInChunk(uint32_t sample) const;

  // Builds the tables from the raw boxes; false with a reason when they do
  // not agree with each other.
  bool Finish(std::string* error);

 private:
  friend class MovieContainer;
  struct TimeRun {
    uint32_t count, delta, firstSample;
    int64_t firstTime;
  };
  struct OffsetRun {
    uint32_t count, firstSample;
    int32_t offset;
  };
  struct ChunkRun {
    uint32_t firstChunk, samplesPerChunk, descriptionIndex;
  };
  struct Chunk {
    uint64_t offset;
    uint32_t firstSample, count, descriptionIndex;
  };
  size_t ChunkOf(uint32_t sample) const;

  std::vector<TimeRun> timeRuns_;
  std::vector<OffsetRun> offsetRuns_;
  std::vector<ChunkRun> chunkRuns_;
  std::vector<uint64_t> chunkOffsets_;
  std::vector<Chunk> chunks_;
  std::vector<uint32_t> sizes_;       // empty when every sample has constantSize_
  std::vector<uint64_t> sampleOffsets_;  // per sample, when sizes differ
  std::vector<uint32_t> syncSamples_;    // zero-based, sorted; empty + allSync_
  bool allSync_ = true;
  uint32_t constantSize_ = 0;
  uint32_t sizeCount_ = 0;
  uint32_t sampleCount_ = 0;
  int64_t firstDisplayTime_ = 0;
};

class MovieContainer {
 public:
  MovieContainer() = default;
  ~MovieContainer();
  MovieContainer(const MovieContainer&) = delete;
  MovieContainer& operator=(const MovieContainer&) = delete;

  // Opens path read-only and reads its sample tables. On failure the reason
  // is in *error and nothing stays open.
  bool Open(const char* path, std::string* error);
  // Parses a movie held in memory (tests, damaged-file checks).
  bool OpenMemory(const std::vector<uint8_t>& bytes, std::string* error);
  void Close();

  const std::vector<TrackTable>& Tracks() const { return tracks_; }
  uint64_t FileSize() const { return fileSize_; }
  // Reads size bytes at offset; false when they are not all in the file.
  bool ReadAt(uint64_t offset, void* out, uint32_t size);

 private:
  bool Parse(std::string* error);
  bool ParseMovie(const uint8_t* p, size_t size, std::string* error);
  bool ParseTrack(const uint8_t* p, size_t size, std::string* error);

  std::FILE* file_ = nullptr;
  const std::vector<uint8_t>* memory_ = nullptr;
  uint64_t fileSize_ = 0;
  std::vector<TrackTable> tracks_;
};

}  // namespace movie
