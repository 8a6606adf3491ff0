// Decodes every frame of a movie through OrvaQT::GetFrame, once as pixel
// type 2 (4:2:2) and once as pixel type 3 (BGR, full size), and prints the
// frames per second. moviebench.sh runs it beside the native ffmpeg.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "OrvaQT.h"

QTBase* MakeMovieReader(bool, bool proxyCreation) {
  return proxyCreation ? new OrvaQTProxyCreation() : new OrvaQT();
}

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

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: moviebench MOVIE\n");
    return 2;
  }
  const int pixelTypes[] = {QTPixelYuyv, QTPixelBgrBottomUp};
  for (int pixelType : pixelTypes) {
    OrvaQT reader;
    if (reader.ReadHeaders(argv[1]) != 1) {
      std::fprintf(stderr, "moviebench: cannot read %s\n", argv[1]);
      return 1;
    }
    const QTHeaderInfo& h = reader.HeaderInfo();
    std::vector<unsigned char> frame(size_t(h.width) * h.height * 4);
    const int frames = int(h.frameCount);
    double start = Seconds();
    int decoded = 0;
    for (int n = 0; n < frames; ++n) {
      int bytes = 0;
      if (reader.GetFrame(frame.data(), n, pixelType, h.width, h.height, h.width, h.height, &bytes, 0) > 0)
        ++decoded;
    }
    double elapsed = Seconds() - start;
    std::printf("orva pixel type %d: %d of %d frames %dx%d in %.3f s: %.1f fps\n", pixelType, decoded, frames,
                h.width, h.height, elapsed, decoded / elapsed);
    reader.Close();
  }
  return 0;
}
