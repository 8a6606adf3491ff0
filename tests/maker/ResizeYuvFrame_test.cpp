// The maker's scaler: sizes of every format, flat pictures stay flat, ramps
// follow the fixed-point steps, and the last column and line read nothing
// past the source picture.
#include "ResizeYuvFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CodecRuntime.h"
#include "FormatTables.h"
#include "ResizeYuvWhole.h"

namespace {

// A frame of width x height in Y0 Cb Y1 Cr order, in a buffer that ends right
// after the larger of the source and the output frame.
std::vector<uint8_t> Frame(int width, int height, int outWidth, int outLines, uint8_t (*luma)(int x, int y),
                           uint8_t cb, uint8_t cr) {
  size_t bytes = std::max<size_t>(size_t(width) * height * 2, size_t(outWidth) * outLines * 2);
  std::vector<uint8_t> frame(bytes, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      frame[(size_t(y) * width + x) * 2] = luma(x, y);
      frame[(size_t(y) * width + x) * 2 + 1] = (x & 1) ? cr : cb;
    }
  return frame;
}

TEST(ResizeYuvFrame, FlatPicturesStayFlatForEveryMakerFormat) {
  const struct {
    int width, height, format;
  } cases[] = {{1920, 1080, 2}, {1440, 1080, 2}, {1440, 1080, 3}, {1280, 720, 10}, {1920, 1080, 10},
               {720, 480, 10}, {320, 240, 10}, {1280, 1080, 1}, {640, 480, 2}};
  for (const auto& c : cases) {
    const int n = ProxyFormats.CodedWidth[c.format], lines = ProxyFormats.Lines[c.format];
    std::vector<uint8_t> frame = Frame(c.width, c.height, n, lines, [](int, int) -> uint8_t { return 77; }, 40, 200);
    ASSERT_TRUE(ResizeYuvFrame(frame.data(), c.format, c.width, c.height));
    for (size_t i = 0; i < size_t(n) * lines * 2; i += 2) {
      ASSERT_EQ(77, frame[i]) << c.width << "x" << c.height << " f" << c.format << " byte " << i;
      ASSERT_EQ((i / 2) % 2 ? 200 : 40, frame[i + 1]) << c.width << "x" << c.height << " byte " << i;
    }
  }
}

TEST(ResizeYuvFrame, RampsFollowTheFixedPointSteps) {
  // 1440 -> 960 across: step 1.5 pixels; 1080 -> 720 down: step 1.5 lines.
  std::vector<uint8_t> across =
      Frame(1440, 1080, 960, 720, [](int x, int) -> uint8_t { return static_cast<uint8_t>(x / 8); }, 128, 128);
  ASSERT_TRUE(ResizeYuvFrame(across.data(), 2, 1440, 1080));
  for (int i : {0, 1, 2, 3, 100, 959}) {
    int x = i * ((1440 << 16) / 960);
    int p = x >> 16, q = std::min(p + 1, 1439);
    int expected = p / 8 + (((q / 8 - p / 8) * (x & 0xFFFF)) >> 16);
    EXPECT_EQ(expected, across[size_t(i) * 2]) << "pixel " << i;
    EXPECT_EQ(expected, across[size_t(719) * 960 * 2 + size_t(i) * 2]) << "last line, pixel " << i;
  }
  std::vector<uint8_t> down =
      Frame(1440, 1080, 960, 720, [](int, int y) -> uint8_t { return static_cast<uint8_t>(y / 5); }, 128, 128);
  ASSERT_TRUE(ResizeYuvFrame(down.data(), 2, 1440, 1080));
  for (int k : {0, 1, 2, 500, 719}) {
    int y = k * ((1080 << 16) / 720);
    int a = std::min(y >> 16, 1079), b = std::min((y >> 16) + 1, 1079);
    int expected = a / 5 + (((y & 0xFFFF) * (b / 5 - a / 5)) >> 16);
    EXPECT_EQ(expected, down[size_t(k) * 960 * 2 + 10]) << "line " << k;
  }
}

TEST(ResizeYuvFrame, RefusesWhatItCannotScale) {
  std::vector<uint8_t> frame(720 * 480 * 2);
  EXPECT_FALSE(ResizeYuvFrame(frame.data(), 0, 320, 240));
  EXPECT_FALSE(ResizeYuvFrame(frame.data(), 32, 320, 240)) << "AVC-Intra is not made here";
  EXPECT_FALSE(ResizeYuvFrame(frame.data(), 10, 0, 240));
  EXPECT_FALSE(ResizeYuvFrame(nullptr, 10, 320, 240));
}

}  // namespace

namespace {

// The scaler's arithmetic spelt out one sample at a time: horizontal
// blends of each line, then vertical blends of those, in 16.16 fixed point.
std::vector<uint8_t> ReferenceScale(const std::vector<uint8_t>& in, int width, int height, int n, int c) {
  auto blend = [](int a, int b, int f) { return static_cast<uint8_t>(a + (((b - a) * f) >> 16)); };
  std::vector<uint8_t> lines(size_t(n) * 2 * height), out(size_t(n) * 2 * c);
  const int step = static_cast<int>((int64_t(width) << 16) / n), pairs = width / 2;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = &in[size_t(y) * width * 2];
    uint8_t* d = &lines[size_t(y) * n * 2];
    for (int i = 0; i < n; ++i) {
      const int x = i * step, p = x >> 16, q = std::min(p + 1, width - 1);
      d[i * 2] = blend(s[p * 2], s[q * 2], x & 0xFFFF);
      d[i * 2 + 1] = 128;
    }
    for (int i = 0; i < n / 2; ++i) {
      const int x = i * step, p = std::min(x >> 16, pairs - 1), q = std::min(p + 1, pairs - 1);
      d[i * 4 + 1] = blend(s[p * 4 + 1], s[q * 4 + 1], x & 0xFFFF);
      d[i * 4 + 3] = blend(s[p * 4 + 3], s[q * 4 + 3], x & 0xFFFF);
    }
  }
  const int lineStep = static_cast<int>((int64_t(height) << 16) / c);
  for (int k = 0; k < c; ++k) {
    const int y = k * lineStep, a = std::min(y >> 16, height - 1), b = std::min((y >> 16) + 1, height - 1);
    for (int i = 0; i < n * 2; ++i)
      out[size_t(k) * n * 2 + i] = blend(lines[size_t(a) * n * 2 + i], lines[size_t(b) * n * 2 + i], y & 0xFFFF);
  }
  return out;
}

// The whole frame scaled in place has the bytes of the arithmetic spelt out,
// and any split of the output lines into bands, each made from its own work
// lines into a separate frame, gives the same bytes.
TEST(ResizeYuvFrame, BandsGiveTheWholeFramesBytes) {
  const struct {
    int width, height, outWidth, outLines;
  } cases[] = {{1920, 1080, 960, 720}, {1920, 1080, 720, 480}, {1440, 1080, 1280, 1080}, {320, 240, 720, 480},
               {1281, 721, 959, 479}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<uint8_t> source(size_t(c.width) * c.height * 2);
    uint32_t state = 7;
    for (uint8_t& b : source) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    std::vector<uint8_t> whole(std::max(source.size(), size_t(c.outWidth) * c.outLines * 2));
    std::copy(source.begin(), source.end(), whole.begin());
    ASSERT_TRUE(ResizeYuvFrameTo(whole.data(), c.outWidth, c.outLines, c.width, c.height));
    whole.resize(size_t(c.outWidth) * c.outLines * 2);
    ASSERT_TRUE(whole == ReferenceScale(source, c.width, c.height, c.outWidth, c.outLines));
    for (int bands : {1, 3, 8}) {
      std::vector<uint8_t> out(whole.size(), 0xEE);
      for (int band = 0; band < bands; ++band) {
        const int first = c.outLines * band / bands, end = c.outLines * (band + 1) / bands;
        std::vector<uint8_t> work(size_t(ResizeYuvWorkLines(c.outLines, c.height, first, end)) * c.outWidth * 2);
        ASSERT_TRUE(ResizeYuvLinesInto(out.data(), source.data(), c.outWidth, c.outLines, c.width, c.height, first,
                                       end, work.data()));
      }
      EXPECT_TRUE(out == whole) << bands << " bands";
    }
  }
  std::vector<uint8_t> frame(64), work(64);
  EXPECT_FALSE(ResizeYuvLinesInto(frame.data(), frame.data(), 4, 4, 4, 4, 2, 2, work.data())) << "no lines";
  EXPECT_FALSE(ResizeYuvLinesInto(frame.data(), frame.data(), 4, 4, 4, 4, 0, 5, work.data())) << "past the end";
  EXPECT_EQ(0, ResizeYuvWorkLines(4, 4, 3, 3));
}

}  // namespace

namespace {

// The row reduction (with FormatIndex 1's shortcut) gives the bytes of its
// rule, a + ((b - a) x fraction >> 16) at j steps, for every coded width,
// also those that end inside a group of four, reading no byte past the
// source row (which ends its buffer) and writing none past the coded row.
TEST(ResizeYuvFrame, RowReductionGivesTheEncodersBytes) {
  uint32_t state = 3;
  for (int f : {1, 2, 3}) {
    const uint32_t step = f == 1 ? 0x18000 : 0x15555;
    for (int coded : {1280, 1279, 1278, 1277, 960, 9, 5, 4, 3, 2}) {
      SCOPED_TRACE("f" + std::to_string(f) + " coded " + std::to_string(coded));
      // The pixels the reduction reads: the last luma's right neighbour and the last pair's.
      const int lumaPixels = static_cast<int>((uint64_t(coded - 1) * step) >> 16) + 2;
      const int pairs = static_cast<int>((uint64_t(coded / 2 - 1) * step) >> 16) + 2;
      const int pixels = std::max(lumaPixels + (lumaPixels & 1), 2 * pairs);
      std::vector<uint8_t> source(size_t(pixels) * 2);
      for (int trial = 0; trial < 4; ++trial) {
        for (uint8_t& b : source) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        if (trial == 1) std::fill(source.begin(), source.end(), uint8_t{255});
        if (trial == 2)
          for (size_t i = 0; i < source.size(); ++i) source[i] = i % 3 ? 0 : 255;
        std::vector<uint8_t> fast(size_t(coded) * 2 + 16, 0xEE), reference(fast);
        ShrinkRowYuv(fast.data(), source.data(), coded, f);
        auto rule = [&](int first, int stride, int j) {
          const uint32_t position = uint32_t(j) * step;
          const int i = int(position >> 16), fraction = int(position & 0xFFFF);
          const int a = source[size_t(first + i * stride)], b = source[size_t(first + (i + 1) * stride)];
          return static_cast<uint8_t>(a + ((fraction * (b - a)) >> 16));
        };
        for (int j = 0; j < coded; ++j) reference[size_t(2 * j)] = rule(0, 2, j);
        for (int n = 0; n < coded / 2; ++n) {
          reference[size_t(4 * n + 1)] = rule(1, 4, n);
          reference[size_t(4 * n + 3)] = rule(3, 4, n);
        }
        ASSERT_TRUE(fast == reference) << "trial " << trial;
      }
    }
  }
}

}  // namespace
