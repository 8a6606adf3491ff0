/*
 * Holds the state a worker keeps between segments, and the slot layout and class choice used in
 * coding them. SetJob changes only the picture's parameters; the quantiser history and coefficient
 * store last as long as the context, so one context must not serve two threads at once.
 */
#include "DvEncoderContext.h"

#include "VlcTables.h"

#include <cstdlib>
#include <cstring>

EncoderHd EncoderHdPool[32];
Encoder50 Encoder50Pool[32];

// A slot is 2 bytes plus its code bytes, and the slots adjoin: 4 + 2 + 8 = 14, and the last ends
// at 72 + 2 + 6 = 80.
const int HdSlotStart[8] = {4, 14, 24, 34, 44, 54, 64, 72};
const int HdSlotCodeBytes[8] = {8, 8, 8, 8, 8, 8, 6, 6};
const int SdSlotStart[6] = {4, 18, 32, 46, 60, 70};
const int SdSlotCodeBytes[6] = {12, 12, 12, 12, 8, 8};

// clang-format off
const int HdTopClassTable[16] = {0, 3, 2, 2, 1, 1, 1, 1, 0, 2, 2, 2, 2, 2, 2, 1};
// clang-format on

void WriteSlotDc(uint8_t* s, int codeBytes, int dc, int mode, int cls) {
  dc = dc < -255 ? -255 : dc > 255 ? 255 : dc;
  // For dc = -3, v is 0x1FD: s[0] gets 0xFE and bit 7 of s[1] the remaining 1.
  const int v = dc & 0x1FF;  // 9-bit two's complement
  s[0] = static_cast<uint8_t>(v >> 1);
  s[1] = static_cast<uint8_t>(((v & 1) << 7) | (mode << 6) | (cls << 4) | EndOfBlockCode);
  std::memset(s + 2, 0, codeBytes);
}

int SelectHdClass(int qno, int blockMax) {
  const int q = qno > 15 ? 15 : qno < 1 ? 1 : qno;
  int c = HdTopClassTable[q];
  // Three steps suffice because the table's highest class is 3.
  for (int i = 0; i < 3; ++i)
    if (c > 0 && blockMax < 64 * HdQuantStepTable[q][c]) --c;
  return c;
}

DvEncoderContext::DvEncoderContext(int initialQuantiser) {
  bits.Init();
  dct.Init();
  for (int& q : lastQuantiser) q = initialQuantiser;
}

DvEncoderContext::~DvEncoderContext() {
  std::free(coefficientAllocation);
  dct.Free();
}

void DvEncoderContext::SetJob(int bottomUp_, int height_, int width_, int bytesPerPixel_, int yuvInput_,
                              int formatIndex_, int quantiserSearch_) {
  bottomUp = bottomUp_;
  height = height_;
  width = width_;
  bytesPerPixel = bytesPerPixel_;
  yuvInput = yuvInput_;
  formatIndex = formatIndex_;
  quantiserSearch = quantiserSearch_;
}

int16_t* DvEncoderContext::PrepareCoefficients(int blocks) {
  const size_t bytes = static_cast<size_t>(SegmentMacroblocks) * blocks * 64 * sizeof(int16_t);
  // The first call fixes the size, so a context must keep passing the same block count.
  if (!coefficientAllocation) {
    coefficientAllocation = std::malloc(bytes + 16);
    if (!coefficientAllocation) return nullptr;
    coefficients = reinterpret_cast<int16_t*>((reinterpret_cast<uintptr_t>(coefficientAllocation) + 15) &
                                              ~uintptr_t{15});
    // Zeroed once: every value a segment reads it has written first (the
    // fetch fills every block it transforms, the weighting every block it
    // counts), so segment after segment needs no clearing.
    std::memset(coefficients, 0, bytes);
  }
  return coefficients;
}
