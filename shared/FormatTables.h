// Per-format values of the DV-family and AVC-Intra frames, indexed by
// FormatIndex. Read-only; every stage of the codec consults these instead of
// switching on the format itself.
#pragma once

#include <cstdint>

// 1 to 10: DV family; 32 to 43: AVC-Intra; everything else names no format.
constexpr int FormatIndexCount = 44;
constexpr int AvcIntraFormatBit = 0x20;
constexpr int AvcIntraFrameBytes = 999999;

constexpr int DifBlockBytes = 80;
constexpr int DifSequenceBytes = 12000;

inline bool IsAvcIntraFormat(int formatIndex) { return (formatIndex & AvcIntraFormatBit) != 0; }

struct ProxyFormatTable {
  int32_t FrameBytes[FormatIndexCount];
  int32_t CodedWidth[FormatIndexCount];
  int32_t DisplayWidth[FormatIndexCount];
  int32_t Lines[FormatIndexCount];
};

extern const ProxyFormatTable ProxyFormats;

// One row per DV-family format, rows 1 to 10 (row 0 names none): what the
// maker and the writer read here instead of testing index numbers.
struct DvFormatRow {
  bool progressive;      // whole frames (the 720p rows); the rest are interlaced
  int32_t channelPairs;  // DVCPRO HD channel pairs one frame fills: 2 at 1080 lines,
                         // 1 at 720p (frames take the two pairs in turn), 0 for SD
  int32_t encoderWidth;  // a source this wide goes to the encoder unscaled, which
                         // reduces its rows to the coded width; 0: always scaled first
  int32_t difSequences;  // DIF sequences of each channel
  int32_t channelBytes;  // bytes of one channel; a frame holds one, two or four
  bool dv50;             // DVCPRO50: two channels of 4:2:2 SD
  bool tallLines;        // 1080 lines: the bottom band of macroblocks is coded one block row tall
};

constexpr int DvFormatRowCount = 11;
extern const DvFormatRow DvFormatRows[DvFormatRowCount];

// The row of a FormatIndex; row 0 (all zero) for one outside the DV family.
inline const DvFormatRow& DvFormatRowOf(int f) { return DvFormatRows[f >= 0 && f < DvFormatRowCount ? f : 0]; }

// DIF sequences the DVCPRO HD decoder decodes per channel pass (rows 1-4 read).
extern const int32_t HdDifSequenceTable[12];
// DIF sequences of a whole SD frame, both channels counted for DVCPRO50.
extern const int32_t SdDifSequenceTable[11];
// The sequences the SD decoder reads of a FormatIndex: an IEC 625/50 (4:2:0)
// frame lies in the DIF sequences of a DVCPRO 25 625/50 one, though the
// encoder makes none.
inline int SdDecodeSequences(int f) {
  return f == 6 ? SdDifSequenceTable[9] : f >= 0 && f < 11 ? SdDifSequenceTable[f] : 0;
}

struct MxfFormatLabel {
  uint8_t pictureXx, pictureYy;  // bytes 13, 14 of the picture essence coding label
  uint8_t containerZz;           // byte 14 of the essence container label
  float pixelAspect;
  int32_t lineMap[2];
};

// DV-family rows 1 to 10; row 0 is all zero.
extern const MxfFormatLabel DvMxfLabels[11];
