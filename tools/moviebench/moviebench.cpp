// Decodes every frame of a movie through OrvaQT::GetFrame, once as pixel
// type 2 (4:2:2) and once as pixel type 3 (BGR, full size), and prints the
// frames per second. moviebench.sh runs it beside the native ffmpeg.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "FaultReport.h"
#include "OrvaQT.h"

namespace {

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

// Decodes every frame once; answers the seconds taken and the frames made.
double DecodeAll(int pixelType, int* decoded, const QTHeaderInfo** header, OrvaQT* reader) {
  const QTHeaderInfo& h = reader->HeaderInfo();
  *header = &h;
  std::vector<unsigned char> frame(size_t(h.width) * h.height * 4);
  double start = Seconds();
  *decoded = 0;
  for (int n = 0; n < int(h.frameCount); ++n) {
    int bytes = 0;
    if (reader->GetFrame(frame.data(), n, pixelType, h.width, h.height, h.width, h.height, &bytes, 0) > 0)
      ++*decoded;
  }
  return Seconds() - start;
}

int main(int argc, char** argv) {
  ReportFaults();
  if (argc < 2) {
    std::fprintf(stderr, "usage: moviebench MOVIE\n");
    return 2;
  }
  // Best of three runs, as moviebench.sh takes ffmpeg's.
  constexpr int Runs = 3;
  const int pixelTypes[] = {QTPixelYuyv, QTPixelBgrBottomUp};
  for (int pixelType : pixelTypes) {
    double best = 1e30;
    int decoded = 0;
    QTHeaderInfo header = {};
    for (int run = 0; run < Runs; ++run) {
      OrvaQT reader;
      if (reader.ReadHeaders(argv[1]) != 1) {
        std::fprintf(stderr, "moviebench: cannot read %s\n", argv[1]);
        return 1;
      }
      const QTHeaderInfo* h = nullptr;
      double seconds = DecodeAll(pixelType, &decoded, &h, &reader);
      header = *h;
      if (seconds < best) best = seconds;
      reader.Close();
    }
    std::printf("orva pixel type %d: %d of %d frames %dx%d in %.3f s: %.1f fps\n", pixelType, decoded,
                int(header.frameCount), header.width, header.height, best, decoded / best);
  }
  return 0;
}
