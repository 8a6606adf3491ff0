// The DV encoder's entries: one picture into one DIF frame of FormatIndex
// 1-4 (DVCPRO HD) or 5-10 (DV25, DVCPRO 25, DVCPRO50).
#pragma once

#include <cstdint>

// height > 0: rows stored bottom-up; < 0: top-down. The picture holds at
// least Lines rows of CodedWidth pixels (or the display width for HD, which
// is first reduced into `stretch`).
void EncodeHdFrame(uint8_t* dif, uint8_t* stretch, const uint8_t* source, int width, int height, int yuvInput,
                   int unused7, int formatIndex, int frameNumber, int bytesPerPixel, int mirror,
                   int quantiserSearch);
void EncodeSdFrame(uint8_t* dif, uint8_t* stretch, const uint8_t* source, int width, int height, int yuvInput,
                   int unused7, int formatIndex, int frameNumber, int bytesPerPixel, int mirror,
                   int quantiserSearch);

unsigned HdEncodeThreadProc(int worker);
unsigned SdEncodeThreadProc(int worker);

struct EncodeJob {
  int firstUnit, lastUnit;
  int channelPass;
  int unused;
  const uint8_t* source;
  uint8_t* dif;
  int bottomUp, height, width, bytesPerPixel, yuvInput, formatIndex, quantiserSearch;
};
extern EncodeJob HdEncodeJob[32];
extern EncodeJob SdEncodeJob[32];
extern int HdPairCounter;

constexpr int VideoSegmentsPerSequence = 27;
