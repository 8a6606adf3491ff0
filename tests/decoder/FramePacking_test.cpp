/*
 * Checks the functions that turn decoded pictures into the host's layouts: packing to v210,
 * converting planes to RGB, resizing, and drawing red borders. Source pictures mostly carry a
 * pattern that depends on the position, so a sample taken from the wrong place shows up as a wrong
 * value. Results are compared with an independent reading of the v210 layout, with the rule worked
 * out again in the test, or with a simpler call of the same function. Output buffers are often
 * filled with 0xEE beforehand, and bytes that must stay untouched are checked for it afterwards.
 */
#include "FramePacking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FormatTables.h"
#include "V210Frame.h"

namespace {

// Builds the word byte by byte, so the result does not depend on the byte order of the machine
// running the test.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Y, Cb, Cr of pixel x in a v210 row, read back by the common v210 layout.
struct Yuv10 {
  uint32_t y, cb, cr;
  bool operator==(const Yuv10& o) const { return y == o.y && cb == o.cb && cr == o.cr; }
};
// Six pixels take 16 bytes: four words of three 10-bit fields. Pixel 8 is in the group at byte 16
// with k = 2, so its luma is in word 1 at bit 20, and its chroma, pair 1, in word 1 at bit 10 (Cb)
// and word 2 at bit 0 (Cr).
Yuv10 V210Pixel(const uint8_t* row, int x) {
  const uint8_t* g = row + (x / 6) * 16;
  uint32_t w[4] = {Le32(g), Le32(g + 4), Le32(g + 8), Le32(g + 12)};
  // `shift` is 0, 10 or 20. The mask drops the neighbouring fields and the two unused top bits.
  auto field = [&](int word, int shift) { return (w[word] >> shift) & 0x3FF; };
  const uint32_t luma[6] = {field(0, 10), field(1, 0), field(1, 20), field(2, 10), field(3, 0), field(3, 20)};
  const uint32_t cb[3] = {field(0, 0), field(1, 10), field(2, 20)};
  const uint32_t cr[3] = {field(0, 20), field(2, 0), field(3, 10)};
  const int k = x % 6;
  // Pixels 2k and 2k + 1 share one chroma pair, hence k / 2.
  return {luma[k], cb[k / 2], cr[k / 2]};
}

// A planar picture whose every sample tells where it is.
struct Planar {
  int width, height;
  bool is420;
  std::vector<int16_t> samples;
  // The samples are 10-bit values, 0 to 1023. i * 7 alone would repeat every 1024 samples; the
  // slowly growing i / 97 shifts the pattern, so that a read from a wrong row is less likely to
  // match by chance.
  Planar(int w, int h, bool four20) : width(w), height(h), is420(four20) {
    const size_t chroma = PlanarChromaSamples(w, h, four20);
    samples.resize(size_t(w) * h + 2 * chroma);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 7 + i / 97) % 1024);
  }
  int16_t Y(int x, int y) const { return samples[size_t(y) * width + x]; }
  // The planes follow one another as Y, U, V, with chroma rows of width / 2 samples. x and y count
  // chroma samples here, so callers halve x, and for 4:2:0 also y, before asking.
  int16_t U(int x, int y) const { return samples[size_t(width) * height + size_t(y) * (width / 2) + x]; }
  int16_t V(int x, int y) const {
    return samples[size_t(width) * height + PlanarChromaSamples(width, height, is420) + size_t(y) * (width / 2) + x];
  }
};

}  // namespace

// Reads the packed rows back pixel by pixel and compares them with the planes, then checks what
// fills the row after the last pixel. Rows keep their order here, unlike in PackYuy2ToV210.
TEST(FramePacking, PlanarToV210PlacesEverySampleAndPadsTheRow) {
  struct Case {
    int width, height;
    bool is420;
    int pitch;
  };
  // 1280 is 213 whole groups and a partial one; the pitch still holds 214.
  const Case cases[] = {{1440, 16, true, 3840}, {960, 12, true, 2560}, {1920, 10, false, 5120}, {1280, 8, false, 3456}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // For 1280 pixels, 214 groups take 3424 bytes and the pitch is 3456, which leaves 32 bytes of
    // zeros. At the other widths the groups fill the pitch exactly.
    ASSERT_EQ(V210RowBytes(c.width), c.pitch);
    Planar p(c.width, c.height, c.is420);
    std::vector<uint8_t> out(size_t(c.pitch) * c.height, 0xEE);
    PackPlanarToV210(p.samples.data(), out.data(), c.width, c.height, c.is420);
    for (int y = 0; y < c.height; ++y) {
      const uint8_t* row = out.data() + size_t(y) * c.pitch;
      // In 4:2:0 two rows share a chroma row: rows 4 and 5 both use row 2.
      const int cy = c.is420 ? y / 2 : y;
      for (int x = 0; x < c.width; ++x) {
        Yuv10 want{uint32_t(p.Y(x, y)), uint32_t(p.U(x / 2, cy)), uint32_t(p.V(x / 2, cy))};
        ASSERT_TRUE(V210Pixel(row, x) == want) << "pixel " << x << " row " << y;
      }
      // The rest of a partial group repeats the last pixel; past the groups, zeros.
      const int groups = (c.width + 5) / 6;
      // At a width of 1280 these are the positions 1280 to 1283, which must repeat the luma of
      // pixel 1279. Their chroma is not checked.
      for (int x = c.width; x < groups * 6; ++x) EXPECT_EQ(V210Pixel(row, x).y, uint32_t(p.Y(c.width - 1, y)));
      for (int b = groups * 16; b < c.pitch; ++b) ASSERT_EQ(row[b], 0) << "byte " << b;
    }
  }
}

// Source row 0 must come out as the last row, and 8-bit samples become 10-bit ones by a factor of
// 4, so 255 becomes 1020.
TEST(FramePacking, PackedToV210TurnsRowsOverAndWidensByFour) {
  const int width = 1280, height = 6, pitch = V210RowBytes(width);
  std::vector<uint8_t> yuy2(size_t(width) * 2 * height);
  for (size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = uint8_t(i * 13 + i / 251);
  std::vector<uint8_t> out(size_t(pitch) * height, 0xEE);
  PackYuy2ToV210(yuy2.data(), out.data(), width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = yuy2.data() + size_t(y) * width * 2;
    const uint8_t* row = out.data() + size_t(height - 1 - y) * pitch;
    for (int x = 0; x < width; ++x) {
      // Start of the four bytes Y0 Cb Y1 Cr that hold pixel x. Pixel 7 is in the group at byte 12:
      // its luma is byte 14, Cb byte 13 and Cr byte 15.
      const uint8_t* pair = s + (x / 2) * 4;
      Yuv10 want{uint32_t(s[2 * x]) * 4, uint32_t(pair[1]) * 4, uint32_t(pair[3]) * 4};
      ASSERT_TRUE(V210Pixel(row, x) == want) << "pixel " << x << " row " << y;
    }
  }
}

// Fixed input and output values pin the conversion, including extremes where a channel would leave
// 0 to 255 and has to be clamped. Expected bytes are listed in memory order: blue, green, red.
TEST(FramePacking, PlanarToRgbFollowsTheFormulasAndClamps) {
  struct Case {
    int16_t y, u, v;
    uint8_t b, g, r;
  };
  const Case cases[] = {
      {64, 512, 512, 13, 13, 13},
      {940, 512, 512, 242, 242, 242},
      {0, 0, 0, 0, 150, 0},
      {1023, 1023, 1023, 255, 110, 255},  // blue's index (1033) lies past the table
      {1023, 0, 0, 6, 255, 60},
      {512, 1023, 0, 255, 184, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    // A 2 x 2 4:2:2 picture of one colour.
    std::vector<int16_t> planar = {c.y, c.y, c.y, c.y, c.u, c.u, c.v, c.v};
    uint8_t rgb[16];  // two rows of 6 bytes, 8 apart
    ConvertPlanarToRgb24(planar.data(), rgb, 2, 2, false, 1);
    // Offsets of the four pixels: 0 and 3 in the first row, 8 and 11 in the second. The two
    // padding bytes after each row are not checked.
    for (int i : {0, 3, 8, 11}) {
      EXPECT_EQ(rgb[i], c.b);
      EXPECT_EQ(rgb[i + 1], c.g);
      EXPECT_EQ(rgb[i + 2], c.r);
    }
  }
}

// A step of n keeps one pixel in n both ways. Steps of 1 to 8 are compared with single-pixel
// conversions; a step of 16 must write nothing at all.
TEST(FramePacking, PlanarToRgbStepsRowsBottomUpAndStopsAboveEight) {
  const int width = 64, height = 32;
  Planar p(width, height, true);
  for (int step : {1, 2, 4, 8, 16}) {
    SCOPED_TRACE(step);
    // Sized for step 1 in every pass, so that smaller pictures leave a long untouched tail to
    // check. No row needs padding: even 8 pixels take 24 bytes.
    std::vector<uint8_t> rgb(size_t(width) * height * 3 + 64, 0xEE);
    ConvertPlanarToRgb24(p.samples.data(), rgb.data(), width, height, true, step);
    if (step > 8) {
      for (uint8_t b : rgb) ASSERT_EQ(b, 0xEE);
      continue;
    }
    const int count = width / step, rows = height / step;
    for (size_t i = size_t(count) * rows * 3; i < rgb.size(); ++i) ASSERT_EQ(rgb[i], 0xEE) << "past the picture";
    // Output row i is source row step x i, written bottom-up; compare
    // against the same picture converted one pixel at a time.
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < count; ++j) {
        // Output pixels share chroma in pairs, and the pair's number is multiplied by the step.
        // With step 2, output row 3 and pixel 5 take luma from (10, 6) but chroma from (4, 2).
        const int cy = (i / 2) * step, cx = (j / 2) * step;
        std::vector<int16_t> one = {p.Y(step * j, step * i), p.Y(step * j, step * i), p.U(cx, cy), p.V(cx, cy)};
        uint8_t want[6];
        // A 2 x 1 picture in 4:2:2 needs just two luma samples and one of each chroma, so the
        // conversion of one pixel can be repeated without any stepping.
        ConvertPlanarToRgb24(one.data(), want, 2, 1, false, 1);
        const uint8_t* got = rgb.data() + (size_t(rows - 1 - i) * count + j) * 3;
        ASSERT_EQ(std::memcmp(got, want, 3), 0) << "row " << i << " pixel " << j;
      }
  }
}

// ConvertPlanarToRgb adds the pixel size, the direction and the host's width and height to the
// plain conversion. Its output is checked against ConvertPlanarToRgb24, which the tests above pin
// down.
TEST(FramePacking, PlanarToRgbInTheHostsLayoutNeverPassesItsLimits) {
  const int width = 16, height = 8;
  Planar p(width, height, false);
  std::vector<uint8_t> bottomUp(size_t(width) * height * 3);
  ConvertPlanarToRgb24(p.samples.data(), bottomUp.data(), width, height, false, 1);
  // 32-bit top-down: the same pixels, rows reversed, a zero fourth byte.
  std::vector<uint8_t> topDown(size_t(width) * height * 4);
  ConvertPlanarToRgb(p.samples.data(), topDown.data(), width, height, false, 1, 4, true, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* a = bottomUp.data() + (size_t(height - 1 - y) * width + x) * 3;
      const uint8_t* b = topDown.data() + (size_t(y) * width + x) * 4;
      ASSERT_EQ(std::memcmp(a, b, 3), 0);
      ASSERT_EQ(b[3], 0);
    }
  // A host picture smaller than the step's picture gets only what fits, in
  // rows padded to 4 bytes.
  std::vector<uint8_t> small(size_t(32) * 5 + 32, 0xEE);
  // Ten pixels take 30 bytes, padded to 32. The last two arguments limit the output to 10 x 5,
  // although the source is 16 x 8.
  ConvertPlanarToRgb(p.samples.data(), small.data(), width, height, false, 1, 3, false, 10, 5);
  for (int row = 0; row < 5; ++row) {
    // What fits is the top left of the picture. `small` is bottom-up, so its row 0 is source row
    // 4, which is row 3 of the full bottom-up picture, and its row 4 is source row 0.
    EXPECT_EQ(std::memcmp(&small[size_t(row) * 32], &bottomUp[(size_t(height - 5 + row) * width) * 3], 30), 0);
    EXPECT_EQ(small[size_t(row) * 32 + 30], 0xEE);
  }
  for (size_t i = 32 * 5; i < small.size(); ++i) ASSERT_EQ(small[i], 0xEE);
}

// Enlarging in place is delicate: an output row takes 3840 bytes and a source row 1440, so writing
// output row 0 first would destroy source row 1 before it is read. The result must not depend on
// whether the two buffers are the same.
TEST(FramePacking, PackedResizeInPlaceEqualsResizeIntoAnotherBuffer) {
  const int f = 10, sw = ProxyFormats.CodedWidth[f], sh = ProxyFormats.Lines[f];
  // Allocated at the output's size, because the copy made from it below has to hold the enlarged
  // picture too. The 720 x 480 source fills only the start.
  std::vector<uint8_t> source(size_t(1920) * 1080 * 2, 0);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < 2 * sw; ++x) source[size_t(y) * 2 * sw + x] = uint8_t((x * 3 + y * 5) & 0xFF);
  std::vector<uint8_t> apart(size_t(1920) * 1080 * 2);
  ScaleYuy2Frame(source.data(), apart.data(), 1920, 1080, f);
  std::vector<uint8_t> inPlace = source;
  ScaleYuy2Frame(inPlace.data(), inPlace.data(), 1920, 1080, f);
  EXPECT_EQ(inPlace, apart);
}

// A flat picture must keep its exact values, which would show rounding losses or swapped
// components. The ramp then shows that positions are scaled by 960 / 1280 = 0.75.
TEST(FramePacking, PackedResizeInterpolatesAndKeepsFlatPicturesFlat) {
  const int f = 2, sw = ProxyFormats.CodedWidth[f], sh = ProxyFormats.Lines[f];  // 960 x 720
  std::vector<uint8_t> flat(size_t(sw) * sh * 2);
  for (size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 100, flat[i + 1] = 60, flat[i + 2] = 100, flat[i + 3] = 200;
  }
  std::vector<uint8_t> out(size_t(1280) * 720 * 2, 0);
  ScaleYuy2Frame(flat.data(), out.data(), 1280, 720, f);
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(out[i], 100);
    ASSERT_EQ(out[i + 1], 60);
    ASSERT_EQ(out[i + 2], 100);
    ASSERT_EQ(out[i + 3], 200);
  }
  // A horizontal luma ramp of 2 per pixel: output j sits at source 0.75 j.
  std::vector<uint8_t> ramp(size_t(sw) * sh * 2, 128);
  // Luma rises by one every four source pixels and ends at 959 / 4 = 239, so it does not wrap
  // within a byte.
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) ramp[(size_t(y) * sw + x) * 2] = uint8_t(x / 4);
  ScaleYuy2Frame(ramp.data(), out.data(), 1280, 720, f);
  // j = 4 lies at 3.0 (value 0), j = 8 at 6.0 (1), j = 20 at 15.0 (3).
  EXPECT_EQ(out[2 * 4], 0);
  // Output pixel 8 lies at source 6.0, and 6 / 4 gives 1. Whole positions are chosen so that no
  // blending enters the expected value.
  EXPECT_EQ(out[2 * 8], 1);
  EXPECT_EQ(out[2 * 20], 3);
  // Pixel 20 again, in the last row: the heights are equal, so it must match the first.
  EXPECT_EQ(out[size_t(719) * 2560 + 2 * 20], 3);
}

// Every output pixel must be an exact copy of one source pixel, never a blend, which would mix the
// coordinates stored in the bytes.
TEST(FramePacking, RgbResizeIsNearestNeighbourAndWritesEveryPixel) {
  // Source 720 x 480 bottom-up with each pixel naming its place.
  const int sw = 720, sh = 480;
  std::vector<uint8_t> source(size_t(sw) * sh * 3);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      uint8_t* p = &source[(size_t(y) * sw + x) * 3];
      // x needs two bytes as it reaches 719. y keeps only its low byte, so the check below cuts
      // `sy` to a byte as well.
      p[0] = uint8_t(x), p[1] = uint8_t(x >> 8), p[2] = uint8_t(y);
    }
  for (int outHeight : {1080, -1080}) {
    SCOPED_TRACE(outHeight);
    std::vector<uint8_t> out(size_t(1920) * 1080 * 3, 0xEE);
    ScaleRgb24Frame(out.data(), source.data(), 1920, outHeight, sw, sh);
    for (int j = 0; j < 1080; ++j) {
      // j counts picture rows from the bottom, as the source is stored. With a negative height the
      // output is top-down, so picture row 0 belongs in the last row of memory.
      const int row = outHeight < 0 ? 1079 - j : j;
      // The step is cut to a whole number, (480 << 10) / 1080 = 455, so positions fall slightly
      // short rather than past the end: row 1079 gives 490945 >> 10 = 479, the last source row.
      const int sy = (j * ((sh << 10) / 1080)) >> 10;
      for (int x = 0; x < 1920; ++x) {
        const uint8_t* p = &out[(size_t(row) * 1920 + x) * 3];
        const int sx = (x * ((sw << 10) / 1920)) >> 10;
        ASSERT_EQ(p[0] | p[1] << 8, sx) << "x " << x;
        ASSERT_EQ(p[2], uint8_t(sy)) << "row " << j;
      }
    }
  }
}

// The resize against its rule, pixel by pixel: source row (j * ystep) >> 10
// and pixel (x * xstep) >> 10, steps in 1/1024 of a pixel; enlarged and
// reduced, odd widths whose rows are padded, 3 and 4 bytes, both ways up.
// Padding bytes and the bytes after the picture stay as they were.
TEST(FramePacking, RgbResizeTakesEachPixelFromItsPlaceAtAnySize) {
  struct Case {
    int sw, sh, ow, oh;
  };
  // Width 45 with 3 bytes gives 135 bytes in a row of 136, and width 7 gives 21 in 24. The last
  // case keeps the size, so it must be a plain copy, or a flip when the height is negative.
  const Case cases[] = {{1280, 720, 1920, 1080}, {960, 540, 1920, 1080}, {720, 480, 1280, 720},
                        {1440, 1080, 1920, 1080}, {1920, 1080, 1280, 720}, {45, 30, 1917, 41},
                        {1917, 41, 45, 30}, {7, 5, 7, 5}};
  for (const Case& c : cases)
    for (int bytes : {3, 4})
      for (int sign : {1, -1}) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.ow << "x" << c.oh << ", " << bytes
                                        << " bytes, height " << sign * c.oh);
        const size_t sourcePitch = (size_t(c.sw) * bytes + 3) & ~size_t(3);
        const size_t outPitch = (size_t(c.ow) * bytes + 3) & ~size_t(3);
        std::vector<uint8_t> source(sourcePitch * c.sh);
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + i / 251);
        constexpr size_t Guard = 32;
        std::vector<uint8_t> out(outPitch * c.oh + Guard, 0xEE);
        ScaleRgbFrame(out.data(), source.data(), c.ow, sign * c.oh, c.sw, c.sh, bytes);
        // From 45 to 1917 pixels the step is 46080 / 1917 = 24, and the last pixel reads (1916 *
        // 24) >> 10 = 44, still inside the source row.
        const int ystep = (c.sh << 10) / c.oh, xstep = (c.sw << 10) / c.ow;
        for (int j = 0; j < c.oh; ++j) {
          const uint8_t* want = &source[size_t((j * ystep) >> 10) * sourcePitch];
          const uint8_t* got = &out[size_t(sign < 0 ? c.oh - 1 - j : j) * outPitch];
          for (int x = 0; x < c.ow; ++x)
            for (int b = 0; b < bytes; ++b)
              ASSERT_EQ(got[size_t(x) * bytes + b], want[size_t((x * xstep) >> 10) * bytes + b]) << "row " << j << ", pixel " << x;
          for (size_t b = size_t(c.ow) * bytes; b < outPitch; ++b) ASSERT_EQ(got[b], 0xEE) << "padding of row " << j;
        }
        for (size_t g = 0; g < Guard; ++g) ASSERT_EQ(out[out.size() - Guard + g], 0xEE) << "past the picture";
      }
}

// The border is two rows at the top and bottom and two pixels at each side. The picture before
// drawing is kept to show that the inside does not change.
TEST(FramePacking, V210RedBorderColoursTheEdgesOnly) {
  const Yuv10 red{264, 360, 960};
  for (int width : {1920, 1280}) {
    SCOPED_TRACE(width);
    const int height = 8, pitch = V210RowBytes(width);
    Planar p(width, height, false);
    std::vector<uint8_t> picture(size_t(pitch) * height), before;
    PackPlanarToV210(p.samples.data(), picture.data(), width, height, false);
    before = picture;
    DrawV210RedBorder(picture.data(), width, height);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = picture.data() + size_t(y) * pitch;
      const uint8_t* old = before.data() + size_t(y) * pitch;
      const bool band = y < 2 || y >= height - 2;
      for (int x = 0; x < width; ++x) {
        const bool edge = x < 2 || x >= width - 2;
        // In the top and bottom bands only whole groups of six must be fully red. At 1280 that
        // ends at pixel 1278; the last two pixels fall to the edge check below.
        if (band && x < width / 6 * 6) {
          ASSERT_TRUE(V210Pixel(row, x) == red) << "band pixel " << x << " row " << y;
        } else if (edge) {
          // Only luma is required at the sides.
          ASSERT_EQ(V210Pixel(row, x).y, 264u) << "edge pixel " << x << " row " << y;
        } else if (x > 5 && x < width - 6) {
          // Outside the bands, pixels 2 to 5 and the four next to the right edge are not checked,
          // as they share a six-pixel group with the edge.
          ASSERT_TRUE(V210Pixel(row, x) == V210Pixel(old, x)) << "inner pixel " << x << " row " << y;
        }
      }
    }
  }
}

// The border must follow the outline for a negative height too, and any other bit count must leave
// the picture alone.
TEST(FramePacking, RgbRedBorderIsOnePixelRound) {
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    const int width = 8, height = 5, bpp = bits / 8;
    std::vector<uint8_t> picture(size_t(width) * height * bpp, 0x33);
    DrawRgbRedBorder(picture.data(), width, -height, bits);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = &picture[(size_t(y) * width + x) * bpp];
        const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
        // Blue, green, red and the fourth byte: a border pixel is 0, 0, 255, 0, so at 32 bits the
        // fourth byte is cleared as well. At 24 bits the comparison stops after three.
        const uint8_t want[4] = {uint8_t(edge ? 0 : 0x33), uint8_t(edge ? 0 : 0x33), uint8_t(edge ? 255 : 0x33),
                                 uint8_t(edge ? 0 : 0x33)};
        ASSERT_EQ(std::memcmp(p, want, size_t(bpp)), 0) << x << "," << y;
      }
  }
  // 16 bits per pixel is not drawn, so the bytes must all keep their value.
  std::vector<uint8_t> sixteen(64, 0x33);
  DrawRgbRedBorder(sixteen.data(), 4, 4, 16);
  for (uint8_t b : sixteen) EXPECT_EQ(b, 0x33);
}
