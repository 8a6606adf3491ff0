// The control program's decoding server, for the bridge's tests: the real
// server code (the id-to-server list, the server holder and its servers)
// behind a window titled "Orva", serving movies made up from their paths
// (PatternMovie.h). It stands where OrvaControl.exe stands, without its
// windows, QuickTime or Real-Time files, and can be slow on purpose:
//   --late-open NAME   the first open of a path holding NAME answers 6 s late,
//                      after its client has given up
//   --slow-frame N     the first request for frame N is answered 6 s late
//   --stall-after-open NAME
//                      once the header reply for a path holding NAME is in the
//                      block, the server's thread stands still for 7 s, so it
//                      sees the client's CONSUMED only after the client's own
//                      wait for it has run out
// Ends when its window is closed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FaultReport.h"
#include "OrvaServerHost.h"
#include "PatternMovie.h"
#include "QelLog.h"
#include "ServerMapping.h"

namespace {

constexpr DWORD LateMs = 6000;
constexpr DWORD StallMs = 7000;

struct Options {
  std::string lateOpen;
  int slowFrame = -1;
  std::string stallAfterOpen;
} options;

ServerBlockMapping mapping;
HANDLE serverThread = nullptr;
// Each delay happens once in the server's life, whichever server meets it.
bool lateOpenDone = false, slowFrameDone = false;

bool Holds(const char* path, const std::string& name) { return !name.empty() && std::strstr(path, name.c_str()); }

// Stops the server's thread as soon as the header reply shows, before it
// can look for the client's CONSUMED. The client, left to poll (this server
// opens no wake-up events in this mode), sees the reply 10 ms later at best.
DWORD WINAPI StallAfterReply(void*) {
  const ULONGLONG start = GetTickCount64();
  while (LoadBlockState(mapping.Block()) != OQTSM_READ_HEADERS_READY)
    if (GetTickCount64() - start > 10000) return 1;
  SuspendThread(serverThread);
  Sleep(StallMs);
  ResumeThread(serverThread);
  return 0;
}

class PatternReader : public QTBase {
 public:
  void Close() override { path_.clear(); }
  int ReadHeaders(const TCHAR* path) override {
    if (Holds(path, options.lateOpen) && !lateOpenDone) {
      lateOpenDone = true;
      Sleep(LateMs);
    }
    if (Holds(path, options.stallAfterOpen)) CloseHandle(CreateThread(nullptr, 0, StallAfterReply, nullptr, 0, nullptr));
    path_ = path;
    seed_ = PatternSeed(path);
    header_ = PatternHeader(path);
    position_ = 0;
    return 1;
  }
  int GetFrame(unsigned char* buffer, int frame, int pixelType, int width, int height, int, int, int* byteCount,
               int) override {
    if (path_.empty() || pixelType != QTPixelBgrBottomUp || frame < 0 || frame >= PatternFrames) return 0;
    if (frame == options.slowFrame && !slowFrameDone) {
      slowFrameDone = true;
      Sleep(LateMs);
    }
    const size_t bytes = static_cast<size_t>(BgrRowBytes(width)) * static_cast<size_t>(std::abs(height));
    for (size_t i = 0; i < bytes; ++i) buffer[i] = PatternByte(seed_, frame, i);
    *byteCount = static_cast<int>(bytes);
    return static_cast<int>(bytes);
  }
  bool ReadAudioTracks(int sampleFrames, int channels, unsigned char* output, unsigned int* byteCount) override {
    if (path_.empty() || channels != PatternChannels) return false;
    auto* samples = reinterpret_cast<int16_t*>(output);
    for (int f = 0; f < sampleFrames; ++f)
      for (int c = 0; c < channels; ++c) samples[f * channels + c] = PatternSample(seed_, position_ + f, c);
    position_ += sampleFrames;
    *byteCount = static_cast<unsigned>(sampleFrames * channels * 2);
    return true;
  }
  bool SetAudioTrackPointers(long firstSampleFrame) override {
    position_ = firstSampleFrame;
    return !path_.empty();
  }
  const QTHeaderInfo& HeaderInfo() const override { return header_; }

 private:
  std::string path_;
  uint32_t seed_ = 0;
  int64_t position_ = 0;
  QTHeaderInfo header_ = {};
};

OrvaQTServerList servers;
OrvaServerHost host(&servers);
UINT serverMessage = 0;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == serverMessage && serverMessage) {
    host.Dispatch(wParam, lParam);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "BridgeServerHost: %s (%lu)\n", what, GetLastError());
  ExitProcess(2);
}

}  // namespace

int main(int argc, char** argv) {
  ReportFaults();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--late-open")) options.lateOpen = argv[i + 1];
    else if (!std::strcmp(argv[i], "--slow-frame")) options.slowFrame = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--stall-after-open")) options.stallAfterOpen = argv[i + 1];
    else Fail("unknown option");
  }
  char log[MAX_PATH];
  std::snprintf(log, sizeof log, "C:\\BridgeServerHost-%lu.log", GetCurrentProcessId());
  LogInitialize(log);
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &serverThread, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    Fail("no handle of the server's thread");
  // As the control program starts its server.
  if (!mapping.Map(ServerBlockName)) Fail("the block could not be mapped");
  StoreBlockState(mapping.Block(), OQTSM_NONE);
  host.Attach(mapping.Block());
  host.SetReaderFactory([] { return new PatternReader; });
  OwnerOnlySecurity security;
  if (options.stallAfterOpen.empty() && !OpenServerWake(security.Attributes())) Fail("no wake-up events");
  HANDLE requestCounter = OpenRequestCounter(security.Attributes());
  serverMessage = RegisterWindowMessageA(ServerMessageName);

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "OrvaBridgeServerHost";
  if (!RegisterClassA(&windowClass)) Fail("no window class");
  if (!CreateWindowA(windowClass.lpszClassName, ControlWindowTitle, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                     windowClass.hInstance, nullptr))
    Fail("no window");
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  host.Stop();
  if (requestCounter) CloseHandle(requestCounter);
  return 0;
}
