// A host of the test's own that ends while the plug-in decodes: it loads the
// plug-in, plays frames of a Real-Time movie on a second thread without
// pause and, once frames have come, calls ExitProcess from its main thread,
// most likely in the middle of a frame's decode. Exit code 42 is a clean
// end; any other names the step that failed. Each step is printed as it goes.
//   PluginExitHost PLUGIN MOVIE
#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <cstdio>

#include "PluginHost.h"

namespace {
constexpr UINT Clean = 42;

[[noreturn]] void Fail(UINT code, const char* what, long detail = 0) {
  std::fprintf(stderr, "PluginExitHost: failed (%u): %s (%ld)\n", code, what, detail);
  std::fflush(stderr);
  ExitProcess(code);
}

struct Playing {
  HostMovie* movie = nullptr;
  int frames = 0;
  DWORD bufferSize = 0;  // a full-size frame's, as the plug-in gives it
  std::atomic<int> played{0};
  std::atomic<long> failed{S_OK};
};

DWORD WINAPI PlayWithoutPause(void* param) {
  auto* p = static_cast<Playing*>(param);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HostMemoryToken token(p->bufferSize);
  for (int k = 0;; k = (k + 1) % p->frames) {
    SfFrameInfo info = {};
    DWORD bytes = 0;
    const HRESULT hr = p->movie->GetFrame(k, 1.0, &token, &info, &bytes);
    if (hr != S_OK) p->failed.store(hr);
    p->played.fetch_add(1);
  }
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) Fail(1, "usage: PluginExitHost PLUGIN MOVIE");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Never destroyed: the process ends with ExitProcess, as a host does.
  auto* host = new PluginHost;
  if (!host->Load(argv[1])) Fail(2, "loading the plug-in", long(GetLastError()));
  ISfReadFileClass* fileClass = nullptr;
  HRESULT hr = host->CreateFileClass(&fileClass);
  if (hr != S_OK) Fail(3, "the file-type class", hr);
  auto* movie = new HostMovie;
  hr = movie->Open(fileClass, argv[2]);
  if (hr != S_OK) Fail(4, "opening the movie", hr);
  auto* playing = new Playing;
  playing->movie = movie;
  playing->frames = int(movie->VideoFormat().length);
  SfFrameInfo request = {}, info = {};
  request.scale = 1.0;
  hr = movie->Video()->GetFrameInfo(0, &request, &info);
  if (hr != S_OK) Fail(5, "the frame's size", hr);
  playing->bufferSize = info.bufferSize;
  if (playing->frames <= 0 || playing->bufferSize == 0) Fail(5, "the movie's frames and size");
  if (!CreateThread(nullptr, 0, PlayWithoutPause, playing, 0, nullptr)) Fail(6, "CreateThread", long(GetLastError()));
  for (int i = 0; i < 6000 && playing->played.load() < 3; ++i) Sleep(10);
  if (playing->played.load() < 3) Fail(7, "three frames within 60 s", playing->played.load());
  if (playing->failed.load() != S_OK) Fail(8, "a frame", playing->failed.load());
  std::fprintf(stderr, "PluginExitHost: %d frames played; ExitProcess while the next decodes\n", playing->played.load());
  std::fflush(stderr);
  ExitProcess(Clean);
}
