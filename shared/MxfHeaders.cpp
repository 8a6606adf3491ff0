/*
 * Walks the key-length-value packets of an MXF file up to the essence and fills MxfHeaderValues on
 * the way. Run alternates ReadKey and ReadLength, loads the metadata sets it knows for ParseSet,
 * whose items ApplyItem stores by tag, and seeks over other packets. The sets have to precede the
 * essence, because the frame size is settled from the duration and format known by then.
 * MxfFramePlace later turns the collected values into file offsets.
 */
#include "MxfHeaders.h"

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "FormatTables.h"

// clang-format off
const uint8_t MxfCdciDescriptorKey[MxfKeyBytes] =    {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00};
const uint8_t MxfMpegDescriptorKey[MxfKeyBytes] =    {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x51, 0x00};
const uint8_t MxfIndexSegmentKey[MxfKeyBytes] =      {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
const uint8_t MxfAes3DescriptorKey[MxfKeyBytes] =    {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x47, 0x00};
const uint8_t MxfTimecodeComponentKey[MxfKeyBytes] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x14, 0x00};
const uint8_t MxfDvEssenceKey[MxfKeyBytes] =         {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02, 0x01};
const uint8_t MxfAvcEssenceKey[MxfKeyBytes] =        {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x06, 0x01};
const uint8_t MxfSoundEssenceKey[MxfKeyBytes] =      {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x04, 0x01};
// clang-format on

namespace {
// A ReadSet is loaded into memory and parsed, Essence ends the walk, and Other is skipped by
// seeking.
enum class KeyKind { Other, ReadSet, Essence };

// All 16 bytes count: a key that differs only in its last byte is treated as unknown.
bool SameKey(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, MxfKeyBytes) == 0; }

// Up to `count` bytes as one big-endian number.
uint64_t BigEndian(const uint8_t* bytes, int count) {
  // Holds eight bytes at most; with more, the leading ones would be shifted out, so ApplyItem caps
  // the count.
  uint64_t n = 0;
  for (int i = 0; i < count; ++i) n = (n << 8) | bytes[i];
  return n;
}

float Ratio(int32_t numerator, int32_t denominator, float whenZero) {
  if (denominator == 0) return whenZero;
  return static_cast<float>(static_cast<double>(numerator) / denominator);
}

// For the formats listed, this is roughly the stretch from stored to displayed pixels; format 1
// goes from 1280 to 1920, which is 1.5.
float PixelAspectOf(int formatIndex) {
  switch (formatIndex) {
    case 5: case 8: case 10: return 1.2121f;
    case 6: case 7: case 9: return 1.4568f;
    case 1: return 1.5f;
    case 2: case 3: case 4: return 4.0f / 3.0f;
    default: return formatIndex >= 32 && formatIndex <= 37 ? 4.0f / 3.0f : 1.0f;
  }
}
}  // namespace

// Decides by the last three label bytes. With 0x32, 0x21, 0x08 the picture code 8 is at index 4 of
// AvcCodes, giving format 32 + 4 = 36.
void MxfFormatFromLabel(const uint8_t label[MxfKeyBytes], int& formatIndex, float& pixelAspect) {
  static const int IecDv[] = {0, 5, 6};
  static const int DvBased[] = {0, 10, 9, 8, 7, 1, 3, 2, 4};
  static const uint8_t AvcCodes[] = {1, 2, 3, 4, 8, 9};
  const uint8_t family = label[13], code = label[14], picture = label[15];
  bool set = true;
  if (family == 0x01 && (code == 1 || code == 2)) {
    formatIndex = IecDv[code];
  } else if (family == 0x02 && code >= 1 && code <= 8) {
    formatIndex = DvBased[code];
  } else if (family == 0x01 || family == 0x02) {
    // An unlisted code of these two families keeps the format index found earlier, while other
    // unknown labels reset it to 0. The pixel aspect becomes 1.0 either way.
    set = false;
  } else if (family == 0x32 && (code == 0x21 || code == 0x31)) {
    formatIndex = 0;
    for (int i = 0; i < 6; ++i)
      if (AvcCodes[i] == picture) formatIndex = (code == 0x21 ? 32 : 38) + i;
  } else {
    formatIndex = 0;
  }
  pixelAspect = set ? PixelAspectOf(formatIndex) : 1.0f;
}

void MxfTimecodeDigits(MxfHeaderValues& v) {
  // Leaves the digits as they are for a base outside 24 to 30, which also rules out a division by
  // zero.
  if (v.timecodeBase < 24 || v.timecodeBase > 30) return;
  uint64_t n = v.startTimecode & 0xFFFFFFFFu;
  if (v.dropFrame) n = (n * 1001 + 1000) / 1000;
  const uint64_t base = static_cast<uint64_t>(v.timecodeBase);
  // Without drop-frame, 93,784 frames at base 25 are 3,751 seconds and 9 frames, so the digits
  // read 01:02:31:09.
  v.frames = static_cast<int>(n % base);
  v.seconds = static_cast<int>((n / base) % 60);
  v.minutes = static_cast<int>((n / base / 60) % 60);
  v.hours = static_cast<int>((n / base / 3600) % 24);
}

bool MxfHeaderWalk::ReadKey() {
  if (source_.Read(key_, MxfKeyBytes) != MxfKeyBytes) return false;
  if (key_[0] == 0x06 && key_[1] == 0x0E) return true;
  // Set only for 16 bytes with a wrong start; a short read is the ordinary end of the file and is
  // not reported as invalid.
  invalidKey_ = true;
  return false;
}

// Reads a BER length: a byte below 0x80 is the length itself, otherwise its low seven bits count
// the big-endian bytes that follow. 0x83 0x00 0x01 0x00 gives 256. Returns -1 when the data ends
// early and -2 when the length is too large; Run stops on both.
int64_t MxfHeaderWalk::ReadLength() {
  uint8_t first = 0;
  if (source_.Read(&first, 1) != 1) return -1;
  if (first < 0x80) return first;
  const int count = first & 0x7F;
  if (count > 16) return -2;
  uint8_t bytes[16];
  if (source_.Read(bytes, static_cast<size_t>(count)) != static_cast<size_t>(count)) return -1;
  uint64_t n = 0;
  for (int i = 0; i < count; ++i) {
    // Checked before the shift, so that the result still fits in an int64_t. Leading zero bytes
    // pass, however many of the 16 they take.
    if (n > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) >> 8)) return -2;
    n = (n << 8) | bytes[i];
  }
  return static_cast<int64_t>(n);
}

void MxfHeaderWalk::ApplyItem(int tag, const uint8_t* value, int length) {
  // Shorter items are read at their own length: a single byte becomes int0, and an empty item
  // counts as 0.
  const int used = length < 8 ? length : 8;
  const uint32_t word0 = static_cast<uint32_t>(BigEndian(value, used < 4 ? used : 4));
  const uint32_t word1 = used > 4 ? static_cast<uint32_t>(BigEndian(value + 4, used - 4)) : 0;
  const uint64_t wide = BigEndian(value, used);
  // The two halves of a ratio: 00 00 00 19 00 00 00 01 gives 25 and 1, a rate of 25.0.
  const int32_t int0 = static_cast<int32_t>(word0), int1 = static_cast<int32_t>(word1);
  switch (tag) {
    case 0x1501: v_.startTimecode = wide; break;
    case 0x1502: v_.timecodeBase = int0; break;
    case 0x1503:
      v_.dropFrame = int0;
      // Uses the start and base stored so far, so tags 0x1501 and 0x1502 have to come earlier than
      // this one; later arrivals do not refresh the digits.
      MxfTimecodeDigits(v_);
      break;
    // Run raises audio_ before it parses the sound descriptor, so that descriptor's own items
    // already go to the audio fields.
    case 0x3001: (audio_ ? v_.audioSampleRate : v_.videoEditRate) = Ratio(int0, int1, 0.0f); break;
    case 0x3002: (audio_ ? v_.audioDuration : v_.videoDuration) = wide; break;
    case 0x3201: {
      // Zero-filled because a shorter item leaves the rest of the label unset.
      uint8_t label[MxfKeyBytes] = {};
      std::memcpy(label, value, static_cast<size_t>(length < MxfKeyBytes ? length : MxfKeyBytes));
      MxfFormatFromLabel(label, v_.formatIndex, v_.pixelAspect);
      break;
    }
    case 0x3202: v_.height = int0; break;
    case 0x3203: v_.width = int0; break;
    case 0x320E: v_.aspectRatio = Ratio(int0, int1, 1.0f); break;
    case 0x3D01: (audio_ ? v_.audioQuantizationBits : v_.videoQuantizationBits) = int0; break;
    case 0x3F05:
      // Counted over the whole walk: the first item is the size of the first frame, the second
      // that of later frames, and further ones are ignored.
      if (editUnitItems_ == 0) {
        v_.editUnitBytes = v_.firstFrameBytes = int0;
      } else if (editUnitItems_ == 1) {
        v_.laterFrameBytes = int0;
      }
      ++editUnitItems_;
      break;
    default: break;
  }
}

void MxfHeaderWalk::ParseSet(const uint8_t* set, size_t size) {
  size_t at = 0;
  while (at + 4 <= size) {
    const int tag = (set[at] << 8) | set[at + 1];
    const size_t length = static_cast<size_t>((set[at + 2] << 8) | set[at + 3]);
    // An item that claims more than the set has left ends the parse; items already applied stay.
    // The loop condition keeps the subtraction from wrapping.
    if (length > size - at - 4) return;
    ApplyItem(tag, set + at + 4, static_cast<int>(length));
    at += 4 + length;
  }
}

MxfWalkOutcome MxfHeaderWalk::Run() {
  MxfWalkOutcome out;
  // Only the walk's own state is reset. v_ keeps its earlier values, which lets an audio walk
  // follow a video walk on the same record.
  audio_ = avc_ = false;
  editUnitItems_ = 0;
  invalidKey_ = false;
  bool first = true;
  bool more = ReadKey();
  while (more) {
    const int64_t length = ReadLength();
    if (length <= 0) break;

    KeyKind kind = KeyKind::Other;
    if (SameKey(key_, MxfCdciDescriptorKey) || SameKey(key_, MxfIndexSegmentKey) ||
        SameKey(key_, MxfTimecodeComponentKey)) {
      kind = KeyKind::ReadSet;
    } else if (SameKey(key_, MxfAes3DescriptorKey)) {
      kind = KeyKind::ReadSet;
      audio_ = true;
    } else if (SameKey(key_, MxfMpegDescriptorKey)) {
      kind = KeyKind::ReadSet;
      avc_ = true;
    } else if (SameKey(key_, MxfAvcEssenceKey)) {
      kind = KeyKind::Essence;
      avc_ = true;
    } else if (SameKey(key_, MxfDvEssenceKey) || SameKey(key_, MxfSoundEssenceKey)) {
      kind = KeyKind::Essence;
    }

    if (first) {
      first = false;
      // Judged on the very first key alone, before any set is parsed, so an unfinished file leaves
      // the other header values untouched.
      v_.complete = key_[2] != 0;
      // A placeholder or a file still being written: nothing in it is final.
      if (!v_.complete) {
        out.unfinished = true;
        out.result = MxfVideo;
        return out;
      }
    }

    if (kind == KeyKind::ReadSet) {
      // The length comes from the file, so it is limited before memory is requested for it.
      if (length > MxfLargestSetBytes) break;
      std::vector<uint8_t> set;
      try {
        set.resize(static_cast<size_t>(length));
      } catch (const std::bad_alloc&) {
        break;
      }
      if (source_.Read(set.data(), set.size()) != set.size()) break;
      ParseSet(set.data(), set.size());
    } else if (kind == KeyKind::Essence) {
      // Key and length are consumed by now, so this is the offset of the first essence byte.
      const int64_t position = source_.Tell();
      out.essenceFound = true;
      if (audio_) {
        v_.audioEssencePosition = position;
        v_.audioEssenceLength = length;
        if (v_.audioDuration != 0) {
          // 288,000 bytes over 96,000 samples give 3 bytes a sample.
          const uint64_t perSample = static_cast<uint64_t>(length) / v_.audioDuration;
          v_.audioBytesPerSample = v_.editUnitBytes =
              perSample > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? 0 : static_cast<int>(perSample);
        }
        out.result = MxfAudio;
      } else {
        v_.videoEssencePosition = position;
        v_.videoEssenceLength = length;
        if (!avc_ && v_.videoDuration != 0) {
          // DV frames share one size, so it follows from the total, rounded down to a multiple of
          // 1,000: 14,400,600 bytes over 100 frames give 144,006, then 144,000. AVC-Intra skips
          // this and keeps the sizes from tag 0x3F05.
          const uint64_t frame = static_cast<uint64_t>(length) / v_.videoDuration / 1000 * 1000;
          // A size no int holds is no DV frame; 0 makes every frame read refuse.
          v_.firstFrameBytes = v_.editUnitBytes =
              frame > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? 0 : static_cast<int>(frame);
        }
        // Without a frame size every frame would be read from a guessed
        // place: such a file is refused.
        out.unsized = v_.firstFrameBytes <= 0;
        out.result = out.unsized ? MxfNoEssence : MxfVideo;
      }
      break;
    } else {
      const int64_t here = source_.Tell();
      // Keeps here + length from overflowing, as the length may be any positive 64-bit value.
      if (here < 0 || length > std::numeric_limits<int64_t>::max() - here) break;
      if (!source_.SeekTo(here + length)) break;
    }
    more = ReadKey();
  }
  out.invalidKey = invalidKey_;

  const int f = v_.formatIndex >= 0 && v_.formatIndex < FormatIndexCount ? v_.formatIndex : 0;
  // An audio file carries no picture, so the height from an earlier video walk is kept.
  if (!audio_) v_.height = ProxyFormats.Lines[f];
  v_.codedWidth = ProxyFormats.CodedWidth[f];
  return out;
}

bool MxfFramePlace(const MxfHeaderValues& v, uint64_t frame, int64_t& offset, int& size) {
  if (frame >= v.videoDuration || v.videoEssencePosition <= 0) return false;
  const bool avc = IsAvcIntraFormat(v.formatIndex);
  // Only the first AVC-Intra frame has its own size; DV uses firstFrameBytes throughout.
  size = avc && frame > 0 ? v.laterFrameBytes : v.firstFrameBytes;
  if (size <= 0) return false;
  // The length comes from the file: one that would run past the largest
  // place a file can have holds no frame.
  if (v.videoEssenceLength <= 0 ||
      v.videoEssenceLength > std::numeric_limits<int64_t>::max() - v.videoEssencePosition)
    return false;
  const uint64_t room = static_cast<uint64_t>(v.videoEssenceLength);
  uint64_t before;
  if (avc && frame > 0) {
    // Bytes ahead of the frame: with a first frame of 1,000 and later ones of 900, frame 3 starts
    // after 1,000 + 2 * 900 = 2,800. The builtins report an overflow instead of wrapping.
    if (__builtin_mul_overflow(frame - 1, static_cast<uint64_t>(v.laterFrameBytes), &before) ||
        __builtin_add_overflow(before, static_cast<uint64_t>(v.firstFrameBytes), &before))
      return false;
  } else if (__builtin_mul_overflow(frame, static_cast<uint64_t>(v.firstFrameBytes), &before)) {
    return false;
  }
  // The first test makes the subtraction valid; the second demands that the whole frame lies
  // inside the essence.
  if (before > room || static_cast<uint64_t>(size) > room - before) return false;
  offset = v.videoEssencePosition + static_cast<int64_t>(before);
  return true;
}

size_t MxfMemorySource::Read(void* buffer, size_t count) {
  // SeekTo accepts places past the end, so they are caught here and read as no data.
  if (position_ < 0 || static_cast<uint64_t>(position_) >= size_) return 0;
  const size_t left = size_ - static_cast<size_t>(position_);
  const size_t n = count < left ? count : left;
  std::memcpy(buffer, data_ + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

bool MxfMemorySource::SeekTo(int64_t position) {
  if (position < 0) return false;
  position_ = position;
  return true;
}
