/*
 * Tests the building blocks of the DV decoder one by one: the variable-length code reader, the
 * inverse transforms, the colour conversion, the row stretching and the step that puts blocks into
 * a picture. The code reader gets bit streams written here; the other kernels get fixed or random
 * blocks and rows, with fixed seeds so that a failure repeats. Fast forms are compared byte for
 * byte with a slower form, either a scalar function of the codec or a plain version written here.
 * Many output buffers end in a known filler byte that reveals a write past the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "CodecPlatform.h"
#include "ColourKernels.h"
#include "DvBlockKernels.h"
#include "DvCodeTables.h"
#include "VlcTables.h"

namespace {
// Writes codes MSB first into a byte area.
struct BitWriter {
  // Put only sets one bits, so the area has to start as zeros, and the bits after the last code
  // read as zeros. The 80 bytes hold 640 bits, and a test has to stay within them.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(80, 0);
  int position = 0;
  // Writes the low bits of value from the highest down, across byte borders where needed. Put(5,
  // 3) at position 6 gives the bytes 0x02 and 0x80: a one in bit 6, a zero in bit 7 and a one at
  // the top of the next byte.
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i, ++position)
      if ((value >> i) & 1) bytes[position >> 3] |= static_cast<uint8_t>(0x80 >> (position & 7));
  }
  // Splits the signed amplitude into a magnitude and a sign bit (1 for negative), and appends
  // whatever codes EmitVlcPair hands to the callback, in that order.
  void Pair(int run, int amplitude) {
    EmitVlcPair(run, amplitude < 0 ? -amplitude : amplitude, amplitude < 0 ? 1 : 0,
                [this](uint32_t v, int n) { Put(v, n); });
  }
};

// Builds a reader state over the bits from firstBit up to, but not including, endBit. It keeps
// only a pointer, so the bytes must outlive it, and both positions must fit in 16 bits.
BlockBitState Area(const uint8_t* block, int firstBit, int endBit) {
  BlockBitState b{};
  b.block = block;
  b.bitPosition = static_cast<uint16_t>(firstBit);
  b.bitEnd = static_cast<uint16_t>(endBit);
  return b;
}
}  // namespace

TEST(DvVlc, EverySixteenBitWindowDecodesAndEveryCodeOfTheEncoderComesBack) {
  // The shift puts the 16-bit window at the top of the 64-bit word, where DecodeVlc looks for the
  // next code. A length of 0 would mean a pattern that matches no code, and a reader could not
  // move on from it.
  for (uint32_t v = 0; v < 65536; ++v) ASSERT_NE(DecodeVlc(uint64_t{v} << 48).length, 0) << std::hex << v;
  // Runs stop at 62 because run + 1 must stay within the last scan position, 63. Amplitudes go one
  // by one up to 40 and then in steps of 17 to 244; 255 is covered by the escape test below.
  for (int run = 0; run < 63; ++run)
    for (int a = 1; a < 256; a += (a < 40 ? 1 : 17))
      for (int sign = 0; sign < 2; ++sign) {
        BitWriter w;
        w.Pair(run, sign ? -a : a);
        w.Put(EndOfBlockCode, EndOfBlockBits);
        BlockBitState b = Area(w.bytes.data(), 0, 80 * 8);
        alignas(16) int16_t c[64] = {};
        // The state is passed twice: as the block being filled and as the area its bits come from.
        // The two differ only when a block continues in another block's area.
        DecodeBlockCodes(b, c, Scan88Bytes, b);
        ASSERT_TRUE(b.complete);
        // The reader must stop right after the end-of-block code, without taking any of the zero
        // padding behind it.
        EXPECT_EQ(b.bitPosition, w.position) << "run " << run << " amplitude " << a;
        // Scan position 0 belongs to the DC, which these codes do not carry, so a run of 0 lands
        // at position 1 and a run of r at position r + 1.
        EXPECT_EQ(c[ZigzagScan[run + 1]], sign ? -a : a) << "run " << run << " amplitude " << a;
      }
}

TEST(DvVlc, EscapesSkipAndCarryLargeAmplitudes) {
  BitWriter w;
  w.Put(8063 + 10, 13);  // ten zeros
  // The magnitude sits above the sign bit: 2 * 255 + 1 = 511, which makes the whole code 0xFFFF,
  // sixteen ones. After ten zeros at positions 1 to 10 the value belongs at position 11, and the
  // next pair at 12.
  w.Put(0xFE00 + 2 * 255 + 1, 16);  // -255
  w.Pair(0, 3);
  w.Put(EndOfBlockCode, EndOfBlockBits);
  BlockBitState b = Area(w.bytes.data(), 0, 640);
  alignas(16) int16_t c[64] = {};
  DecodeBlockCodes(b, c, Scan88Bytes, b);
  EXPECT_EQ(c[ZigzagScan[11]], -255);
  EXPECT_EQ(c[ZigzagScan[12]], 3);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(c[ZigzagScan[k]], 0);
}

TEST(DvVlc, ACodeSplitAcrossTwoAreasDecodesAsIfContiguous) {
  // A 13-bit code (run 1, amplitude 15) whose first 5 bits end the first area.
  BitWriter whole;
  whole.Pair(0, 1);
  whole.Pair(1, 15);
  whole.Put(EndOfBlockCode, EndOfBlockBits);
  // The first pair takes 3 bits, so 5 bits of the 13-bit code fall before the split and 8 after
  // it.
  const int split = 3 + 5;
  uint8_t first[2] = {}, second[4] = {};
  // Copies bit by bit so that the split need not fall on a byte border. The target areas start as
  // zeros, so only ones are written.
  for (int i = 0; i < whole.position; ++i) {
    const bool bit = (whole.bytes[i >> 3] >> (7 - (i & 7))) & 1;
    uint8_t* target = i < split ? first : second;
    const int j = i < split ? i : i - split;
    if (bit) target[j >> 3] |= static_cast<uint8_t>(0x80 >> (j & 7));
  }
  BlockBitState destination = Area(first, 0, split);
  BlockBitState source = Area(second, 0, 32);
  alignas(16) int16_t c[64] = {};
  // The first pass uses up the block's own area: it decodes the first pair, then finds a code that
  // does not fit and keeps its 5 bits in the state.
  DecodeBlockCodes(destination, c, Scan88Bytes, destination);
  EXPECT_FALSE(destination.complete);
  EXPECT_EQ(destination.carriedCount, 5);
  // The second pass reads on from the other area with the 5 kept bits in front. The block's
  // progress lives in destination, while the read position that moves is that of source.
  DecodeBlockCodes(destination, c, Scan88Bytes, source);
  EXPECT_TRUE(destination.complete);
  EXPECT_EQ(c[ZigzagScan[1]], 1);
  // The first pair filled position 1, and the run of 1 skips position 2, so the 15 lands at
  // position 3.
  EXPECT_EQ(c[ZigzagScan[3]], 15);
  // Only bits taken from the second area count here: the remaining 8 of the split code and the
  // end-of-block code.
  EXPECT_EQ(source.bitPosition, whole.position - split);
}

TEST(DvVlc, ABlockEndingExactlyAtItsAreaLeavesNothingOver) {
  BitWriter w;
  w.Pair(0, 2);
  w.Put(EndOfBlockCode, EndOfBlockBits);
  // The area ends on the last bit of the end-of-block code, so an end test that is off by one
  // would either leave the block incomplete or carry bits over.
  BlockBitState b = Area(w.bytes.data(), 0, w.position);
  alignas(16) int16_t c[64] = {};
  DecodeBlockCodes(b, c, Scan88Bytes, b);
  EXPECT_TRUE(b.complete);
  EXPECT_EQ(b.carriedCount, 0);
  EXPECT_EQ(b.bitPosition, b.bitEnd);
}

TEST(DvVlc, CodesPastTheLastCoefficientEndTheBlockWithoutWritingOutside) {
  BitWriter w;
  for (int i = 0; i < 10; ++i) w.Put(8063 + 60, 13);  // far past position 63
  w.Pair(0, 5);
  // The 8 extra entries catch a store just beyond the block. One skip of 60 still fits, the second
  // passes position 63, and the 5 written afterwards must not show up anywhere.
  alignas(16) int16_t c[64 + 8] = {};
  BlockBitState b = Area(w.bytes.data(), 0, 640);
  DecodeBlockCodes(b, c, Scan88Bytes, b);
  EXPECT_TRUE(b.complete);
  for (int i = 0; i < 72; ++i) EXPECT_EQ(c[i], 0);
}

TEST(DvIdct, AFlatBlockGivesAnEighthOfItsDc) {
  // The tolerance of 0.51 admits rounding in either direction: -1020 / 8 is -127.5, so both -127
  // and -128 pass.
  for (int dc : {-1020, -400, 0, 8, 400, 1016}) {
    alignas(16) int16_t a[64] = {}, b[64] = {};
    a[0] = b[0] = static_cast<int16_t>(dc);
    InverseDct88(a);
    InverseDct248(b);
    for (int i = 0; i < 64; ++i) {
      EXPECT_NEAR(a[i], dc / 8.0, 0.51) << "8-8, dc " << dc;
      EXPECT_NEAR(b[i], dc / 8.0, 0.51) << "2-4-8, dc " << dc;
    }
  }
}

TEST(DvIdct, TheVectorFormAndTheDcShortcutGiveTheScalarTransformExactly) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 2000; ++trial) {
    alignas(16) int16_t a[64], b[64];
    const int range = trial < 1000 ? 600 : 32767;  // then saturating inputs
    // About one coefficient in four stays nonzero, which makes the blocks sparse. With a range of
    // 32767 the values run from -32767 to 32767, so sums inside the transform can exceed 16 bits
    // and both forms must saturate alike.
    for (int i = 0; i < 64; ++i)
      a[i] = static_cast<int16_t>(static_cast<int>(random() % (2 * range + 1)) - range) * (random() % 4 == 0);
    // Blocks whose lower rows are zeros, said so or not.
    const int rows = 1 + static_cast<int>(random() % 8);
    std::fill(a + 8 * rows, a + 64, int16_t{0});
    std::memcpy(b, a, sizeof a);
    alignas(16) int16_t c[64];
    std::memcpy(c, a, sizeof a);
    // Three runs on one input: a is told how many rows may be nonzero, b goes through the scalar
    // form, and c goes through the vector form without the row count. Rows beyond the count must
    // really be zero, which the fill above ensures.
    InverseDct88(a, rows);
    InverseDct88Scalar(b);
    InverseDct88(c);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "trial " << trial << ", rows " << rows;
    ASSERT_EQ(0, std::memcmp(c, b, sizeof a)) << "trial " << trial;
  }
  for (int dc = -1024; dc <= 1020; dc += 4) {
    alignas(16) int16_t a[64] = {}, b[64] = {};
    a[0] = b[0] = static_cast<int16_t>(dc);
    InverseDct88Scalar(a);
    InverseDctDcOnly(b);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "dc " << dc;
  }
}

TEST(DvIdct, TheDifferenceFieldOfA248BlockAlternatesLines) {
  alignas(16) int16_t b[64] = {};
  // The sum field is left at zero, so what comes out is the difference alone: added on the even
  // lines and subtracted on the odd ones, hence the exact mirror checked below.
  b[32] = 400;  // DC of the difference field
  InverseDct248(b);
  for (int x = 0; x < 8; ++x) {
    EXPECT_GT(b[x], 20);
    EXPECT_LT(b[8 + x], -20);
    EXPECT_EQ(b[x], -b[8 + x]);
  }
}

TEST(DvColour, GreysAndClampsOfBothLumaMappings) {
  struct Case {
    int16_t y;
    int computer;
    int grey;
  };
  const Case cases[] = {{0, 0, 129}, {0, 1, 148}, {-112, 0, 12}, {107, 0, 241}, {-112, 1, 18}, {107, 1, 255}};
  for (const Case& c : cases) {
    uint8_t bgr[3];
    // With both chroma values at zero the three channels have to come out equal, so each case
    // needs only one expected grey.
    YuvToRgb(MapLuma(c.y, c.computer), 0, 0, bgr);
    EXPECT_EQ(bgr[0], c.grey) << "Y " << c.y << " computer " << c.computer;
    EXPECT_EQ(bgr[1], c.grey);
    EXPECT_EQ(bgr[2], c.grey);
  }
  // Saturated colours clamp and never wrap: the blue sum passes 32767.
  uint8_t bgr[3];
  YuvToRgb(MapLuma(127, 1), 127, 127, bgr);
  EXPECT_EQ(bgr[0], 255);
  EXPECT_EQ(bgr[2], 255);
  YuvToRgb(MapLuma(-128, 1), -128, -128, bgr);
  EXPECT_EQ(bgr[0], 0);
  EXPECT_EQ(bgr[2], 0);
}

namespace {
// Runs `check(form)` with each form of the row kernels this processor runs:
// SSE2 alone (as on a processor without SSSE3), then SSSE3 where present.
template <class Check>
void ForEachKernelForm(Check check) {
  // The real features are read before the override, because later reads may return the replaced
  // set.
  const ProcessorFeatures real = ReadProcessorFeatures();
  ProcessorFeatures sse2 = real;
  sse2.ssse3 = false;
  // The override must come before SelectColourKernels, which chooses the kernels from the features
  // in force at that moment.
  SetProcessorFeaturesForTest(&sse2);
  SelectColourKernels();
  check("SSE2");
  // Removes the override and selects again, so that the tests that follow run with the processor's
  // own kernels. A failed ASSERT inside check returns from the lambda only, so this step is still
  // reached.
  SetProcessorFeaturesForTest(nullptr);
  SelectColourKernels();
  if (real.ssse3)
    check("SSSE3");
  else
    std::printf("This processor has no SSSE3: only the SSE2 forms ran.\n");
}

// Every row width from 1 to 200 (each remainder of every vector step), then the real ones.
std::vector<int> RowWidths(std::initializer_list<int> real) {
  std::vector<int> widths;
  for (int w = 1; w <= 200; ++w) widths.push_back(w);
  widths.insert(widths.end(), real);
  return widths;
}
}  // namespace

#if defined(__i386__) || defined(__x86_64__)
// Compares the codec's own detection with the compiler's built-in one, as an independent answer.
// Without a right answer here, the choice of kernels could not be relied on.
TEST(DvStretchKernels, TheProcessorsSsse3IsReadFromCpuid) {
  EXPECT_EQ(ReadProcessorFeatures().ssse3, __builtin_cpu_supports("ssse3") != 0);
}
#endif

TEST(DvStretchKernels, ARowOfOneColourStaysThatColour) {
  for (int bytes : {3, 4}) {
    std::vector<uint8_t> source(1440 * bytes), out(1920 * bytes + 16, 0xEE);
    // The colour bytes are 40, 90 and 140. The fourth byte of 32-bit pixels is 0 because the
    // stretch writes 0 there in some output pixels, so another value would not stay constant.
    for (size_t i = 0; i < source.size(); ++i) source[i] = (bytes == 4 && i % 4 == 3) ? 0 : static_cast<uint8_t>(40 + i % bytes * 50);
    for (int twoToThree = 0; twoToThree < 2; ++twoToThree) {
      std::fill(out.begin(), out.end(), 0xEE);
      const int outPixels = twoToThree ? 1920 : 1920;
      const int srcPixels = twoToThree ? 1280 : 1440;
      (void)srcPixels;
      if (bytes == 3)
        (twoToThree ? StretchRow24TwoToThree : StretchRow24ThreeToFour)(out.data(), source.data(), outPixels);
      else
        (twoToThree ? StretchRow32TwoToThree : StretchRow32ThreeToFour)(out.data(), source.data(), outPixels);
      // One colour survives because the weights of each formula add up to its divisor: (11 * 90 +
      // 53 * 90) >> 6 is 90 again.
      for (int x = 0; x < outPixels; ++x)
        for (int c = 0; c < bytes; ++c) ASSERT_EQ(out[x * bytes + c], source[c]) << "pixel " << x << " bytes " << bytes;
      for (size_t i = static_cast<size_t>(outPixels) * bytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
    }
    // The sharpening weights add up to 16, so a flat row stays as it is: (18 * 90 - 90 - 90) >> 4
    // = 90.
    std::vector<uint8_t> sharpened(1440 * bytes);
    (bytes == 3 ? StretchPrepassRow24 : StretchPrepassRow32)(sharpened.data(), source.data(), 1440);
    EXPECT_EQ(sharpened, source);
  }
}

TEST(DvStretchKernels, TwentyFourBitTwoToThreeFollowsItsFormulasToTheRowsEnds) {
  std::mt19937 random(3);
  for (int sourcePixels : {640, 320, 160, 80, 8}) {
    const int outputPixels = sourcePixels * 3 / 2;
    std::vector<uint8_t> source(3 * sourcePixels), out(3 * outputPixels + 9, 0xEE);
    for (uint8_t& b : source) b = static_cast<uint8_t>(random());
    StretchRow24TwoToThree(out.data(), source.data(), outputPixels);
    auto at = [&](int pixel, int c) { return static_cast<int>(source[3 * pixel + c]); };
    // Two source pixels become three. The outer ones lean on p0 and p1 with a little of the
    // neighbour outside the group, and the middle one is their rounded mean. With q = 200 and p0 =
    // 100 the first is 7500 >> 6 = 117. At the row's ends the missing neighbour is replaced by the
    // nearest pixel of the group.
    for (int g = 0; g < sourcePixels / 2; ++g)
      for (int c = 0; c < 3; ++c) {
        const int p0 = at(2 * g, c), p1 = at(2 * g + 1, c);
        const int q = g == 0 ? p0 : at(2 * g - 1, c);
        const int n = 2 * g + 2 < sourcePixels ? at(2 * g + 2, c) : p1;
        ASSERT_EQ(out[9 * g + c], (11 * q + 53 * p0) >> 6) << "group " << g;
        ASSERT_EQ(out[9 * g + 3 + c], (p0 + p1 + 1) >> 1) << "group " << g;
        ASSERT_EQ(out[9 * g + 6 + c], (11 * n + 53 * p1) >> 6) << "group " << g;
      }
    for (size_t i = 3 * outputPixels; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
}

// The stretch kernels' plain forms, written from their formulas: whole
// groups while the plain loop runs them, then the source copied one for one
// with the last output pixel repeated. Bytes it leaves unwritten stay 0xEE.
std::vector<uint8_t> PlainStretch(const std::vector<uint8_t>& s, int bytes, bool twoToThree, int outputPixels,
                                  int sourceBytes) {
  std::vector<uint8_t> d(static_cast<size_t>(outputPixels) * bytes, 0xEE);
  // The division rounds down, so a width that is not a whole number of groups leaves output pixels
  // for the tail loops below. A width of 1 gives no source pixels at all, and nothing is then read
  // or written.
  const int sourcePixels = twoToThree ? outputPixels * 2 / 3 : outputPixels * 3 / 4;
  // 24-bit output at 2 to 3 runs groups up to the end; the other forms stop earlier. For 10 output
  // pixels at 2 to 3 the groups fill pixels 0 to 8 in 24-bit output, but only 0 to 5 in 32-bit
  // output, where pixels 6 to 9 come from the tail.
  const int limit = twoToThree && bytes == 3 ? outputPixels : outputPixels - 4;
  auto at = [&](int pixel, int c) { return static_cast<int>(s[static_cast<size_t>(pixel) * sourceBytes + c]); };
  auto put = [&](int pixel, int c, int v) { d[static_cast<size_t>(pixel) * bytes + c] = static_cast<uint8_t>(v); };
  int o = 0, i = 0;
  if (twoToThree) {
    for (; o < limit && i + 1 < sourcePixels; o += 3, i += 2)
      for (int c = 0; c < bytes; ++c) {
        const int p0 = at(i, c), p1 = at(i + 1, c);
        const int q = i > 0 ? at(i - 1, c) : p0, n = i + 2 < sourcePixels ? at(i + 2, c) : p1;
        // The fourth byte is 0 in the two outer pixels, while the middle pixel keeps the mean of
        // the source's fourth bytes. The kernels have to reproduce this difference.
        put(o, c, c == 3 ? 0 : (11 * q + 53 * p0) >> 6);
        put(o + 1, c, (p0 + p1 + 1) >> 1);
        put(o + 2, c, c == 3 ? 0 : (11 * n + 53 * p1) >> 6);
      }
  } else {
    for (; o < limit && i + 3 < sourcePixels; o += 4, i += 3)
      for (int c = 0; c < bytes; ++c) {
        const int p0 = at(i, c), p1 = at(i + 1, c), p2 = at(i + 2, c);
        const int q = i > 0 ? at(i - 1, c) : p0, n = at(i + 3, c);
        // With q = 40, p0 = 80 and p1 = 160 the first two pixels are 600 >> 3 = 75 and 1040 >> 3 =
        // 130.
        put(o, c, c == 3 ? 0 : (7 * p0 + q) >> 3);
        put(o + 1, c, c == 3 ? 0 : (3 * p0 + 5 * p1) >> 3);
        put(o + 2, c, c == 3 ? 0 : (3 * p2 + 5 * p1) >> 3);
        put(o + 3, c, c == 3 ? 0 : (7 * p2 + n) >> 3);
      }
  }
  // The source index is held at the last pixel, because copying one for one can run out of source
  // before the output is full.
  for (; o < outputPixels - 1; ++o, ++i)
    for (int c = 0; c < bytes; ++c) put(o, c, at(i < sourcePixels ? i : sourcePixels - 1, c));
  // The last pixel is repeated only if the groups did not already fill it. The test for o > 0
  // keeps a row of one pixel from reading before its start.
  if (o == outputPixels - 1 && o > 0)
    for (int c = 0; c < bytes; ++c) d[static_cast<size_t>(o) * bytes + c] = d[static_cast<size_t>(o - 1) * bytes + c];
  return d;
}

TEST(DvStretchKernels, EveryStretchKernelMatchesItsPlainFormAtEveryWidth) {
  ForEachKernelForm([](const char* form) {
    // The generator is seeded anew for each form, so both forms see the same rows.
    std::mt19937 random(11);
    const std::vector<int> widths = RowWidths({1920, 1280, 960, 720, 480, 240, 120, 1440, 1000, 999, 998, 997});
    constexpr int Guard = 48;
    // Source and output pixel sizes; 32-bit rows also stretch to 24-bit ones (2 to 3).
    const int sizes[][2] = {{3, 3}, {4, 4}, {4, 3}};
    for (const auto& size : sizes)
      for (bool twoToThree : {true, false})
        for (int outputPixels : widths) {
          const int sourceBytes = size[0], bytes = size[1];
          if (sourceBytes != bytes && !twoToThree) continue;
          const int sourcePixels = twoToThree ? outputPixels * 2 / 3 : outputPixels * 3 / 4;
          // Exactly the source row, so that a read past it is caught by the sanitizer.
          std::vector<uint8_t> source(static_cast<size_t>(sourcePixels) * sourceBytes);
          for (uint8_t& b : source) b = static_cast<uint8_t>(random());
          std::vector<uint8_t> out(static_cast<size_t>(outputPixels) * bytes + Guard, 0xEE);
          if (sourceBytes != bytes)
            StretchRow32To24TwoToThree(out.data(), source.data(), outputPixels);
          else if (bytes == 3)
            (twoToThree ? StretchRow24TwoToThree : StretchRow24ThreeToFour)(out.data(), source.data(), outputPixels);
          else
            (twoToThree ? StretchRow32TwoToThree : StretchRow32ThreeToFour)(out.data(), source.data(), outputPixels);
          const std::vector<uint8_t> expected = PlainStretch(source, bytes, twoToThree, outputPixels, sourceBytes);
          // Bytes that the plain form leaves at 0xEE are compared too, so a kernel must also leave
          // them alone.
          for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(out[i], expected[i])
                << form << (twoToThree ? ", 2 to 3, " : ", 3 to 4, ") << sourceBytes * 8 << " to " << bytes * 8
                << " bits, " << outputPixels << " pixels, pixel " << i / bytes << " byte " << i % bytes;
          for (size_t i = expected.size(); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << form << ", written past the row: " << sourceBytes * 8 << " to " << bytes * 8
                                    << " bits, " << outputPixels << " pixels";
        }
  });
}

TEST(DvStretchKernels, ThePrepassMatchesItsPlainFormAtEveryWidth) {
  ForEachKernelForm([](const char* form) {
    std::mt19937 random(12);
    const std::vector<int> widths = RowWidths({1920, 1280, 1440, 960, 720});
    constexpr int Guard = 32;
    for (int bytes : {3, 4})
      for (int pixels : widths) {
        std::vector<uint8_t> source(static_cast<size_t>(pixels) * bytes);
        for (uint8_t& b : source) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> out(source.size() + Guard, 0xEE);
        (bytes == 3 ? StretchPrepassRow24 : StretchPrepassRow32)(out.data(), source.data(), pixels);
        for (int x = 0; x < pixels; ++x)
          for (int c = 0; c < bytes; ++c) {
            const size_t i = static_cast<size_t>(x) * bytes + c;
            int expected = source[i];  // the first and the last pixel stay
            // Rows of one or two pixels have no inner pixel and are copied. Neighbours come from
            // the source, not from sharpened output. Both clamps are reachable: 0 between two 255s
            // gives -32, and 255 between two zeros gives 286.
            if (x > 0 && x < pixels - 1) {
              const int v = (18 * source[i] - source[i - bytes] - source[i + bytes]) >> 4;
              expected = v < 0 ? 0 : v > 255 ? 255 : v;
            }
            ASSERT_EQ(out[i], expected) << form << ", " << bytes * 8 << " bits, " << pixels << " pixels, pixel " << x
                                        << " byte " << c;
          }
        for (size_t i = source.size(); i < out.size(); ++i)
          ASSERT_EQ(out[i], 0xEE) << form << ", written past the row: " << bytes * 8 << " bits, " << pixels
                                  << " pixels";
      }
  });
}

TEST(DvStretchKernels, ThePrepassUndershootsBesideABrightPixel) {
  std::vector<uint8_t> row(30, 100), out(30);
  row[15] = row[16] = row[17] = 200;  // pixel 5
  StretchPrepassRow24(out.data(), row.data(), 10);
  // Pixels 4 and 6 each have one bright neighbour: (18 * 100 - 100 - 200) >> 4 = 93.
  EXPECT_LT(out[12], 100);
  EXPECT_LT(out[18], 100);
  EXPECT_EQ(out[15], 212);  // (18 * 200 - 200) >> 4
  EXPECT_EQ(out[0], 100);
}

TEST(DvStretchKernels, PlanarRowsConvertWithInterpolatedChroma) {
  const int width = 16;
  std::vector<uint8_t> row(width * 3, 0), out(width * 3);
  for (int x = 0; x < width; ++x) row[x] = 112;
  const int16_t cr[8] = {0, 40, 40, 40, 40, 40, 40, 60};
  // A planar row holds width luma bytes, then width bytes of 16-bit Cr and as many of Cb. The Cb
  // part stays zero here, so red, byte 2 of each output pixel, shows the effect of Cr.
  std::memcpy(&row[width], cr, sizeof cr);
  ConvertRowYuvToRgb(out.data(), row.data(), width, width, 3);
  EXPECT_EQ(out[2], (74 * 112) >> 6);                  // pixel 0: Cr 0
  EXPECT_EQ(out[3 + 2], (74 * 112 + 102 * 20) >> 6);   // pixel 1: the mean of 0 and 40
  EXPECT_EQ(out[45 + 2], (74 * 112 + 102 * 60) >> 6);  // the last pixel repeats the last sample
}

// The planar conversion's plain form: odd pixels take the mean of their
// chroma sample and the next (the row's last standing in for the one beyond
// it), with the codec's 16-bit sums.
std::vector<uint8_t> PlainConvert(const std::vector<uint8_t>& s, int rowWidth, int pixels, int bytes) {
  // Keeps the low 16 bits as a signed value, as 16-bit vector arithmetic does: 40000 becomes
  // -25536. Wider sums would differ from the kernels on damaged chroma.
  auto wrap = [](int v) { return static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(v))); };
  // The sum of two chroma samples saturates before it is halved, so two samples of 32767 give
  // 16383, not 32767.
  auto sat = [](int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; };
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  auto sample = [&](int plane, int i) {
    int16_t v;
    std::memcpy(&v, &s[static_cast<size_t>(plane) * rowWidth + 2 * i], 2);
    return static_cast<int>(v);
  };
  std::vector<uint8_t> d(static_cast<size_t>(pixels) * bytes + 64, 0xEE);
  const int samples = pixels / 2;
  for (int x = 0; x < pixels; ++x) {
    // For an odd width the last pixel has its own sample beyond the pixels / 2 counted ones. With
    // 5 pixels, pixel 4 reads sample 2, yet pixel 3 repeats sample 1 and does not average with
    // sample 2.
    const int i = x / 2, next = i + 1 < samples ? i + 1 : i;
    int cr = sample(1, i), cb = sample(2, i);
    if (x % 2) {
      cr = sat(cr + sample(1, next)) >> 1;
      cb = sat(cb + sample(2, next)) >> 1;
    }
    const int luma = wrap(s[x] * ColourTable.rgbLuma);
    uint8_t* out = &d[static_cast<size_t>(x) * bytes];
    out[0] = clamp(wrap(luma + wrap(cb * ColourTable.cbToB)) >> 6);
    out[1] = clamp(wrap(luma + wrap(cr * ColourTable.crToG) + wrap(cb * ColourTable.cbToG)) >> 6);
    out[2] = clamp(wrap(luma + wrap(cr * ColourTable.crToR)) >> 6);
    if (bytes == 4) out[3] = 0;
  }
  return d;
}

// Chroma of the usual range and of the whole 16-bit range (damaged frames),
// rows exactly as wide as the samples (a read past the Cb plane is caught by
// the sanitizer) and wider, as the stretch's rows are.
TEST(DvStretchKernels, PlanarRowConversionMatchesItsPlainFormAtEveryWidth) {
  ForEachKernelForm([](const char* form) {
    std::mt19937 random(13);
    const std::vector<int> widths = RowWidths({1280, 960, 1440, 720});
    for (int bytes : {3, 4})
      for (int pixels : widths)
        for (int round = 0; round < 2; ++round) {
          // Rounding up to even keeps whole 16-bit samples in each plane. For 5 pixels the row is
          // 6 wide in the first round and 8 in the second, where the chroma stays random over the
          // full 16-bit range.
          const int rowWidth = round == 0 ? (pixels + 1) & ~1 : (pixels * 3 / 2 + 1) & ~1;
          std::vector<uint8_t> source(3 * static_cast<size_t>(rowWidth));
          for (uint8_t& b : source) b = static_cast<uint8_t>(random());
          if (round == 0)  // samples -200..200
            for (int plane = 1; plane <= 2; ++plane)
              for (int i = 0; 2 * i + 1 < rowWidth; ++i) {
                const int16_t v = static_cast<int16_t>(static_cast<int>(random() % 401) - 200);
                std::memcpy(&source[static_cast<size_t>(plane) * rowWidth + 2 * i], &v, 2);
              }
          std::vector<uint8_t> out(static_cast<size_t>(pixels) * bytes + 64, 0xEE);
          ConvertRowYuvToRgb(out.data(), source.data(), rowWidth, pixels, bytes);
          const std::vector<uint8_t> expected = PlainConvert(source, rowWidth, pixels, bytes);
          // Both buffers end in 64 filler bytes, so this one loop also checks that nothing was
          // written past the row.
          for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i])
                << form << ", " << bytes * 8 << " bits, " << pixels << " pixels, row " << rowWidth
                << (i >= static_cast<size_t>(pixels) * bytes ? ", written past the row" : "") << ", pixel " << i / bytes
                << " byte " << i % bytes;
        }
  });
}

TEST(DvStretchKernels, PackedRowsStretchInWholeGroups) {
  const uint8_t two[8] = {10, 100, 30, 200, 50, 110, 70, 210};
  uint8_t out[12 + 4];
  std::memset(out, 0xEE, sizeof out);
  StretchRowYuvTwoToThree(out, two, 1);
  // Each luma pair gains its mean in the middle: 10, 30 becomes 10, 20, 30. The middle output pair
  // takes its first chroma byte from the first source pair (100) and its second from the other
  // (210).
  const uint8_t expected[12] = {10, 100, 20, 200, 30, 100, 50, 210, 60, 110, 70, 210};
  EXPECT_EQ(0, std::memcmp(out, expected, 12));
  EXPECT_EQ(out[12], 0xEE);
  const uint8_t three[12] = {10, 100, 30, 200, 50, 110, 70, 210, 90, 120, 110, 220};
  uint8_t out4[16];
  StretchRowYuvThreeToFour(out4, three, 1);
  // Three luma values become four, the inner two being means: 10, 30, 50 gives 10, 20, 40, 50. The
  // two inner chroma pairs are means of neighbouring pairs, such as 105 from 100 and 110.
  const uint8_t expected4[16] = {10, 100, 20, 200, 40, 105, 50, 205, 70, 115, 80, 215, 100, 120, 110, 220};
  EXPECT_EQ(0, std::memcmp(out4, expected4, 16));
}

// The put step's vector forms against its plain form: blocks of any values
// (damaged frames reach the full 16-bit range), every divisor, both bit
// depths, both luma mappings, both chroma spacings, frame and field rows,
// and blocks that reach past the picture's right and bottom edges. A byte
// written outside the picture lands in the guard after it.
TEST(DvPutStep, VectorRowsGiveThePlainRowsExactly) {
  std::mt19937 random(29);
  alignas(16) int16_t y[64], right[64], cr[64], cb[64];
  auto fill = [&](int16_t* block, int range) {
    for (int i = 0; i < 64; ++i)
      block[i] = static_cast<int16_t>(static_cast<int>(random() % (2 * range + 1)) - range);
  };
  constexpr int Guard = 64;
  // bits 8: the planar rows of the stretch (luma bytes, then 16-bit Cr and Cb), full size, 4:2:2 only.
  for (int bits : {24, 32, 8})
    for (int d : {1, 2, 4, 8, 16})
      for (int shift : {1, 2})
        for (int round = 0; round < 120; ++round) {
          if (bits == 8 && (d != 1 || shift != 1)) continue;
          const int range = round % 3 == 0 ? 32767 : round % 3 == 1 ? 200 : 1500;
          fill(y, range);
          fill(cr, range);
          fill(cb, range);
          // Planar rows hold two-byte chroma at even pixels: their width is even.
          const int width = bits == 8 ? 40 + 2 * static_cast<int>(random() % 5) : 40 + static_cast<int>(random() % 9);
          const int height = 24 + static_cast<int>(random() % 9);
          const int field = static_cast<int>(random() % 2);
          DvKernelJob job{};
          job.width = width;
          job.height = height;
          job.bitsPerPixel = bits == 8 ? 24 : bits;
          job.planar = bits == 8;
          job.divisor = d;
          job.bottomUp = static_cast<int>(random() % 2);
          job.useComputerRgb = static_cast<int>(random() % 2);
          // Planar rows are three planes of width bytes without padding. RGB rows are rounded up
          // to a multiple of 4: 41 pixels at 24 bits take 123 bytes, so the pitch is 124.
          const int pitch = bits == 8 ? 3 * width : ((width * bits / 8) + 3) & ~3;
          std::vector<uint8_t> plain(static_cast<size_t>(pitch) * height + Guard, 0x5A), vector = plain;
          // Block origins inside the picture and over its edges (in source pixels and lines).
          const int px = 8 * static_cast<int>(random() % (width * d / 8 + 1));
          // A field block takes every second line and so spans 16 lines, with lineAdd choosing the
          // field; a frame block spans 8.
          const int line0 = field ? 16 * static_cast<int>(random() % (height * d / 16 + 1))
                                  : 8 * static_cast<int>(random() % (height * d / 8 + 1));
          const int lineStep = field ? 2 : 1, lineAdd = field ? static_cast<int>(random() % 2) : 0;
          // Eight luma columns cover four chroma columns at shift 1 and two at shift 2, so the
          // start picks which part of the chroma block belongs to this luma block.
          const int chroma0 = shift == 1 ? 4 * static_cast<int>(random() % 2) : 2 * static_cast<int>(random() % 3);
          job.output = plain.data();
          PutBlockForTest(job, y, cr, cb, px, line0, lineStep, lineAdd, chroma0, shift, false);
          job.output = vector.data();
          PutBlockForTest(job, y, cr, cb, px, line0, lineStep, lineAdd, chroma0, shift, true);
          ASSERT_TRUE(plain == vector) << bits << " bits, d " << d << ", chroma shift " << shift << ", round " << round
                                       << ", block at " << px << "," << line0 << (field ? " (field)" : "");
          // The two buffers were just found equal, so checking the guard of one covers both.
          for (int g = 0; g < Guard; ++g) ASSERT_EQ(0x5A, vector[vector.size() - Guard + g]) << "written past the picture";
          // The pair call takes no chroma start or shift: its left block uses chroma columns from
          // 0 and its right block from 4, which fits shift 1 only.
          if (shift != 1) continue;
          // Two blocks side by side in one call: the same bytes as each block on its own.
          fill(right, range);
          std::fill(plain.begin(), plain.end(), 0x5A);
          std::fill(vector.begin(), vector.end(), 0x5A);
          job.output = plain.data();
          PutBlockForTest(job, y, cr, cb, px, line0, lineStep, lineAdd, 0, 1, false);
          PutBlockForTest(job, right, cr, cb, px + 8, line0, lineStep, lineAdd, 4, 1, false);
          job.output = vector.data();
          PutBlockPairForTest(job, y, right, cr, cb, px, line0, lineStep, lineAdd);
          ASSERT_TRUE(plain == vector) << "pair: " << bits << " bits, d " << d << ", round " << round << ", blocks at "
                                       << px << "," << line0 << (field ? " (field)" : "");
          for (int g = 0; g < Guard; ++g) ASSERT_EQ(0x5A, vector[vector.size() - Guard + g]) << "pair written past the picture";
        }
}
