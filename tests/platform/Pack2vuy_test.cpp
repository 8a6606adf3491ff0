// The packing of decoded planar pictures: 'yuvs' rows are the '2vuy' rows
// with each two-byte unit swapped, for every layout the decoders hand out.
#include "Pack2vuy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Planes of pseudo-random samples, each row padded past its samples.
struct Planes {
  Planes(int width, int height, int shiftX, int shiftY, int bytesPerSample, bool fullRange, uint32_t seed) {
    picture.width = width;
    picture.height = height;
    picture.chromaShiftX = shiftX;
    picture.chromaShiftY = shiftY;
    picture.bytesPerSample = bytesPerSample;
    picture.fullRange = fullRange;
    for (int i = 0; i < 3; ++i) {
      const int w = i ? (width + shiftX) >> shiftX : width, h = i ? (height + shiftY) >> shiftY : height;
      picture.strides[i] = ptrdiff_t(w * bytesPerSample + 7);
      data[i].resize(size_t(picture.strides[i]) * size_t(h));
      for (uint8_t& b : data[i]) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
      // 10-bit samples stay within 10 bits, so the rounding to 8 bits is used in full.
      if (bytesPerSample == 2)
        for (size_t k = 1; k < data[i].size(); k += 2) data[i][k] &= 3;
      picture.planes[i] = data[i].data();
    }
  }
  std::vector<uint8_t> data[3];
  movie::PlanarPicture picture{};
};

TEST(Pack2vuy, YuvsIsTwoVuyWithEachUnitSwapped) {
  struct Case {
    const char* name;
    int width, height, shiftX, shiftY, bytesPerSample;
    bool fullRange;
  };
  const Case cases[] = {{"4:2:0, sixteen-pixel runs and a tail", 1920 / 4 + 6, 6, 1, 1, 1, false},
                        {"4:2:2, odd width", 37, 3, 1, 0, 1, false},
                        {"4:4:4", 20, 2, 0, 0, 1, false},
                        {"10-bit 4:2:0, odd width", 33, 5, 1, 1, 2, false},
                        {"10-bit 4:2:2", 18, 2, 1, 0, 2, false},
                        {"full range 4:2:2", 40, 2, 1, 0, 1, true},
                        {"full range 4:2:0, odd width", 17, 3, 1, 1, 1, true},
                        {"one pixel", 1, 1, 1, 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Planes planes(c.width, c.height, c.shiftX, c.shiftY, c.bytesPerSample, c.fullRange, 7u + uint32_t(c.width));
    // Rows apart by more than their bytes: the gap between them stays as it was.
    const ptrdiff_t stride = ptrdiff_t(c.width) * 2 + 6;
    std::vector<uint8_t> twoVuy(size_t(stride) * size_t(c.height), 0xA5), yuvs(twoVuy.size(), 0xA5);
    movie::PackTo2vuy(planes.picture, twoVuy.data(), stride);
    movie::PackToYuvs(planes.picture, yuvs.data(), stride);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width * 2; x += 2) {
        const size_t at = size_t(y) * size_t(stride) + size_t(x);
        ASSERT_EQ(yuvs[at], twoVuy[at + 1]) << "row " << y << ", byte " << x;
        ASSERT_EQ(yuvs[at + 1], twoVuy[at]) << "row " << y << ", byte " << x + 1;
      }
      for (ptrdiff_t x = ptrdiff_t(c.width) * 2; x < stride; ++x)
        ASSERT_EQ(yuvs[size_t(y * stride + x)], 0xA5) << "row " << y << " written past its end";
    }
  }
}

// The orders themselves, on one pair of pixels.
TEST(Pack2vuy, ByteOrders) {
  const uint8_t luma[2] = {60, 70}, cb[1] = {110}, cr[1] = {150};
  movie::PlanarPicture p{};
  p.planes[0] = luma;
  p.planes[1] = cb;
  p.planes[2] = cr;
  p.strides[0] = 2;
  p.strides[1] = p.strides[2] = 1;
  p.width = 2;
  p.height = 1;
  p.chromaShiftX = p.chromaShiftY = 1;
  p.bytesPerSample = 1;
  uint8_t out[4] = {};
  movie::PackTo2vuy(p, out, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{110, 60, 150, 70})) << "Cb, Y0, Cr, Y1";
  movie::PackToYuvs(p, out, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{60, 110, 70, 150})) << "Y0, Cb, Y1, Cr";
}

}  // namespace
