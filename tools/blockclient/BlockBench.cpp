// Plays a movie through the control program's decoding server, as the
// plug-in does, and prints frames per second for RGB full size, RGB half
// size and v210, beside the reader's own rate in this process, and what one
// handshake costs.
// Then, with the movie still open and no requests, the processor time both
// processes use over an idle period (GetProcessTimes before and after).
//   blockbench OrvaControl.exe MOVIE [FRAMES [IDLE-SECONDS [MARKER-FILE]]]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BlockClient.h"
#include "FaultReport.h"

#ifdef ORVA_BENCH_DIRECT
#include "OrvaQT.h"
#endif

using namespace blockclient;

namespace {

// Elapsed time from the performance counter; the frequency is fixed while the system runs, so it
// is read once.
double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / frequency.QuadPart;
}

// One row of the printed table: the pixel type asked for and the number both sides of the picture
// are divided by.
struct Mode {
  const char* name;
  int32_t pixelType;
  int divisor;
};

const Mode kModes[] = {{"RGB full", 3, 1}, {"RGB half", 3, 2}, {"v210", 1, 1}};

// Divides the size asked for and leaves the source size whole: for a 1920x1080 movie "RGB half"
// asks for 960x540 out of 1920x1080.
FrameRequest RequestFor(const Mode& mode, int frame, int width, int height) {
  FrameRequest r = {};
  r.frame = frame;
  r.pixelType = mode.pixelType;
  r.width = width / mode.divisor;
  r.height = height / mode.divisor;
  r.sourceWidth = width;
  r.sourceHeight = height;
  return r;
}

// User plus kernel time of a process, in milliseconds.
double ProcessorMs(HANDLE process) {
  FILETIME created, exited, kernel, user;
  // A negative time marks a failed query, as a real total cannot be below zero.
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
  auto ms = [](const FILETIME& t) {
    // A FILETIME counts units of 100 ns in two 32-bit halves, and 10000 of them make a
    // millisecond.
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

// Opens, appends and closes for each line, so that a watcher sees the line at once and not when a
// buffer fills. Without a marker file it does nothing.
void Mark(const char* marker, const char* what) {
  if (!marker) return;
  if (FILE* f = std::fopen(marker, "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

void ShowIdleCost(HANDLE control, int seconds, const char* marker) {
  HANDLE self = GetCurrentProcess();
  // The first readings come before the start mark and the second before the end mark, so writing
  // "end" is not counted in the client's time.
  double controlBefore = ProcessorMs(control), selfBefore = ProcessorMs(self);
  // The script counts the control program's time from outside as well
  // (wine answers GetProcessTimes truly only for the asking process): it
  // watches the marker file for the period's start and end.
  Mark(marker, "start");
  Sleep(static_cast<DWORD>(seconds) * 1000);
  double controlAfter = ProcessorMs(control), selfAfter = ProcessorMs(self);
  Mark(marker, "end");
  std::printf("idle %d s, movie open, no requests: processor time used\n", seconds);
  std::printf("  control program (GetProcessTimes; under wine it answers for the asker): %.1f ms -> %.1f ms (%.1f ms)\n", controlBefore, controlAfter,
              controlAfter - controlBefore);
  std::printf("  client:          %.1f ms -> %.1f ms (%.1f ms)\n", selfBefore, selfAfter, selfAfter - selfBefore);
}

}  // namespace

int main(int argc, char** argv) {
  ReportFaults();
  if (argc < 3) {
    std::fprintf(stderr, "usage: blockbench OrvaControl.exe MOVIE [FRAMES [IDLE-SECONDS [MARKER-FILE]]]\n");
    return 2;
  }
  const char* program = argv[1];
  std::string movie = argv[2];
  int frames = argc > 3 ? std::atoi(argv[3]) : 120;
  int idleSeconds = argc > 4 ? std::atoi(argv[4]) : 0;

  PROCESS_INFORMATION started = {};
  // A control program that is already running is used as it is. The process handle in started then
  // stays null, which later tells that this program must not end it.
  if (!FindWindowA(nullptr, "Orva")) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // The quotes keep a program path with spaces together as the first argument.
    std::string line = std::string("\"") + program + "\"";
    if (!CreateProcessA(program, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
      std::fprintf(stderr, "cannot start %s\n", program);
      return 1;
    }
    // Gives the window up to 1500 x 10 ms, about 15 seconds, to appear. Running out is not
    // reported here: Open() below looks for the window again and fails without it.
    for (int i = 0; i < 1500 && !FindWindowA(nullptr, "Orva"); ++i) Sleep(10);
  }
  BlockClient client;
  if (!client.Open()) {
    std::fprintf(stderr, "no window titled Orva\n");
    return 1;
  }
  // The id travels both ways: 0 goes out with the first OpenMovie, the server's answer replaces
  // it, and the reopening for each mode sends that answer back.
  int32_t id = 0, result = 0;
  std::vector<uint8_t> header;
  if (!client.OpenMovie(movie, &id, &header, &result) || result != 1) {
    std::fprintf(stderr, "the server did not open %s\n", movie.c_str());
    return 1;
  }
  int32_t width, height;
  int64_t frameCount;
  // The fields are copied out by offset, since a byte vector promises no layout: the frame count
  // is 8 bytes at 0, width and height 4 bytes each at 24 and 28.
  std::memcpy(&frameCount, header.data(), 8);
  std::memcpy(&width, header.data() + 24, 4);
  std::memcpy(&height, header.data() + 28, 4);
  // Keeps the requests within the movie: 120 asked of a movie with 50 frames become 50, and the
  // served count is compared with that.
  if (frames > frameCount) frames = static_cast<int>(frameCount);
  std::printf("movie %s: %dx%d, %lld frames; %d frames per run\n", movie.c_str(), width, height,
              static_cast<long long>(frameCount), frames);

  // The handshake alone: a request that decodes nothing.
  const int rounds = 200;
  double start = Seconds();
  // SetAudioStart waits straight for the idle state with no Consume step, so one round is a single
  // request and its answer.
  for (int i = 0; i < rounds; ++i) client.SetAudioStart(id, 0);
  double handshake = (Seconds() - start) / rounds;
  std::printf("handshake (audio position, no reply copy): %.2f ms per request\n", handshake * 1000);

#ifdef ORVA_BENCH_DIRECT
  OrvaQT direct;
  bool directOpen = direct.ReadHeaders(movie.c_str()) == 1;
  // As many bytes as the shared block has for pixels: 9216024 less the 24 in front of them.
  std::vector<unsigned char> buffer(9216000);
#endif
  std::printf("%-10s %14s %14s %10s\n", "mode", "server fps", "direct fps", "ratio");
  for (const Mode& mode : kModes) {
    // Every mode starts from a freshly opened movie on both sides.
    if (!client.OpenMovie(movie, &id, &header, &result) || result != 1) {
      std::fprintf(stderr, "the server did not reopen %s\n", movie.c_str());
      return 1;
    }
    std::vector<uint8_t> pixels;
    int32_t count = 0;
    start = Seconds();
    int served = 0;
    // A reply without pixels is not counted, since ReadFrame also returns true when the byte count
    // was out of range and it handed back nothing.
    for (int f = 0; f < frames; ++f)
      if (client.ReadFrame(id, RequestFor(mode, f, width, height), &pixels, &count) && !pixels.empty()) ++served;
    // The time includes requests that failed, so a timeout lowers the rate as well as the count.
    double serverFps = served / (Seconds() - start);
    double directFps = 0;
    int decoded = 0;
#ifdef ORVA_BENCH_DIRECT
    // Reopened outside the timed part, so that opening costs neither side frames per second.
    directOpen = direct.ReadHeaders(movie.c_str()) == 1;
    if (directOpen) {
      start = Seconds();
      for (int f = 0; f < frames; ++f) {
        FrameRequest r = RequestFor(mode, f, width, height);
        int bytes = 0;
        if (direct.GetFrame(buffer.data(), r.frame, r.pixelType, r.width, r.height, r.sourceWidth, r.sourceHeight,
                            &bytes, 0) > 0)
          ++decoded;
      }
      directFps = decoded / (Seconds() - start);
    }
#endif
    // A ratio above 1 means the server was faster than the reader in this process. Without a
    // direct rate both columns show 0.
    std::printf("%-10s %14.1f %14.1f %10.2f", mode.name, serverFps, directFps,
                directFps > 0 ? serverFps / directFps : 0.0);
    if (served != frames) std::printf("  (server: %d of %d frames)", served, frames);
#ifdef ORVA_BENCH_DIRECT
    if (decoded != frames) std::printf("  (direct: %d of %d frames)", decoded, frames);
#endif
    std::printf("\n");
  }
#ifdef ORVA_BENCH_DIRECT
  direct.Close();
#endif
  if (idleSeconds > 0) {
    DWORD pid = 0;
    // The window's owner gives the process id, which is needed when the control program was not
    // started here.
    GetWindowThreadProcessId(client.Window(), &pid);
    HANDLE control = started.hProcess ? started.hProcess : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (control) {
      ShowIdleCost(control, idleSeconds, argc > 5 ? argv[5] : nullptr);
      // The handle from CreateProcessA stays open, because the end of main still terminates the
      // process through it.
      if (control != started.hProcess) CloseHandle(control);
    } else {
      std::printf("idle: the control program's process cannot be opened\n");
    }
  }
  // Comes before the process is ended, as the server has to be alive to answer the close.
  client.CloseMovie(id);
  if (started.hProcess) {
    TerminateProcess(started.hProcess, 0);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
  }
  return 0;
}
