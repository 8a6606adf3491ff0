// The frame pixel conversions of decoded '2vuy' frames.
#include "FrameConversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Fills output buffers before a conversion; a byte behind the frame that no longer holds it shows
// a write past the end.
constexpr uint8_t Guard = 0xA5;

// A '2vuy' frame whose every byte says where it is.
std::vector<uint8_t> PatternFrame(int width, int height) {
  std::vector<uint8_t> f(size_t(width) * height * 2);
  // The i / 7 term breaks the period of 256 that i * 37 alone would have: byte 0 is 0, and byte
  // 256 is 36 instead of 0 again. Data taken from a wrong row or offset therefore shows.
  for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t((i * 37 + i / 7) & 0xFF);
  return f;
}

uint32_t Word(const std::vector<uint8_t>& v, size_t offset) {
  // Puts the word together from its lowest byte up, whatever the alignment. Each byte is widened
  // first, since a shift by 24 could otherwise reach the sign bit of an int.
  return uint32_t(v[offset]) | (uint32_t(v[offset + 1]) << 8) | (uint32_t(v[offset + 2]) << 16) |
         (uint32_t(v[offset + 3]) << 24);
}

// The 10-bit components of a v210 row in pixel order: Cb, Y, Cr, Y...
std::vector<uint32_t> Unpack(const std::vector<uint8_t>& v, size_t rowStart, int groups) {
  // A group is 16 bytes: four words of three components, lowest bits first, which makes 12
  // components for 6 pixels. The luma of pixel x is thus component 2x + 1 and its pair's chroma
  // sits at the even places.
  std::vector<uint32_t> c;
  for (int g = 0; g < groups; ++g)
    for (int w = 0; w < 4; ++w) {
      uint32_t word = Word(v, rowStart + g * 16 + w * 4);
      for (int k = 0; k < 3; ++k) c.push_back((word >> (10 * k)) & 0x3FF);
    }
  return c;
}

TEST(FrameConversions, V210RowLengths) {
  struct Case {
    int width, rowBytes;
  };
  // Six pixels take 16 bytes and the row is rounded up to a multiple of 128. Width 1280 needs 214
  // groups or 3424 bytes and gets 3456; width 54 needs 144 and gets 256.
  const Case cases[] = {{1920, 5120}, {1280, 3456}, {1440, 3840}, {720, 1920}, {320, 896},
                        {6, 128},     {48, 128},    {54, 256},    {8, 128}};
  for (const Case& c : cases) EXPECT_EQ(V210RowBytes(c.width), c.rowBytes) << "width " << c.width;
}

TEST(FrameConversions, V210PacksEveryComponentTimesFour) {
  // 1920 divides by 6; the other three widths leave two pixels for a partial last group.
  const int widths[] = {1920, 320, 8, 14};
  for (int width : widths) {
    SCOPED_TRACE(width);
    const int height = 3;
    std::vector<uint8_t> source = PatternFrame(width, height);
    const int rowBytes = V210RowBytes(width);
    std::vector<uint8_t> out(size_t(rowBytes) * height + 64, Guard);
    ASSERT_EQ(ConvertToV210(source.data(), width, height, out.data(), 0), rowBytes * height);
    // Width 8 gives two groups with 24 components: 16 come from the source and 8 are padding.
    // Their expected values start at component 12, the row's last Cb, Y, Cr, Y. Row bytes behind
    // the last group are not compared.
    const int groups = std::min((width + 5) / 6, rowBytes / 16);
    for (int y = 0; y < height; ++y) {
      std::vector<uint32_t> c = Unpack(out, size_t(y) * rowBytes, groups);
      for (int i = 0; i < width * 2; ++i)
        ASSERT_EQ(c[i], uint32_t(source[size_t(y) * width * 2 + i]) * 4) << "row " << y << " component " << i;
      // A partial last group repeats the row's last pair.
      for (size_t i = size_t(width) * 2; i < c.size(); ++i)
        ASSERT_EQ(c[i], c[size_t(width) * 2 - 4 + (i % 4)]) << "padding component " << i;
    }
    // The 64 bytes behind the last row must still hold Guard.
    for (size_t i = size_t(rowBytes) * height; i < out.size(); ++i)
      ASSERT_EQ(out[i], Guard) << "written past the frame at " << i;
  }
}

TEST(FrameConversions, YuvMarkOverTheLuma) {
  const int width = 1920, height = 60;
  std::vector<uint8_t> source(size_t(width) * height * 2);
  // Luma 50 becomes 200 in ten bits, the value the expected plane below starts from.
  for (size_t i = 0; i < source.size(); i += 2) source[i] = 100, source[i + 1] = 50;  // Cb/Cr 100, Y 50
  const int rowBytes = V210RowBytes(width);
  std::vector<uint8_t> plain(size_t(rowBytes) * height), marked(plain.size());
  ConvertToV210(source.data(), width, height, plain.data(), 0);
  ConvertToV210(source.data(), width, height, marked.data(), 1);
  // The expected luma plane, cell by cell from the glyph.
  std::vector<uint32_t> luma(size_t(width) * height, 200);
  for (int r = 0; r < YuvMarkRows; ++r)
    for (int c = 0; c < YuvMarkColumns; ++c)
      if (YuvMarkGlyph[r][c] == '+') luma[size_t(40 + r) * width + 40 + c] = 0;
  for (int r = 0; r < YuvMarkRows; ++r)
    for (int c = 0; c < YuvMarkColumns; ++c)
      if (YuvMarkGlyph[r][c] == '+') luma[size_t(39 + r) * width + 41 + c] = 1023;
  for (int y = 0; y < height; ++y) {
    std::vector<uint32_t> c = Unpack(marked, size_t(y) * rowBytes, width / 6);
    std::vector<uint32_t> p = Unpack(plain, size_t(y) * rowBytes, width / 6);
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(c[2 * x + 1], luma[size_t(y) * width + x]) << "line " << y << " pixel " << x;
      // Chroma is compared with the unmarked conversion, as the mark may touch luma alone.
      ASSERT_EQ(c[2 * x], p[2 * x]) << "chroma changed at line " << y << " pixel " << x;
    }
  }
  struct Point {
    int line, pixel;
    uint32_t luma;
  };
  const Point points[] = {{40, 40, 0}, {39, 41, 1023}, {39, 42, 1023}, {39, 43, 1023}, {40, 41, 1023}, {40, 42, 1023}};
  for (const Point& pt : points) {
    std::vector<uint32_t> c = Unpack(marked, size_t(pt.line) * rowBytes, width / 6);
    EXPECT_EQ(c[2 * pt.pixel + 1], pt.luma) << "line " << pt.line << " pixel " << pt.pixel;
  }
  // Every row of the glyph is 64 cells.
  for (int r = 0; r < YuvMarkRows; ++r) EXPECT_EQ(std::strlen(YuvMarkGlyph[r]), size_t(YuvMarkColumns));
}

TEST(FrameConversions, YuvMarkStaysInsideASmallFrame) {
  const int width = 60, height = 42;  // the glyph reaches pixel 104 and line 48
  std::vector<uint8_t> source(size_t(width) * height * 2, 128);
  const int rowBytes = V210RowBytes(width);
  std::vector<uint8_t> out(size_t(rowBytes) * height + 64, Guard);
  ConvertToV210(source.data(), width, height, out.data(), 1);
  for (size_t i = size_t(rowBytes) * height; i < out.size(); ++i) ASSERT_EQ(out[i], Guard) << i;
}

TEST(FrameConversions, YuyvSwapsEachUnit) {
  const uint8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint8_t expected[] = {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11, 14, 13, 16, 15};
  uint8_t out[sizeof source + 2];
  std::memset(out, Guard, sizeof out);
  // A negative height still gives a positive byte count, 4 x 2 x 2 = 16, and leaves the rows in
  // their order; the expected bytes are swapped in pairs but not flipped.
  EXPECT_EQ(ConvertToYuyv(source, 4, -2, out), 16);
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
  EXPECT_EQ(out[16], Guard);
  EXPECT_EQ(out[17], Guard);
}

TEST(FrameConversions, BgrNumericExamples) {
  struct Case {
    int y, cb, cr;
    bool computerRgb;
    uint8_t b, g, r;
  };
  // Without computer RGB the luma is first reduced: Y 16 gives (16 x 29 >> 5) - 6 = 8, then 8 x 75
  // >> 6 = 9. With it the reduction is skipped and 16 x 75 >> 6 = 18. In the wrapping case the sum
  // is 19125 + 16383 = 35508, which turns negative as a signed 16-bit number and is clamped to 0.
  const Case cases[] = {
      {16, 128, 128, false, 9, 9, 9},
      {16, 128, 128, true, 18, 18, 18},
      {235, 128, 128, false, 241, 241, 241},  // Y' = (235 x 29 >> 5) - 6 = 206; 206 x 75 >> 6
      {128, 255, 128, false, 255, 79, 128},   // Y' 110: B saturates; G = (-3175 + 8250) >> 6
      {128, 128, 0, false, 128, 232, 0},      // R = (8250 - 13056) >> 6 < 0
      {255, 255, 128, true, 0, 249, 255},     // 75 x 255 + 129 x 127 wraps in 16 bits: B = 0
      {0, 128, 128, false, 0, 0, 0},          // Y' = -6
  };
  for (const Case& c : cases) {
    uint8_t bgr[3];
    YuvToBgr(c.y, c.cb, c.cr, c.computerRgb, bgr);
    // The casts make a failure print numbers; gtest would show uint8_t values as characters.
    EXPECT_EQ(int(bgr[0]), int(c.b)) << "B of Y " << c.y << " Cb " << c.cb << " Cr " << c.cr;
    EXPECT_EQ(int(bgr[1]), int(c.g)) << "G of Y " << c.y << " Cb " << c.cb << " Cr " << c.cr;
    EXPECT_EQ(int(bgr[2]), int(c.r)) << "R of Y " << c.y << " Cb " << c.cb << " Cr " << c.cr;
  }
}

// A frame whose luma says which source pixel it is (chroma neutral), so
// every output pixel tells where it came from: with computer RGB and
// neutral chroma B = G = R = 75 Y >> 6.
TEST(FrameConversions, BgrBottomUpAndDecimated) {
  struct Case {
    int width, height, rows;
    int expectedRowBytes;
  };
  // Rows of output are padded to a multiple of 4 bytes: 10 pixels halved are 5, or 15 bytes, and
  // take 16. A negative row count expects the same picture as a positive one.
  const Case cases[] = {{8, 4, 4, 24}, {8, 4, -4, 24}, {10, 4, 2, 16}, {16, 8, 2, 12}, {32, 16, 2, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.rows << " rows");
    std::vector<uint8_t> source(size_t(c.width) * c.height * 2);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        source[(size_t(y) * c.width + x) * 2] = 128;
        // In '2vuy' order the luma is the second byte of each pixel's two.
        source[(size_t(y) * c.width + x) * 2 + 1] = uint8_t(y * 16 + x);  // Y of the pair's pixel
      }
    const int rows = std::abs(c.rows);
    const int d = c.height / rows;
    // The pixel distance 2 x step equals d for decimation 2, 4 and 8, so the pixel taken is the
    // first of its pair. Without decimation each pixel is taken, which is why d == 1 is handled
    // apart below.
    const int step = d == 8 ? 4 : d == 4 ? 2 : 1;
    std::vector<uint8_t> out(size_t(c.expectedRowBytes) * rows + 16, Guard);
    ASSERT_EQ(ConvertToBgr(source.data(), c.width, c.height, c.rows, out.data(), true), c.expectedRowBytes * rows);
    for (int k = 0; k < rows; ++k) {
      // Source row 0 is the last output row. For 16x8 to 2 rows, k = 1 reads source row 4 and
      // lands in output row 0.
      const uint8_t* row = out.data() + size_t(rows - 1 - k) * c.expectedRowBytes;
      const int sourceRow = k * d;
      for (int j = 0; j < c.width / d; ++j) {
        int sourcePixel = d == 1 ? j : 2 * step * j;
        uint8_t bgr[3];
        YuvToBgr(uint8_t(sourceRow * 16 + sourcePixel), 128, 128, true, bgr);
        ASSERT_EQ(row[3 * j], bgr[0]) << "output row " << k << " pixel " << j;
        ASSERT_EQ(row[3 * j + 2], bgr[2]) << "output row " << k << " pixel " << j;
      }
    }
    for (size_t i = size_t(c.expectedRowBytes) * rows; i < out.size(); ++i) ASSERT_EQ(out[i], Guard) << i;
  }
}

// The frame conversion against the per-pixel formulas for every luma and
// chroma value (chroma in steps), both level settings.
TEST(FrameConversions, BgrFrameAgreesWithTheFormulas) {
  const int width = 512;  // one pair per luma value
  std::vector<uint8_t> source(width * 2), out(width * 3);
  for (int computer = 0; computer < 2; ++computer)
    for (int cb = 0; cb < 256; cb += 3)
      for (int cr = 0; cr < 256; cr += 5) {
        for (int y = 0; y < 256; ++y) {
          uint8_t* q = source.data() + 4 * y;
          // The two pixels of a pair get different luma, y and 255 - y, so a conversion that used
          // one luma for both would fail.
          q[0] = uint8_t(cb), q[1] = uint8_t(y), q[2] = uint8_t(cr), q[3] = uint8_t(255 - y);
        }
        ASSERT_EQ(ConvertToBgr(source.data(), width, 1, 1, out.data(), computer != 0), width * 3);
        for (int x = 0; x < width; ++x) {
          uint8_t bgr[3];
          // Undoes that layout: x = 4 is the first pixel of pair 2 with luma 2, x = 5 its second
          // with luma 253.
          int y = x & 1 ? 255 - x / 2 : x / 2;
          YuvToBgr(y, cb, cr, computer != 0, bgr);
          ASSERT_TRUE(std::memcmp(out.data() + 3 * x, bgr, 3) == 0)
              << "Y " << y << " Cb " << cb << " Cr " << cr << " computer RGB " << computer;
        }
      }
}

TEST(FrameConversions, BgrRefusesRequestsThatDoNotFit) {
  struct Case {
    const char* name;
    int width, height, rows;
  };
  // Height over rows is 3, 0, 2, 16 in the first four cases. In the third, 2 x 2 rows would leave
  // the fifth source line over. The last case would divide by zero if it were not refused
  // beforehand.
  const Case cases[] = {{"decimation 3", 12, 6, 2},       {"taller than the source", 8, 4, 8},
                        {"rows x d short of the source", 8, 5, 2}, {"decimation 16", 32, 16, 1},
                        {"no rows", 8, 4, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> source(size_t(c.width) * c.height * 2, 128);
    std::vector<uint8_t> out(4096, Guard);
    EXPECT_EQ(ConvertToBgr(source.data(), c.width, c.height, c.rows, out.data(), false), 0) << c.name;
    // A refusal has to come before the first byte is written, not halfway through the frame.
    for (uint8_t b : out) ASSERT_EQ(b, Guard) << c.name << ": something was written";
  }
}

}  // namespace
