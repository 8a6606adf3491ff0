// The frame decoder's object, the second base of both plug-in back ends.
// Its settings members cost one registry load per back end; decoding reads
// the registry again on every frame.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CorvalinSettings.h"
#include "OrvaSettings.h"

class CorvalinCodec {
 public:
  CorvalinCodec() : codecSettings_(0) {}
  virtual ~CorvalinCodec() = default;
  CorvalinCodec(const CorvalinCodec&) = delete;
  CorvalinCodec& operator=(const CorvalinCodec&) = delete;

  CorvalinSettings& CodecSettings() { return codecSettings_; }
  OrvaSettings& Settings() { return settings_; }

  // Decodes one Real-Time frame (a whole DIF frame, or one AVC-Intra access
  // unit of fileFormat.biSizeImage bytes) into output as readFormat lays it
  // out: RGB at the preview size, or v210 at full size when tenBit is
  // non-zero, with the frame marks. One frame at a time in the process.
  // True when output holds the frame or the painted error picture; a v210
  // frame that failed gets no picture and answers false.
  bool GetFrame(const BITMAPINFOHEADER& fileFormat, BITMAPINFOHEADER& readFormat, const uint8_t* data,
                uint8_t* output, int formatIndex, int tenBit);

 private:
  CorvalinSettings codecSettings_;
  OrvaSettings settings_;
};

// The error picture: a black frame of readFormat's size with the heading
// "Corvalin Codec Error" and the two lines. Answers 0.
int PaintCodecError(CorvalinCodec* codec, const BITMAPINFOHEADER& readFormat, uint8_t* output, const wchar_t* line1,
                    const wchar_t* line2);

// Test hook: with allowed 0 or more, the work buffers are freed and only
// that many allocations of them succeed until it is called with -1.
void LimitFrameBufferAllocationsForTest(int allowed);
