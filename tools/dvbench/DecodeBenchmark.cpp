// dvbench decbench: ffmpeg encodes frames of a camera movie to DV once, up
// front; then our frame decoder and ffmpeg's dvvideo decoder decode the same
// frames, with every thread and with one, and the frame rates are printed
// side by side.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "CodecRuntime.h"
#include "DvFrameDecoder.h"
#include "FormatTables.h"

namespace {
// One format to measure. The rate is held twice, as the text ffmpeg takes for -r and as the number
// behind the last printed column, so the two must be changed together. f indexes ProxyFormats.
struct Target {
  int f;
  const char* name;
  const char* ffmpegPixelFormat;
  const char* rate;
  double frameRate;
};
const Target Targets[] = {
    {1, "DVCPRO HD 1080i", "yuv422p", "30000/1001", 30000.0 / 1001},
    {2, "DVCPRO HD 720p", "yuv422p", "60000/1001", 60000.0 / 1001},
    {10, "DV25 525/60", "yuv411p", "30000/1001", 30000.0 / 1001},
};

// The steady clock does not jump when the system time is set, so differences between two calls are
// true durations.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Returns the wall time of a shell command, process start included, or -1 if its status is not 0.
double RunTimed(const std::string& command) {
  const double start = Seconds();
  const int status = std::system(command.c_str());
  return status == 0 ? Seconds() - start : -1;
}

// Replaces what bytes held. True means only that the file could be opened; the caller checks that
// at least one whole frame came in.
bool ReadAll(const std::string& file, std::vector<uint8_t>& bytes) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return false;
  bytes.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  return true;
}

// Both decoders are run this many times and the fastest run counts, which keeps passing load on
// the machine out of the figures.
constexpr int Attempts = 3;

// Our decoder: every frame to RGB 24 at the display size, top-down as ffmpeg writes it.
double OurRate(const Target& t, const std::vector<uint8_t>& stream, int workers) {
  const int frameBytes = ProxyFormats.FrameBytes[t.f];
  // The division drops an incomplete frame at the end of the stream.
  const int frames = static_cast<int>(stream.size() / frameBytes);
  const int width = ProxyFormats.DisplayWidth[t.f], lines = ProxyFormats.Lines[t.f];
  static std::vector<uint8_t> work(DvWorkBufferBytes);
  // Three bytes a pixel leave no room for row padding, so the display width must be a multiple of
  // four: 720 * 3 = 2160 needs none.
  std::vector<uint8_t> picture(static_cast<size_t>(width) * lines * 3);
  DvFrameFormat in, out;
  in.width = width;
  in.height = lines;
  in.sizeImage = static_cast<uint32_t>(frameBytes);
  out.width = width;
  out.height = -lines;
  out.bitCount = 24;
  DecodeDvFrame(out, picture.data(), in, stream.data(), work.data(), 0, 1, 0);  // builds the tables
  // Taken after the untimed first frame and put back at the end, so a run with one worker does not
  // change the count for the next target. A workers value of 0 keeps the current count.
  const int saved = WorkerCount;
  if (workers > 0) WorkerCount = workers;
  double best = 0;
  for (int a = 0; a < Attempts; ++a) {
    const double start = Seconds();
    for (int i = 0; i < frames; ++i)
      DecodeDvFrame(out, picture.data(), in, stream.data() + static_cast<size_t>(i) * frameBytes, work.data(), 0, 1, 0);
    const double rate = frames / (Seconds() - start);
    if (rate > best) best = rate;
  }
  WorkerCount = saved;
  return best;
}

// ffmpeg's whole run less a run that only reads the same frames.
double FfmpegRate(const std::string& dv, int frames, int threads, const std::string& output) {
  const std::string t = std::to_string(threads);
  const std::string read = "ffmpeg -nostdin -v quiet -threads " + t + " -f dv -i " + Quote(dv) + " -c:v copy -f null -";
  // An empty output text measures the decoder without the scale filter and pixel format options.
  // Threads 0 lets ffmpeg choose the count, for its filters too.
  const std::string decode = "ffmpeg -nostdin -v quiet -threads " + t + " -filter_threads " +
                             std::to_string(threads == 0 ? 0 : 1) + " -f dv -i " + Quote(dv) + " " + output +
                             " -f null -";
  double best = 0;
  for (int a = 0; a < Attempts; ++a) {
    const double whole = RunTimed(decode), reading = RunTimed(read);
    // If either command fails the rate is 0, which the table prints as 0.0.
    if (whole <= 0 || reading < 0) return 0;
    // Timing noise can make the reading run as long as the whole run, so the difference is held to
    // at least a millisecond. 120 frames with 2.5 s whole and 0.5 s reading give 60 frames per
    // second.
    const double seconds = whole - reading > 1e-3 ? whole - reading : 1e-3;
    if (frames / seconds > best) best = frames / seconds;
  }
  return best;
}
}  // namespace

int RunDecodeBenchmark(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dvbench decbench MOVIE [--frames N] [--work FOLDER]\n");
    return 2;
  }
  const std::string movie = argv[2];
  int count = 120;
  std::string work = "/tmp";
  // Options are taken in pairs; an unknown name is passed over together with its value.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames"))
      count = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--work"))
      work = argv[i + 1];
  }
  // The process id keeps the files of two benchmarks running at once apart.
  const std::string folder = work + "/dvdecbench." + std::to_string(getpid());
  if (std::system(("mkdir -p " + Quote(folder)).c_str()) != 0) return 1;
  // The tables are built before WorkerCount is printed and before anything is timed.
  InitHdCodecTables();
  InitSdCodecTables();
  std::printf("%d processors; frames of %s; rates in frames per second, best of %d runs\n", WorkerCount,
              movie.c_str(), Attempts);
  std::printf("ours: whole frame to RGB 24 at the display size (HD includes the stretch from the coded width)\n");
  std::printf("ffmpeg to RGB: dvvideo decode, then swscale to the display size and bgr24 (its default bicubic)\n\n");
  std::printf("%-16s %-10s %10s %10s | %12s %12s | %12s %12s | %s\n", "format", "output", "ours all", "ours 1",
              "ffmpeg RGB all", "ffmpeg RGB 1", "ffmpeg dec all", "ffmpeg dec 1", "3x frame rate");
  for (const Target& t : Targets) {
    const int coded = ProxyFormats.CodedWidth[t.f], display = ProxyFormats.DisplayWidth[t.f],
              lines = ProxyFormats.Lines[t.f];
    const std::string dv = folder + "/" + std::to_string(t.f) + ".dv";
    // The movie is scaled to the coded size, since that is what the DV frame stores; the stretch
    // to the display size is left to the decoders under test.
    const std::string make = "ffmpeg -nostdin -v error -y -i " + Quote(movie) + " -frames:v " + std::to_string(count) +
                             " -vf scale=" + std::to_string(coded) + ":" + std::to_string(lines) + " -pix_fmt " +
                             t.ffmpegPixelFormat + " -r " + t.rate + " -an -c:v dvvideo -f dv " + Quote(dv);
    std::vector<uint8_t> stream;
    // The file is read only if ffmpeg succeeded, and must hold at least one frame. Otherwise this
    // target is left out and the loop goes on with the next.
    if (std::system(make.c_str()) != 0 || !ReadAll(dv, stream) || stream.size() < size_t(ProxyFormats.FrameBytes[t.f])) {
      std::fprintf(stderr, "dvbench: ffmpeg made no FormatIndex %d frames\n", t.f);
      continue;
    }
    const int frames = static_cast<int>(stream.size() / ProxyFormats.FrameBytes[t.f]);
    const std::string toRgb = "-vf scale=" + std::to_string(display) + ":" + std::to_string(lines) + " -pix_fmt bgr24";
    // The same stream goes to both decoders. The argument 0 stands for the full worker count and 1
    // for a single worker.
    const double oursAll = OurRate(t, stream, 0), oursOne = OurRate(t, stream, 1);
    const double rgbAll = FfmpegRate(dv, frames, 0, toRgb), rgbOne = FfmpegRate(dv, frames, 1, toRgb);
    const double decAll = FfmpegRate(dv, frames, 0, ""), decOne = FfmpegRate(dv, frames, 1, "");
    char output[32];
    std::snprintf(output, sizeof output, "%dx%d", display, lines);
    std::printf("%-16s %-10s %10.1f %10.1f | %12.1f %12.1f | %12.1f %12.1f | %.1f\n", t.name, output, oursAll, oursOne,
                rgbAll, rgbOne, decAll, decOne, 3 * t.frameRate);
  }
  std::system(("rm -rf " + Quote(folder)).c_str());
  return 0;
}
