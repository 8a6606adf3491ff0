/*
 * Holds the constant tables for frame geometry, DIF layout and MXF labels. Indexes 1 to 10 stand
 * for the same formats in each table, so a change to one format has to be carried through all that
 * cover it.
 */
#include "FormatTables.h"

namespace {
constexpr int32_t Avc = AvcIntraFrameBytes;
}

// clang-format off
const ProxyFormatTable ProxyFormats = {
  // FrameBytes
  {0, 480000, 240000, 576000, 288000, 120000, 144000, 288000, 240000, 144000, 120000,
   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   Avc, Avc, Avc, Avc, Avc, Avc, Avc, Avc, Avc, Avc, Avc, Avc},
  // CodedWidth
  {0, 1280, 960, 1440, 960, 720, 720, 720, 720, 720, 720,
   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   1440, 1440, 1440, 1440, 960, 960, 1920, 1920, 1920, 1920, 1280, 1280},
  // DisplayWidth
  {0, 1920, 1280, 1920, 1280, 720, 720, 720, 720, 720, 720,
   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   1920, 1920, 1920, 1920, 1280, 1280, 1920, 1920, 1920, 1920, 1280, 1280},
  // Lines
  {0, 1080, 720, 1080, 720, 480, 576, 576, 480, 576, 480,
   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
   1080, 1080, 1080, 1080, 720, 720, 1080, 1080, 1080, 1080, 720, 720},
};

// FrameBytes agrees with these rows, at two channels a pair: row 1 gives 2 * 2 * 120,000 =
// 480,000. SD rows hold one channel, or two with dv50: row 7 gives 2 * 144,000 = 288,000. Row 4
// has 10 sequences but 144,000 bytes, so channelBytes cannot be computed from difSequences.
const DvFormatRow DvFormatRows[DvFormatRowCount] = {
  {false, 0, 0,     0,      0, false, false},
  {false, 2, 1920, 10, 120000, false, true},   // DVCPRO HD 1080i 60
  {true,  1, 0,    10, 120000, false, false},  // DVCPRO HD 720p 60
  {false, 2, 1920, 12, 144000, false, true},   // DVCPRO HD 1080i 50
  {true,  1, 0,    10, 144000, false, false},  // DVCPRO HD 720p 50
  {false, 0, 0,    10, 120000, false, false},  // IEC DV 25 525/60
  {false, 0, 0,    12, 144000, false, false},  // IEC DV 25 625/50
  {false, 0, 0,    12, 144000, true,  false},  // DVCPRO50 625/50
  {false, 0, 0,    10, 120000, true,  false},  // DVCPRO50 525/60
  {false, 0, 0,    12, 144000, false, false},  // DVCPRO 25 625/50
  {false, 0, 0,    10, 120000, false, false},  // DVCPRO 25 525/60
};

const int32_t HdDifSequenceTable[12] = {0, 10, 10, 11, 10, 10, 0, 24, 20, 12, 10, 0};
// Entries 7 and 8 are twice the difSequences of their rows: 2 * 12 = 24 and 2 * 10 = 20.
const int32_t SdDifSequenceTable[11] = {0, 0, 0, 0, 0, 10, 0, 24, 20, 12, 10};

// The first two bytes must stay the inverse of the lookup in MxfFormatFromLabel: row 1 holds 0x02,
// 0x05, and that pair is read back as format 1.
const MxfFormatLabel DvMxfLabels[11] = {
  {0x00, 0x00, 0x00, 0.0f, {0, 0}},
  {0x02, 0x05, 0x60, 1.5f, {21, 584}},
  {0x02, 0x07, 0x62, 1.3333f, {26, 0}},
  {0x02, 0x06, 0x61, 1.3333f, {21, 584}},
  {0x02, 0x08, 0x63, 1.3333f, {26, 0}},
  {0x01, 0x01, 0x01, 1.2121f, {23, 285}},
  {0x01, 0x02, 0x02, 1.4568f, {23, 335}},
  {0x02, 0x04, 0x51, 1.4568f, {23, 335}},
  {0x02, 0x03, 0x50, 1.2121f, {23, 285}},
  {0x02, 0x02, 0x41, 1.4568f, {23, 335}},
  {0x02, 0x01, 0x40, 1.2121f, {23, 285}},
};
// clang-format on
