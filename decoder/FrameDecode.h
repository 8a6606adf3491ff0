// The platform-free body of the frame decode entry: from one compressed
// frame and the host's request to the host's picture (RGB 24 or 32 bits at
// the preview size, or v210 at full size) with the frame marks. The plug-in's
// CorvalinCodec::GetFrame wraps it with the frame-decode mutex, the registry
// reads, the work buffers and the error picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DvFrameDecoder.h"

// The fields of a bitmap header the entry reads. height > 0: bottom-up.
// RGB rows of 24 bits are padded to 4 bytes, as the DV decoders and the
// host's frame sizes (FrameRows.h) have them.
using FrameFormat = DvFrameFormat;

// The settings read on every frame (HKCU "SOFTWARE\TALVEX\Orva").
struct FrameSettings {
  int quality = 0;
  int markFrameRed = 0;
  int yuvMarkMode = 0;
  int useComputerRgb = 0;
};

// The process-wide work buffers, 1920 x 1200 x 4 bytes each: the planar
// picture of the AVC-Intra decoder (also the DV stretch's source) and the
// packed picture of the DV decoders before v210 packing or a resize.
constexpr size_t FrameWorkBufferBytes = 9216000;
struct FrameWorkBuffers {
  uint8_t* planar = nullptr;
  uint8_t* packed = nullptr;
};

// The decoders the entry runs, passed in so that each build brings its own.
// avcIntra answers 2 when it wrote the planar picture; dv answers true when
// it wrote the picture.
struct FrameDecoders {
  int (*avcIntra)(const uint8_t* data, int16_t* planar, int byteCount, int formatIndex) = nullptr;
  bool (*dv)(const FrameFormat& outFormat, uint8_t* output, const FrameFormat& inFormat, const uint8_t* data,
             uint8_t* workBuffer, int yuvOutput, int quality, int useComputerRgb) = nullptr;
};

enum class FrameDecodeStatus {
  Decoded,
  UnknownFormat,      // a FormatIndex that names no frame format
  UnservableRequest,  // a picture size the frame cannot be brought to
  DecoderFailed,      // the decoder refused the frame; the output is left as it was
};

// The text the error picture shows for a status other than Decoded.
const char* FrameDecodeStatusText(FrameDecodeStatus status);

// readFormat.sizeImage is filled in when it is 0.
FrameDecodeStatus DecodeFrameForHost(const FrameFormat& fileFormat, FrameFormat& readFormat, const uint8_t* data,
                                     uint8_t* output, int formatIndex, int tenBit, const FrameSettings& settings,
                                     const FrameWorkBuffers& buffers, const FrameDecoders& decoders);

// Whether the picture the decoder makes at this divisor differs in size from
// the request, so that a resize must follow.
bool FrameNeedsResize(int formatIndex, int scale, int outWidth, int outHeight);

// The DV frame decode driver as the entry calls it: true when the picture
// was written (a worker that could not start has told the user and left
// the rest of the picture as it was).
bool DecodeDvFrameForEntry(const FrameFormat& outFormat, uint8_t* output, const FrameFormat& inFormat,
                           const uint8_t* data, uint8_t* workBuffer, int yuvOutput, int quality, int useComputerRgb);
