// Frame geometry the read file and the video stream hand to the host.
#include <gtest/gtest.h>

#include "CReadFile.h"
#include "CReadVideoStream.h"

namespace {

// Ten-bit rows are padded to 128 bytes, so 1918 and 1920 pixels both give 5120.
TEST(FrameGeometry, RowBytes) {
  struct Case {
    int width;
    bool tenBit;
    uint32_t rowBytes;
  } cases[] = {{1918, false, 5756}, {1920, false, 5760}, {1, false, 4}, {0, false, 0},
               {1920, true, 5120},  {1280, true, 3456},  {1918, true, 5120}, {6, true, 128}, {-4, false, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.rowBytes, FrameRowBytes(c.width, c.tenBit)) << c.width << " " << c.tenBit;
}

// A scale between the steps, such as 0.3, falls back to full size, while 0.125 and anything below
// it, zero and negatives included, gives 8. Ten-bit frames keep full size at every scale here.
TEST(FrameGeometry, PreviewDivisor) {
  struct Case {
    double scale;
    int eightBit, tenBit;
  } cases[] = {{1.0, 1, 1},   {0.5, 2, 1},  {0.25, 4, 1}, {0.125, 8, 1}, {0.1, 8, 1},
               {0.0, 8, 1},   {0.3, 1, 1},  {0.75, 1, 1}, {2.0, 1, 1},   {-1.0, 8, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.eightBit, PreviewDivisor(c.scale, false)) << c.scale;
    EXPECT_EQ(c.tenBit, PreviewDivisor(c.scale, true)) << c.scale;
  }
}

// Durations count units of 100 ns and drop the fraction: one frame at 30000/1001 lasts 333666.67,
// so 333666. A zero rate gives 0.
TEST(FrameGeometry, DurationOfFrames) {
  struct Case {
    uint64_t frames;
    double rate;
    int64_t duration;
  } cases[] = {{30, 24.0, 12500000}, {0, 24.0, 0}, {30, 0.0, 0}, {1, 30000.0 / 1001.0, 333666}};
  for (const auto& c : cases) EXPECT_EQ(c.duration, DurationOf(c.frames, c.rate)) << c.frames << "@" << c.rate;
}

}  // namespace
