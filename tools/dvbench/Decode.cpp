// dvbench decode: a raw DV stream through the frame decoder, to planar 4:2:2
// at the coded size or to RGB at the display size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CodecRuntime.h"
#include "DvFrameDecoder.h"
#include "FormatTables.h"
#include "RawPicture.h"

namespace {
int DecodeUsage() {
  std::fprintf(stderr,
               "usage: dvbench decode FORMAT IN.dv OUT [--rgb24 | --rgb32] [--computer-rgb] [--no-quality]\n"
               "                      [--workers N] [--reduce D]\n");
  return 2;
}

// Writes the three planes whole, Y then Cb then Cr. The chain stops at the first short write, so
// false can leave part of a picture in the file.
bool WritePlanar(std::FILE* out, const PlanarPicture& p) {
  return std::fwrite(p.y.data(), 1, p.y.size(), out) == p.y.size() &&
         std::fwrite(p.cb.data(), 1, p.cb.size(), out) == p.cb.size() &&
         std::fwrite(p.cr.data(), 1, p.cr.size(), out) == p.cr.size();
}
}  // namespace

int DecodeFile(int argc, char** argv) {
  if (argc < 5) return DecodeUsage();
  const int f = std::atoi(argv[2]);
  int bits = 0, computerRgb = 0, quality = 1, workers = 0, reduce = 1;
  // Options start after FORMAT, IN and OUT. An option that takes a value but stands last fails the
  // i + 1 < argc test and falls through to the usage text.
  for (int i = 5; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rgb24"))
      bits = 24;
    else if (!std::strcmp(argv[i], "--rgb32"))
      bits = 32;
    else if (!std::strcmp(argv[i], "--computer-rgb"))
      computerRgb = 1;
    else if (!std::strcmp(argv[i], "--no-quality"))
      quality = 0;
    else if (!std::strcmp(argv[i], "--workers") && i + 1 < argc)
      workers = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--reduce") && i + 1 < argc)
      reduce = std::atoi(argv[++i]);
    else
      return DecodeUsage();
  }
  // Reduction needs an RGB output because the planar path below unpacks at the full coded width
  // and line count. With reduce left at 1, neither test applies.
  if (reduce != 1 && (!bits || (reduce != 2 && reduce != 4 && reduce != 8 && reduce != 16))) {
    std::fprintf(stderr, "dvbench: --reduce takes 2, 4, 8 or 16, with an RGB output\n");
    return 2;
  }
  // f indexes the ProxyFormats tables below, so it must be checked first. Text that is not a
  // number comes out of atoi as 0 and is refused here.
  if (f < 1 || f > 10) {
    std::fprintf(stderr, "dvbench: FormatIndex %d is not a DV format\n", f);
    return 2;
  }
  std::FILE* in = std::fopen(argv[3], "rb");
  if (!in) {
    std::fprintf(stderr, "dvbench: cannot open %s\n", argv[3]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[4], "wb");
  if (!out) {
    std::fprintf(stderr, "dvbench: cannot create %s\n", argv[4]);
    std::fclose(in);
    return 1;
  }
  const int coded = ProxyFormats.CodedWidth[f], display = ProxyFormats.DisplayWidth[f], lines = ProxyFormats.Lines[f];
  DvFrameFormat inFormat;
  inFormat.width = display;
  inFormat.height = lines;
  inFormat.sizeImage = static_cast<uint32_t>(ProxyFormats.FrameBytes[f]);
  DvFrameFormat outFormat;
  // Top-down pictures, as raw video files hold them.
  const int rows = lines / reduce;
  // RGB is sized from the display width and planar output from the coded width. A 1920 x 1080
  // display size with reduce 2 gives 960 x 540, passed on as a height of -540.
  outFormat.width = bits ? display / reduce : coded;
  outFormat.height = -rows;
  outFormat.bitCount = bits ? bits : 16;
  // Four bytes a pixel at the unreduced line count are enough for 32-bit RGB, for padded 24-bit
  // rows and for 16-bit packed 4:2:2.
  std::vector<uint8_t> dif(inFormat.sizeImage), picture(static_cast<size_t>(outFormat.width) * lines * 4),
      work(DvWorkBufferBytes);
  PlanarPicture planar;
  int frames = 0, status = 0;
  // Only whole frames are decoded; a shorter piece at the end of the stream ends the loop.
  while (std::fread(dif.data(), 1, dif.size(), in) == dif.size()) {
    // The count is set once, after the first frame has been decoded with the count then in force,
    // and is capped at MaxWorkers.
    if (workers > 0 && frames == 1) WorkerCount = workers > MaxWorkers ? MaxWorkers : workers;
    const DvDecodeResult result =
        DecodeDvFrame(outFormat, picture.data(), inFormat, dif.data(), work.data(), bits ? 0 : 1, quality, computerRgb);
    if (result != DvDecodeResult::Decoded) {
      std::fprintf(stderr, "dvbench: frame %d: %s\n", frames, DvDecodeResultText(result));
      status = 1;
      break;
    }
    bool written;
    // At 24 bits a width of 427 makes a row of 1281 bytes and a pitch of 1284, so three bytes are
    // skipped after each row.
    if (bits) {
      // Rows of 24-bit bitmaps are padded to four bytes; the file holds them unpadded.
      const size_t row = static_cast<size_t>(outFormat.width) * (bits / 8), pitch = (row + 3) & ~size_t{3};
      written = true;
      for (int y = 0; y < rows && written; ++y) written = std::fwrite(picture.data() + y * pitch, 1, row, out) == row;
    } else {
      UnpackYuv422(picture.data(), coded, lines, planar);
      written = WritePlanar(out, planar);
    }
    if (!written) {
      std::fprintf(stderr, "dvbench: cannot write %s\n", argv[4]);
      status = 1;
      break;
    }
    ++frames;
  }
  std::fclose(in);
  // Closing flushes what stdio still holds, so a failed write may show up only here.
  if (std::fclose(out) != 0) status = 1;
  std::printf("%d frames of FormatIndex %d decoded to %s (%dx%d %s)\n", frames, f, argv[4], outFormat.width, rows,
              bits == 24 ? "bgr24" : bits == 32 ? "bgr0" : "yuv422p");
  // No frames at all counts as failure, as with an input shorter than one frame.
  return frames > 0 ? status : 1;
}
