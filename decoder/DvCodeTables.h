// The code tables both DV coders read: the variable-length code of
// IEC 61834-2 (the encoder's code table and the decoder's lookup tables), the
// scan orders, the DVCPRO HD weights and quantiser steps, and the decoder's
// inverse-transform and colour constants. Read-only after static set-up.
#pragma once

#include <cstdint>

constexpr int VlcRuns = 15;
constexpr int VlcAmplitudes = 32;
constexpr uint32_t EndOfBlockCode = 0x6;  // "0110"
constexpr int EndOfBlockBits = 4;

// Code without its sign bit, and its length with the sign bit; length 0: no code.
struct VlcTable {
  uint16_t code[VlcRuns][VlcAmplitudes];
  uint8_t length[VlcRuns][VlcAmplitudes];
};
extern const VlcTable DvVlc;

extern const uint8_t ZigzagScan[64];  // raster index of zigzag position k

// DVCPRO HD weights, raster order: [0] 1080 luma, [1] 1080 chroma, [2] 720 luma, [3] 720 chroma.
extern const int HdWeightTable[4][64];
// DVCPRO HD quantiser steps by QNO and class; 0 where SMPTE 370M defines none.
extern const int HdQuantStepTable[16][4];

// ---- decoding ----------------------------------------------------------------

// One decoded codeword. `advance` is run + 1 (0 with `length` set: end of
// block); `length` 0 marks a bit pattern that is no code (damaged data).
// First-level entries of the longer codes have the top bit of `length` set:
// the low bits give how many more bits index the second level, and
// `amplitude` where that level starts in VlcSecondLevel.
struct VlcDecodeEntry {
  uint8_t length;
  uint8_t advance;
  int16_t amplitude;
};
constexpr uint8_t VlcLongCode = 0x80;
// The end of block's advance: past any block's last coefficient, so that one
// test after each code finds both the end and a run past the block.
constexpr uint8_t VlcEndOfBlockAdvance = 0xFF;
// Codes of up to VlcFirstBits bits, nearly all of them in the pictures a
// camera gives, take one lookup; longer ones a second.
constexpr int VlcFirstBits = 10;
extern const VlcDecodeEntry (&VlcFirstLevel)[1 << VlcFirstBits];
extern const VlcDecodeEntry* const VlcSecondLevel;
extern const int VlcSecondLevelSize;

// Decodes the codeword at the top of `window` (16 bits or more valid).
inline VlcDecodeEntry DecodeVlc(uint64_t window, const VlcDecodeEntry* firstLevel = VlcFirstLevel) {
  VlcDecodeEntry e = firstLevel[window >> (64 - VlcFirstBits)];
  if (e.length & VlcLongCode) {
    const int extra = e.length & 0x0F;
    e = VlcSecondLevel[e.amplitude +
                       static_cast<int>((window >> (64 - VlcFirstBits - extra)) & ((1u << extra) - 1))];
  }
  return e;
}

// Byte offsets (twice the raster index) of each scan position of a 16-bit
// coefficient array: the 8-8 zigzag and the 2-4-8 scan (rows 0-3 the sum
// field, rows 4-7 the difference field).
extern const uint8_t (&Scan88Bytes)[64];
extern const uint8_t (&Scan248Bytes)[64];
// For each last scan position of the 8-8 zigzag, the rows up to the lowest
// one the scan has reached by then: the rows below hold zeros.
extern const uint8_t (&Scan88Rows)[64];

// The AP-922 row tables (rows 0-7, each 16-byte aligned) and rounders of the inverse transform.
extern const int16_t (&IdctRowTable)[8][32];
extern const int32_t IdctRowRounder[8];

// Luma mapping and YUV to RGB factors of the put steps and the planar rows.
struct ColourConstants {
  int16_t lumaGain, lumaOffset, lumaRounding;
};
struct ColourTableLayout {
  ColourConstants video;     // UseComputerRGB 0: ((29 Y + 16) >> 5) + 112
  ColourConstants computer;  // UseComputerRGB 1: Y + 128
  int16_t rgbLuma, crToR, cbToB, cbToG, crToG, yuvOffset;
};
extern const ColourTableLayout ColourTable;
