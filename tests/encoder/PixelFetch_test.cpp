#include "PixelFetch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
uint32_t gSeed = 1;
uint8_t RandomByte() {
  gSeed = gSeed * 1664525u + 1013904223u;
  return static_cast<uint8_t>(gSeed >> 24);
}
}  // namespace

// The inline fetch against the one-value-at-a-time reference, at every byte
// offset of a buffer (rows start anywhere in a picture), with the row's last
// byte at the buffer's very end and the extremes 0 and 255 in each position.
TEST(PixelFetch, YuvRowMatchesTheScalarReference) {
  gSeed = 11;
  for (int trial = 0; trial < 400; ++trial) {
    const size_t offset = static_cast<size_t>(trial % 16);
    std::vector<uint8_t> buffer(offset + 16);
    for (uint8_t& b : buffer) b = RandomByte();
    if (trial < 32) buffer[offset + trial % 16] = trial < 16 ? 0 : 255;
    PixelRow8 vector, scalar;
    std::memset(&vector, 0x5A, sizeof vector);
    std::memset(&scalar, 0xA5, sizeof scalar);
    FetchPixelRow(buffer.data() + offset, 1, 2, vector);
    FetchYuvRowScalar(buffer.data() + offset, scalar);
    ASSERT_EQ(std::memcmp(&vector, &scalar, sizeof vector), 0) << "trial " << trial;
  }
  // Known values: Y 0..7 times 30, Cb 10 + i, Cr 200 + i.
  uint8_t row[16];
  for (int i = 0; i < 8; ++i) row[2 * i] = static_cast<uint8_t>(30 * i);
  for (int i = 0; i < 4; ++i) {
    row[4 * i + 1] = static_cast<uint8_t>(10 + i);
    row[4 * i + 3] = static_cast<uint8_t>(200 + i);
  }
  PixelRow8 px;
  FetchPixelRow(row, 1, 2, px);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px.luma[i], 30 * i - 128) << i;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(px.cb[i], 10 + i - 128) << i;
    EXPECT_EQ(px.cr[i], 200 + i - 128) << i;
  }
}
