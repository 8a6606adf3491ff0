// Per-worker state of the DVCPRO HD and the SD segment coders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BitBufferSet.h"
#include "ForwardDct.h"

constexpr int SegmentMacroblocks = 5;
constexpr int HdBlocksPerMacroblock = 8;
constexpr int SdBlocksPerMacroblock = 12;  // 6 transformed, then 6 weighted

class DvEncoderContext {
 public:
  ~DvEncoderContext();
  void SetJob(int bottomUp, int height, int width, int bytesPerPixel, int yuvInput, int formatIndex,
              int quantiserSearch);

  int bottomUp = 0;
  int scaleDivisor = 1;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 2;
  int yuvInput = 1;
  int formatIndex = 0;
  int quantiserSearch = 1;
  int16_t* coefficients = nullptr;
  void* coefficientAllocation = nullptr;
  uint8_t* currentVideoBlock = nullptr;
  BitBufferSet bits;
  ForwardDct dct;
  int lastQuantiser[SegmentMacroblocks] = {};
  alignas(16) int16_t hdWork[64] = {};
  alignas(16) int16_t hdLaneMaxima[8] = {};

 protected:
  DvEncoderContext(int initialQuantiser);
  // The coefficient store, allocated and zeroed on first use; null when out of memory.
  int16_t* PrepareCoefficients(int blocks);

  // Reads luma (and chroma) of one block row of 8 pixels at picture line `line`.
  const uint8_t* PixelAddress(const uint8_t* source, int x, int line) const {
    const int row = bottomUp ? height - 1 - line : line;
    return source + (static_cast<size_t>(row) * width + x) * bytesPerPixel;
  }
};

class EncoderHd : public DvEncoderContext {
 public:
  EncoderHd() : DvEncoderContext(1) {}
  void EncodeVideoSegment(int channel, int sequence, int segment, uint8_t* dif, const uint8_t* source);
  void WriteVideoBlockHeader(int difIndex, uint8_t* dif, int formatIndex, int qno, int channel);
  void WriteBlockDc(int slot, int dc, int mode, int cls);
};

class Encoder50 : public DvEncoderContext {
 public:
  Encoder50() : DvEncoderContext(15) {}
  void EncodeVideoSegment(int sequence, int segment, uint8_t* dif, const uint8_t* source);
  void WriteVideoBlockHeader(int difIndex, uint8_t* dif, int formatIndex, int qno);
  void WriteBlockDc(int slot, int dc, int mode, int cls);
  void applyweights(int16_t* output, const int16_t* input, int q, int cls) { ApplySdWeights(output, input, q, cls); }
  static void MaxAcAmplitude(const int16_t* block, int& blockMax, int& macroblockMax);
  static int SelectClass(int blockIndex, int blockMax);
  static int CountVlcBits(const int16_t* weighted);
};

// The SD quantiser search over a segment's weighted bit counts; exposed for tests.
constexpr int SdSegmentBits = 2640;
constexpr int HdSegmentBits = 2540;

// The DC byte, DC low bit, mode, class and EOB nibble of a block slot; its code bytes cleared.
void WriteSlotDc(uint8_t* slot, int codeBytes, int dc, int mode, int cls);

extern EncoderHd EncoderHdPool[32];
extern Encoder50 Encoder50Pool[32];

// Slot geometry of a video DIF block.
extern const int HdSlotStart[8];
extern const int HdSlotCodeBytes[8];
extern const int SdSlotStart[6];
extern const int SdSlotCodeBytes[6];

// The top DVCPRO HD class per QNO.
extern const int HdTopClassTable[16];
int SelectHdClass(int qno, int blockMax);
