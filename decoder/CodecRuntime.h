// What the DV decoders and the DV encoder share: the tables that place
// compressed macroblocks in a DIF frame and in a picture, the SD quantisation
// tables, the worker count and the stretch threads.
#pragma once

#include <cstdint>

constexpr int MaxWorkers = 32;
constexpr int DifTableEntries = 16384;
constexpr int StretchRowBufferBytes = 7684;

// Workers of every job table: set bits among bits 0-31 of the system mask.
extern int WorkerCount;
int WorkerCountFromMask(uint64_t mask);

struct DifAddress {
  int16_t sequence;  // stored DIF sequence, counted within its channel
  int16_t block;     // video block number within the sequence
  int32_t offset;    // byte offset of the block in the frame
};

struct MacroblockPosition {
  int32_t x, y;
};

// Byte offset of video block b of DIF sequence q, counted from the frame start.
inline int32_t DifVideoBlockOffset(int q, int b) { return q * 12000 + 560 + (b % 15) * 80 + (b / 15) * 1280; }

// FormatIndex 1-4, 7-10 (5 is served by 10); null for the others.
const DifAddress* DifAddressTableFor(int formatIndex);
const MacroblockPosition* MacroblockMapFor(int formatIndex);

inline int HdTableIndex(int channel, int sequence, int slot, int segment) {
  return channel * 4096 + sequence * 256 + slot * 32 + segment;
}
inline int HdMapIndex(int channel, int slot, int sequence, int segment) {
  return channel * 4096 + slot * 512 + sequence * 32 + segment;
}
inline int SdTableIndex(int column, int row, int macroblock) { return column * 1024 + row * 32 + macroblock; }
inline int SdMapIndex(int slot, int sequence, int segment) { return slot * 1024 + sequence * 32 + segment; }

// The SD shuffle: macroblock slot j of DIF sequence s lies in super-block
// column SdShuffleColumn[j] and row (s + ShuffleRow[j]) mod the sequences.
extern const int SdShuffleColumn[5];
extern const int Dv25ShuffleRow[5];
extern const int Dv50ShuffleRow[5];

// SD quantisation (IEC 61834-2).
constexpr int SdQuantRows = 22;
extern const int SdClassOffset[4];
extern const uint8_t SdQuantStep[SdQuantRows][4];
extern const uint8_t SdArea88[64];
extern const uint8_t SdArea248[64];
extern float SdWeight[8];
extern uint16_t DequantFactorTable[2][SdQuantRows][64];  // [0] 8-8, [1] 2-4-8
extern uint16_t ForwardFactorTable[SdQuantRows][64];

void InitHdCodecTables();
void InitSdCodecTables();
// The control program's builds warn when the processor lacks MMX/SSE/SSE2.
void SetCodecProcessorTest(bool enabled);

MacroblockPosition GetHdMacroblockPosition(int channel, int slot, int sequence, int segment, int formatIndex);
MacroblockPosition GetSd422MacroblockPosition(int slot, int sequence, int segment, int formatIndex);
MacroblockPosition GetSd411MacroblockPosition(int slot, int sequence, int segment, int formatIndex);
// IEC 625/50 4:2:0: macroblocks of 16 x 16 in the 4:2:2 order of super-blocks.
MacroblockPosition GetSd420MacroblockPosition(int slot, int sequence, int segment);
void BuildHdMacroblockMaps();
void BuildSdMacroblockMaps();

struct StretchJob {
  int firstRow, lastRow;
  const uint8_t* source;
  uint8_t* destination;
  int yuv;
  int divisor;
  int bytesPerPixel;
  int formatIndex;
  int direction;  // 1 coded to display width, 0 display to coded width
  int stretch;
  uint8_t* rowBuffer[2];
  int width, height;
};

extern StretchJob StretchJobs[MaxWorkers];

// False when a row buffer could not be allocated; the job then does nothing.
bool SetStretchJob(int worker, uint8_t* destination, const uint8_t* source, int height, int width,
                   int bytesPerPixel, int yuv, int formatIndex, int divisor, int stretch, int direction);
void RunStretchThreads();
unsigned StretchThreadProc(int job);
void CodecTrace(const char* text);

// Display to coded width: a linear shrink of one row (4:2:2 or RGB pixels).
void ShrinkRowYuv(uint8_t* destination, const uint8_t* source, int codedWidth, int formatIndex);
void ShrinkRowRgb(uint8_t* destination, const uint8_t* source, int codedWidth, int bytesPerPixel,
                  int formatIndex);
