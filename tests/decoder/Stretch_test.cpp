#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CodecMessageWatch.h"
#include "CodecPlatform.h"
#include "CodecRuntime.h"
#include "FormatTables.h"

namespace {
// A packed 4:2:2 row: luma 2x (wrapping), Cb = pair index, Cr = 200 - pair index.
std::vector<uint8_t> RampRow(int width) {
  std::vector<uint8_t> row(2 * width);
  for (int i = 0; i < width; ++i) row[2 * i] = static_cast<uint8_t>(2 * i);
  for (int p = 0; p < width / 2; ++p) {
    row[4 * p + 1] = static_cast<uint8_t>(p);
    row[4 * p + 3] = static_cast<uint8_t>(200 - p);
  }
  return row;
}
}  // namespace

TEST(Stretch, ShrinkInterpolatesAtSixteenSixteenPositions) {
  struct Case {
    int f, j, luma;  // output luma j of a ramp 2x
  };
  // FormatIndex 1 steps 1.5 pixels: j=1 at 1.5 -> 2 + (0x8000 * 2 >> 16) = 3.
  // Others step 0x15555: j=3 at 0x3FFFF -> 2*3 + (0xFFFF * 2 >> 16) = 7.
  const Case cases[] = {{1, 0, 0}, {1, 1, 3}, {1, 2, 6}, {1, 100, 44}, {2, 3, 7}, {3, 3, 7}, {4, 6, 15}};
  for (const Case& c : cases) {
    const int display = ProxyFormats.DisplayWidth[c.f], coded = ProxyFormats.CodedWidth[c.f];
    std::vector<uint8_t> source = RampRow(display), out(2 * display, 0xEE);
    ShrinkRowYuv(out.data(), source.data(), coded, c.f);
    EXPECT_EQ(out[2 * c.j], c.luma) << "format " << c.f << " sample " << c.j;
    // Nothing beyond the coded width is written.
    EXPECT_EQ(out[2 * coded], 0xEE);
  }
  // Chroma pair 1 of FormatIndex 1 sits at source pair 1.5: Cb 1 + (0x8000 * 1 >> 16) = 1, Cr 199 - 1 = 198.
  std::vector<uint8_t> source = RampRow(1920), out(3840);
  ShrinkRowYuv(out.data(), source.data(), 1280, 1);
  EXPECT_EQ(out[5], 1);
  EXPECT_EQ(out[7], 198);
}

TEST(Stretch, ShrinkKeepsAFlatRowFlat) {
  for (int f : {1, 2, 3, 4}) {
    std::vector<uint8_t> source(2 * ProxyFormats.DisplayWidth[f], 77), out(source.size(), 0);
    ShrinkRowYuv(out.data(), source.data(), ProxyFormats.CodedWidth[f], f);
    for (int i = 0; i < 2 * ProxyFormats.CodedWidth[f]; ++i) ASSERT_EQ(out[i], 77) << "format " << f << " byte " << i;
    std::vector<uint8_t> rgb(3 * ProxyFormats.DisplayWidth[f], 91), rgbOut(rgb.size(), 0);
    ShrinkRowRgb(rgbOut.data(), rgb.data(), ProxyFormats.CodedWidth[f], 3, f);
    for (int i = 0; i < 3 * ProxyFormats.CodedWidth[f]; ++i) ASSERT_EQ(rgbOut[i], 91) << "format " << f;
  }
}

TEST(Stretch, JobsSplitTheRowsAndRunOnThreads) {
  InitHdCodecTables();
  RestoreWorkers restore;
  const int height = 30, width = 1920;
  std::vector<uint8_t> source(2 * width * height), destination(source.size(), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 2 * width; ++x) source[2 * width * y + x] = static_cast<uint8_t>(y * 7 + x);
  WorkerCount = 4;
  for (int w = 0; w < 4; ++w) ASSERT_TRUE(SetStretchJob(w, destination.data(), source.data(), height, width, 2, 1, 1, 1, 1, 0));
  EXPECT_EQ(StretchJobs[0].firstRow, 0);
  EXPECT_EQ(StretchJobs[0].lastRow, 6);
  EXPECT_EQ(StretchJobs[3].firstRow, 22);
  EXPECT_EQ(StretchJobs[3].lastRow, 29);
  RunStretchThreads();
  EXPECT_EQ(CodecThreadsRunning(), 0);
  std::vector<uint8_t> expected(2 * width);
  for (int y = 0; y < height; ++y) {
    ShrinkRowYuv(expected.data(), source.data() + 2 * width * y, 1280, 1);
    ASSERT_EQ(0, memcmp(expected.data(), destination.data() + 2 * width * y, 2560)) << "row " << y;
  }
  EXPECT_TRUE(TakeCodecMessages().empty());
}

// Threads cost more to start than a frame's share of the work under some
// systems: the stretch of every later frame runs on the threads the first
// one started, so a budget of one start per worker lasts for many frames.
TEST(Stretch, LaterFramesRunOnTheThreadsTheFirstStarted) {
  InitHdCodecTables();
  RestoreWorkers restore;
  WorkerCount = 4;
  CodecMessageWatch messages;
  SetCodecThreadStartLimit(4);
  const int height = 12, width = 1920;
  std::vector<uint8_t> source(2 * width * height), destination(source.size());
  std::vector<uint8_t> expected(2 * width);
  for (int frame = 0; frame < 20; ++frame) {
    SCOPED_TRACE(frame);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 3 + frame);
    std::fill(destination.begin(), destination.end(), 0);
    for (int w = 0; w < 4; ++w) SetStretchJob(w, destination.data(), source.data(), height, width, 2, 1, 1, 1, 1, 0);
    RunStretchThreads();
    EXPECT_EQ(CodecThreadsRunning(), 0) << "every job has returned";
    for (int y = 0; y < height; ++y) {
      ShrinkRowYuv(expected.data(), source.data() + 2 * width * y, 1280, 1);
      ASSERT_EQ(0, memcmp(expected.data(), destination.data() + 2 * width * y, 2560)) << "row " << y;
    }
  }
  EXPECT_TRUE(TakeCodecMessages().empty()) << "a frame asked for new threads";
}

TEST(Stretch, AJobWithoutTheStretchFlagChangesNothing) {
  InitHdCodecTables();
  RestoreWorkers restore;
  WorkerCount = 2;
  std::vector<uint8_t> source(2 * 1920 * 4, 50), destination(source.size(), 9);
  for (int w = 0; w < 2; ++w) SetStretchJob(w, destination.data(), source.data(), 4, 1920, 2, 1, 1, 1, 0, 0);
  RunStretchThreads();
  for (uint8_t b : destination) ASSERT_EQ(b, 9);
}

TEST(Stretch, AThreadThatCannotStartIsReportedAndNoThreadOutlivesTheCall) {
  InitHdCodecTables();
  RestoreWorkers restore;
  WorkerCount = 4;
  const int height = 8, width = 1920;
  std::vector<uint8_t> source(2 * width * height, 100), destination(source.size(), 0);
  for (int w = 0; w < 4; ++w) SetStretchJob(w, destination.data(), source.data(), height, width, 2, 1, 1, 1, 1, 0);
  CodecMessageWatch messages;
  SetCodecThreadStartLimit(1);
  RunStretchThreads();
  EXPECT_EQ(CodecThreadsRunning(), 0);
  messages.ExpectOne("Could not create Stretch thread");
  // Job 0 (rows 0-1) ran; the rows of the others were left as they were.
  EXPECT_EQ(destination[0], 100);
  EXPECT_EQ(destination[2 * width * 2], 0);
  EXPECT_EQ(destination[2 * width * 7], 0);
}
