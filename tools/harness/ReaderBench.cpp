// The movie reader's direct rate, for the harness's benchmark: decodes a
// movie in this process, as the decoding server does, and prints one line
// per measurement ("rgb 1 FPS", "rgb 2 FPS", "rgb 4 FPS", "v210 1 FPS",
// "audio SAMPLE-FRAMES-PER-SECOND").
//
//   OrvaReaderBench MOVIE [FRAMES]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "COrvaFile.h"
#include "FaultReport.h"
#include "FrameConversions.h"
#include "OrvaQT.h"

namespace {
double Now() {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(c.QuadPart) / f.QuadPart;
}
}  // namespace

int main(int argc, char** argv) {
  ReportFaults();
  if (argc < 2) {
    fprintf(stderr, "usage: OrvaReaderBench MOVIE [FRAMES]\n");
    return 2;
  }
  OrvaQT reader;
  if (reader.ReadHeaders(argv[1]) != 1) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const QTHeaderInfo& h = reader.HeaderInfo();
  // Without FRAMES the limit is 60, and a shorter movie lowers it: a frame count of 24 gives 24
  // requests in each run.
  int frames = static_cast<int>(std::min<int64_t>(argc > 2 ? atoi(argv[2]) : 60, h.frameCount));
  // One buffer serves every run: a row has room for a v210 row and a BGR row together at full
  // width, so either layout fits.
  std::vector<unsigned char> buffer(static_cast<size_t>(V210RowBytes(h.width) + BgrRowBytes(h.width)) * h.height);
  struct Run {
    const char* name;
    int pixelType, divisor;
  } runs[] = {{"rgb", 3, 1}, {"rgb", 3, 2}, {"rgb", 3, 4}, {"v210", 1, 1}};
  for (const Run& r : runs) {
    // Each run starts on a reader opened afresh, and the clock starts after that, so reading the
    // headers is not timed.
    reader.Close();
    reader.ReadHeaders(argv[1]);
    double start = Now();
    int bytes = 0, failed = 0;
    // The divisor shrinks the output only: 1920 x 1080 with divisor 4 asks for 480 x -270, while
    // the source size stays whole.
    for (int f = 0; f < frames; ++f)
      if (!reader.GetFrame(buffer.data(), f, r.pixelType, h.width / r.divisor, -(h.height / r.divisor), h.width,
                           h.height, &bytes, 0))
        ++failed;
    double s = Now() - start;
    printf("%s %d %.2f %d\n", r.name, r.divisor, s > 0 ? frames / s : 0.0, failed);
  }
  if (h.audioSampleFrames > 0 && h.audioChannels > 0) {
    const int chunk = 48000;
    // Two bytes a sample: a stereo chunk takes 48000 * 2 * 2 = 192000 bytes.
    std::vector<unsigned char> pcm(static_cast<size_t>(chunk) * h.audioChannels * 2);
    double start = Now();
    int64_t total = 0;
    reader.SetAudioTrackPointers(0);
    while (total < h.audioSampleFrames) {
      unsigned int bytes = 0;
      int n = static_cast<int>(std::min<int64_t>(chunk, h.audioSampleFrames - total));
      // Stopping before the addition keeps a failed or empty read out of the total that the rate
      // is worked out from.
      if (!reader.ReadAudioTracks(n, h.audioChannels, pcm.data(), &bytes) || bytes == 0) break;
      total += n;
    }
    double s = Now() - start;
    printf("audio %.0f\n", s > 0 ? total / s : 0.0);
  }
  reader.Close();
  return 0;
}
