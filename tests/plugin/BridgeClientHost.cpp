// A second host process for the bridge's tests: the plug-in's real client
// opens a movie of the test server and reads frames first to last, each
// request under the plug-in's mutex as the plug-in makes it, and checks
// every byte of every frame. Exit code 0 when every frame was right; each
// wrong one is printed.
//   BridgeClientHost MOVIE FIRST LAST
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FaultReport.h"
#include "OrvaQTClient.h"
#include "PatternMovie.h"
#include "PluginGlobals.h"

int wmain(int argc, wchar_t** argv) {
  ReportFaults();
  if (argc != 4) {
    std::fprintf(stderr, "usage: BridgeClientHost MOVIE FIRST LAST\n");
    return 2;
  }
  const std::wstring wide = argv[1];
  const std::string path(wide.begin(), wide.end());  // the tests' paths are plain ASCII
  const int first = _wtoi(argv[2]), last = _wtoi(argv[3]);
  OrvaQTClient client;
  int opened;
  {
    PluginLock lock;
    opened = client.ReadHeaders(wide.c_str());
  }
  if (opened != 1) {
    std::fprintf(stderr, "BridgeClientHost: %s did not open\n", path.c_str());
    return 3;
  }
  const uint32_t seed = PatternSeed(path.c_str());
  int wrong = 0;
  std::vector<unsigned char> frame(PatternFrameBytes);
  for (int n = first; n <= last; ++n) {
    int count = 0, bytes;
    {
      PluginLock lock;
      bytes = client.GetFrame(frame.data(), n, QTPixelBgrBottomUp, PatternWidth, -PatternHeight, PatternWidth,
                              PatternHeight, &count, 0);
    }
    size_t bad = 0;
    while (bad < frame.size() && frame[bad] == PatternByte(seed, n, bad)) ++bad;
    if (bytes != static_cast<int>(PatternFrameBytes) || bad != frame.size()) {
      std::fprintf(stderr, "BridgeClientHost: frame %d of %s: %d bytes, first wrong byte %zu\n", n, path.c_str(),
                   bytes, bad);
      ++wrong;
    }
  }
  PluginLock lock;
  client.Close();
  std::printf("BridgeClientHost: %d of %d frames of %s wrong\n", wrong, last - first + 1, path.c_str());
  return wrong ? 1 : 0;
}
