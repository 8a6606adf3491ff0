// dvbench: encodes raw planar 4:2:2 pictures into a raw DV stream, and
// measures the encoder beside ffmpeg's dvvideo encoder (see README.md).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CodecRuntime.h"
#include "DifFraming.h"
#include "DvEncoder.h"
#include "FaultReport.h"
#include "FormatTables.h"
#include "RawPicture.h"

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: dvbench encode FORMAT WIDTHxHEIGHT IN.yuv OUT.dv [--workers N] [--fixed-quantiser]\n"
               "       dvbench bench MOVIE [--frames N] [--work FOLDER]\n"
               "       dvbench decode FORMAT IN.dv OUT [--rgb24 | --rgb32] [--computer-rgb] [--no-quality] [--workers N]\n"
               "       dvbench decbench MOVIE [--frames N] [--work FOLDER]\n");
  return 2;
}

// Both numbers must be present, so "720x480" passes and "720" does not.
bool ParseSize(const char* text, int& width, int& height) { return std::sscanf(text, "%dx%d", &width, &height) == 2; }

// Chooses the encoder: formats 1 to 4 go to the HD one, which also needs the stretch buffer, and
// the others to the SD one.
bool IsHd(int f) { return f >= 1 && f <= 4; }

// The height is passed negated, for rows stored top line first. For HD, stretch is sized to the
// packed picture on each call, so the caller keeps one vector and the memory is reused.
bool Encode(uint8_t* dif, std::vector<uint8_t>& stretch, const std::vector<uint8_t>& packed, int width, int height,
            int f, int search) {
  if (IsHd(f)) {
    stretch.resize(packed.size());
    EncodeHdFrame(dif, stretch.data(), packed.data(), width, -height, 1, 0, f, 0, 2, 0, search);
  } else {
    EncodeSdFrame(dif, nullptr, packed.data(), width, -height, 1, 0, f, 0, 2, 0, search);
  }
  return true;
}

int EncodeFile(int argc, char** argv) {
  if (argc < 6) return Usage();
  const int f = std::atoi(argv[2]);
  int width = 0, height = 0;
  if (!ParseSize(argv[3], width, height)) return Usage();
  int workers = 0, search = 1;
  for (int i = 6; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--workers") && i + 1 < argc)
      workers = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--fixed-quantiser"))
      search = 0;
    else
      return Usage();
  }
  // Checked before f indexes the tables. Format 6 is refused here, though decode accepts it.
  if (f < 1 || f > 10 || f == 6) {
    std::fprintf(stderr, "dvbench: FormatIndex %d is not encoded\n", f);
    return 2;
  }
  const int coded = ProxyFormats.CodedWidth[f], display = ProxyFormats.DisplayWidth[f];
  // The width must match the coded or the display width, and be even because two pixels share a
  // chroma pair. The picture may have more lines than the format, but not fewer.
  if ((width != coded && width != display) || height < ProxyFormats.Lines[f] || width % 2) {
    std::fprintf(stderr, "dvbench: FormatIndex %d takes %d or %d pixels by at least %d lines, not %dx%d\n", f, coded,
                 display, ProxyFormats.Lines[f], width, height);
    return 2;
  }
  std::FILE* in = std::fopen(argv[4], "rb");
  if (!in) {
    std::fprintf(stderr, "dvbench: cannot open %s\n", argv[4]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[5], "wb");
  if (!out) {
    std::fprintf(stderr, "dvbench: cannot create %s\n", argv[5]);
    std::fclose(in);
    return 1;
  }
  std::vector<uint8_t> dif(ProxyFormats.FrameBytes[f]), packed, stretch;
  PlanarPicture picture;
  int frames = 0;
  if (workers > 0) {
    // One throw-away frame builds the tables, so that the count set below stays.
    std::vector<uint8_t> scratch(ProxyFormats.FrameBytes[f]), flat(static_cast<size_t>(width) * height * 2, 128), spare;
    Encode(scratch.data(), spare, flat, width, height, f, search);
    // Puts the timecode and the pair counter back to zero after the throw-away frame, before the
    // first real frame is encoded.
    SetDifTimecode(0, 0, 0, 0, 0);
    HdPairCounter = 0;
  }
  // A short read ends the loop, so an incomplete last picture is not encoded.
  while (ReadPlanarPicture(in, width, height, picture)) {
    PackYuv422(picture, packed);
    // Set again before each frame and capped at MaxWorkers; without --workers the count is left
    // alone.
    if (workers > 0) WorkerCount = workers > MaxWorkers ? MaxWorkers : workers;
    Encode(dif.data(), stretch, packed, width, height, f, search);
    if (std::fwrite(dif.data(), 1, dif.size(), out) != dif.size()) {
      std::fprintf(stderr, "dvbench: cannot write %s\n", argv[5]);
      break;
    }
    ++frames;
  }
  std::fclose(in);
  // Closing flushes the last buffered bytes, so its result decides the exit code along with the
  // frame count.
  const bool closed = std::fclose(out) == 0;
  std::printf("%d frames of FormatIndex %d written to %s\n", frames, f, argv[5]);
  return frames > 0 && closed ? 0 : 1;
}
}  // namespace

int RunBenchmark(int argc, char** argv);
int DecodeFile(int argc, char** argv);
int RunDecodeBenchmark(int argc, char** argv);

// The first argument picks the command, and its function checks the rest. Wrong usage ends with 2,
// while files that cannot be opened end with 1.
int main(int argc, char** argv) {
  // Comes before any output, because it changes the buffering of stdout and stderr.
  ReportFaults();
  if (argc < 2) return Usage();
  if (!std::strcmp(argv[1], "encode")) return EncodeFile(argc, argv);
  if (!std::strcmp(argv[1], "bench")) return RunBenchmark(argc, argv);
  if (!std::strcmp(argv[1], "decode")) return DecodeFile(argc, argv);
  if (!std::strcmp(argv[1], "decbench")) return RunDecodeBenchmark(argc, argv);
  return Usage();
}
