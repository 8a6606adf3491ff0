// The DV block decoding kernels: the video segments of a range of DIF
// sequences into pixels. DecodeSdVideoSegments takes the 25 and 50 Mbit/s
// formats (FormatIndex 5-10), DecodeHdVideoSegments DVCPRO HD (1-4).
#pragma once

#include <cstdint>

#include "CodecRuntime.h"

constexpr int MacroblocksPerSegment = 5;
constexpr int SlotsPerMacroblock = 8;  // HD uses 8, SD 6
constexpr int SegmentsPerSequence = 27;

// One block slot: its area as a bit source (bits counted from the start of
// its DIF block) and the block's decoding state as a destination.
struct BlockBitState {
  const uint8_t* block;
  uint64_t written;  // bit i set: raster coefficient i received an AC value (SD, whose values are stored as coded)
  uint16_t bitPosition, bitEnd;
  uint16_t carried;  // start of a codeword that did not fit, right-aligned
  uint8_t carriedCount;
  uint8_t dctMode, classNumber;
  uint8_t scanPosition;
  uint8_t lastWritten;  // the last scan position that received a coefficient (0: the DC only)
  uint8_t complete;
  uint8_t reach;  // the bytes from `block` a read may touch: its DIF block, or eight more of the frame after it
  int16_t quantiser;  // SD: row of the factor tables
  // HD: the block's factors in scan order (weight times step); each AC value
  // is dequantised with them as it arrives. Null: values are stored as coded.
  const int* weights;
};

// A decoder state's working store: the coefficients and block states of one
// video segment, reused from segment to segment.
struct CoefficientStore {
  alignas(16) int16_t coefficients[MacroblocksPerSegment * SlotsPerMacroblock][64];
  BlockBitState blocks[MacroblocksPerSegment * SlotsPerMacroblock];
};

// Everything a kernel call reads, in the order the drivers fill it.
struct DvKernelJob {
  const uint8_t* frame;
  // The frame's bytes that may be read; 0: each DIF block's own bytes only.
  // Blocks with eight more of the frame after them are read eight bytes at a
  // time to their last area's end.
  int frameBytes;
  CoefficientStore* store;
  const DifAddress* addresses;
  int formatIndex;
  int hdWeights[2];  // HD: the rows of HdWeightTable for luma and chroma
  uint8_t* output;
  const MacroblockPosition* map;
  int height, width;  // output, pixels
  int bitsPerPixel;   // 24 or 32 for RGB
  int yuv;            // packed 4:2:2 output
  int divisor;        // 1, 2, 4, 8 (or 16)
  int bottomUp;
  int channelPass;  // HD
  int firstSequence, lastSequence;
  int firstSegment, segmentCount;  // SD: the segments of each sequence; a count of 0 takes all 27
  int planar;  // HD: the planar intermediate of the stretch
  int quality;
  int64_t* dcTotal;  // HD
  int useComputerRgb;
};

void DecodeSdVideoSegments(const DvKernelJob& job);
void DecodeHdVideoSegments(const DvKernelJob& job);

// The pieces, for tests: the inverse transforms (in place, raster order,
// samples minus 128 out) and the code decoder of one block.
// `rows`: the rows that may hold values; those below must hold zeros.
void InverseDct88(int16_t* block, int rows = 8);
void InverseDct88Scalar(int16_t* block);  // the reference of the vector form
void InverseDct248(int16_t* block);
// The 8-8 transform of a block whose coefficients are zero but the DC
// (the block 16-byte aligned, as the vector transform's).
void InverseDctDcOnly(int16_t* block);
// Decodes codes of `destination` from its carried bits followed by the
// unread bits of `source`, writing into `coefficients` through `scanBytes`.
void DecodeBlockCodes(BlockBitState& destination, int16_t* coefficients, const uint8_t* scanBytes,
                      BlockBitState& source);
// The put step of one 8x8 luma block with its chroma rows into job's picture
// (output, width, height, bitsPerPixel, yuv, planar, divisor, bottomUp,
// useComputerRgb), by the vector form where there is one or by the plain one.
void PutBlockForTest(const DvKernelJob& job, const int16_t* y, const int16_t* cr, const int16_t* cb, int px, int line0,
                     int lineStep, int lineAdd, int chroma0, int chromaShift, bool vector);
// Two luma blocks side by side, 4:2:2: the left one at px with chroma
// samples 0-3 of each row, the right one at px + 8 with samples 4-7.
void PutBlockPairForTest(const DvKernelJob& job, const int16_t* left, const int16_t* right, const int16_t* cr,
                         const int16_t* cb, int px, int line0, int lineStep, int lineAdd);
// The put steps' arithmetic for one pixel.
int16_t MapLuma(int16_t y, int useComputerRgb);
void YuvToRgb(int16_t mappedLuma, int16_t cr, int16_t cb, uint8_t* bgr);
