/*
 * Turns the header of a QuickTime or MP4 file into per-track tables that tell where a sample lies
 * and when it plays. Open or OpenMemory calls Parse, which finds the 'moov' box, and ParseMovie
 * passes its tracks to ParseTrack. There the sample-table boxes are copied as they are, and Finish
 * joins them into start times, chunks and offsets, so the lookups work only after it. Most lookups
 * are binary searches over runs sorted by first sample or time. A table that does not fit its box
 * makes the open fail, and the container is closed again.
 */
#include "MovieContainer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace movie {
namespace {

// A movie header larger than this is refused rather than read into memory.
constexpr uint64_t MaxMovieBoxSize = 256u << 20;
// ParseTrack multiplies this by 8 and counts the containers it opens within one track, so the
// limit comes to 128 containers in total, at whatever level they lie.
constexpr int MaxBoxDepth = 16;

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }

// Walks the boxes of one byte range.
class BoxReader {
 public:
  BoxReader(const uint8_t* p, size_t size) : p_(p), end_(p + size) {}
  // Next box: its type, payload and payload size; false at the end or when
  // a box claims more bytes than its parent holds.
  bool Next(uint32_t* type, const uint8_t** payload, size_t* size) {
    size_t left = size_t(end_ - p_);
    if (left < 8) return false;
    uint64_t boxSize = Be32(p_);
    *type = Be32(p_ + 4);
    size_t header = 8;
    // A size field of 1 means the real size follows the type as 64 bits; 0 means the box runs to
    // the end of its parent. The size includes the header, so a field of 24 stands for 8 header
    // bytes and 16 of payload.
    if (boxSize == 1) {
      if (left < 16) return false;
      boxSize = Be64(p_ + 8);
      header = 16;
    } else if (boxSize == 0) {
      boxSize = left;
    }
    // A size below its own header would make the payload size wrap around. Past this test p_ moves
    // on by at least 8 bytes and stays within the range, so loops over Next come to an end.
    if (boxSize < header || boxSize > left) return false;
    *payload = p_ + header;
    *size = size_t(boxSize) - header;
    p_ += boxSize;
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

// Full box: version in the first byte; the entry table starts after the
// 4-byte version/flags and the 4-byte count, and must fit the payload.
bool EntryTable(const uint8_t* p, size_t size, size_t entrySize, uint32_t* count) {
  if (size < 8) return false;
  *count = Be32(p + 4);
  // The product is taken in 64 bits, since a 32-bit one could wrap for a huge count and pass. A
  // 40-byte payload has 32 bytes for entries: with 8-byte entries a count of 4 passes and 5 fails.
  return uint64_t(*count) * entrySize <= size - 8;
}

void ParseDescriptorConfig(const uint8_t* p, size_t size, std::vector<uint8_t>* out, int depth);

// The decoder-specific information (tag 5) inside an 'esds' descriptor tree.
void ParseEsds(const uint8_t* p, size_t size, std::vector<uint8_t>* out) {
  if (size < 4) return;
  ParseDescriptorConfig(p + 4, size - 4, out, 0);
}

// The tree is ES descriptor, decoder configuration, decoder information: a
// deeper tree is damaged, and following it would only use up the stack.
constexpr int DescriptorDepthMax = 4;

// Scans one level in order, goes down into tags 3 and 4, and stops at the first tag 5, whose body
// becomes the output. Damage is not reported: the function returns and leaves *out as it was.
void ParseDescriptorConfig(const uint8_t* p, size_t size, std::vector<uint8_t>* out, int depth) {
  if (depth > DescriptorDepthMax) return;
  size_t i = 0;
  while (i + 2 <= size) {
    uint8_t tag = p[i++];
    uint32_t length = 0;
    // The length takes up to four bytes of 7 bits, high bits first, with the top bit set while
    // more follow. 0x81 0x00 gives (1 << 7) | 0 = 128, and the padded form 0x80 0x80 0x80 0x22
    // gives 34.
    for (int k = 0; k < 4 && i < size; ++k) {
      uint8_t b = p[i++];
      length = (length << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    if (length > size - i) return;
    const uint8_t* body = p + i;
    if (tag == 3) {  // ES descriptor: id, flags, optional fields, then children
      if (length < 3) return;
      uint8_t flags = body[2];
      size_t skip = 3;
      // Optional fields shift the start of the children: with only 0x40 set and a 5-character
      // string, skip is 3 + 1 + 5 = 9. The string's length byte is read only when it lies inside
      // the body, and the sum is checked against length before going down.
      if (flags & 0x80) skip += 2;
      if ((flags & 0x40) && skip < length) skip += 1 + body[skip];
      if (flags & 0x20) skip += 2;
      if (skip <= length) ParseDescriptorConfig(body + skip, length - skip, out, depth + 1);
      return;
    }
    if (tag == 4) {  // decoder configuration: 13 fixed bytes, then children
      if (length >= 13) ParseDescriptorConfig(body + 13, length - 13, out, depth + 1);
      return;
    }
    if (tag == 5) {
      out->assign(body, body + length);
      return;
    }
    i += length;
  }
}

bool ParseDescriptions(const uint8_t* p, size_t size, TrackTable* track, std::string* error) {
  // Appends one description per entry in file order, because the sample-to-chunk runs refer to
  // them by position. The track's kind must be known by now, as it decides how the bytes are read;
  // an entry too short for its kind keeps only its format.
  if (size < 8) return Fail(error, "short sample description box");
  uint32_t count = Be32(p + 4);
  BoxReader entries(p + 8, size - 8);
  for (uint32_t n = 0; n < count; ++n) {
    uint32_t type;
    const uint8_t* e;
    size_t esize;
    if (!entries.Next(&type, &e, &esize)) return Fail(error, "damaged sample description");
    SampleDescription d;
    d.format = type;
    if (track->kind == TrackKind::Video && esize >= 78) {
      d.width = Be16(e + 24);
      d.height = Be16(e + 26);
      BoxReader children(e + 78, esize - 78);
      uint32_t ct;
      const uint8_t* c;
      size_t csize;
      while (children.Next(&ct, &c, &csize)) {
        if (ct == FourCC('a', 'v', 'c', 'C')) d.codecConfig.assign(c, c + csize);
        if (ct == FourCC('e', 's', 'd', 's')) ParseEsds(c, csize, &d.codecConfig);
      }
    } else if (track->kind == TrackKind::Sound && esize >= 28) {
      uint16_t version = Be16(e + 8);
      d.channels = Be16(e + 16);
      d.bitsPerSample = Be16(e + 18);
      // The rate is 16.16 fixed point: 0xBB800000 / 65536 = 48000. The frame size is first
      // derived, so 16-bit stereo gives 2 * (16 / 8) = 4 bytes, and the version 1 or 2 fields
      // below may replace it.
      d.sampleRate = Be32(e + 24) / 65536.0;
      d.bytesPerFrame = uint32_t(d.channels) * uint32_t(d.bitsPerSample / 8);
      if (version == 1 && esize >= 44) {
        uint32_t perFrame = Be32(e + 36);
        if (perFrame) d.bytesPerFrame = perFrame;
      } else if (version == 2 && esize >= 64) {
        // Version 2 stores the rate as a big-endian 64-bit floating-point number. Be64 puts the
        // bits in native order, and memcpy moves them into a double without breaking the aliasing
        // rules.
        uint64_t rateBits = Be64(e + 32);
        double rate;
        std::memcpy(&rate, &rateBits, sizeof rate);
        d.sampleRate = rate;
        d.channels = int(Be32(e + 40));
        d.bitsPerSample = int(Be32(e + 48));
        d.bytesPerFrame = Be32(e + 56);
      }
    }
    track->descriptions.push_back(std::move(d));
  }
  return true;
}

}  // namespace

// The steps build on each other: the time runs give a sample count, the size table caps it, and
// the chunk runs hand those samples out. What the chunks can place is the final count, so a table
// that is merely short trims the track instead of failing it.
bool TrackTable::Finish(std::string* error) {
  // Time runs and the total they cover.
  uint64_t samples = 0;
  int64_t time = 0;
  for (auto& run : timeRuns_) {
    run.firstSample = uint32_t(std::min<uint64_t>(samples, UINT32_MAX));
    run.firstTime = time;
    samples += run.count;
    // Both factors are 32-bit, so the product fits; the sum is bounded first.
    uint64_t span = uint64_t(run.count) * run.delta;
    // Total time stays at or below 2^62, which leaves room to add a 32-bit display offset later.
    // Runs of 10 samples at delta 100 and 5 at delta 200 get first times 0 and 1000, and the total
    // is 2000.
    const uint64_t timeMax = uint64_t(1) << 62;
    if (samples > UINT32_MAX || span > timeMax - uint64_t(time)) return Fail(error, "sample times overflow");
    time += int64_t(span);
  }
  uint64_t count = std::min<uint64_t>(samples, sizeCount_);
  // Chunks from the sample-to-chunk runs.
  uint64_t chunkSamples = 0;
  chunks_.clear();
  for (size_t i = 0; i < chunkRuns_.size(); ++i) {
    const ChunkRun& run = chunkRuns_[i];
    // A run holds up to the next run's first chunk, the last one up to the end of the offsets.
    // Chunk numbers count from 1, hence the + 1: with runs starting at chunks 1 and 4 and 6
    // offsets, the first covers chunks 1 to 3 and the second 4 to 6.
    uint64_t last = i + 1 < chunkRuns_.size() ? chunkRuns_[i + 1].firstChunk : chunkOffsets_.size() + 1;
    if (run.firstChunk == 0 || last < run.firstChunk) return Fail(error, "damaged sample-to-chunk table");
    last = std::min<uint64_t>(last, chunkOffsets_.size() + 1);
    if (run.descriptionIndex == 0 || run.descriptionIndex > descriptions.size())
      return Fail(error, "sample description index out of range");
    for (uint64_t c = run.firstChunk; c < last && chunkSamples < count; ++c) {
      // The final chunk takes what is left: 10 samples at 4 per chunk give 4, 4 and 2. Empty
      // chunks are left out, which keeps firstSample strictly rising for the search in ChunkOf.
      uint32_t n = uint32_t(std::min<uint64_t>(run.samplesPerChunk, count - chunkSamples));
      if (n == 0) continue;
      chunks_.push_back(Chunk{chunkOffsets_[c - 1], uint32_t(chunkSamples), n, run.descriptionIndex - 1});
      chunkSamples += n;
    }
  }
  count = std::min(count, chunkSamples);
  sampleCount_ = uint32_t(count);
  if (!sizes_.empty()) {
    // Samples lie back to back in a chunk: sizes 100, 50 and 70 in a chunk at 1000 start at 1000,
    // 1100 and 1150. Tracks of constant size skip this table, and Offset multiplies instead.
    sampleOffsets_.resize(sampleCount_);
    for (const Chunk& chunk : chunks_) {
      uint64_t offset = chunk.offset;
      for (uint32_t s = chunk.firstSample; s < chunk.firstSample + chunk.count; ++s) {
        sampleOffsets_[s] = offset;
        offset += sizes_[s];
      }
    }
  }
  uint64_t offsetSamples = 0;
  for (auto& run : offsetRuns_) {
    run.firstSample = uint32_t(std::min<uint64_t>(offsetSamples, UINT32_MAX));
    offsetSamples += run.count;
  }
  firstDisplayTime_ = 0;
  if (!offsetRuns_.empty()) {
    int64_t first = INT64_MAX;
    for (uint32_t s = 0; s < sampleCount_; ++s) first = std::min(first, DecodeTime(s) + DisplayOffset(s));
    if (sampleCount_) firstDisplayTime_ = first;
  }
  return true;
}

// Finds the last chunk that starts at or before the sample. The sample must be below sampleCount_,
// which the callers test: then there is a first chunk and it starts at sample 0, so the - 1 cannot
// wrap. With chunks starting at 0, 4 and 8, sample 5 gives index 1.
size_t TrackTable::ChunkOf(uint32_t sample) const {
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), sample,
                             [](uint32_t s, const Chunk& c) { return s < c.firstSample; });
  return size_t(it - chunks_.begin()) - 1;
}

bool TrackTable::SampleAtTime(int64_t decodeTime, uint32_t* sample) const {
  if (decodeTime < 0) return false;
  auto it = std::upper_bound(timeRuns_.begin(), timeRuns_.end(), decodeTime,
                             [](int64_t t, const TimeRun& r) { return t < r.firstTime; });
  // Runs of zero duration share their start time with the next run; step
  // back to the run that really covers the time.
  while (it != timeRuns_.begin()) {
    const TimeRun& run = *(it - 1);
    if (run.delta != 0 && run.count != 0) {
      // For a run starting at sample 10 and time 1000 with delta 100, time 1250 gives index 2 and
      // so sample 12. An index at or past the count means the time lies behind the last interval
      // of the table.
      int64_t index = (decodeTime - run.firstTime) / run.delta;
      if (index >= run.count) return false;
      uint64_t s = uint64_t(run.firstSample) + uint64_t(index);
      // The time runs may list more samples than the sizes and chunks cover; those have no
      // position in the file.
      if (s >= sampleCount_) return false;
      *sample = uint32_t(s);
      return true;
    }
    --it;
  }
  return false;
}

// Not limited to sampleCount_: a number past the table continues at the last run's delta. If the
// second run starts at sample 10 and time 1000 with delta 200, sample 12 decodes at 1000 + 2 * 200
// = 1400.
int64_t TrackTable::DecodeTime(uint32_t sample) const {
  auto it = std::upper_bound(timeRuns_.begin(), timeRuns_.end(), sample,
                             [](uint32_t s, const TimeRun& r) { return s < r.firstSample; });
  if (it == timeRuns_.begin()) return 0;
  --it;
  return it->firstTime + int64_t(sample - it->firstSample) * it->delta;
}

uint32_t TrackTable::Duration(uint32_t sample) const {
  auto it = std::upper_bound(timeRuns_.begin(), timeRuns_.end(), sample,
                             [](uint32_t s, const TimeRun& r) { return s < r.firstSample; });
  if (it == timeRuns_.begin()) return 0;
  --it;
  // A zero-count run shares its first sample with the next; the search
  // lands on the last run starting at or before the sample, which is right.
  return it->delta;
}

int32_t TrackTable::DisplayOffset(uint32_t sample) const {
  auto it = std::upper_bound(offsetRuns_.begin(), offsetRuns_.end(), sample,
                             [](uint32_t s, const OffsetRun& r) { return s < r.firstSample; });
  if (it == offsetRuns_.begin()) return 0;
  --it;
  if (sample - it->firstSample >= it->count) return 0;
  return it->offset;
}

uint64_t TrackTable::Offset(uint32_t sample) const {
  if (sample >= sampleCount_) return 0;
  if (!sampleOffsets_.empty()) return sampleOffsets_[sample];
  const Chunk& chunk = chunks_[ChunkOf(sample)];
  return chunk.offset + uint64_t(sample - chunk.firstSample) * constantSize_;
}

uint32_t TrackTable::Size(uint32_t sample) const {
  if (sample >= sampleCount_) return 0;
  return sizes_.empty() ? constantSize_ : sizes_[sample];
}

bool TrackTable::IsSync(uint32_t sample) const {
  // Only a sync sample box clears allSync_. A track without that box therefore has sync samples
  // throughout, while an empty box means it has none.
  if (allSync_) return true;
  return std::binary_search(syncSamples_.begin(), syncSamples_.end(), sample);
}

uint32_t TrackTable::DescriptionIndex(uint32_t sample) const {
  if (sample >= sampleCount_) return 0;
  return chunks_[ChunkOf(sample)].descriptionIndex;
}

uint32_t TrackTable::SamplesLeftInChunk(uint32_t sample) const {
  if (sample >= sampleCount_) return 0;
  const Chunk& chunk = chunks_[ChunkOf(sample)];
  return chunk.firstSample + chunk.count - sample;
}

MovieContainer::~MovieContainer() { Close(); }

void MovieContainer::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  memory_ = nullptr;
  fileSize_ = 0;
  tracks_.clear();
}

static bool SeekTo(std::FILE* f, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, int64_t(offset), SEEK_SET) == 0;
#else
  return fseeko(f, off_t(offset), SEEK_SET) == 0;
#endif
}

bool MovieContainer::Open(const char* path, std::string* error) {
  Close();
  file_ = std::fopen(path, "rb");
  if (!file_) return Fail(error, "cannot open the file");
  bool ok = false;
  if (SeekTo(file_, 0) && std::fseek(file_, 0, SEEK_END) == 0) {
#ifdef _WIN32
    int64_t end = _ftelli64(file_);
#else
    int64_t end = ftello(file_);
#endif
    if (end >= 0) {
      fileSize_ = uint64_t(end);
      ok = true;
    }
  }
  if (!ok) {
    Close();
    return Fail(error, "cannot read the file");
  }
  if (!Parse(error)) {
    Close();
    return false;
  }
  return true;
}

// Only the address of bytes is kept, and ReadAt goes on copying from it, so the vector must stay
// alive and unchanged until Close.
bool MovieContainer::OpenMemory(const std::vector<uint8_t>& bytes, std::string* error) {
  Close();
  memory_ = &bytes;
  fileSize_ = bytes.size();
  if (!Parse(error)) {
    Close();
    return false;
  }
  return true;
}

bool MovieContainer::ReadAt(uint64_t offset, void* out, uint32_t size) {
  // Compared by subtraction because offset + size could wrap. In a file of 100 bytes, offset 90
  // allows up to 10 bytes and offset 100 only a size of 0.
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  if (memory_) {
    if (size) std::memcpy(out, memory_->data() + offset, size);
    return true;
  }
  if (!file_ || !SeekTo(file_, offset)) return false;
  return std::fread(out, 1, size, file_) == size;
}

bool MovieContainer::Parse(std::string* error) {
  // Top-level boxes: 'ftyp', 'wide', 'mdat', 'free'... only 'moov' matters.
  uint64_t position = 0;
  bool sawMovie = false;
  bool sawFileType = false;
  int boxes = 0;
  while (position + 8 <= fileSize_) {
    uint8_t head[16];
    if (!ReadAt(position, head, 8)) break;
    uint64_t size = Be32(head);
    uint32_t type = Be32(head + 4);
    uint64_t header = 8;
    if (size == 1) {
      if (!ReadAt(position + 8, head + 8, 8)) break;
      size = Be64(head + 8);
      header = 16;
    } else if (size == 0) {
      size = fileSize_ - position;
    }
    if (size < header || size > fileSize_ - position) {
      // A box running past the end: a truncated file. Without a movie box
      // so far it is not a usable movie.
      break;
    }
    if (boxes++ == 0) {
      static const uint32_t known[] = {FourCC('f', 't', 'y', 'p'), FourCC('w', 'i', 'd', 'e'),
                                       FourCC('m', 'o', 'o', 'v'), FourCC('m', 'd', 'a', 't'),
                                       FourCC('f', 'r', 'e', 'e'), FourCC('s', 'k', 'i', 'p'),
                                       FourCC('p', 'n', 'o', 't')};
      sawFileType = std::find(std::begin(known), std::end(known), type) != std::end(known);
      if (!sawFileType) return Fail(error, "not a QuickTime or MP4 file");
    }
    if (type == FourCC('m', 'o', 'o', 'v')) {
      // The cap of 256 MiB also keeps the size within the uint32_t that ReadAt takes.
      if (size - header > MaxMovieBoxSize) return Fail(error, "movie header too large");
      std::vector<uint8_t> movieBox(size_t(size - header));
      if (!ReadAt(position + header, movieBox.data(), uint32_t(movieBox.size())))
        return Fail(error, "cannot read the movie header");
      if (!ParseMovie(movieBox.data(), movieBox.size(), error)) return false;
      sawMovie = true;
      // The search stops at the first movie box, so media data cut short behind it does not matter
      // here. If the cut box comes before it, the loop ends early and the missing movie header is
      // reported.
      break;
    }
    position += size;
  }
  if (!sawFileType) return Fail(error, "not a QuickTime or MP4 file");
  if (!sawMovie) return Fail(error, "no movie header (truncated or not a movie)");
  return true;
}

bool MovieContainer::ParseMovie(const uint8_t* p, size_t size, std::string* error) {
  BoxReader boxes(p, size);
  uint32_t type;
  const uint8_t* payload;
  size_t psize;
  while (boxes.Next(&type, &payload, &psize)) {
    if (type == FourCC('t', 'r', 'a', 'k') && !ParseTrack(payload, psize, error)) return false;
  }
  return true;
}

bool MovieContainer::ParseTrack(const uint8_t* p, size_t size, std::string* error) {
  TrackTable track;
  // The boxes on the way to the sample table; anything else is skipped.
  struct Level {
    const uint8_t* p;
    size_t size;
  };
  std::vector<Level> stack{{p, size}};
  bool haveSizes = false, haveTimes = false, haveChunks = false, haveOffsets = false;
  bool haveDescriptions = false, haveHeader = false;
  std::vector<std::pair<const uint8_t*, size_t>> descriptionBoxes;
  int depth = 0;
  // Inner containers wait on the stack until the rest of the current level has been read, which
  // avoids recursion on file data.
  while (!stack.empty()) {
    Level level = stack.back();
    stack.pop_back();
    if (++depth > MaxBoxDepth * 8) return Fail(error, "movie header nested too deep");
    BoxReader boxes(level.p, level.size);
    uint32_t type;
    const uint8_t* b;
    size_t bs;
    while (boxes.Next(&type, &b, &bs)) {
      switch (type) {
        case FourCC('m', 'd', 'i', 'a'):
        case FourCC('m', 'i', 'n', 'f'):
        case FourCC('s', 't', 'b', 'l'):
          stack.push_back({b, bs});
          break;
        case FourCC('t', 'k', 'h', 'd'):
          // Version 1 widens the two times before the track number from 32 to 64 bits, which moves
          // it from byte 12 to byte 20.
          if (bs >= 24) track.trackId = Be32(b + (b[0] == 1 ? 20 : 12));
          break;
        case FourCC('m', 'd', 'h', 'd'):
          if (bs >= 32 && b[0] == 1) {
            track.timeScale = Be32(b + 20);
            track.duration = Be64(b + 24);
            haveHeader = true;
          } else if (bs >= 20) {
            track.timeScale = Be32(b + 12);
            track.duration = Be32(b + 16);
            haveHeader = true;
          }
          break;
        case FourCC('h', 'd', 'l', 'r'):
          // Handler types other than these two leave the kind alone, so the data handler box that
          // QuickTime puts inside 'minf' does not undo the media handler found in 'mdia'.
          if (bs >= 12) {
            uint32_t handler = Be32(b + 8);
            if (handler == FourCC('v', 'i', 'd', 'e')) track.kind = TrackKind::Video;
            if (handler == FourCC('s', 'o', 'u', 'n')) track.kind = TrackKind::Sound;
          }
          break;
        case FourCC('s', 't', 's', 'd'):
          // Only noted here, since reading the entries needs the track's kind and the handler box
          // may come later. The pointers stay valid because Parse holds the movie box until
          // ParseMovie returns.
          descriptionBoxes.push_back({b, bs});
          haveDescriptions = true;
          break;
        case FourCC('s', 't', 't', 's'): {
          uint32_t n;
          if (!EntryTable(b, bs, 8, &n)) return Fail(error, "damaged time-to-sample table");
          for (uint32_t i = 0; i < n; ++i)
            track.timeRuns_.push_back({Be32(b + 8 + 8 * i), Be32(b + 12 + 8 * i), 0, 0});
          haveTimes = true;
          break;
        }
        case FourCC('c', 't', 't', 's'): {
          uint32_t n;
          if (!EntryTable(b, bs, 8, &n)) return Fail(error, "damaged composition offset table");
          for (uint32_t i = 0; i < n; ++i)
            track.offsetRuns_.push_back({Be32(b + 8 + 8 * i), 0, int32_t(Be32(b + 12 + 8 * i))});
          break;
        }
        case FourCC('s', 't', 's', 's'): {
          uint32_t n;
          if (!EntryTable(b, bs, 4, &n)) return Fail(error, "damaged sync sample table");
          track.allSync_ = false;
          for (uint32_t i = 0; i < n; ++i) {
            // The file numbers sync samples from 1, so 1 and 13 become 0 and 12. The sort
            // afterwards is needed by the binary search in IsSync.
            uint32_t s = Be32(b + 8 + 4 * i);
            if (s > 0) track.syncSamples_.push_back(s - 1);
          }
          std::sort(track.syncSamples_.begin(), track.syncSamples_.end());
          break;
        }
        case FourCC('s', 't', 's', 'c'): {
          uint32_t n;
          if (!EntryTable(b, bs, 12, &n)) return Fail(error, "damaged sample-to-chunk table");
          for (uint32_t i = 0; i < n; ++i)
            track.chunkRuns_.push_back(
                {Be32(b + 8 + 12 * i), Be32(b + 12 + 12 * i), Be32(b + 16 + 12 * i)});
          haveChunks = true;
          break;
        }
        case FourCC('s', 't', 'c', 'o'):
        case FourCC('c', 'o', '6', '4'): {
          size_t width = type == FourCC('c', 'o', '6', '4') ? 8 : 4;
          uint32_t n;
          if (!EntryTable(b, bs, width, &n)) return Fail(error, "damaged chunk offset table");
          for (uint32_t i = 0; i < n; ++i)
            track.chunkOffsets_.push_back(width == 8 ? Be64(b + 8 + 8 * size_t(i))
                                                     : Be32(b + 8 + 4 * size_t(i)));
          haveOffsets = true;
          break;
        }
        case FourCC('s', 't', 's', 'z'): {
          if (bs < 12) return Fail(error, "damaged sample size table");
          track.constantSize_ = Be32(b + 4);
          track.sizeCount_ = Be32(b + 8);
          if (track.constantSize_ == 0) {
            if (uint64_t(track.sizeCount_) * 4 > bs - 12) return Fail(error, "damaged sample size table");
            track.sizes_.resize(track.sizeCount_);
            for (uint32_t i = 0; i < track.sizeCount_; ++i) track.sizes_[i] = Be32(b + 12 + 4 * size_t(i));
          }
          haveSizes = true;
          break;
        }
        default:
          break;
      }
    }
  }
  // Tested before the completeness check, so that a track of another kind lacking some of these
  // tables does not fail the whole movie.
  if (track.kind == TrackKind::Other) return true;  // timecode, text...: not used
  if (!haveHeader || !haveDescriptions || !haveTimes || !haveChunks || !haveOffsets || !haveSizes)
    return Fail(error, "incomplete sample table");
  for (auto& d : descriptionBoxes)
    if (!ParseDescriptions(d.first, d.second, &track, error)) return false;
  // This also guards descriptions[0] below. There, 16-bit stereo sound with a stored sample size
  // of 1 gets a constant size of 4 bytes.
  if (track.descriptions.empty()) return Fail(error, "no sample description");
  // Uncompressed sound stored as one-byte "samples" means one sample frame
  // per sample.
  if (track.kind == TrackKind::Sound && track.sizes_.empty() && track.constantSize_ <= 1 &&
      track.descriptions[0].bytesPerFrame > 0)
    track.constantSize_ = track.descriptions[0].bytesPerFrame;
  if (!track.Finish(error)) return false;
  tracks_.push_back(std::move(track));
  return true;
}

}  // namespace movie
