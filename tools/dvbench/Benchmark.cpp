// dvbench bench: frames of a 1080p camera movie, decoded once up front, coded
// by our encoder and by ffmpeg's dvvideo encoder; frames per second (all
// threads and one) and PSNR side by side.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "CodecRuntime.h"
#include "DvEncoder.h"
#include "FormatTables.h"
#include "RawPicture.h"

namespace {
// A format to measure: f is the index into the ProxyFormats tables, and the last two members are
// passed to ffmpeg as text, the rate as an exact fraction (30000/1001 is about 29.97).
struct Target {
  int f;
  int width, height;  // what our encoder is given (display width for HD)
  const char* ffmpegPixelFormat;
  const char* rate;
};
const Target Targets[] = {
    {1, 1920, 1080, "yuv422p", "30000/1001"},
    {2, 1280, 720, "yuv422p", "60000/1001"},
    {10, 720, 480, "yuv411p", "30000/1001"},
};

// A steady clock, so that a change of the system time during a run cannot distort it.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Keeps a path with spaces one word for the shell that popen and system start.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Collects pictures until count is reached or a read fails. One picture is enough for success, so
// a short movie passes; a caller that needs an exact number compares the sizes itself, as MeanPsnr
// does.
bool ReadFrames(const std::string& command, int width, int height, int count, std::vector<PlanarPicture>& frames) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  frames.clear();
  PlanarPicture p;
  while (static_cast<int>(frames.size()) < count && ReadPlanarPicture(pipe, width, height, p)) frames.push_back(p);
  pclose(pipe);
  return !frames.empty();
}

bool WriteAll(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose stands first so that the file is closed even after a short write, and its result counts
  // because buffered data may fail to reach the disk only then.
  return std::fclose(out) == 0 && ok;
}

// Wall-clock time of a shell command, its start-up included; -1 when it did not exit with 0.
double RunTimed(const std::string& command) {
  const double start = Seconds();
  const int status = std::system(command.c_str());
  return status == 0 ? Seconds() - start : -1;
}

// Both encoders' files go through ffmpeg's decoder and are compared as 4:2:2, so the figures
// differ by the encoding alone. Returns 0 when decoding fails or the number of pictures differs,
// since pairs would no longer match.
double MeanPsnr(const std::vector<PlanarPicture>& reference, const std::string& dv, int width, int height) {
  std::vector<PlanarPicture> decoded;
  if (!ReadFrames("ffmpeg -nostdin -v error -i " + Quote(dv) + " -f rawvideo -pix_fmt yuv422p -", width, height,
                  static_cast<int>(reference.size()), decoded) ||
      decoded.size() != reference.size())
    return 0;
  double sum = 0;
  for (size_t i = 0; i < decoded.size(); ++i) sum += Psnr(reference[i], decoded[i], width, height, false);
  return sum / decoded.size();
}

struct Run {
  double fps = 0, psnr = 0;
};
constexpr int Attempts = 3;

// Takes the whole run, so the PSNR shown belongs to the speed shown. A failed run has 0 fps and
// cannot replace anything.
void Best(Run& best, const Run& run) {
  if (run.fps > best.fps) best = run;
}

Run EncodeOurs(const Target& t, const std::vector<std::vector<uint8_t>>& packed,
               const std::vector<PlanarPicture>& reference, const std::string& dvFile, int workers) {
  // A global of the codec that stays changed on return; RunBenchmark puts the first value back at
  // its end.
  WorkerCount = workers;
  std::vector<uint8_t> dif(ProxyFormats.FrameBytes[t.f]), stretch(packed[0].size()), stream;
  stream.reserve(dif.size() * packed.size());
  // Also global, so it is reset to let repeated runs start alike.
  HdPairCounter = 0;
  double spent = 0;
  for (const std::vector<uint8_t>& picture : packed) {
    const double start = Seconds();
    // Of the Targets, 1 and 2 take the HD encoder and 10 the SD one, which gets no stretch buffer.
    if (t.f <= 4)
      EncodeHdFrame(dif.data(), stretch.data(), picture.data(), t.width, -t.height, 1, 0, t.f, 0, 2, 0, 1);
    else
      EncodeSdFrame(dif.data(), nullptr, picture.data(), t.width, -t.height, 1, 0, t.f, 0, 2, 0, 1);
    // Adds up the encoder calls alone; gathering the stream and writing it stay outside the
    // measured time.
    spent += Seconds() - start;
    stream.insert(stream.end(), dif.begin(), dif.end());
  }
  Run run;
  run.fps = packed.size() / spent;
  // If the file cannot be written the speed still stands and the PSNR stays 0.
  if (WriteAll(dvFile, stream)) run.psnr = MeanPsnr(reference, dvFile, ProxyFormats.CodedWidth[t.f], t.height);
  return run;
}

Run EncodeFfmpeg(const Target& t, const std::string& referenceFile, int frames,
                 const std::vector<PlanarPicture>& reference, const std::string& dvFile, int threads) {
  // Raw video has no header, so size, pixel format and rate must be told to ffmpeg, and the size
  // is the coded one that the file was written with.
  const std::string size = std::to_string(ProxyFormats.CodedWidth[t.f]) + "x" + std::to_string(t.height);
  const std::string input = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv422p -s " + size + " -r " + t.rate +
                            " -i " + Quote(referenceFile) + " -threads " + std::to_string(threads);
  // Reading and converting the raw frames is timed apart and taken off.
  const double baseline = RunTimed(input + " -pix_fmt " + t.ffmpegPixelFormat + " -f null -");
  const double total = RunTimed(input + " -pix_fmt " + t.ffmpegPixelFormat + " -c:v dvvideo -f dv " + Quote(dvFile));
  Run run;
  if (baseline < 0 || total < 0) return run;
  // With 60 frames, 3.0 s in total and a baseline of 1.0 s this gives 30 fps. The floor keeps the
  // divisor above zero when the baseline happens to take as long as the whole run.
  run.fps = frames / std::max(total - baseline, 1e-6);
  run.psnr = MeanPsnr(reference, dvFile, ProxyFormats.CodedWidth[t.f], t.height);
  return run;
}
}  // namespace

int RunBenchmark(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dvbench bench MOVIE [--frames N] [--work FOLDER]\n");
    return 2;
  }
  const std::string movie = argv[2];
  int frames = 60;
  std::string work = "/tmp";
  // Options come in pairs; a last option without a value and unknown names are passed over.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--work")) work = argv[i + 1];
  }
  char folder[4096];
  std::snprintf(folder, sizeof folder, "%s/dvbenchXXXXXX", work.c_str());
  // mkdtemp replaces the six X in place, so folder holds the real name from here on.
  if (!mkdtemp(folder)) {
    std::fprintf(stderr, "dvbench: cannot make a work folder in %s\n", work.c_str());
    return 1;
  }
  // Both sets of tables are built up front, since Targets has HD and SD entries.
  InitHdCodecTables();
  InitSdCodecTables();
  const int allWorkers = WorkerCount;
  std::printf("%s, %d frames, %d workers\n\n", movie.c_str(), frames, allWorkers);
  std::printf("%-28s %10s %10s %10s %10s %10s %10s\n", "FormatIndex", "ours fps", "ours 1t", "ffmpeg fps",
              "ffmpeg 1t", "ours dB", "ffmpeg dB");
  int status = 0;
  for (const Target& t : Targets) {
    std::vector<PlanarPicture> pictures;
    // ffmpeg scales the movie to the display size, so each target starts from pictures of its own
    // size.
    const std::string scale = "-vf scale=" + std::to_string(t.width) + ":" + std::to_string(t.height);
    if (!ReadFrames("ffmpeg -nostdin -v error -i " + Quote(movie) + " " + scale + " -frames:v " +
                        std::to_string(frames) + " -f rawvideo -pix_fmt yuv422p -",
                    t.width, t.height, frames, pictures)) {
      std::fprintf(stderr, "dvbench: cannot decode %s\n", movie.c_str());
      status = 1;
      break;
    }
    // The coded-width pictures: what ffmpeg is given, and what both are measured against.
    const int coded = ProxyFormats.CodedWidth[t.f];
    // packed holds the display-width pictures for our encoder, reference the same pictures at
    // coded width for ffmpeg and the PSNR.
    std::vector<std::vector<uint8_t>> packed;
    std::vector<PlanarPicture> reference;
    std::vector<uint8_t> referenceBytes, row(static_cast<size_t>(coded) * 2);
    for (const PlanarPicture& p : pictures) {
      packed.emplace_back();
      PackYuv422(p, packed.back());
      // Packed 4:2:2 takes two bytes a pixel, hence the factor 2 in the sizes and row offsets.
      std::vector<uint8_t> reduced(static_cast<size_t>(coded) * t.height * 2);
      for (int y = 0; y < t.height; ++y) {
        const uint8_t* from = packed.back().data() + static_cast<size_t>(y) * t.width * 2;
        uint8_t* to = reduced.data() + static_cast<size_t>(y) * coded * 2;
        // A format whose coded width equals its display width keeps its rows as they are; the
        // others are narrowed row by row.
        if (coded == t.width)
          std::memcpy(to, from, static_cast<size_t>(coded) * 2);
        else
          ShrinkRowYuv(to, from, coded, t.f);
      }
      reference.emplace_back();
      UnpackYuv422(reduced.data(), coded, t.height, reference.back());
      const PlanarPicture& r = reference.back();
      // Whole planes in the order Y, Cb, Cr, picture after picture, which is how ffmpeg reads raw
      // yuv422p.
      referenceBytes.insert(referenceBytes.end(), r.y.begin(), r.y.end());
      referenceBytes.insert(referenceBytes.end(), r.cb.begin(), r.cb.end());
      referenceBytes.insert(referenceBytes.end(), r.cr.begin(), r.cr.end());
    }
    const std::string base = std::string(folder) + "/f" + std::to_string(t.f);
    if (!WriteAll(base + ".yuv", referenceBytes)) {
      status = 1;
      break;
    }
    // Best of three runs each, so that other work on the machine weighs less.
    Run ours, oursOne, theirs, theirsOne;
    // Can be less than frames when the movie is short, so the ffmpeg rate is worked out from the
    // pictures really read.
    const int n = static_cast<int>(pictures.size());
    // The four variants take turns within each attempt, so a busy moment does not fall on all runs
    // of one of them.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
      Best(ours, EncodeOurs(t, packed, reference, base + "-ours.dv", allWorkers));
      Best(oursOne, EncodeOurs(t, packed, reference, base + "-ours1.dv", 1));
      // A thread count of 0 leaves the choice to ffmpeg.
      Best(theirs, EncodeFfmpeg(t, base + ".yuv", n, reference, base + "-ff.dv", 0));
      Best(theirsOne, EncodeFfmpeg(t, base + ".yuv", n, reference, base + "-ff1.dv", 1));
    }
    char label[64];
    std::snprintf(label, sizeof label, "%d (%dx%d -> %dx%d)", t.f, t.width, t.height, coded, t.height);
    // The PSNR columns come from the runs with all threads; the single-thread runs give only their
    // speed.
    std::printf("%-28s %10.1f %10.1f %10.1f %10.1f %10.2f %10.2f\n", label, ours.fps, oursOne.fps, theirs.fps,
                theirsOne.fps, ours.psnr, theirs.psnr);
  }
  WorkerCount = allWorkers;
  // A target that failed leaves the loop by break, so the work folder is removed in that case too.
  std::system(("rm -rf " + Quote(folder)).c_str());
  return status;
}
