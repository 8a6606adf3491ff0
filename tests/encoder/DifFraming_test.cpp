/*
 * Checks the bytes written around the video of a DIF sequence and the timecode arithmetic behind
 * them. SetDifTimecode, AdvanceDifTimecode and SetDifTimecodeForFrame change one shared
 * DifTimecode; WriteDifSequenceHeaders and StampDifTimecode put its digits into the subcode
 * blocks. Because that state outlives a test, each test sets the timecode before it relies on it.
 * Expected bytes are spelled out by position, so a change of layout shows up at the exact byte.
 */
#include "DifFraming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FormatTables.h"

namespace {
// The frame starts as 0xEE, so a byte that was never written can be told from the 0xFF and 0 the
// writer uses as filling.
struct Framing : ::testing::Test {
  std::vector<uint8_t> frame = std::vector<uint8_t>(600000, 0xEE);
  void SetUp() override { SetDifTimecode(0, 0, 0, 0, 0); }
  const uint8_t* Sequence(int s) const { return frame.data() + s * DifSequenceBytes; }
};
}  // namespace

TEST_F(Framing, Id1OfTheNonVideoBlocks) {
  struct Case {
    int f, channel, sequence;
    uint8_t id1;
  };
  // The sequence number is the high nibble: sequence 5 of channel 0 gives 0x57. In the low nibble
  // channel 1 adds 8 and channel 2 clears 4, so channel 3 gives 0x0B.
  const Case cases[] = {{1, 0, 0, 0x07}, {1, 1, 0, 0x0F}, {1, 2, 0, 0x03}, {1, 3, 0, 0x0B}, {1, 0, 5, 0x57},
                        {7, 1, 0, 0x0F}, {7, 0, 3, 0x37}, {10, 0, 9, 0x97}};
  for (const Case& c : cases) {
    // The channel changes only the ID bytes, not the position; the caller passes a pointer to the
    // channel's own first sequence.
    WriteDifSequenceHeaders(frame.data(), c.channel, c.sequence, c.f);
    const uint8_t* s = Sequence(c.sequence);
    for (int block : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(s[80 * block + 1], c.id1) << "format " << c.f << " block " << block;
    // Six blocks of 80 bytes come first, then nine groups of one audio and fifteen video blocks:
    // 480 + 9 * 1280 = 12000 bytes.
    for (int a = 0; a < 9; ++a) EXPECT_EQ(s[480 + 1280 * a + 1], c.id1) << "audio " << a;
  }
}

TEST_F(Framing, HeaderSubcodeVauxAndAudioBytes) {
  SetDifTimecode(12, 34, 56, 17, 1);
  WriteDifSequenceHeaders(frame.data(), 0, 0, 7);  // DVCPRO50 625/50, DSF 1, even sequence
  const uint8_t* s = Sequence(0);
  const uint8_t header[8] = {0x1F, 0x07, 0x00, 0xBF, 0xF9, 0x79, 0x79, 0x79};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], header[i]) << "header byte " << i;
  for (int i = 8; i < 80; ++i) ASSERT_EQ(s[i], 0xFF);

  // Subcode: sync block k at 3 + 8 (k mod 6); sequence 0 is below the first-half limit.
  for (int k = 0; k < 12; ++k) {
    // Six sync blocks of 8 bytes fit in each subcode block: k = 7 lies in block 2 at byte 11.
    const uint8_t* sync = s + 80 * (1 + k / 6) + 3 + 8 * (k % 6);
    EXPECT_EQ(sync[0], (k == 0 || k == 6 || k == 11) ? 0x9F : 0xFF) << "sync " << k;
    EXPECT_EQ(sync[1], 0xF0 + k);
    EXPECT_EQ(sync[2], 0xFF);
    // Sync blocks 4 and 10 carry a pack 0x14 of zeros in place of the timecode.
    if (k == 4 || k == 10) {
      const uint8_t group[5] = {0x14, 0, 0, 0, 0};
      for (int i = 0; i < 5; ++i) EXPECT_EQ(sync[3 + i], group[i]);
    } else {
      // Two decimal digits share a byte, and the order is frames, seconds, minutes, hours: 56
      // seconds become 0x56.
      const uint8_t tc[5] = {0x13, 0x40 + 0x17, 0x56, 0x34, 0x12};
      for (int i = 0; i < 5; ++i) EXPECT_EQ(sync[3 + i], tc[i]) << "sync " << k << " byte " << i;
    }
  }
  EXPECT_EQ(s[80], 0x3F);
  EXPECT_EQ(s[162], 0x01);
  for (int i = 51; i < 80; ++i) ASSERT_EQ(s[80 + i], 0xFF);

  // VAUX: even sequence, source pack 39 (block 2, bytes 48-52) and control pack 40.
  const uint8_t vs[5] = {0x60, 0xFF, 0xFF, 0xE4, 0x7F}, vsc[5] = {0x61, 0x3F, 0xCA, 0xFC, 0xFF};
  // A VAUX block holds 15 packs of 5 bytes from byte 3 on, so pack 39 is pack 9 of the third
  // block: 3 + 9 * 5 = 48.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s[400 + 48 + i], vs[i]);
    EXPECT_EQ(s[400 + 53 + i], vsc[i]);
  }
  EXPECT_EQ(s[240], 0x5F);
  EXPECT_EQ(s[240 + 3], 0xFF);
  EXPECT_EQ(s[240 + 78], 0xFF);

  // Audio: source pack in block 3, control pack in block 4, silence after the pack.
  const uint8_t as[5] = {0x50, 0x58, 0x10, 0xE3, 0xC0}, asc[5] = {0x51, 0x3C, 0xCF, 0xF8, 0xFF};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s[480 + 1280 * 3 + 3 + i], as[i]);
    EXPECT_EQ(s[480 + 1280 * 4 + 3 + i], asc[i]);
    EXPECT_EQ(s[480 + 3 + i], 0xFF);
  }
  EXPECT_EQ(s[480 + 1280 * 8], 0x7F);
  EXPECT_EQ(s[480 + 1280 * 8 + 2], 8);
  // Zero samples are silence, unlike the 0xFF that fills unused packs.
  for (int i = 8; i < 80; ++i) ASSERT_EQ(s[480 + 1280 * 5 + i], 0);
  // Video blocks are not touched.
  EXPECT_EQ(s[560], 0xEE);
  EXPECT_EQ(s[11999], 0xEE);
}

// Odd sequences hold the VAUX packs at the start of the first VAUX block and the audio packs in
// audio blocks 0 and 1. From the second half on, the top bit of a sync block's first byte is
// clear.
TEST_F(Framing, OddSequencesAndTheSecondHalf) {
  WriteDifSequenceHeaders(frame.data(), 0, 7, 10);  // 525/60, DSF 0, sequence 7 >= 5
  const uint8_t* s = Sequence(7);
  EXPECT_EQ(s[3], 0x3F);
  EXPECT_EQ(s[80 + 3], 0x1F);
  EXPECT_EQ(s[80 + 3 + 8], 0x7F);
  const uint8_t vs[5] = {0x60, 0xFF, 0xFF, 0xC0, 0x7F};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s[240 + 3 + i], vs[i]);
  EXPECT_EQ(s[240 + 8], 0x61);
  EXPECT_EQ(s[400 + 48], 0xFF);
  const uint8_t as[5] = {0x50, 0x54, 0x10, 0xC3, 0xC0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s[480 + 3 + i], as[i]);
  EXPECT_EQ(s[480 + 1280 + 3], 0x51);
  // 720p: STYPE 0x18.
  WriteDifSequenceHeaders(frame.data(), 0, 1, 2);
  // 0xD8 is 0xC0 with STYPE 0x18; for the 50 Hz format below, DSF adds 0x20, so 0x14 gives 0xF4.
  EXPECT_EQ(Sequence(1)[240 + 3 + 3], 0xD8);
  // 1080i 50: DSF 1, STYPE 0x14, first half below 6.
  WriteDifSequenceHeaders(frame.data(), 0, 5, 3);
  EXPECT_EQ(Sequence(5)[240 + 3 + 3], 0xF4);
  EXPECT_EQ(Sequence(5)[80 + 3], 0x9F);
}

TEST(Timecode, AdvanceCases) {
  struct Case {
    int h, m, s, f, format, rate, eh, em, es, ef;
  };
  // A rate of 24 shortens the second only for some formats: after frame 23, format 8 goes to the
  // next second, while format 10 goes on to frame 24. The first case wraps from the last frame of
  // the day to zero.
  const Case cases[] = {
      {23, 59, 59, 29, 10, 30, 0, 0, 0, 0}, {0, 0, 0, 24, 9, 25, 0, 0, 1, 0},  {0, 0, 0, 24, 10, 30, 0, 0, 0, 25},
      {0, 0, 0, 23, 10, 24, 0, 0, 0, 24},   {0, 0, 0, 23, 8, 24, 0, 0, 1, 0},  {0, 0, 0, 23, 1, 24, 0, 0, 1, 0},
      {0, 0, 0, 23, 1, 30, 0, 0, 0, 24},    {0, 9, 59, 24, 3, 24, 0, 10, 0, 0}, {9, 59, 59, 29, 2, 30, 10, 0, 0, 0},
      {0, 0, 0, 9, 7, 24, 0, 0, 0, 10},
  };
  for (const Case& c : cases) {
    SetDifTimecode(c.h, c.m, c.s, c.f, 0);
    AdvanceDifTimecode(c.format, c.rate);
    const DifTimecodeDigits& t = DifTimecode;
    EXPECT_EQ(t.hoursTens * 10 + t.hoursUnits, c.eh) << c.h << ":" << c.m << ":" << c.s << ":" << c.f << " format " << c.format;
    EXPECT_EQ(t.minutesTens * 10 + t.minutesUnits, c.em);
    EXPECT_EQ(t.secondsTens * 10 + t.secondsUnits, c.es);
    EXPECT_EQ(t.framesTens * 10 + t.framesUnits, c.ef) << c.h << ":" << c.m << ":" << c.s << ":" << c.f << " format " << c.format;
  }
}

TEST(Timecode, StampRewritesOnlyTimecodePacks) {
  std::vector<uint8_t> frame(ProxyFormats.FrameBytes[8], 0);
  SetDifTimecode(1, 2, 3, 4, 0);
  for (int s = 0; s < 10; ++s) WriteDifSequenceHeaders(frame.data(), 0, s, 8);
  // Channel 1 starts after the ten sequences of channel 0, 10 * 12000 bytes in.
  for (int s = 0; s < 10; ++s) WriteDifSequenceHeaders(frame.data() + 120000, 1, s, 8);
  // A top bit set by someone else is kept.
  frame[80 + 3 + 3 + 1] |= 0x80;
  SetDifTimecode(21, 43, 5, 27, 0);
  StampDifTimecode(8, 1, frame.data());
  int stamped = 0;
  for (int q = 0; q < 20; ++q)
    for (int k = 0; k < 12; ++k) {
      const uint8_t* pack = frame.data() + q * 12000 + 80 * (1 + k / 6) + 3 + 8 * (k % 6) + 3;
      if (k == 4 || k == 10) {
        EXPECT_EQ(pack[0], 0x14);
        EXPECT_EQ(pack[1], 0);
        continue;
      }
      ASSERT_EQ(pack[0], 0x13);
      // The mask leaves out the top bit, which was set by hand in one pack; that pack is checked
      // in full after the loop.
      EXPECT_EQ(pack[1] & 0x7F, 0x40 + 0x27) << "sequence " << q << " sync " << k;
      EXPECT_EQ(pack[2], 0x05);
      EXPECT_EQ(pack[3], 0x43);
      EXPECT_EQ(pack[4], 0x21);
      ++stamped;
    }
  EXPECT_EQ(frame[80 + 3 + 3 + 1], 0x80 | 0x40 | 0x27);
  // Twenty sequences with ten timecode packs each.
  EXPECT_EQ(stamped, 200);
}

// A file's frame j carries its own number as timecode, 720p frame pairs one
// number between them; the same as counting on from 0 frame by frame.
TEST(Timecode, FrameOfAFile) {
  struct Case {
    int format, rate;
    uint32_t frame;
    int h, m, s, f;
  };
  // For 720p the number is halved first: frame 61 becomes 30, which is 1 second and 0 frames.
  // Frame 2592001 is one past a day of 30 * 86400 frames and so wraps to 1.
  const Case cases[] = {{10, 30, 0, 0, 0, 0, 0},        {10, 30, 31, 0, 0, 1, 1},     {10, 24, 31, 0, 0, 1, 1},
                        {8, 24, 25, 0, 0, 1, 1},        {1, 30, 108000, 1, 0, 0, 0},  {3, 25, 26, 0, 0, 1, 1},
                        {2, 30, 5, 0, 0, 0, 2},         {2, 30, 61, 0, 0, 1, 0},      {4, 50, 101, 0, 0, 2, 0},
                        {10, 30, 2592001, 0, 0, 0, 1}};
  for (const Case& c : cases) {
    // Odd leftovers, with the drop flag set, show that the call replaces each field.
    SetDifTimecode(9, 9, 9, 9, 1);
    SetDifTimecodeForFrame(c.format, c.rate, c.frame);
    const DifTimecodeDigits& t = DifTimecode;
    EXPECT_EQ(t.hoursTens * 10 + t.hoursUnits, c.h) << "format " << c.format << " frame " << c.frame;
    EXPECT_EQ(t.minutesTens * 10 + t.minutesUnits, c.m) << "format " << c.format << " frame " << c.frame;
    EXPECT_EQ(t.secondsTens * 10 + t.secondsUnits, c.s) << "format " << c.format << " frame " << c.frame;
    EXPECT_EQ(t.framesTens * 10 + t.framesUnits, c.f) << "format " << c.format << " frame " << c.frame;
    EXPECT_EQ(t.dropFrame, 0);
  }
  for (int format : {1, 3, 10}) {
    SetDifTimecode(0, 0, 0, 0, 0);
    for (uint32_t j = 1; j <= 2000; ++j) {
      AdvanceDifTimecode(format, 30);
      // The copy is needed because the next call overwrites the same DifTimecode. The following
      // round then counts on from that result, which the comparison has shown to be equal.
      const DifTimecodeDigits counted = DifTimecode;
      SetDifTimecodeForFrame(format, 30, j);
      ASSERT_EQ(0, std::memcmp(&counted, &DifTimecode, sizeof counted)) << "format " << format << " frame " << j;
    }
  }
}
