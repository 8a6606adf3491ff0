/*
 * Brings one compressed frame to the picture size and pixel layout the host asked for.
 * DecodeFrameForHost checks the request, derives a whole-number divisor from the two heights and
 * hands the frame to the AVC-Intra or the DV path, which run the decoder passed in and then pack
 * or resize through the shared work buffers. The checks come first because the paths index the
 * format tables and divide by the divisor without looking again. Marks and the frame count follow
 * only a Decoded answer.
 */
#include "FrameDecode.h"

#include <cstdlib>

#include "AvcIntraDecoder.h"
#include "FormatTables.h"
#include "FramePacking.h"
#include "FrameStages.h"
#include "V210Frame.h"

namespace {

// DecodeFrameForHost relies on this before the index goes into the ProxyFormats arrays, which are
// read without a bounds check.
bool KnownFormat(int f) { return (f >= 1 && f <= 10) || (f >= FirstAvcIntraFormat && f <= LastAvcIntraFormat); }

// The other fields, sizeImage and bitCount among them, are carried over unchanged. Callers pass
// positive heights, so the picture described is bottom-up even when the host's is top-down.
FrameFormat Sized(const FrameFormat& from, int width, int height) {
  FrameFormat copy = from;
  copy.width = width;
  copy.height = height;
  return copy;
}

FrameDecodeStatus DecodeAvcIntra(const FrameFormat& fileFormat, const FrameFormat& readFormat, const uint8_t* data,
                                 uint8_t* output, int f, int tenBit, int scale, const FrameWorkBuffers& buffers,
                                 const FrameDecoders& decoders) {
  // The adapter writes the format's coded picture; the host's picture must
  // be that picture (v210) or a step of it (RGB), never more.
  const int width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
  const int outW = readFormat.width, outRows = std::abs(readFormat.height);
  // A v210 request has already been matched to the file's size, so a format coded narrower than
  // its file's width is refused here, before any decoding.
  if (tenBit && (outW != width || outRows != lines)) return FrameDecodeStatus::UnservableRequest;
  if (!decoders.avcIntra) return FrameDecodeStatus::DecoderFailed;
  int16_t* planar = reinterpret_cast<int16_t*>(buffers.planar);
  if (decoders.avcIntra(data, planar, int(fileFormat.sizeImage), f) != 2) return FrameDecodeStatus::DecoderFailed;
  const bool is420 = IsAvcIntra420(f);
  // 1440 x 1080 at scale 2 gives 720 x 540: a host asking for that is served in one pass, one
  // asking for 960 x 540 goes through the stretch below.
  const int stepW = width / scale, stepRows = lines / scale, bytesPerPixel = readFormat.bitCount / 8;
  if (tenBit) {
    PackPlanarToV210(planar, output, width, lines, is420);
  } else if (stepW == outW && stepRows == outRows) {
    ConvertPlanarToRgb(planar, output, width, lines, is420, scale, bytesPerPixel, readFormat.height < 0, outW,
                       outRows);
  } else {
    // AVC-Intra 50 codes 1440 or 960 pixels of the 1920 or 1280 the host
    // shows: stretched to the host's picture, as the DV path resizes.
    ConvertPlanarToRgb(planar, buffers.packed, width, lines, is420, scale, bytesPerPixel, false, stepW, stepRows);
    // The intermediate picture is bottom-up with rows spaced for stepW, as ScaleRgbFrame expects
    // of its source; the sign of readFormat.height is applied only here.
    ScaleRgbFrame(output, buffers.packed, outW, readFormat.height, stepW, stepRows, bytesPerPixel);
  }
  return FrameDecodeStatus::Decoded;
}

FrameDecodeStatus DecodeDv(const FrameFormat& fileFormat, const FrameFormat& readFormat, const uint8_t* data,
                           uint8_t* output, int f, int tenBit, int scale, bool resize, const FrameSettings& settings,
                           const FrameWorkBuffers& buffers, const FrameDecoders& decoders) {
  if (!decoders.dv) return FrameDecodeStatus::DecoderFailed;
  const int coded = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
  const int outW = readFormat.width, outRows = std::abs(readFormat.height);
  const FrameFormat storedFrame = Sized(fileFormat, coded, lines);
  if (tenBit) {
    // v210 is top-down whatever the sign: the decoders write bottom-up and
    // the packing turns the rows over.
    if (resize) {
      if (!decoders.dv(Sized(readFormat, coded, lines), buffers.packed, storedFrame, data, buffers.planar, 1, 1,
                       settings.useComputerRgb))
        return FrameDecodeStatus::DecoderFailed;
      FrameStageTimer resizing(FrameStage::Resize);
      // Resizing in place works because ScaleYuy2Frame ends its horizontal pass in its own rows
      // before it writes here. The timer ends with this block, which keeps packing out of the
      // Resize sum.
      ScaleYuy2Frame(buffers.packed, buffers.packed, outW, outRows, f);
    } else if (!decoders.dv(Sized(readFormat, outW, outRows), buffers.packed, fileFormat, data, buffers.planar, 1, 1,
                            settings.useComputerRgb)) {
      return FrameDecodeStatus::DecoderFailed;
    }
    FrameStageTimer packing(FrameStage::Pack);
    PackYuy2ToV210(buffers.packed, output, outW, outRows);
    return FrameDecodeStatus::Decoded;
  }
  if (resize) {
    const int w = coded / scale, h = lines / scale;
    // settings.quality plays no part on this path: the quality argument is 1 at full size and 0 at
    // smaller ones.
    if (!decoders.dv(Sized(readFormat, w, h), buffers.packed, storedFrame, data, buffers.planar, 0, scale == 1,
                     settings.useComputerRgb))
      return FrameDecodeStatus::DecoderFailed;
    FrameStageTimer resizing(FrameStage::Resize);
    ScaleRgbFrame(output, buffers.packed, outW, readFormat.height, w, h, readFormat.bitCount / 8);
    return FrameDecodeStatus::Decoded;
  }
  if (!decoders.dv(readFormat, output, fileFormat, data, buffers.planar, 0, settings.quality,
                   settings.useComputerRgb))
    return FrameDecodeStatus::DecoderFailed;
  return FrameDecodeStatus::Decoded;
}

// The red border is drawn last, so it lies over the YUV mark wherever the two meet.
void DrawMarks(uint8_t* output, const FrameFormat& readFormat, int tenBit, const FrameSettings& settings) {
  if (tenBit && settings.yuvMarkMode) DrawYuvMark(output, readFormat.width, readFormat.height);
  if (!settings.markFrameRed) return;
  if (tenBit)
    DrawV210RedBorder(output, readFormat.width, readFormat.height);
  else
    DrawRgbRedBorder(output, readFormat.width, readFormat.height, readFormat.bitCount);
}

}  // namespace

const char* FrameDecodeStatusText(FrameDecodeStatus status) {
  switch (status) {
    case FrameDecodeStatus::Decoded:
      return "";
    case FrameDecodeStatus::UnknownFormat:
      return "The frame is of a format this decoder does not know";
    case FrameDecodeStatus::UnservableRequest:
      return "The frame cannot be decoded at the picture size asked for";
    case FrameDecodeStatus::DecoderFailed:
      return "The frame is damaged or not of its file's format";
  }
  return "";
}

// f must be a valid table index and scale at least 1. The height must match exactly, while the
// width may equal the display or the coded width over scale. With 1080 lines, display 1920 and
// coded 1440 at scale 2, 960 x 540 and 720 x 540 need no resize, but 640 x 540 does.
bool FrameNeedsResize(int f, int scale, int outWidth, int outHeight) {
  const int lines = ProxyFormats.Lines[f] / scale;
  return lines != std::abs(outHeight) ||
         (ProxyFormats.DisplayWidth[f] / scale != outWidth && ProxyFormats.CodedWidth[f] / scale != outWidth);
}

FrameDecodeStatus DecodeFrameForHost(const FrameFormat& fileFormat, FrameFormat& readFormat, const uint8_t* data,
                                     uint8_t* output, int formatIndex, int tenBit, const FrameSettings& settings,
                                     const FrameWorkBuffers& buffers, const FrameDecoders& decoders) {
  // Written back to the caller ahead of the checks, so it is filled in even for a refused request;
  // 960 x 540 at 24 bits gives 1555200.
  if (readFormat.sizeImage == 0)
    readFormat.sizeImage = uint32_t(readFormat.width) * uint32_t(std::abs(readFormat.height)) *
                           uint32_t(readFormat.bitCount / 8);
  if (!KnownFormat(formatIndex)) return FrameDecodeStatus::UnknownFormat;

  // A request taller than the stored frame, or of no height, has no divisor;
  // v210 comes at the stored size only; RGB at 24 or 32 bits; and no picture
  // larger than the work buffers can be built.
  const int fileRows = std::abs(fileFormat.height), outRows = std::abs(readFormat.height);
  if (outRows == 0 || fileRows == 0 || outRows > fileRows || readFormat.width <= 0)
    return FrameDecodeStatus::UnservableRequest;
  if (tenBit ? (readFormat.width != fileFormat.width || outRows != fileRows)
             : (readFormat.bitCount != 24 && readFormat.bitCount != 32))
    return FrameDecodeStatus::UnservableRequest;
  // Counted at 4 bytes a pixel whatever the bit count; 1920 x 1200 just fits.
  if (size_t(readFormat.width) * outRows * 4 > FrameWorkBufferBytes) return FrameDecodeStatus::UnservableRequest;
  if (!data || !output || !buffers.planar || !buffers.packed) return FrameDecodeStatus::UnservableRequest;

  // At least 1 after the checks above. The division rounds down: 1080 stored rows and 400
  // requested give 2, so the intermediate picture has 540 rows and a resize takes them to 400.
  const int scale = fileRows / outRows;
  const bool resize = FrameNeedsResize(formatIndex, scale, readFormat.width, readFormat.height);
  const FrameDecodeStatus status =
      IsAvcIntraFormat(formatIndex)
          ? DecodeAvcIntra(fileFormat, readFormat, data, output, formatIndex, tenBit, scale, buffers, decoders)
          : DecodeDv(fileFormat, readFormat, data, output, formatIndex, tenBit, scale, resize, settings, buffers,
                     decoders);
  if (status == FrameDecodeStatus::Decoded) DrawMarks(output, readFormat, tenBit, settings);
  if (status == FrameDecodeStatus::Decoded) CountStagedFrame();
  return status;
}

// Matches the signature of FrameDecoders::dv, so it can be passed there. ThreadFailed counts as
// success, so such a frame still gets its marks.
bool DecodeDvFrameForEntry(const FrameFormat& outFormat, uint8_t* output, const FrameFormat& inFormat,
                           const uint8_t* data, uint8_t* workBuffer, int yuvOutput, int quality, int useComputerRgb) {
  const DvDecodeResult result =
      DecodeDvFrame(outFormat, output, inFormat, data, workBuffer, yuvOutput, quality, useComputerRgb);
  return result == DvDecodeResult::Decoded || result == DvDecodeResult::ThreadFailed;
}
