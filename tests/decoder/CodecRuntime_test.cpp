/*
 * Checks the codec runtime in two halves: the lookup tables that place macroblocks in the DIF
 * frame and the picture, and the worker threads that run the procs of a round. The table tests
 * walk all the index combinations of a format and prove that the results hit each place once, so a
 * duplicate and a gap both show. The worker tests count calls per proc in shared atomics, which
 * each test clears before the rounds it measures. Messages, worker threads and the test hooks are
 * process-wide state, so a test drops or resets what an earlier one may have left before it
 * counts.
 */
#include "CodecRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CodecMessageWatch.h"
#include "CodecPlatform.h"
#include "FormatTables.h"

namespace {
// The tables are process-wide, so they are built once for the suite and the tests only read them.
// A test that reads a table needs this fixture: with plain TEST it would depend on another test
// having built the tables first.
struct Tables : ::testing::Test {
  static void SetUpTestSuite() {
    InitHdCodecTables();
    InitSdCodecTables();
  }
};

// Video blocks of a frame: 135 per sequence, sequences of each channel.
std::set<int> AllVideoBlockOffsets(int channels, int sequences, int channelBytes) {
  // Channels lie one after another, channelBytes apart. The stride is passed separately because it
  // can exceed the sequences in use: format 4 checks 10 sequences in channels of 144000 bytes,
  // room for 12 of 12000.
  std::set<int> all;
  for (int c = 0; c < channels; ++c)
    for (int q = 0; q < sequences; ++q)
      for (int b = 0; b < 135; ++b) all.insert(c * channelBytes + DifVideoBlockOffset(q, b));
  return all;
}
}  // namespace

TEST(CodecRuntime, WorkerCountCountsTheLow32MaskBits) {
  struct Case {
    uint64_t mask;
    int count;
  };
  // Bits above the low 32 are ignored: forty set bits give 32, and a mask with only high bits
  // gives 0. 0x8000000F has bit 31 and four low bits, so 5.
  const Case cases[] = {{0xFF, 8}, {0x1, 1}, {0, 0}, {0xFFFFFFFFFFull, 32}, {0xFFFFFFFF00000000ull, 0}, {0x8000000Full, 5}};
  for (const Case& c : cases) EXPECT_EQ(WorkerCountFromMask(c.mask), c.count) << std::hex << c.mask;
}

TEST_F(Tables, WorkerCountIsSetFromTheSystem) {
  EXPECT_GE(WorkerCount, 1);
  EXPECT_LE(WorkerCount, 32);
}

TEST_F(Tables, HdAddressEntriesOfTheFirstChannels) {
  const DifAddress* t = DifAddressTableFor(1);
  ASSERT_NE(t, nullptr);
  // The index is channel, sequence, slot and segment in coding order; the entry says where that
  // macroblock is stored. The first video block follows seven 80-byte DIF blocks, hence 560.
  const DifAddress& a = t[HdTableIndex(0, 0, 0, 0)];
  EXPECT_EQ(a.sequence, 0);
  EXPECT_EQ(a.block, 0);
  EXPECT_EQ(a.offset, 560);
  // Coding sequence 4 is stored in sequence 0, so the two must not be confused. Block 2 lies two
  // 80-byte blocks after 560, at 720, and channel 1 adds 120000.
  const DifAddress& b = t[HdTableIndex(1, 4, 2, 0)];
  EXPECT_EQ(b.sequence, 0);
  EXPECT_EQ(b.block, 2);
  EXPECT_EQ(b.offset, 120000 + 720);
}

// Every video block of a frame is the place of exactly one macroblock of one segment.
TEST_F(Tables, HdAddressTablesCoverEveryVideoBlockOnce) {
  struct Case {
    int f, channels, sequences, channelBytes;
  };
  for (Case c : {Case{1, 4, 10, 120000}, Case{2, 2, 10, 120000}, Case{4, 2, 10, 144000}}) {
    SCOPED_TRACE(c.f);
    const DifAddress* t = DifAddressTableFor(c.f);
    // 720p: channels 2 and 3 take the places of 0 and 1.
    for (int pair = 0; pair < (c.channels == 2 ? 2 : 1); ++pair) {
      // A multiset keeps repeats, so an equal size after the copy into a set proves that no place
      // was used twice. Comparing that set with the expected one then proves that none was missed.
      // Format 1 inserts 4 x 10 x 5 x 27 = 5400 offsets, which is 40 sequences of 135 blocks.
      std::multiset<int> seen;
      for (int ch = 0; ch < c.channels; ++ch)
        for (int s = 0; s < c.sequences; ++s)
          for (int k = 0; k < 5; ++k)
            for (int g = 0; g < 27; ++g) {
              const DifAddress& a = t[HdTableIndex(ch + 2 * pair, s, k, g)];
              EXPECT_EQ(a.offset, (ch * c.channelBytes) + DifVideoBlockOffset(a.sequence, a.block));
              seen.insert(a.offset);
            }
      std::set<int> unique(seen.begin(), seen.end());
      EXPECT_EQ(unique.size(), seen.size());
      EXPECT_EQ(unique, AllVideoBlockOffsets(c.channels, c.sequences, c.channelBytes));
    }
  }
  // 1080i 50 Hz: eleven sequences in every channel, the twelfth in channel 0 only.
  const DifAddress* t = DifAddressTableFor(3);
  std::multiset<int> seen;
  for (int ch = 0; ch < 4; ++ch)
    for (int s = 0; s < 12; ++s) {
      // These entries have no place in the frame and must not be counted. What remains is 44 x 135
      // + 135 = 6075 macroblocks.
      if (s == 11 && ch > 0) continue;
      for (int k = 0; k < 5; ++k)
        for (int g = 0; g < 27; ++g) seen.insert(t[HdTableIndex(ch, s, k, g)].offset);
    }
  std::set<int> unique(seen.begin(), seen.end());
  EXPECT_EQ(unique.size(), seen.size());
  std::set<int> expected = AllVideoBlockOffsets(4, 11, 144000);
  for (int b = 0; b < 135; ++b) expected.insert(DifVideoBlockOffset(11, b));
  EXPECT_EQ(unique, expected);
}

TEST_F(Tables, SdAddressTablesCoverEveryVideoBlockOnce) {
  struct Case {
    int f, rows, channels, sequences;
  };
  // Rows run through both channels of the two-channel formats: format 7 has 24 rows for 2 x 12
  // sequences, and 5 x 24 x 27 = 3240 = 24 x 135.
  for (Case c : {Case{10, 10, 1, 10}, Case{9, 12, 1, 12}, Case{8, 20, 2, 10}, Case{7, 24, 2, 12}}) {
    SCOPED_TRACE(c.f);
    const DifAddress* t = DifAddressTableFor(c.f);
    std::multiset<int> seen;
    for (int col = 0; col < 5; ++col)
      for (int row = 0; row < c.rows; ++row)
        for (int u = 0; u < 27; ++u) seen.insert(t[SdTableIndex(col, row, u)].offset);
    std::set<int> unique(seen.begin(), seen.end());
    EXPECT_EQ(unique.size(), seen.size());
    EXPECT_EQ(unique, AllVideoBlockOffsets(c.channels, c.sequences, c.sequences * DifSequenceBytes));
  }
  // Compares pointers: both formats must share one table, not merely hold equal entries.
  EXPECT_EQ(DifAddressTableFor(5), DifAddressTableFor(10));
  // IEC 625/50 frames lie in the DIF blocks of DVCPRO 25 625/50 ones; only
  // their macroblocks differ (16 x 16, 4:2:0).
  const DifAddress* iec = DifAddressTableFor(6);
  ASSERT_NE(iec, nullptr);
  for (int col = 0; col < 5; ++col)
    for (int row = 0; row < 12; ++row)
      for (int u = 0; u < 27; ++u)
        EXPECT_EQ(iec[SdTableIndex(col, row, u)].offset, DifAddressTableFor(9)[SdTableIndex(col, row, u)].offset);
  EXPECT_NE(MacroblockMapFor(6), MacroblockMapFor(9));
  EXPECT_EQ(MacroblockMapFor(6)[SdMapIndex(0, 0, 26)].x, GetSd420MacroblockPosition(0, 0, 26).x);
  EXPECT_EQ(GetSd420MacroblockPosition(3, 0, 0).x, 0);
  EXPECT_EQ(GetSd420MacroblockPosition(3, 0, 0).y, 0);
  EXPECT_EQ(GetSd420MacroblockPosition(0, 0, 26).x, 416);  // column 2, ninth macroblock across
  EXPECT_EQ(GetSd420MacroblockPosition(0, 0, 26).y, 128);  // row 2 of super-block row 2
  // Segment row 11 is super-block row 3 (11 / 3) and the third macroblock row in it, each super
  // block being three rows of 16 lines: y = 176.
  EXPECT_EQ(GetSd420MacroblockPosition(4, 11, 3).y, 16 * (3 * 3 + 2));
}

TEST_F(Tables, MacroblockPositionCases) {
  struct Case {
    int kind, ch, slot, seq, seg, f, x, y;
  };
  // kind selects the position function: 0 HD, 1 SD 4:2:2, 2 SD 4:1:1. ch is read for HD only.
  const Case cases[] = {
      {0, 0, 3, 0, 0, 2, 0, 0},
      {0, 0, 0, 11, 26, 3, 416, 0},
      {1, 0, 3, 0, 0, 8, 0, 0},
      {2, 0, 3, 0, 0, 10, 0, 0},
      {2, 0, 4, 6, 24, 10, 704, 0},
  };
  for (const Case& c : cases) {
    MacroblockPosition p = c.kind == 0   ? GetHdMacroblockPosition(c.ch, c.slot, c.seq, c.seg, c.f)
                           : c.kind == 1 ? GetSd422MacroblockPosition(c.slot, c.seq, c.seg, c.f)
                                         : GetSd411MacroblockPosition(c.slot, c.seq, c.seg, c.f);
    EXPECT_EQ(p.x, c.x) << "format " << c.f << " slot " << c.slot << " sequence " << c.seq << " segment " << c.seg;
    if (c.y) {
      EXPECT_EQ(p.y, c.y);
    }
  }
  // The 16x16 macroblocks of the right column step two 8-line rows at a time.
  MacroblockPosition a = GetSd411MacroblockPosition(4, 6, 24, 10), b = GetSd411MacroblockPosition(4, 6, 25, 10),
                     c = GetSd411MacroblockPosition(4, 6, 26, 10);
  EXPECT_EQ(b.y - a.y, 16);
  EXPECT_EQ(c.y - b.y, 16);
  EXPECT_EQ(c.x, 704);
}

namespace {
// Marks the pixels of one macroblock as the encoder fetches them; false when
// one falls outside the picture.
bool Cover(std::vector<int>& hits, int width, int lines, int x0, int y0, int w, int h) {
  // Pixels marked before one falls outside stay marked, so after a false result the counts are no
  // longer exact; the caller reports such macroblocks separately.
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      if (x < 0 || y < 0 || x >= width || y >= lines) return false;
      ++hits[static_cast<size_t>(y) * width + x];
    }
  return true;
}
}  // namespace

// The macroblocks of a frame tile its coded picture exactly once.
TEST_F(Tables, MacroblockMapsTileThePicture) {
  struct Case {
    int f, channels, sequences;
  };
  // SD maps are indexed by row, not by channel, so formats 7 and 8 appear as one channel with all
  // 24 or 20 rows.
  for (Case c : {Case{1, 4, 10}, Case{2, 2, 10}, Case{3, 4, 12}, Case{4, 2, 10}, Case{7, 1, 24}, Case{8, 1, 20},
                 Case{9, 1, 12}, Case{10, 1, 10}}) {
    SCOPED_TRACE(c.f);
    const int width = ProxyFormats.CodedWidth[c.f], lines = ProxyFormats.Lines[c.f];
    std::vector<int> hits(static_cast<size_t>(width) * lines, 0);
    const MacroblockPosition* map = MacroblockMapFor(c.f);
    const bool hd = c.f <= 4;
    int outside = 0;
    for (int ch = 0; ch < c.channels; ++ch)
      for (int s = 0; s < c.sequences; ++s) {
        if (c.f == 3 && s == 11 && ch > 0) continue;
        for (int k = 0; k < 5; ++k)
          for (int g = 0; g < 27; ++g) {
            const MacroblockPosition p = map[hd ? HdMapIndex(ch, k, s, g) : SdMapIndex(k, s, g)];
            bool inside = true;
            // 1080 lines are 67 rows of 16 and 8 lines over. The macroblocks of that last strip
            // cover 32 x 8 pixels, the same 256 as 16 x 16, and the map keeps their x in 16-pixel
            // steps, so it is doubled here.
            if (hd && (c.f == 1 || c.f == 3) && p.y >= 1072)
              inside = Cover(hits, width, lines, 2 * p.x, p.y, 32, 8);
            else if (hd)
              inside = Cover(hits, width, lines, p.x, p.y, 16, 16);
            else if (c.f == 7 || c.f == 8)
              inside = Cover(hits, width, lines, p.x, p.y, 16, 8);
            else if (p.x >= 704)
              inside = Cover(hits, width, lines, p.x, p.y, 16, 16);
            else
              inside = Cover(hits, width, lines, p.x, p.y, 32, 8);
            outside += !inside;
          }
      }
    EXPECT_EQ(outside, 0);
    // One total catches gaps (0) and overlaps (2 or more) without a failure message for every
    // pixel.
    int wrong = 0;
    for (int h : hits) wrong += h != 1;
    EXPECT_EQ(wrong, 0) << "pixels covered other than once";
  }
}

TEST_F(Tables, SdQuantisationFactors) {
  EXPECT_EQ(DequantFactorTable[0][0][1], 65);
  EXPECT_EQ(ForwardFactorTable[0][1], 1008);
  EXPECT_EQ(DequantFactorTable[0][0][0], 64);
  int largest = 0;
  for (int mode = 0; mode < 2; ++mode)
    for (int q = 0; q < SdQuantRows; ++q)
      for (int i = 0; i < 64; ++i) {
        largest = std::max<int>(largest, DequantFactorTable[mode][q][i]);
        if (mode == 0) {
          // The forward factor is the truncated reciprocal in 16-bit fixed point: 65536 / 65 =
          // 1008. Only mode 0 has this counterpart.
          ASSERT_EQ(ForwardFactorTable[q][i], 65536 / DequantFactorTable[0][q][i]) << q << "," << i;
        }
      }
  EXPECT_LT(largest, 2000);
  // Row 21 (steps 8, 8, 16, 16) at the last position, area 3: 16 / w(7)^2 x 64.
  const double w7 = SdWeight[7];
  EXPECT_EQ(DequantFactorTable[0][21][63], static_cast<int>(16.0 / (w7 * w7) * 64.0 + 0.5));
  EXPECT_FLOAT_EQ(SdWeight[4], 0.875f);
}

TEST(ProcessorTest, WarnsOnlyWithoutMmxSseAndSse2AndOnlyWhenAsked) {
  TakeCodecMessages();
  struct Case {
    bool enabled, mmx, sse, sse2;
    size_t boxes;
  };
  const Case cases[] = {{true, true, true, true, 0},   {true, true, true, false, 1}, {true, false, true, true, 1},
                        {true, true, false, true, 1},  {false, false, false, false, 0}};
  for (const Case& c : cases) {
    ProcessorFeatures features;
    features.mmx = c.mmx;
    features.sse = c.sse;
    features.sse2 = c.sse2;
    SetProcessorFeaturesForTest(&features);
    SetCodecProcessorTest(c.enabled);
    InitSdCodecTables();
    InitHdCodecTables();
    // Taking the messages empties the record, so each case counts only its own.
    std::vector<std::string> shown = TakeCodecMessages();
    // Each of the two builds makes the test.
    ASSERT_EQ(shown.size(), 2 * c.boxes) << c.enabled << c.mmx << c.sse << c.sse2;
    for (const std::string& text : shown)
      EXPECT_EQ(text, "Your processor is not Pentium 4/Athlon 64 compatible\nCorvalin will not function properly");
  }
  // Later tests may build tables again and must not meet the last case's features.
  SetProcessorFeaturesForTest(nullptr);
  SetCodecProcessorTest(false);
}

namespace {
std::atomic<int> gCalls[MaxWorkers];
std::atomic<int> gInside{0};
std::atomic<int> gOverlaps{0};

// Counts its calls, and the times procs of two callers' rounds ran at once.
unsigned CountingProc(int i) {
  // The count includes this call. A round here has at most 7 procs, so an eighth inside at the
  // same moment must belong to another caller's round.
  const int inside = gInside.fetch_add(1) + 1;
  if (inside > 7) gOverlaps.fetch_add(1);  // no round here has more
  gCalls[i].fetch_add(1);
  gInside.fetch_sub(1);
  return 0;
}
}  // namespace

// The workers serve callers on many threads at once: every caller's procs
// all run, once each, and have all returned when its call returns.
TEST(CodecWorkers, ManyCallersAtOnceEachGetTheirProcsRunOnce) {
  // Starting from no workers makes the thread count at the end this test's own.
  StopCodecWorkers();
  for (auto& c : gCalls) c.store(0);
  constexpr int Callers = 8, Rounds = 200;
  std::atomic<int> unfinished{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < Callers; ++t)
    callers.emplace_back([t, &unfinished] {
      for (int r = 0; r < Rounds; ++r) {
        // Sizes run from 1 to 7 and differ between neighbouring callers: caller 3 in round 5 asks
        // for 1 + 8 % 7 = 2.
        const int count = 1 + (t + r) % 7;
        if (!RunCodecWorkers(count, CountingProc, "Could not create Test thread")) unfinished.fetch_add(1000);
      }
    });
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(unfinished.load(), 0);
  EXPECT_EQ(gOverlaps.load(), 0);
  EXPECT_EQ(CodecThreadsRunning(), 0);
  for (int i = 0; i < 7; ++i) {
    int expected = 0;
    // Proc i runs only in rounds of more than i procs, so the comparison adds 1 for each of those:
    // proc 0 expects all 1600 calls, proc 6 only the 228 from rounds of seven.
    for (int t = 0; t < Callers; ++t)
      for (int r = 0; r < Rounds; ++r) expected += 1 + (t + r) % 7 > i;
    EXPECT_EQ(gCalls[i].load(), expected) << "proc " << i;
  }
  EXPECT_EQ(gCalls[7].load(), 0);
  EXPECT_EQ(CodecWorkerThreads(), 7) << "one thread per worker, started once";
  EXPECT_TRUE(TakeCodecMessages().empty());
}

TEST(CodecWorkers, StoppedWorkersAreGoneAndStartAgainWhenAsked) {
  RunCodecWorkers(3, CountingProc, "Could not create Test thread");
  // At least, not exactly: workers outlive their round, and an earlier test may have left more.
  EXPECT_GE(CodecWorkerThreads(), 3);
  StopCodecWorkers();
  EXPECT_EQ(CodecWorkerThreads(), 0);
  StopCodecWorkers();  // twice is harmless
  for (auto& c : gCalls) c.store(0);
  EXPECT_TRUE(RunCodecWorkers(5, CountingProc, "Could not create Test thread"));
  EXPECT_EQ(CodecWorkerThreads(), 5);
  for (int i = 0; i < MaxWorkers; ++i) EXPECT_EQ(gCalls[i].load(), i < 5 ? 1 : 0) << "proc " << i;
  // A start that fails after two: those two run their procs, the failure is told.
  CodecMessageWatch watch;
  // With the five workers still up, a round of four would need no new thread and the limit would
  // never be met.
  SetCodecThreadStartLimit(2);
  EXPECT_EQ(CodecWorkerThreads(), 0) << "the hook ends the workers first";
  for (auto& c : gCalls) c.store(0);
  EXPECT_FALSE(RunCodecWorkers(4, CountingProc, "Could not create Test thread"));
  // The limit is process-wide and would fail later rounds too, so it is lifted as soon as the
  // round has returned.
  SetCodecThreadStartLimit(-1);
  for (int i = 0; i < MaxWorkers; ++i) EXPECT_EQ(gCalls[i].load(), i < 2 ? 1 : 0) << "proc " << i;
  watch.ExpectOne("Could not create Test thread");
  EXPECT_EQ(CodecThreadsRunning(), 0);
}
