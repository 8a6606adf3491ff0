// The MXF walk on hand-made files: keys, lengths, items and the values they set.
#include <gtest/gtest.h>

#include <limits>

#include "FormatTables.h"
#include "MxfHeaders.h"
#include "MxfTestBytes.h"

namespace {
const uint8_t PlaceholderKey[16] = {0x06, 0x0E, 0x00, 0x34, 0x02, 0x53, 0x01, 0x01,
                                    0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00};

// The arguments fill the last three of the label's 16 bytes, at indexes 13 to 15 counted from
// zero; the tests vary only these.
std::vector<uint8_t> PictureLabel(uint8_t b13, uint8_t b14, uint8_t b15 = 0) {
  return {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, b13, b14, b15};
}

// A finished file's start, one descriptor, then a DV essence element.
MxfBytes DvFile(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& descriptor, uint64_t essenceBytes) {
  MxfBytes b;
  b.Key(FinishedPartitionKey()).Ber3(4).Raw({1, 2, 3, 4});
  b.Set(MxfCdciDescriptorKey, descriptor);
  // 0x87 announces seven length bytes, which the loop writes with the highest first.
  b.Key(MxfDvEssenceKey).Raw({0x87});
  for (int i = 6; i >= 0; --i) b.bytes.push_back(uint8_t(essenceBytes >> (8 * i)));
  // Only 64 essence bytes are really there, however many the length claims, so a test can describe
  // megabytes of video without building them. The essence therefore starts 64 bytes before the
  // end.
  b.Zeros(64);
  return b;
}
}  // namespace

TEST(MxfHeaders, PlaceholderIsAnUnfinishedVideoFileWithNothingRead) {
  MxfBytes b;
  b.Key(PlaceholderKey).Raw({0x01, 0x00});
  // 16 key bytes, a length byte of 1 and a single value byte.
  ASSERT_EQ(b.bytes.size(), 18u);
  MxfHeaderValues v;
  // Set beforehand to show that the walk clears it, since a new value might be false anyway.
  v.complete = true;
  const MxfWalkOutcome out = WalkBytes(b.bytes, v);
  EXPECT_EQ(out.result, MxfVideo);
  EXPECT_TRUE(out.unfinished);
  EXPECT_FALSE(out.essenceFound);
  EXPECT_FALSE(v.complete);
  EXPECT_EQ(v.height, 0);
  EXPECT_EQ(v.codedWidth, 0);
  EXPECT_EQ(v.formatIndex, 0);
}

TEST(MxfHeaders, BerLengths) {
  struct Case {
    std::vector<uint8_t> bytes;
    int64_t expected;
  };
  // A first byte below 0x80 is the length itself. Otherwise its low seven bits count the length
  // bytes that follow, highest first: 83 00 80 00 has three, giving 0x8000 = 32768. The result is
  // -1 when the bytes run out and -2 when the length is refused. 0x90 announces 16 bytes and is
  // still read; 0x91 announces 17 and is not.
  const Case cases[] = {
      {{0x05}, 5},
      {{0x7F}, 127},
      {{0x83, 0x00, 0x80, 0x00}, 32768},
      {{0x87, 0, 0, 0, 0x01, 0x6E, 0x36, 0x00}, 24000000},
      {{0x91}, -2},
      {{0x83, 0x00}, -1},
      {{}, -1},
      {{0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, INT64_MAX},
      // Past a signed 64-bit offset: refused, not wrapped to a negative length.
      {{0x88, 0x80, 0, 0, 0, 0, 0, 0, 0}, -2},
      {{0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}, 256},
  };
  for (const Case& c : cases) {
    MxfMemorySource source(c.bytes.data(), c.bytes.size());
    MxfHeaderValues v;
    // The empty case has no first byte to show, so the message prints -1 for it.
    EXPECT_EQ(MxfHeaderWalk(source, v).ReadLength(), c.expected) << "first byte " << (c.bytes.empty() ? -1 : c.bytes[0]);
  }
}

TEST(MxfHeaders, BadFirstKeysEndTheWalkWithoutEssence) {
  MxfHeaderValues v;
  MxfBytes notMxf;
  // 64 bytes in all, so a whole 16-byte key can be read and then rejected; a shorter file would
  // only test running out of bytes.
  notMxf.Raw({'R', 'I', 'F', 'F'}).Zeros(60);
  MxfWalkOutcome out = WalkBytes(notMxf.bytes, v);
  EXPECT_EQ(out.result, MxfNoEssence);
  EXPECT_TRUE(out.invalidKey);

  out = WalkBytes({}, v);
  EXPECT_EQ(out.result, MxfNoEssence);
  // With no bytes there is no key to call invalid, which tells an empty file from one of another
  // format.
  EXPECT_FALSE(out.invalidKey);

  // A length byte announcing 17 bytes ends the walk before anything is read.
  MxfBytes badLength;
  badLength.Key(FinishedPartitionKey()).Raw({0x91}).Zeros(40);
  out = WalkBytes(badLength.bytes, v);
  EXPECT_EQ(out.result, MxfNoEssence);
  EXPECT_FALSE(out.invalidKey);
}

TEST(MxfHeaders, FormatFromPictureLabel) {
  struct Case {
    uint8_t b13, b14, b15;
    int before, formatIndex;
    float pixelAspect;
  };
  // Each row gives the label's last three bytes, the index before the call, then the index and
  // pixel aspect expected after it. Unknown codes differ by family: with 0x01 or 0x02 in b13 the
  // earlier index stays, while the unlisted 0x32 and 0x33 labels turn an index of 3 into 0. Both
  // give an aspect of 1.
  const Case cases[] = {
      {0x01, 1, 0, 0, 5, 1.2121f},   {0x01, 2, 0, 0, 6, 1.4568f},   {0x02, 1, 0, 0, 10, 1.2121f},
      {0x02, 2, 0, 0, 9, 1.4568f},   {0x02, 3, 0, 0, 8, 1.2121f},   {0x02, 4, 0, 0, 7, 1.4568f},
      {0x02, 5, 0, 0, 1, 1.5f},      {0x02, 6, 0, 0, 3, 4.0f / 3},  {0x02, 7, 0, 0, 2, 4.0f / 3},
      {0x02, 8, 0, 0, 4, 4.0f / 3},
      // Unknown DV codes keep the index and give square pixels.
      {0x02, 9, 0, 0, 0, 1.0f},      {0x02, 9, 0, 3, 3, 1.0f},      {0x01, 3, 0, 7, 7, 1.0f},
      {0x32, 0x21, 1, 0, 32, 4.0f / 3}, {0x32, 0x21, 9, 0, 37, 4.0f / 3}, {0x32, 0x21, 5, 3, 0, 1.0f},
      {0x32, 0x31, 1, 0, 38, 1.0f},  {0x32, 0x31, 8, 0, 42, 1.0f},  {0x32, 0x22, 1, 3, 0, 1.0f},
      {0x33, 0x21, 1, 3, 0, 1.0f},
  };
  for (const Case& c : cases) {
    int f = c.before;
    // No row expects an aspect of 0, so a call that left it unset would fail.
    float aspect = 0;
    const std::vector<uint8_t> label = PictureLabel(c.b13, c.b14, c.b15);
    MxfFormatFromLabel(label.data(), f, aspect);
    EXPECT_EQ(f, c.formatIndex) << int(c.b13) << " " << int(c.b14) << " " << int(c.b15);
    EXPECT_FLOAT_EQ(aspect, c.pixelAspect) << int(c.b13) << " " << int(c.b14) << " " << int(c.b15);
  }
}

TEST(MxfHeaders, DescriptorValuesAndFrameSizeFromTheEssence) {
  // 7 frames of a DVCPRO HD 1080i 59.94 file padded by 999 bytes: the frame
  // size rounds down to whole thousands.
  const MxfBytes b = DvFile({{0x3001, Rational(30000, 1001)},
                             {0x3002, Be64(7)},
                             {0x3201, PictureLabel(0x02, 5)},
                             {0x3202, Be32(540)},
                             {0x3203, Be32(1920)},
                             {0x320E, Rational(16, 9)},
                             {0x3D01, Be32(10)}},
                            7 * 480000 + 999);
  MxfHeaderValues v;
  int64_t end = 0;
  const MxfWalkOutcome out = WalkBytes(b.bytes, v, &end);
  EXPECT_EQ(out.result, MxfVideo);
  EXPECT_TRUE(v.complete);
  EXPECT_FLOAT_EQ(v.videoEditRate, 29.97003f);
  EXPECT_EQ(v.videoDuration, 7u);
  EXPECT_EQ(v.formatIndex, 1);
  EXPECT_FLOAT_EQ(v.pixelAspect, 1.5f);
  EXPECT_EQ(v.height, 1080);  // the format's lines, not the stored field height
  EXPECT_EQ(v.width, 1920);
  // The coded width is the display width divided by the pixel aspect: 1920 / 1.5 = 1280.
  EXPECT_EQ(v.codedWidth, 1280);
  EXPECT_FLOAT_EQ(v.aspectRatio, 16.0f / 9);
  EXPECT_EQ(v.videoQuantizationBits, 10);
  // 3360999 bytes over 7 frames is 480142 each, and dropping what is below a thousand gives
  // 480000.
  EXPECT_EQ(v.firstFrameBytes, 480000);
  EXPECT_EQ(v.editUnitBytes, 480000);
  // The essence length stays as the file states it, with the padding; only the frame size is
  // rounded.
  EXPECT_EQ(v.videoEssenceLength, 7 * 480000 + 999);
  EXPECT_EQ(v.videoEssencePosition, static_cast<int64_t>(b.bytes.size()) - 64);
  EXPECT_EQ(end, v.videoEssencePosition);  // left on the first essence byte
}

TEST(MxfHeaders, RationalsWithZeroDenominators) {
  const MxfBytes b = DvFile({{0x3001, Rational(25, 0)}, {0x320E, Rational(4, 0)}}, 1000);
  MxfHeaderValues v;
  // A value other than zero beforehand shows that a zero denominator sets the rate to 0 and does
  // not merely skip the item. The aspect ratio falls back to 1 instead.
  v.videoEditRate = 12;
  WalkBytes(b.bytes, v);
  EXPECT_EQ(v.videoEditRate, 0.0f);
  EXPECT_EQ(v.aspectRatio, 1.0f);
}

TEST(MxfHeaders, TimecodeDigits) {
  struct Case {
    int base, drop;
    uint64_t start;
    int hours, minutes, seconds, frames;
  };
  // At base 30, 108000 frames are 3600 seconds, or one hour. At base 25, 90000 frames are an hour,
  // 25 * 61 add a minute and a second, and 3 frames remain: 1:01:01:03. For the drop-frame row,
  // 107892 * 1.001 is 107999.892, which must be rounded to 108000 to come out as exactly one hour.
  const Case cases[] = {
      {30, 0, 108000, 1, 0, 0, 0},
      {25, 0, 90000 + 25 * 61 + 3, 1, 1, 1, 3},
      // Drop frame: the count is stretched by 1001/1000 before it is split.
      {30, 1, 107892, 1, 0, 0, 0},
      // Bases outside 24-30 leave the digits as they were.
      {20, 0, 108000, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    MxfBytes b;
    b.Key(FinishedPartitionKey()).Ber3(0x10).Zeros(0x10);
    b.Set(MxfTimecodeComponentKey, {{0x1501, Be64(c.start)},
                                    {0x1502, {uint8_t(c.base >> 8), uint8_t(c.base)}},
                                    {0x1503, {uint8_t(c.drop)}}});
    MxfHeaderValues v;
    // No timecode digit can be -1, so digits that the walk left alone can be told from digits set
    // to 0.
    v.hours = v.minutes = v.seconds = v.frames = -1;
    WalkBytes(b.bytes, v);
    EXPECT_EQ(v.timecodeBase, c.base);
    EXPECT_EQ(v.dropFrame, c.drop);
    EXPECT_EQ(v.startTimecode, c.start);
    EXPECT_EQ(v.hours, c.hours) << c.start;
    EXPECT_EQ(v.minutes, c.minutes) << c.start;
    EXPECT_EQ(v.seconds, c.seconds) << c.start;
    EXPECT_EQ(v.frames, c.frames) << c.start;
  }
}

TEST(MxfHeaders, EditUnitByteCountsFirstSecondAndIgnoredThird) {
  MxfBytes b;
  b.Key(FinishedPartitionKey()).Ber3(0);  // a zero length ends the walk at once
  MxfHeaderValues v;
  EXPECT_EQ(WalkBytes(b.bytes, v).result, MxfNoEssence);

  MxfBytes avc;
  avc.Key(FinishedPartitionKey()).Ber3(2).Zeros(2);
  avc.Set(MxfMpegDescriptorKey, {{0x3002, Be64(3)}});
  avc.Set(MxfIndexSegmentKey, {{0x3F05, Be32(1111)}});
  // The first index segment gives the size of the first frame, 1111, and the next value, 2222,
  // that of the later frames. The third value, 3333, must change neither.
  avc.Set(MxfIndexSegmentKey, {{0x3F05, Be32(2222)}, {0x3F05, Be32(3333)}});
  // 0x1000 is 4096 bytes for 3 frames, which is 1365 and a remainder; a size worked out from the
  // length would show up in place of 1111.
  avc.Key(MxfAvcEssenceKey).Raw({0x83, 0, 0x10, 0}).Zeros(0x1000);
  MxfHeaderValues a;
  EXPECT_EQ(WalkBytes(avc.bytes, a).result, MxfVideo);
  // AVC keeps the index's sizes: the essence length does not divide evenly.
  EXPECT_EQ(a.firstFrameBytes, 1111);
  EXPECT_EQ(a.editUnitBytes, 1111);
  EXPECT_EQ(a.laterFrameBytes, 2222);
}

TEST(MxfHeaders, ItemsRunningPastTheirSetStopTheParseOnly) {
  MxfBytes b;
  b.Key(FinishedPartitionKey()).Ber3(0x10).Zeros(0x10);
  // 3202 is whole; 3203 claims 0x40 bytes where 4 remain.
  b.Key(MxfCdciDescriptorKey).Ber3(16).Raw({0x32, 0x02, 0, 4, 0, 0, 2, 0xD0, 0x32, 0x03, 0, 0x40, 0, 0, 5, 0});
  b.Key(MxfDvEssenceKey).Raw({0x83, 0, 0, 0x10}).Zeros(0x10);
  MxfHeaderValues v;
  v.width = 77;
  const MxfWalkOutcome out = WalkBytes(b.bytes, v);
  EXPECT_TRUE(out.essenceFound);
  // Item 3203 carries the width, and it is the one cut off, so the earlier value stays. The walk
  // still steps over the whole set by the set's own length and reaches the essence behind it.
  EXPECT_EQ(v.width, 77);
}

TEST(MxfHeaders, VideoWithoutAFrameSizeIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> items;
    uint64_t essenceBytes;
  };
  // A missing duration leaves nothing to divide by. 500 frames in 120000 bytes get 240 each, and 2
  // frames in 1998 bytes get 999; both round down to zero thousands, which is no usable size.
  const Case cases[] = {
      {"no container duration", {{0x3201, PictureLabel(0x02, 1)}}, 120000},
      {"more frames than bytes", {{0x3002, Be64(500)}}, 120000},
      {"frames below a thousand bytes", {{0x3002, Be64(2)}}, 1998},
  };
  for (const Case& c : cases) {
    MxfHeaderValues v;
    int64_t end = 0;
    const MxfWalkOutcome out = WalkBytes(DvFile(c.items, c.essenceBytes).bytes, v, &end);
    EXPECT_EQ(out.result, MxfNoEssence) << c.what;
    EXPECT_TRUE(out.essenceFound) << c.what;
    // The essence was found although the result says there is none; unsized is what tells this
    // refusal from a file that has no essence.
    EXPECT_TRUE(out.unsized) << c.what;
    EXPECT_EQ(v.firstFrameBytes, 0) << c.what;
  }
}

TEST(MxfHeaders, AudioFileTakesRateDurationAndSampleSize) {
  MxfBytes b;
  b.Key(FinishedPartitionKey()).Ber3(0x10).Zeros(0x10);
  b.Set(MxfAes3DescriptorKey, {{0x3001, Rational(48000, 1)}, {0x3002, Be64(4800)}, {0x3D01, Be32(24)}});
  // The length 0x3840 is 14400: 4800 samples of 3 bytes, as 24 bits fill 3 bytes.
  b.Key(MxfSoundEssenceKey).Raw({0x83, 0, 0x38, 0x40}).Zeros(14400);
  MxfHeaderValues v;
  v.height = 33;
  const MxfWalkOutcome out = WalkBytes(b.bytes, v);
  EXPECT_EQ(out.result, MxfAudio);
  EXPECT_FLOAT_EQ(v.audioSampleRate, 48000);
  EXPECT_EQ(v.audioDuration, 4800u);
  EXPECT_EQ(v.audioQuantizationBits, 24);
  EXPECT_EQ(v.audioBytesPerSample, 3);
  EXPECT_EQ(v.editUnitBytes, 3);
  EXPECT_EQ(v.audioEssenceLength, 14400);
  EXPECT_EQ(v.height, 33);  // an audio file keeps the height
  EXPECT_EQ(v.videoDuration, 0u);
}

TEST(MxfHeaders, HugeSetsAndSkipsEndTheWalk) {
  MxfHeaderValues v;
  MxfBytes hugeSet;
  hugeSet.Key(FinishedPartitionKey()).Ber3(0x10).Zeros(0x10).Key(MxfCdciDescriptorKey);
  // The set claims 2^44 bytes, 16 TiB, so a walk that set aside memory for it before comparing it
  // with the file would fail here.
  hugeSet.Raw({0x88, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0});
  EXPECT_EQ(WalkBytes(hugeSet.bytes, v).result, MxfNoEssence);

  MxfBytes hugeSkip;
  // The length is INT64_MAX less 15, and 25 bytes of key and length come before it, so the
  // position after the skip no longer fits a signed 64-bit offset. A sum that wrapped would be
  // negative.
  hugeSkip.Key(FinishedPartitionKey()).Raw({0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0});
  hugeSkip.Key(FinishedPartitionKey()).Raw({0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0});
  EXPECT_EQ(WalkBytes(hugeSkip.bytes, v).result, MxfNoEssence);
}

TEST(MxfHeaders, FramePlacesFromTheEssenceStart) {
  MxfHeaderValues dv;
  dv.formatIndex = 3;
  dv.videoEssencePosition = 32768;
  dv.videoDuration = 11;
  dv.firstFrameBytes = 576000;
  dv.videoEssenceLength = 11 * 576000;
  MxfHeaderValues avc = dv;
  avc.formatIndex = 40;
  avc.videoEssencePosition = 5657;
  avc.videoDuration = 3;
  avc.firstFrameBytes = 1000;
  avc.laterFrameBytes = 700;
  // One first frame of 1000 bytes and two later ones of 700 fill the essence exactly.
  avc.videoEssenceLength = 1000 + 2 * 700;
  struct Case {
    const MxfHeaderValues* v;
    uint64_t frame;
    bool found;
    int64_t offset;
    int size;
  };
  // With index 3 the frames are all of one size, so frame 10 lies 10 * 576000 = 5760000 bytes into
  // the essence. With index 40 only the first frame differs: frame 2 lies 1000 + 700 bytes in. A
  // frame number equal to the duration has no place.
  const Case cases[] = {
      {&dv, 0, true, 32768, 576000},
      {&dv, 10, true, 32768 + 5760000, 576000},
      {&dv, 11, false, 0, 0},  // the frame count itself is past the end
      {&avc, 0, true, 5657, 1000},
      {&avc, 1, true, 5657 + 1000, 700},
      {&avc, 2, true, 5657 + 1700, 700},
      {&avc, 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t offset = 0;
    int size = 0;
    EXPECT_EQ(MxfFramePlace(*c.v, c.frame, offset, size), c.found) << c.v->formatIndex << " frame " << c.frame;
    // Where no place is expected, offset and size are not checked.
    if (!c.found) continue;
    EXPECT_EQ(offset, c.offset) << c.v->formatIndex << " frame " << c.frame;
    EXPECT_EQ(size, c.size) << c.v->formatIndex << " frame " << c.frame;
  }
  // An essence shorter than its frames promise, or no size at all: no place.
  MxfHeaderValues cut = dv;
  // Ten frames and one byte: frame 9 ends at 5760000 and fits, while frame 10 would need 575999
  // bytes more.
  cut.videoEssenceLength = 10 * 576000 + 1;
  int64_t offset = 0;
  int size = 0;
  EXPECT_FALSE(MxfFramePlace(cut, 10, offset, size));
  EXPECT_TRUE(MxfFramePlace(cut, 9, offset, size));
  MxfHeaderValues unsized = avc;
  unsized.laterFrameBytes = 0;
  EXPECT_FALSE(MxfFramePlace(unsized, 1, offset, size));
  // Lengths and counts from a damaged file that no place after the essence
  // can hold: refused, never wrapped round into a place that looks right.
  struct Wild {
    int64_t position;
    int64_t length;
    uint64_t duration;
    uint64_t frame;
  };
  const int64_t most = std::numeric_limits<int64_t>::max();
  // The first two rows overflow when position and length are added, and the third has a negative
  // length. The last two overflow in frame times size. The final one is the hardest to notice:
  // 2^50 * 576000 wraps to 5 * 2^59, which is positive and lies within the claimed length, so a
  // bounds check made after the multiplication would accept it.
  const Wild wild[] = {
      {32768, most, 11, 0},
      {most - 10, 576000, 11, 0},
      {32768, -576000, 11, 0},
      {32768, most - 32768, ~uint64_t(0), ~uint64_t(0) - 1},
      {32768, most - 32768, ~uint64_t(0), uint64_t(1) << 50},
  };
  for (const Wild& w : wild) {
    MxfHeaderValues bad = dv;
    bad.videoEssencePosition = w.position;
    bad.videoEssenceLength = w.length;
    bad.videoDuration = w.duration;
    EXPECT_FALSE(MxfFramePlace(bad, w.frame, offset, size)) << w.position << " + " << w.length << " frame " << w.frame;
  }
  MxfHeaderValues wideAvc = avc;
  wideAvc.videoEssenceLength = most - avc.videoEssencePosition;
  wideAvc.videoDuration = ~uint64_t(0);
  // 2^62 * 700 is a multiple of 2^64, so wrapped arithmetic would place this frame just 1000 - 700
  // = 300 bytes into the essence.
  EXPECT_FALSE(MxfFramePlace(wideAvc, uint64_t(1) << 62, offset, size));
  // The same values still give frame 2 its place, so the refusal comes from the frame's offset and
  // not from the huge length or count alone.
  EXPECT_TRUE(MxfFramePlace(wideAvc, 2, offset, size));
  EXPECT_EQ(offset, 5657 + 1700);
}
