/*
 * Runs the SD and HD segment coders on synthetic pictures and checks the DIF bytes they write. A
 * typical test builds a picture, sets a job on a coder from the pool, encodes one segment into a
 * frame buffer and finds that segment's blocks through the address tables. Flat pictures give
 * bytes that can be worked out by hand, while noise drives the quantiser search. Other tests
 * compare two encodings of the same content or check class selection alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CodecRuntime.h"
#include "DvEncoderContext.h"
#include "EncoderTestSupport.h"
#include "FormatTables.h"
#include "VlcTables.h"

namespace {
// gtest calls SetUpTestSuite once, before the first Coders test, so the tables are filled a single
// time and shared. The Classes tests use plain TEST and do not go through it.
struct Coders : ::testing::Test {
  static void SetUpTestSuite() {
    InitHdCodecTables();
    InitSdCodecTables();
  }
};

// Video DIF blocks of one coded segment, found through the address tables.
std::vector<const uint8_t*> SdSegmentBlocks(const std::vector<uint8_t>& dif, int f, int s, int g) {
  const bool dv50 = f == 7 || f == 8;
  const int n = dv50 ? SdDifSequenceTable[f] : (f == 9 ? 12 : 10);
  // Each row offset is added to s and wraps at n, the number of DIF sequences: with s = 3 and n =
  // 10, r = 2 gives (3 + 8) % 10 = 1. Formats 7 and 8 use doubled offsets.
  const int rows[5] = {dv50 ? 4 : 2, dv50 ? 12 : 6, dv50 ? 16 : 8, 0, dv50 ? 8 : 4};
  const int cols[5] = {2, 1, 3, 0, 4};
  std::vector<const uint8_t*> blocks;
  for (int r = 0; r < 5; ++r)
    blocks.push_back(dif.data() + DifAddressTableFor(f)[SdTableIndex(cols[r], (s + rows[r]) % n, g)].offset);
  return blocks;
}
}  // namespace

TEST(Classes, SdClassByBlockAndMaximum) {
  struct Case {
    int block, max, cls;
  };
  // For the same maximum, block 2 ranks one class above block 0 and block 3 two above, capped at
  // 3: a maximum of 12 gives 1, 2 and 3.
  const Case cases[] = {{0, 11, 0}, {0, 12, 1}, {0, 23, 2}, {1, 34, 3}, {2, 23, 3}, {2, 0, 1},
                        {2, 12, 2}, {3, 5, 2},  {3, 12, 3}, {5, 100, 3}, {0, 33, 2}};
  for (const Case& c : cases) EXPECT_EQ(Encoder50::SelectClass(c.block, c.max), c.cls) << c.block << "/" << c.max;
}

TEST(Classes, HdClassByQuantiserAndMaximum) {
  struct Case {
    int qno, max, cls;
  };
  // The class does not simply fall as the quantiser number grows: 5000 is class 0 at 8, yet 4095
  // is class 1 at 9. The neighbours 4095/4096 and 6655/6656 pin boundaries that belong to the
  // higher class.
  const Case cases[] = {{1, 600, 3}, {1, 300, 2}, {1, 150, 1}, {1, 100, 0}, {8, 5000, 0},
                        {9, 4096, 2}, {9, 4095, 1}, {15, 6656, 1}, {16, 6656, 1}, {15, 6655, 0}};
  for (const Case& c : cases) EXPECT_EQ(SelectHdClass(c.qno, c.max), c.cls) << c.qno << "/" << c.max;
}

TEST_F(Coders, FlatSdSegmentsFitAtOnceWithTheFinestQuantiser) {
  for (int f : {10, 9, 8, 7}) {
    SCOPED_TRACE(f);
    const int width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
    std::vector<uint8_t> picture = FlatPicture(width, lines, 90, 128, 128);
    std::vector<uint8_t> dif(ProxyFormats.FrameBytes[f], 0);
    Encoder50& coder = Encoder50Pool[0];
    coder.SetJob(0, lines, width, 2, 1, f, 1);
    coder.EncodeVideoSegment(3, 4, dif.data(), picture.data());
    for (const uint8_t* block : SdSegmentBlocks(dif, f, 3, 4)) {
      EXPECT_EQ(block[0], 0x9F);
      EXPECT_EQ(block[3], 15);
      // Luma 90 - 128 = -38 transforms to -303 at position 0: DC -75, 9-bit 0x1B5;
      // class 0, then the EOB as the first code nibble.
      EXPECT_EQ(block[4], 0xDA);
      // The 9-bit DC straddles two bytes: 0x1B5 >> 1 is 0xDA, and its low bit becomes 0x80 here,
      // joined by the EOB 0110 to make 0x86.
      EXPECT_EQ(block[5], 0x86);
    }
    for (int q : coder.lastQuantiser) EXPECT_EQ(q, 15);
  }
}

// Every segment's code fits its five blocks: nothing is left over after the
// passes. Noise of +-48 (SD) and +-20 (HD, whose coarsest step is 52) is
// busier than camera pictures, but still fits.
TEST_F(Coders, NoiseSegmentsFitTheirBlocks) {
  for (int f : {10, 9, 8, 7, 1, 2, 3, 4}) {
    SCOPED_TRACE(f);
    const int width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
    std::vector<uint8_t> picture = NoisePicture(width, lines, f, f <= 4 ? 20 : 48);
    std::vector<uint8_t> dif(ProxyFormats.FrameBytes[f], 0);
    // SD quantisers get finer as their number rises and HD ones coarser, so 16 - q puts both on
    // one scale. HD quantiser 9 becomes 7, which is enough for the check below 8.
    int coarsest = 15;
    for (int g = 0; g < 27; g += 13)
      for (int s = 0; s < 2; ++s) {
        if (f <= 4) {
          EncoderHd& coder = EncoderHdPool[1];
          coder.SetJob(0, lines, width, 2, 1, f, 1);
          coder.EncodeVideoSegment(s, s, g, dif.data(), picture.data());
          for (int row = 0; row < 5; ++row) EXPECT_EQ(coder.bits.Unread(row), 0) << "segment " << s << "/" << g;
          for (int q : coder.lastQuantiser) coarsest = std::min(coarsest, 16 - q);
        } else {
          Encoder50& coder = Encoder50Pool[1];
          coder.SetJob(0, lines, width, 2, 1, f, 1);
          coder.EncodeVideoSegment(s, g, dif.data(), picture.data());
          for (int row = 0; row < 5; ++row) EXPECT_EQ(coder.bits.Unread(row), 0) << "segment " << s << "/" << g;
          for (int q : coder.lastQuantiser) coarsest = std::min(coarsest, q);
        }
      }
    // Noise needs coarse quantisers.
    EXPECT_LT(coarsest, 8);
  }
}

TEST_F(Coders, HdWithoutSearchUsesQuantiserNine) {
  const int f = 1, width = 1280, lines = 1080;
  std::vector<uint8_t> picture = NoisePicture(width, lines, 9);
  std::vector<uint8_t> dif(ProxyFormats.FrameBytes[f], 0);
  EncoderHd& coder = EncoderHdPool[2];
  // The last argument, 0, turns the quantiser search off; the other tests pass 1.
  coder.SetJob(0, lines, width, 2, 1, f, 0);
  coder.EncodeVideoSegment(2, 5, 7, dif.data(), picture.data());
  for (int r = 0; r < 5; ++r) {
    const DifAddress& a = DifAddressTableFor(f)[HdTableIndex(2, 5, r, 7)];
    EXPECT_EQ(dif[a.offset], 0x9F);
    EXPECT_EQ(dif[a.offset + 1], (a.sequence << 4) | 0x03) << "channel 2 has channel code 0";
    EXPECT_EQ(dif[a.offset + 2], a.block);
    EXPECT_EQ(dif[a.offset + 3], 9);
  }
}

TEST_F(Coders, FlatHdMacroblocksCodeOnlyTheirDc) {
  const int f = 2, width = 960, lines = 720;
  std::vector<uint8_t> picture = FlatPicture(width, lines, 200, 60, 140);
  // The 0xCC fill makes the zero checks below meaningful: the coder itself must clear the unused
  // code bytes.
  std::vector<uint8_t> dif(ProxyFormats.FrameBytes[f], 0xCC);
  EncoderHd& coder = EncoderHdPool[3];
  coder.SetJob(0, lines, width, 2, 1, f, 1);
  coder.EncodeVideoSegment(0, 0, 0, dif.data(), picture.data());
  const DifAddress& a = DifAddressTableFor(f)[HdTableIndex(0, 0, 0, 0)];
  const uint8_t* block = dif.data() + a.offset;
  // Transform outputs 577, 96 and -543 at position 0, a quarter of each toward zero.
  const int dcs[8] = {144, 144, 144, 144, 24, 24, -135, -135};
  for (int b = 0; b < 8; ++b) {
    const uint8_t* slot = block + HdSlotStart[b];
    // Masking gives the 9-bit two's complement form: -135 becomes 0x179, so the slot starts with
    // 0xBC and 0x86.
    const int v = dcs[b] & 0x1FF;
    EXPECT_EQ(slot[0], v >> 1) << "block " << b;
    EXPECT_EQ(slot[1], ((v & 1) << 7) | 0x06) << "block " << b << ": class 0 and the EOB only";
    for (int i = 2; i < 2 + HdSlotCodeBytes[b]; ++i) EXPECT_EQ(slot[i], 0);
  }
}

TEST_F(Coders, BottomUpRowsAreReadFromTheEnd) {
  const int f = 10, width = 720, lines = 480;
  std::vector<uint8_t> top = NoisePicture(width, lines, 5), bottom(top.size());
  for (int row = 0; row < lines; ++row)
    std::copy(top.begin() + row * width * 2, top.begin() + (row + 1) * width * 2, bottom.begin() + (lines - 1 - row) * width * 2);
  std::vector<uint8_t> a(ProxyFormats.FrameBytes[f], 0), b(a.size(), 0);
  Encoder50& coder = Encoder50Pool[4];
  coder.SetJob(0, lines, width, 2, 1, f, 1);
  coder.EncodeVideoSegment(1, 2, a.data(), top.data());
  // The first argument, 1, selects bottom-up input, so row 0 of the picture is read from the last
  // stored row.
  coder.SetJob(1, lines, width, 2, 1, f, 1);
  coder.EncodeVideoSegment(1, 2, b.data(), bottom.data());
  EXPECT_EQ(a, b);
  // Two untouched buffers would also be equal, so this proves that something was encoded.
  EXPECT_NE(a, std::vector<uint8_t>(a.size(), 0));
}

TEST_F(Coders, RgbInputMatchesItsYuvEquivalentForGrey) {
  // Grey RGB 128 gives luma (122 x 128 + 64) >> 7 - 122 = 0 and no chroma.
  const int f = 8, width = 720, lines = 480;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * lines * 3, 128);
  std::vector<uint8_t> yuv = FlatPicture(width, lines, 128, 128, 128);
  std::vector<uint8_t> a(ProxyFormats.FrameBytes[f], 0), b(a.size(), 0);
  Encoder50& coder = Encoder50Pool[5];
  // RGB input is announced by 3 bytes per pixel and a 0 where the YUV jobs pass 1.
  coder.SetJob(0, lines, width, 3, 0, f, 1);
  coder.EncodeVideoSegment(0, 0, a.data(), rgb.data());
  coder.SetJob(0, lines, width, 2, 1, f, 1);
  coder.EncodeVideoSegment(0, 0, b.data(), yuv.data());
  EXPECT_EQ(a, b);
}
