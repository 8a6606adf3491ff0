// The DV frame decode driver: one whole DIF frame into a picture of the
// requested size, split over the codec runtime's workers. DecodeDvFrame
// recognises the format from the frame and hands it to DecodeHdFrame
// (DVCPRO HD, FormatIndex 1-4) or DecodeSdFrame (FormatIndex 5-10).
#pragma once

#include <cstdint>

#include "DvBlockKernels.h"

// The fields of a bitmap header that the driver reads. height > 0: the
// picture is stored bottom-up; < 0: top-down. For the compressed frame,
// sizeImage is the number of bytes that `data` holds.
struct DvFrameFormat {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitCount = 0;
  uint32_t sizeImage = 0;
};

// The work buffer that receives the coded-width picture before the stretch.
constexpr int DvWorkBufferBytes = 1920 * 1200 * 4;

enum class DvDecodeResult {
  Decoded,
  FrameTooShort,       // fewer bytes than the frame's own format holds
  FormatMismatch,      // the frame is of a format other than its picture size says
  UnsupportedRequest,  // an output size, bit count or work buffer the decoder cannot serve
  ThreadFailed,        // a worker could not start; the output holds what was decoded
};
const char* DvDecodeResultText(DvDecodeResult result);

// Decodes `data` into `output`, laid out as outFormat says (RGB 24 or 32 bits,
// or packed 4:2:2 with yuvOutput). The work buffer holds DvWorkBufferBytes.
// Frames that do not match inFormat are refused before anything is written.
DvDecodeResult DecodeDvFrame(const DvFrameFormat& outFormat, uint8_t* output, const DvFrameFormat& inFormat,
                             const uint8_t* data, uint8_t* workBuffer, int yuvOutput, int quality,
                             int useComputerRgb);

// The FormatIndex a frame declares in its VAUX source pack, or the one its
// picture height implies when the pack is missing.
int DvFrameFormatIndex(const uint8_t* data, int lines);
// The divisor for an input height decoded into an output height.
int DvScaleDivisor(int inputHeight, int outputHeight);

DvDecodeResult DecodeHdFrame(uint8_t* output, int width, int height, const uint8_t* data, uint8_t* workBuffer,
                             int quality, int yuvOutput, int formatIndex, int bitsPerPixel, int divisor,
                             int useComputerRgb);
DvDecodeResult DecodeSdFrame(uint8_t* output, int width, int height, const uint8_t* data, uint8_t* workBuffer,
                             int quality, int yuvOutput, int formatIndex, int bitsPerPixel, int divisor,
                             int useComputerRgb);

struct HdDecodeJob {
  int64_t dcTotal;
  int firstSequence, lastSequence;
  int channelPass;
  uint8_t* destination;
  int width, height;
  const uint8_t* data;
  int yuvOutput, useComputerRgb, formatIndex, quality, bottomUp, divisor, stretch, bitsPerPixel;
};

struct SdDecodeJob {
  int firstSequence, lastSequence;
  int channelPass;
  uint8_t* destination;
  int width, height;
  const uint8_t* data;
  int yuvOutput, useComputerRgb, formatIndex, quality, bottomUp, divisor, bitsPerPixel;
};

// A worker's decoder state: its kernel store and the values of its current job.
class HdDecoderState {
 public:
  void SetJob(int bottomUp, int divisor, int stretch, int bitsPerPixel, int quality);
  void DecodeSegments(const uint8_t* data, int channelPass, int firstSequence, int lastSequence, int formatIndex,
                      uint8_t* destination, int height, int width, int bitsPerPixel, int yuvOutput,
                      int useComputerRgb);
  int64_t DcTotal() const { return dcTotal_; }

 private:
  CoefficientStore store_;
  int bottomUp_ = 0, divisor_ = 1, stretch_ = 0, bitsPerPixel_ = 24, quality_ = 0;
  int64_t dcTotal_ = 0;
};

class SdDecoderState {
 public:
  void SetJob(int bottomUp, int divisor, int bitsPerPixel, int quality);
  // Segments [firstSegment, firstSegment + segmentCount) of each sequence; a count of 0 takes all.
  void DecodeSegments(const uint8_t* data, int firstSequence, int lastSequence, int formatIndex,
                      uint8_t* destination, int height, int width, int bitsPerPixel, int yuvOutput,
                      int useComputerRgb, int firstSegment = 0, int segmentCount = 0);

 private:
  CoefficientStore store_;
  int bottomUp_ = 0, divisor_ = 1, bitsPerPixel_ = 24, quality_ = 0;
};

extern HdDecodeJob HdDecodeJobs[MaxWorkers];
extern SdDecodeJob SdDecodeJobs[MaxWorkers];
extern HdDecoderState HdDecoderStates[MaxWorkers];
extern SdDecoderState SdDecoderStates[MaxWorkers];

unsigned HdDecodeThreadProc(int worker);
unsigned SdDecodeThreadProc(int worker);
