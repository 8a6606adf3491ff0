#include "VlcTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::string Bits(uint32_t value, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s.push_back((value >> i) & 1 ? '1' : '0');
  return s;
}

std::string Code(int run, int amplitude, int sign) {
  std::string s;
  EmitVlcPair(run, amplitude, sign, [&](uint32_t v, int n) { s += Bits(v, n); });
  return s;
}
}  // namespace

// The formula run-0 amplitude codes agree with the table wherever it has a code.
TEST(Vlc, RunZeroCodesFollowTheAmplitudeFormulas) {
  struct Range {
    int low, high, bits, base;
  };
  const Range ranges[] = {{1, 1, 3, -1}, {2, 2, 4, 4}, {3, 4, 5, 10}, {5, 6, 6, 34}, {7, 8, 7, 86},
                          {9, 11, 8, 200}, {12, 17, 9, 444}, {18, 22, 10, 946}};
  for (const Range& r : ranges)
    for (int a = r.low; a <= r.high; ++a)
      for (int s = 0; s < 2; ++s) {
        const uint32_t value = r.base < 0 ? static_cast<uint32_t>(s) : static_cast<uint32_t>(r.base + (r.low == 2 ? 0 : 2 * a) + s);
        EXPECT_EQ(Code(0, a, s), Bits(value, r.bits)) << "amplitude " << a << " sign " << s;
      }
}

TEST(Vlc, EscapesAndLargeAmplitudes) {
  struct Case {
    int run, amplitude, sign;
    std::string code;
  };
  const Case cases[] = {
      {20, 1, 0, Bits(8083, 13) + "000"},
      {1, 23, 1, Bits(1998, 11) + Bits(0xFE00 + 46 + 1, 16)},
      {0, 255, 0, Bits(0xFE00 + 510, 16)},
      {0, 400, 1, Bits(0xFE00 + 511, 16)},  // magnitudes above 255 are coded as 255
      {3, 8, 0, Bits(4012, 12) + Bits(86 + 16, 7)},
      {62, 2, 1, Bits(8125, 13) + "0101"},
      {15, 1, 0, Bits(8078, 13) + "000"},
      {14, 1, 1, Bits(0x1E3, 9) + "1"},
      {0, 1, 1, "001"},
  };
  for (const Case& c : cases) EXPECT_EQ(Code(c.run, c.amplitude, c.sign), c.code) << c.run << "/" << c.amplitude;
  EXPECT_EQ(Bits(EndOfBlockCode, EndOfBlockBits), "0110");
}

// Every pair (run 0-62, amplitude 1-255) and the EOB form a prefix-free code.
TEST(Vlc, EveryPairDecodesUniquely) {
  // Escapes are a run code followed by a run-0 code, so the single codes
  // (table codes, run codes, long amplitudes, EOB) must be prefix-free.
  std::vector<std::string> leaves = {"0110"};
  for (int run = 0; run < VlcRuns; ++run)
    for (int a = 1; a < VlcAmplitudes; ++a)
      if (DvVlc.length[run][a])
        for (int s = 0; s < 2; ++s) leaves.push_back(Bits((DvVlc.code[run][a] << 1) | s, DvVlc.length[run][a]));
  for (int run = 1; run <= 62; ++run) leaves.push_back(run <= 2 ? Bits(1997 + run, 11) : run <= 6 ? Bits(4009 + run, 12) : Bits(8063 + run, 13));
  for (int a = 23; a <= 255; ++a)
    for (int s = 0; s < 2; ++s) leaves.push_back(Bits(0xFE00 + 2 * a + s, 16));
  for (size_t i = 0; i < leaves.size(); ++i)
    for (size_t j = 0; j < leaves.size(); ++j) {
      if (i == j) continue;
      ASSERT_NE(leaves[j].compare(0, leaves[i].size(), leaves[i]), 0)
          << leaves[i] << " is a prefix of " << leaves[j];
    }
  // Each pair's code is a sequence of leaves, so it decodes; the bit count agrees with it.
  for (int run = 0; run <= 62; ++run)
    for (int a = 1; a <= 255; ++a) ASSERT_EQ(VlcPairBits(run, a), static_cast<int>(Code(run, a, 0).size())) << run << "/" << a;
}

TEST(Vlc, CountMatchesTheEmittedCode) {
  std::srand(3);
  for (int trial = 0; trial < 300; ++trial) {
    int16_t c[64] = {};
    for (int i = 1; i < 64; ++i)
      if (std::rand() % 3 == 0) c[i] = static_cast<int16_t>(std::rand() % (trial % 2 ? 30 : 300) - (trial % 2 ? 15 : 150));
    int emitted = 0, run = 0;
    std::string code;
    for (int k = 1; k < 64; ++k) {
      const int v = c[ZigzagScan[k]];
      if (!v) {
        ++run;
        continue;
      }
      code += Code(run, std::abs(v), v < 0);
      run = 0;
    }
    emitted = static_cast<int>(code.size());
    // Amplitudes above 255 count 16 bits either way, so both agree here.
    ASSERT_EQ(CountVlcBits(c), emitted) << "trial " << trial;
    alignas(16) int16_t zigzag[64];
    for (int k = 0; k < 64; ++k) zigzag[k] = c[ZigzagScan[k]];
    zigzag[0] = 99;  // position 0 is not counted
    ASSERT_EQ(CountZigzagBits(zigzag), emitted) << "trial " << trial;
    alignas(16) int16_t raster[64];
    std::copy(c, c + 64, raster);
    raster[0] = 99;
    ASSERT_EQ(CountRasterBits(raster), emitted) << "trial " << trial;
    std::string fromRaster, fromZigzag;
    EmitRasterCode(raster, [&](uint32_t v, int n) { fromRaster += Bits(v, n); });
    EmitZigzagCode(zigzag, [&](uint32_t v, int n) { fromZigzag += Bits(v, n); });
    ASSERT_EQ(fromRaster, code) << "trial " << trial;
    ASSERT_EQ(fromZigzag, code) << "trial " << trial;
  }
}

TEST(Vlc, ZigzagIsAPermutationStartingAlongTheFirstRow) {
  bool seen[64] = {};
  for (int k = 0; k < 64; ++k) {
    ASSERT_FALSE(seen[ZigzagScan[k]]);
    seen[ZigzagScan[k]] = true;
  }
  EXPECT_EQ(ZigzagScan[1], 1);
  EXPECT_EQ(ZigzagScan[2], 8);
  EXPECT_EQ(ZigzagScan[63], 63);
}

// The vector counts against the one-value-at-a-time ones, over blocks from
// empty to full, with the magnitudes around the table's cap and the 16-bit
// extremes in every position.
TEST(Vlc, VectorCountsMatchTheScalarOnes) {
  uint32_t seed = 9;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const int16_t edges[] = {-32768, 32767, -32767, 255, -255, 256, -256, 254, 1, -1};
  for (int trial = 0; trial < 3000; ++trial) {
    alignas(16) int16_t raster[64];
    const int density = trial % 8;  // eighths of the block non-zero
    for (int i = 0; i < 64; ++i) {
      const bool set = static_cast<int>(next() >> 29) < density;
      const int range = trial % 3 == 0 ? 40 : trial % 3 == 1 ? 600 : 65536;
      raster[i] = set ? static_cast<int16_t>(static_cast<int>(next() >> 8) % range - range / 2) : 0;
    }
    if (trial < 640) raster[trial % 64] = edges[trial / 64];
    ASSERT_EQ(CountRasterBits(raster), CountRasterBitsScalar(raster)) << "trial " << trial;
    ASSERT_EQ(CountZigzagBits(raster), CountZigzagBitsScalar(raster)) << "trial " << trial;
  }
}
