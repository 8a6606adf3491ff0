/*
 * Compares the forward transform and the SD and HD weighting with independently computed values.
 * The transform is held to the exact cosine formula within a tolerance and to its own scalar form
 * bit for bit. The weighting is held to worked results, and for SD to a scalar form as well. The
 * random tests set the generator's seed themselves, so their data does not depend on which tests
 * ran before.
 */
#include "ForwardDct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "CodecRuntime.h"

namespace {
// The same pseudo-random blocks on every platform.
uint32_t gSeed = 1;
int Random() {
  gSeed = gSeed * 1664525u + 1013904223u;
  // Dropping the low 8 bits leaves 24, so the result is non-negative and so are the remainders the
  // callers take.
  return static_cast<int>(gSeed >> 8);
}

struct Dct : ::testing::Test {
  ForwardDct dct;
  alignas(16) int16_t block[64];
  void SetUp() override { dct.Init(); }
  void TearDown() override { dct.Free(); }
};

// The exact orthonormal DCT: row u vertical, column v horizontal frequency.
double Exact(const int16_t* x, int u, int v) {
  const double pi = 3.14159265358979323846;
  double sum = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) sum += x[r * 8 + c] * std::cos((2 * r + 1) * u * pi / 16) * std::cos((2 * c + 1) * v * pi / 16);
  // With these factors the DC term is the sum divided by 8: a flat block of 127 gives 64 * 127 / 8
  // = 1016.
  const double cu = u == 0 ? 1 / std::sqrt(2.0) : 1, cv = v == 0 ? 1 / std::sqrt(2.0) : 1;
  return 0.25 * cu * cv * sum;
}
}  // namespace

TEST_F(Dct, RowCoefficientMagnitudes) {
  // Truncated, not rounded: 2048 * 0.5 * cos(k * pi / 16), with row 0 divided by the square root
  // of 2. For k = 5 that is 568.9, held as 568.
  const int expected[8] = {724, 1004, 946, 851, 724, 568, 391, 199};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(std::abs(dct.RowCoefficients()[k * 8]), expected[k]) << "k " << k;
}

TEST_F(Dct, FlatBlocks) {
  struct Case {
    int16_t value, dc;
  };
  // The exact DC is 8 times the value. 127 ends at 1015, one short of 1016, while -128 reaches
  // -1024 in full.
  for (Case c : {Case{-128, -1024}, Case{127, 1015}, Case{0, 0}, Case{1, 8}}) {
    for (int16_t& s : block) s = c.value;
    dct.Transform(block);
    EXPECT_EQ(block[0], c.dc) << "flat " << c.value;
    for (int k = 1; k < 64; ++k) ASSERT_EQ(block[k], 0) << "flat " << c.value << " position " << k;
  }
}

// Close to the exact transform: the truncated row coefficients and the
// 16-bit column pass leave at most about 2.5 (2 for nearly every block).
TEST_F(Dct, CloseToTheExactTransform) {
  gSeed = 7;
  for (int trial = 0; trial < 2000; ++trial) {
    int16_t input[64];
    const int kind = trial % 4;
    for (int i = 0; i < 64; ++i) {
      if (kind == 0) input[i] = static_cast<int16_t>(Random() % 256 - 128);
      if (kind == 1) input[i] = static_cast<int16_t>(((i % 8) + (i / 8)) % 2 ? 127 : -128);  // checkerboard
      if (kind == 2) input[i] = static_cast<int16_t>((i % 8) * 36 - 128);
      if (kind == 3) input[i] = static_cast<int16_t>(Random() % 2 ? 127 : -128);
    }
    // Transform overwrites its argument, and Exact still needs the samples.
    std::copy(input, input + 64, block);
    dct.Transform(block);
    const double limit = 2.5;
    for (int k = 0; k < 64; ++k) {
      const double exact = Exact(input, k / 8, k % 8);
      ASSERT_LE(std::fabs(block[k] - exact), limit) << "trial " << trial << " position " << k << " got " << block[k]
                                                  << " exact " << exact;
    }
  }
}

TEST(Weights, SdWeightingCases) {
  InitSdCodecTables();
  struct Case {
    int q, cls, position, input, output;
  };
  // Row 0 (q 15, class 0) position 1: factor 1008, 100 -> 49; class 3 (row 5, step 1) halves it.
  const Case cases[] = {{15, 0, 1, 100, 49}, {15, 3, 1, 100, 25}, {15, 0, 0, 100, 50},
                        {15, 0, 1, -100, -49}, {0, 2, 63, 100, (100 * 32 * ForwardFactorTable[21][63] + 32768) >> 16}};
  // The formula of the fifth case also gives the first: (100 * 32 * 1008 + 32768) >> 16 = 49. For
  // -100 the shift rounds down, from -48.7 to -49.
  for (const Case& c : cases) {
    alignas(16) int16_t in[64] = {}, out[64];
    in[c.position] = static_cast<int16_t>(c.input);
    ApplySdWeights(out, in, c.q, c.cls);
    EXPECT_EQ(out[c.position], c.output) << "q " << c.q << " class " << c.cls << " position " << c.position;
  }
}

TEST(Weights, HdForwardTableAndWeighting) {
  EXPECT_EQ(HdForwardWeightTable[0][1], 4096);
  // Entries are 65536 divided by the weight, truncated: 65536 / 17 = 3855. Entry 0 is 0, and the
  // DC passes through the weighting unchanged.
  EXPECT_EQ(HdForwardWeightTable[0][2], 3855);
  EXPECT_EQ(HdForwardWeightTable[3][1], 2730);
  EXPECT_EQ(HdForwardWeightTable[0][0], 0);
  for (int t = 0; t < 4; ++t)
    for (int k = 1; k < 64; ++k) ASSERT_EQ(HdForwardWeightTable[t][k], 65536 / HdWeightTable[t][k]);
  EXPECT_EQ(HdForwardWeightsFor(1, 0), HdForwardWeightTable[0]);
  EXPECT_EQ(HdForwardWeightsFor(3, 5), HdForwardWeightTable[1]);
  EXPECT_EQ(HdForwardWeightsFor(2, 3), HdForwardWeightTable[2]);
  EXPECT_EQ(HdForwardWeightsFor(4, 7), HdForwardWeightTable[3]);

  alignas(16) int16_t x[64] = {};
  x[0] = 555;
  x[1] = 160;
  x[8] = -160;
  x[63] = 123;
  const int blockMax = WeightHdBlock(x, HdForwardWeightTable[0]);
  EXPECT_EQ(x[0], 555);
  EXPECT_EQ(x[1], 320);
  EXPECT_EQ(x[8], -320);
  // 65536 / 123 truncates to 532, so the result is 31 and not the 32 of an exact division.
  EXPECT_EQ(x[63], (123 * 32 * (65536 / 123)) >> 16);
  // The returned maximum is a magnitude and leaves out the DC, or it would be 555.
  EXPECT_EQ(blockMax, 320);
}

// The vector transform and the one-value-at-a-time reference agree bit for bit.
TEST_F(Dct, VectorFormMatchesTheReferenceArithmetic) {
  gSeed = 11;
  for (int trial = 0; trial < 3000; ++trial) {
    alignas(16) int16_t a[64], b[64];
    for (int i = 0; i < 64; ++i) {
      const int kind = trial % 3;
      a[i] = static_cast<int16_t>(kind == 0 ? Random() % 256 - 128 : kind == 1 ? (Random() % 2 ? 127 : -128)
                                                                                   : Random() % 16 - 8);
      b[i] = a[i];
    }
    dct.Transform(a);
    dct.TransformScalar(b);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(a[k], b[k]) << "trial " << trial << " position " << k;
  }
}

TEST(Weights, SdVectorFormMatchesTheReferenceArithmetic) {
  InitSdCodecTables();
  gSeed = 5;
  for (int trial = 0; trial < 2000; ++trial) {
    alignas(16) int16_t in[64], a[64], b[64];
    for (int16_t& v : in) v = static_cast<int16_t>(trial % 2 ? Random() % 2048 - 1024 : Random() % 65536 - 32768);
    // Trial 37 gives q 5 and class 2; the 64 pairs come round again every 64 trials.
    const int q = trial % 16, cls = (trial / 16) % 4;
    ApplySdWeights(a, in, q, cls);
    ApplySdWeightsScalar(b, in, q, cls);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(a[k], b[k]) << "q " << q << " class " << cls << " position " << k;
  }
}
