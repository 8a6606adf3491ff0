/*
 * Checks the proxy format tables against figures written out here a second time, so a changed
 * table entry fails under its own index. Formats 1 to 10 form the DV family and are compared in
 * ProxyFormats and DvFormatRows together, which also ties frame size, channel size and sequence
 * count to each other. The AVC-Intra indexes, the empty rows and the label and sequence tables are
 * checked by direct lookup. The tests only read constant tables, so they share no state and can
 * run in any order.
 */
#include "FormatTables.h"

#include <gtest/gtest.h>

namespace {
struct FormatRow {
  int index, frameBytes, codedWidth, displayWidth, lines, channels, sequences, channelBytes;
};
// The columns depend on each other: channels times channelBytes gives frameBytes. Row 1 has 4 x
// 120000 = 480000 and row 3 has 4 x 144000 = 576000, so a size cannot be edited alone.
const FormatRow DvRows[] = {
    {1, 480000, 1280, 1920, 1080, 4, 10, 120000}, {2, 240000, 960, 1280, 720, 2, 10, 120000},
    {3, 576000, 1440, 1920, 1080, 4, 12, 144000}, {4, 288000, 960, 1280, 720, 2, 10, 144000},
    {5, 120000, 720, 720, 480, 1, 10, 120000},    {6, 144000, 720, 720, 576, 1, 12, 144000},
    {7, 288000, 720, 720, 576, 2, 12, 144000},    {8, 240000, 720, 720, 480, 2, 10, 120000},
    {9, 144000, 720, 720, 576, 1, 12, 144000},    {10, 120000, 720, 720, 480, 1, 10, 120000},
};
}  // namespace

TEST(FormatTables, DvRowsHoldTheirSizes) {
  for (const FormatRow& row : DvRows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(ProxyFormats.FrameBytes[row.index], row.frameBytes);
    EXPECT_EQ(ProxyFormats.CodedWidth[row.index], row.codedWidth);
    EXPECT_EQ(ProxyFormats.DisplayWidth[row.index], row.displayWidth);
    EXPECT_EQ(ProxyFormats.Lines[row.index], row.lines);
    EXPECT_EQ(DvFormatRows[row.index].difSequences, row.sequences);
    EXPECT_EQ(DvFormatRows[row.index].channelBytes, row.channelBytes);
    EXPECT_EQ(row.channels * row.channelBytes, row.frameBytes);
    // At most, not equal: row 4 has 10 sequences of 12,000 bytes, 120000 in all, in a channel of
    // 144000. Row 3 fills its channel exactly with 12 x 12000.
    EXPECT_LE(row.sequences * DifSequenceBytes, row.channelBytes);
    EXPECT_FALSE(IsAvcIntraFormat(row.index));
  }
}

TEST(FormatTables, DvFormatRowsSayWhatTheIndexNumbersMeant) {
  const struct {
    int index;
    bool progressive;
    int channelPairs, encoderWidth;
    bool dv50, tallLines;
  } cases[] = {{1, false, 2, 1920, false, true},   {2, true, 1, 0, false, false},  {3, false, 2, 1920, false, true},
               {4, true, 1, 0, false, false},      {5, false, 0, 0, false, false}, {6, false, 0, 0, false, false},
               {7, false, 0, 0, true, false},      {8, false, 0, 0, true, false},  {9, false, 0, 0, false, false},
               {10, false, 0, 0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const DvFormatRow& row = DvFormatRows[c.index];
    EXPECT_EQ(c.progressive, row.progressive);
    EXPECT_EQ(c.channelPairs, row.channelPairs);
    EXPECT_EQ(c.encoderWidth, row.encoderWidth);
    EXPECT_EQ(c.dv50, row.dv50);
    EXPECT_EQ(c.tallLines, row.tallLines);
    EXPECT_EQ(ProxyFormats.Lines[c.index] == 1080, row.tallLines);
    // Compares addresses, so DvFormatRowOf has to return a reference into the table and not a
    // copy.
    EXPECT_EQ(&row, &DvFormatRowOf(c.index));
    // The same facts as the other columns tell them.
    EXPECT_EQ(ProxyFormats.Lines[c.index] == 720, row.progressive);
    // Only formats 1 and 3 have two channel pairs; the others carry encoderWidth 0, which would
    // not match their display width.
    if (row.channelPairs == 2) {
      EXPECT_EQ(ProxyFormats.DisplayWidth[c.index], row.encoderWidth);
    }
  }
  EXPECT_EQ(0, DvFormatRows[0].channelPairs);
  EXPECT_EQ(0, DvFormatRows[0].encoderWidth);
  // Indexes outside the DV family read the empty row.
  for (int f : {-1, 0, 11, 32, 43}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(&DvFormatRows[0], &DvFormatRowOf(f));
    EXPECT_EQ(0, DvFormatRowOf(f).channelBytes);
    EXPECT_FALSE(DvFormatRowOf(f).dv50 || DvFormatRowOf(f).tallLines || DvFormatRowOf(f).progressive);
  }
}

TEST(FormatTables, UnnamedRowsAreZero) {
  for (int f = 0; f < 32; ++f) {
    // Leaves row 0 and rows 11 to 31, the gap between the DV formats and the first AVC-Intra index
    // 32.
    if (f >= 1 && f <= 10) continue;
    SCOPED_TRACE(f);
    EXPECT_EQ(ProxyFormats.FrameBytes[f], 0);
    EXPECT_EQ(ProxyFormats.CodedWidth[f], 0);
    EXPECT_EQ(ProxyFormats.DisplayWidth[f], 0);
    EXPECT_EQ(ProxyFormats.Lines[f], 0);
  }
}

TEST(FormatTables, AvcIntraRows) {
  struct Row {
    int index, coded, display, lines;
  };
  const Row rows[] = {{32, 1440, 1920, 1080}, {36, 960, 1280, 720}, {37, 960, 1280, 720},
                      {38, 1920, 1920, 1080}, {42, 1280, 1280, 720}, {43, 1280, 1280, 720}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_TRUE(IsAvcIntraFormat(r.index));
    // The same value stands in each of these rows whatever the picture size, so it cannot be used
    // to work out a frame size.
    EXPECT_EQ(ProxyFormats.FrameBytes[r.index], 999999);
    EXPECT_EQ(ProxyFormats.CodedWidth[r.index], r.coded);
    EXPECT_EQ(ProxyFormats.DisplayWidth[r.index], r.display);
    EXPECT_EQ(ProxyFormats.Lines[r.index], r.lines);
  }
}

TEST(FormatTables, SequenceTables) {
  const int hd[12] = {0, 10, 10, 11, 10, 10, 0, 24, 20, 12, 10, 0};
  // Row 6 is 0 here although DvFormatRows gives format 6 twelve sequences, which is why the
  // product check below leaves format 6 out.
  const int sd[11] = {0, 0, 0, 0, 0, 10, 0, 24, 20, 12, 10};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(HdDifSequenceTable[i], hd[i]) << "row " << i;
  for (int i = 0; i < 11; ++i) EXPECT_EQ(SdDifSequenceTable[i], sd[i]) << "row " << i;
  // Whole SD frames: sequences x 12,000 bytes is the frame.
  for (int f : {5, 7, 8, 9, 10}) EXPECT_EQ(SdDifSequenceTable[f] * DifSequenceBytes, ProxyFormats.FrameBytes[f]);
}

TEST(FormatTables, MxfLabels) {
  EXPECT_EQ(DvMxfLabels[1].pictureYy, 0x05);
  EXPECT_EQ(DvMxfLabels[1].containerZz, 0x60);
  // 1.5 is exact in binary floating point, so plain equality is enough.
  EXPECT_EQ(DvMxfLabels[1].pixelAspect, 1.5f);
  EXPECT_EQ(DvMxfLabels[2].lineMap[0], 26);
  EXPECT_EQ(DvMxfLabels[2].lineMap[1], 0);
  EXPECT_EQ(DvMxfLabels[10].containerZz, 0x40);
  EXPECT_EQ(DvMxfLabels[5].pictureXx, 0x01);
  EXPECT_EQ(DvMxfLabels[9].lineMap[1], 335);
}
