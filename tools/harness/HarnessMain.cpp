// The host harness: stands in for the video editor and drives the plug-in
// through its exports and COM interfaces.
//
//   OrvaHostHarness PLUGIN info
//   OrvaHostHarness PLUGIN istype FILE...
//   OrvaHostHarness PLUGIN open MOVIE
//   OrvaHostHarness PLUGIN play MOVIE [--frames N] [--scales 1,0.5,...] [--threads N]
//                   [--png FOLDER] [--audio]
//   OrvaHostHarness PLUGIN realtime MOVIE [--limit SECONDS] [--size 1|2|4] [--frames N] [--scales ...]
//                   [--png FOLDER]
//     opens the movie with Real-Time files on, plays the original until the
//     control program has committed the movie's Real-Time file (at most
//     --limit seconds, default 600), then plays N frames from it beside the
//     original's and prints the rate and the PSNR between them.
//   OrvaHostHarness PLUGIN render [OUTPUT]
//     asks the file-type class for its render class, lists its templates
//     and renders one file to OUTPUT (which the plug-in must not write).
//   OrvaHostHarness PLUGIN bench MOVIE [--frames N]
//     plays the movie from its start at full, half and quarter size in RGB
//     and at full size in v210, reads its audio, and prints the rates beside
//     the movie reader's own (OrvaReaderBench, run from the harness's folder).
// Options for every command: --box-delay MS (how long a message box stays up
// before the harness presses its first button; default 0).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "BoxReporter.h"
#include "FaultReport.h"
#include "PluginHost.h"
#include "SfAlloc.h"
#include "PngWriter.h"
#include "RealTimeRun.h"
#include "ScopedSetting.h"
#include "SfIds.h"

namespace {

// The command line with its defaults: 30 frames at full scale on one thread. Arguments that match
// no option are collected in files, in the order given.
struct Options {
  std::wstring plugin, command;
  std::vector<std::wstring> files;
  LONGLONG frames = 30;
  std::vector<double> scales = {1.0};
  int threads = 1;
  std::wstring pngFolder;
  bool audio = false;
  DWORD boxDelayMs = 0;
  double limitSeconds = 600;
  int frameSize = 0;
};

// Fails only when the plug-in or the command is missing. The command name itself is checked later,
// in wmain.
bool ParseOptions(int argc, wchar_t** argv, Options* o) {
  if (argc < 3) return false;
  o->plugin = argv[1];
  o->command = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::wstring a = argv[i];
    // Steps i on to the option's value. At the end of the line it gives an empty text, which the
    // number conversions turn into 0.
    auto next = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
    if (a == L"--frames") o->frames = _wtoi64(next().c_str());
    else if (a == L"--threads") o->threads = std::max(1, _wtoi(next().c_str()));
    else if (a == L"--png") o->pngFolder = next();
    else if (a == L"--audio") o->audio = true;
    else if (a == L"--limit") o->limitSeconds = _wtof(next().c_str());
    else if (a == L"--size") o->frameSize = _wtoi(next().c_str());
    else if (a == L"--box-delay") o->boxDelayMs = static_cast<DWORD>(_wtoi(next().c_str()));
    else if (a == L"--scales") {
      // The list replaces the default scale. For "1,0.5" the first comma is at 1, so 1 is stored
      // and pos becomes 2; then the end of the text serves as the comma, 0.5 is stored, and pos 6
      // ends the loop.
      o->scales.clear();
      std::wstring list = next();
      for (size_t pos = 0; pos <= list.size();) {
        size_t comma = list.find(L',', pos);
        if (comma == std::wstring::npos) comma = list.size();
        o->scales.push_back(_wtof(list.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
      }
    } else o->files.push_back(a);
  }
  return true;
}

// The braced form of a GUID takes 38 characters and a terminator, so the buffer has room to spare.
std::wstring GuidText(const GUID& g) {
  wchar_t text[64];
  StringFromGUID2(g, text, 64);
  return text;
}

// Prints what the plug-in says about itself. Only a file class that cannot be created makes the
// command fail; the result of ReadPluginInfo is printed and no more.
int Info(PluginHost& host) {
  std::vector<PluginInfoEntry> entries;
  HRESULT hr = host.ReadPluginInfo(&entries);
  wprintf(L"plugin info: hr=0x%08lx entries=%zu\n", static_cast<unsigned long>(hr), entries.size());
  for (const auto& e : entries) {
    wprintf(L"  class %ls name \"%ls\" values", GuidText(e.classId).c_str(), e.name.c_str());
    for (int v : e.values) wprintf(L" %d", v);
    wprintf(L"\n");
  }
  ISfReadFileClass* fileClass = nullptr;
  hr = host.CreateFileClass(&fileClass);
  wprintf(L"file class: hr=0x%08lx\n", static_cast<unsigned long>(hr));
  if (FAILED(hr)) return 1;
  DWORD keys[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Starts as null pointers, so a string the class does not set prints as (null). The strings
  // belong to the caller, and SysFreeString accepts null.
  BSTR texts[9] = {};
  fileClass->GetStrings(keys, 9, texts);
  for (int i = 0; i < 9; ++i) {
    wprintf(L"  string %lu: \"%ls\"\n", keys[i], texts[i] ? texts[i] : L"(null)");
    SysFreeString(texts[i]);
  }
  GUID type = {};
  fileClass->GetTypeID(&type);
  wprintf(L"  type id %ls\n", GuidText(type).c_str());
  fileClass->Release();
  return 0;
}

// Checks that the plug-in offers render templates but writes no file. Calls go from file class to
// render class, template block and render file, and the references are given back on the way out.
int RenderSide(PluginHost& host, const Options& o) {
  ISfReadFileClass* fileClass = nullptr;
  if (FAILED(host.CreateFileClass(&fileClass))) return 1;
  ISfRenderFileClass* renderClass = nullptr;
  HRESULT hr = fileClass->GetRenderClass(&renderClass);
  // The render class holds its own reference, so the file class is not needed past this point.
  fileClass->Release();
  wprintf(L"render class: hr=0x%08lx\n", static_cast<unsigned long>(hr));
  if (FAILED(hr) || !renderClass) return 1;
  GUID type = {};
  renderClass->GetTypeID(&type);
  wprintf(L"  type id %ls\n", GuidText(type).c_str());
  const GUID ids[] = {
      {0x34C844B1, 0xBDD7, 0x44B8, {0x8C, 0xF3, 0xB6, 0x82, 0x8F, 0xB9, 0x1F, 0xB3}},
      {0xC777FB1A, 0x8D2A, 0x45C3, {0x8E, 0xC5, 0x09, 0xD7, 0xF3, 0xA2, 0x34, 0x19}},
      {0x5FBD0437, 0xDAEF, 0x4B83, {0x97, 0x2F, 0x08, 0xC6, 0x24, 0x55, 0xB0, 0x32}},
      type,  // not a template
  };
  // Four ids are tried and exactly three must be found. If the type id were accepted as well, the
  // count would be 4 and the command would fail.
  int found = 0;
  for (const GUID& id : ids) {
    LONG position = -1;
    hr = renderClass->FindTemplate(&id, &position);
    wprintf(L"  template %ls: hr=0x%08lx position %ld\n", GuidText(id).c_str(), static_cast<unsigned long>(hr),
            position);
    if (SUCCEEDED(hr)) ++found;
  }
  wprintf(L"templates: %d\n", found);
  void* block = nullptr;
  hr = renderClass->CreateTemplate(&block, nullptr, 2);
  // Stays 1 unless the template block and the render file are both made and Render has been
  // called.
  int rc = 1;
  if (SUCCEEDED(hr) && block) {
    // The block names its own texts: size, version, reserved size, then the
    // offsets of the name and the description.
    const DWORD* header = static_cast<const DWORD*>(block);
    // The offsets in the header count bytes from the start of the block, so the texts are reached
    // through a byte pointer.
    const BYTE* bytes = static_cast<const BYTE*>(block);
    wprintf(L"  project template: %lu bytes, version 0x%lx, \"%ls\", \"%ls\"\n", header[0], header[1],
            reinterpret_cast<const wchar_t*>(bytes + header[3]), reinterpret_cast<const wchar_t*>(bytes + header[4]));
    std::wstring output = o.files.empty() ? L"" : o.files[0];
    void* file = nullptr;
    hr = renderClass->CreateRenderFile(&file, output.c_str(), 0, nullptr, block);
    wprintf(L"render file: hr=0x%08lx\n", static_cast<unsigned long>(hr));
    if (SUCCEEDED(hr) && file) {
      ISfRenderFile* renderFile = static_cast<ISfRenderFile*>(file);
      hr = renderFile->Render();
      // Only looks whether the file exists, so OUTPUT must name a file that is not there before
      // the run. Without a name the result is "absent".
      bool written = !output.empty() && GetFileAttributesW(output.c_str()) != INVALID_FILE_ATTRIBUTES;
      wprintf(L"render: hr=0x%08lx output %ls\n", static_cast<unsigned long>(hr), written ? L"written" : L"absent");
      // Success: the three templates found, the type id refused as one, and nothing rendered.
      rc = SUCCEEDED(hr) && !written && found == 3 ? 0 : 1;
      renderFile->Release();
    }
    // The block is the caller's to free, and goes only after the render file made from it has been
    // released.
    SfMemFree(block);
  }
  renderClass->Release();
  return rc;
}

// Asks both type checks about each file and prints their answers. The exit code is 0 whatever they
// say; only a missing file class gives 1.
int IsType(PluginHost& host, const Options& o) {
  ISfReadFileClass* fileClass = nullptr;
  if (FAILED(host.CreateFileClass(&fileClass))) return 1;
  for (const auto& file : o.files) {
    // Holds up to the first 16 bytes. For a file that cannot be opened got stays 0, and both
    // checks are still called.
    BYTE head[16] = {};
    DWORD got = 0;
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ReadFile(h, head, sizeof head, &got, nullptr);
      CloseHandle(h);
    }
    HRESULT fast = fileClass->IsType(file.c_str(), head, static_cast<LONG>(got));
    HRESULT slow = fileClass->IsTypeSlow(file.c_str());
    wprintf(L"%ls: IsType=0x%08lx IsTypeSlow=0x%08lx\n", file.c_str(), static_cast<unsigned long>(fast),
            static_cast<unsigned long>(slow));
  }
  fileClass->Release();
  return 0;
}

void PrintFormats(HostMovie& movie) {
  LONGLONG length = 0;
  movie.File()->GetFileLength(&length);
  const SfStreamFormat& v = movie.VideoFormat();
  wprintf(L"streams %ld, length %lld\n", movie.StreamCount(), length);
  wprintf(L"video: %ld x %ld, %hu bits, %lld frames at %.4f fps\n", v.video.biWidth, v.video.biHeight,
          v.video.biBitCount, v.length, v.frameRate);
  // The audio format is looked at only if the movie has a second stream.
  if (movie.StreamCount() > 1) {
    const WAVEFORMATEX& w = movie.AudioFormat().audio.wfx;
    wprintf(L"audio: %u channels, %lu Hz, %lld sample frames\n", w.nChannels, w.nSamplesPerSec,
            movie.AudioFormat().length);
  }
}

// Turns counter ticks into seconds. At 10,000,000 ticks a second, a difference of 25,000,000 is
// 2.5 s.
double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(b.QuadPart - a.QuadPart) / f.QuadPart;
}

// Fetches the same frames once for each scale and prints a rate for each, then reads the sound if
// asked. One failed frame at any scale makes the exit code 1.
int Play(HostMovie& movie, const Options& o) {
  const SfStreamFormat& v = movie.VideoFormat();
  // Keeps the run inside the movie when it has fewer frames than asked for.
  LONGLONG count = std::min<LONGLONG>(o.frames, v.length);
  int failures = 0;
  for (double scale : o.scales) {
    SfFrameInfo info = {};
    DWORD size = 0;
    SfFrameInfo request = {};
    request.scale = scale;
    // Asks for the buffer size at this scale, which each worker's token is then made with.
    movie.Video()->GetFrameInfo(0, &request, &info);
    size = info.bufferSize;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    std::vector<std::thread> workers;
    // Shared by the workers, hence the interlocked increment; it is read only after they have been
    // joined.
    volatile LONG failed = 0;
    for (int t = 0; t < o.threads; ++t) {
      // t is captured by value because the loop changes it while the workers run. The rest is
      // captured by reference and outlives them, since they are joined below.
      workers.emplace_back([&, t] {
        // One buffer for each worker, used again for each of its frames, so no two workers write
        // to the same memory.
        HostMemoryToken token(size);
        // The frames are dealt out in turn. With 3 threads and 8 frames, worker 0 takes 0, 3 and
        // 6, worker 1 takes 1, 4 and 7, and worker 2 takes 2 and 5.
        for (LONGLONG f = t; f < count; f += o.threads) {
          SfFrameInfo got = {};
          DWORD bytes = 0;
          HRESULT hr = movie.GetFrame(f, scale, &token, &got, &bytes);
          // Any result but S_OK counts as a failure, other success codes included. The worker then
          // goes on with its next frame.
          if (hr != S_OK) {
            InterlockedIncrement(&failed);
            continue;
          }
          // Compression 0 is plain RGB, so frames in other formats are not saved. Saving happens
          // inside the timed span, so --png lowers the printed rate.
          if (!o.pngFolder.empty() && got.format.biCompression == 0) {
            wchar_t name[64];
            swprintf(name, 64, L"frame-%lld-%g.png", f, scale);
            // RGB frames arrive last row first.
            std::vector<uint8_t> rgb =
                FrameToRgb(token.Buffer().data(), got.format.biWidth, got.format.biHeight, true);
            WritePng(o.pngFolder + L"\\" + name, got.format.biWidth, got.format.biHeight, rgb.data(),
                     static_cast<size_t>(got.format.biWidth) * 3);
          }
        }
      });
    }
    // The clock stops only after the slowest worker has finished.
    for (auto& w : workers) w.join();
    QueryPerformanceCounter(&end);
    double s = Seconds(start, end);
    wprintf(L"frames at scale %g (%ld x %ld, %lu bytes): %lld in %.3f s, %.2f fps, %ld failed\n", scale,
            info.format.biWidth, info.format.biHeight, info.bufferSize, count, s, s > 0 ? count / s : 0.0,
            failed);
    failures += failed;
  }
  if (o.audio && movie.Audio()) {
    const WAVEFORMATEX& w = movie.AudioFormat().audio.wfx;
    // About a second of sound at a time. A format without a sample rate or block size falls back
    // to 48000 and 4, which makes a buffer of 192000 bytes.
    const LONG chunk = static_cast<LONG>(w.nSamplesPerSec ? w.nSamplesPerSec : 48000);
    HostMemoryToken token(static_cast<size_t>(chunk) * (w.nBlockAlign ? w.nBlockAlign : 4));
    LONGLONG total = 0, pos = 0;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (;;) {
      // pos moves on by what really arrived, so short reads leave no gap. Reading ends at the
      // first result that is not S_OK or brings nothing.
      LONG got = 0;
      HRESULT hr = movie.ReadAudio(pos, chunk, &token, &got);
      if (hr != S_OK || got <= 0) break;
      total += got;
      pos += got;
    }
    QueryPerformanceCounter(&end);
    double s = Seconds(start, end);
    // 480000 sample frames at 48000 Hz, read in 2 s, print as 5.0 x real time.
    wprintf(L"audio: %lld sample frames in %.3f s, %.1f x real time\n", total, s,
            s > 0 && w.nSamplesPerSec ? total / s / w.nSamplesPerSec : 0.0);
  }
  return failures ? 1 : 0;
}

// Fetches the first count frames in order on the calling thread. Failures are added to *failed,
// which the caller keeps across calls, and the failed frames still count in the rate.
double FramesPerSecond(HostMovie& movie, double scale, LONGLONG count, LONGLONG* failed) {
  SfFrameInfo request = {}, info = {};
  request.scale = scale;
  movie.Video()->GetFrameInfo(0, &request, &info);
  HostMemoryToken token(info.bufferSize);
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (LONGLONG f = 0; f < count; ++f) {
    DWORD bytes = 0;
    if (movie.GetFrame(f, scale, &token, &info, &bytes) != S_OK) ++*failed;
  }
  QueryPerformanceCounter(&end);
  double s = Seconds(start, end);
  return s > 0 ? count / s : 0;
}

// Runs the reader's benchmark and collects its "name divisor fps" lines.
std::vector<std::pair<std::string, double>> ReaderRates(const std::wstring& movie, LONGLONG frames) {
  std::vector<std::pair<std::string, double>> rates;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program = self;
  // Keeps the harness's own path up to and including its last backslash, so the benchmark is
  // started from the same folder.
  program = program.substr(0, program.find_last_of(L'\\') + 1) + L"OrvaReaderBench.exe";
  std::wstring command = L"\"" + program + L"\" \"" + movie + L"\" " + std::to_wstring(frames);
  // The pipe is made inheritable so that the child can write to it. The call to
  // SetHandleInformation then takes the read end out again, as only this process uses it.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &sa, 0)) return rates;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  // CreateProcessW may change the command line it is given, so it needs a writable copy with its
  // own terminator.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(0);
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  // Must come before the reading loop. While this process still held the write end, ReadFile would
  // never report the end of the pipe after the child exits.
  CloseHandle(write);
  std::string output;
  if (started) {
    char chunk[256];
    DWORD got = 0;
    while (ReadFile(read, chunk, sizeof chunk, &got, nullptr) && got) output.append(chunk, got);
    // The wait comes after the pipe has been drained. The other way round, a child with more
    // output than the pipe holds would block, and this wait would not end.
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  CloseHandle(read);
  for (size_t pos = 0; pos < output.size();) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    std::string text = output.substr(pos, end - pos);
    char name[16] = {};
    int divisor = 0;
    double fps = 0;
    // A line "rgb 2 118.5" becomes the pair "rgb 2" and 118.5. Bench looks the rates up by these
    // joined names. Lines that fit neither pattern are ignored.
    if (sscanf(text.c_str(), "%15s %d %lf", name, &divisor, &fps) == 3)
      rates.push_back({std::string(name) + " " + std::to_string(divisor), fps});
    else if (sscanf(text.c_str(), "audio %lf", &fps) == 1)
      rates.push_back({"audio", fps});
    pos = end + 1;
  }
  return rates;
}

// A name that is not in the list gives 0, so the table still prints when the reader's benchmark
// did not run.
double RateOf(const std::vector<std::pair<std::string, double>>& rates, const std::string& name) {
  for (const auto& r : rates)
    if (r.first == name) return r.second;
  return 0;
}

// Measures the plug-in first and the reader afterwards, then prints the two side by side. A movie
// that does not open ends the command with 1 before any table is printed.
int Bench(ISfReadFileClass* fileClass, const Options& o) {
  const std::wstring& path = o.files[0];
  ScopedSetting tenBitSetting(L"Yuv10BitMode");
  // readerName must match the names ReaderRates puts together, such as "v210 1". tenBit says in
  // which of the two passes the row is measured.
  struct Row {
    const wchar_t* label;
    const char* readerName;
    double scale;
    bool tenBit;
    double fps;
  } rows[] = {{L"RGB full size", "rgb 1", 1.0, false, 0},
              {L"RGB half size", "rgb 2", 0.5, false, 0},
              {L"RGB quarter size", "rgb 4", 0.25, false, 0},
              {L"v210 full size", "v210 1", 1.0, true, 0}};
  LONGLONG failed = 0, frames = 0;
  double audioRate = 0;
  bool hasAudio = false;
  for (bool tenBit : {false, true}) {
    // Set before the movie is opened, and the movie is opened anew for each pass, so each
    // HostMovie starts under its own setting.
    tenBitSetting.Set(tenBit ? L"1" : L"0");
    HostMovie movie;
    HRESULT hr = movie.Open(fileClass, path);
    if (FAILED(hr)) {
      wprintf(L"open: hr=0x%08lx\n", static_cast<unsigned long>(hr));
      return 1;
    }
    frames = std::min<LONGLONG>(o.frames, movie.VideoFormat().length);
    for (Row& r : rows)
      if (r.tenBit == tenBit) r.fps = FramesPerSecond(movie, r.scale, frames, &failed);
    // The sound is timed only in the first pass, as one figure is enough for the table.
    if (!tenBit && movie.Audio()) {
      hasAudio = true;
      const WAVEFORMATEX& w = movie.AudioFormat().audio.wfx;
      const LONG chunk = 48000;
      HostMemoryToken token(static_cast<size_t>(chunk) * (w.nBlockAlign ? w.nBlockAlign : 4));
      LONGLONG pos = 0;
      LARGE_INTEGER start, end;
      QueryPerformanceCounter(&start);
      for (LONG got = 0; movie.ReadAudio(pos, chunk, &token, &got) == S_OK && got > 0;) pos += got;
      QueryPerformanceCounter(&end);
      double s = Seconds(start, end);
      // Sample frames per second, not a multiple of real time as in Play.
      audioRate = s > 0 ? pos / s : 0;
    }
  }
  // Runs when the movies of both passes are closed, so the reader does not share the machine with
  // them. It gets the frame count already cut to the movie's length.
  auto reader = ReaderRates(path, frames);
  wprintf(L"benchmark: %ls, %lld frames from the start\n", path.c_str(), frames);
  wprintf(L"%-24ls %14ls %14ls\n", L"", L"plug-in", L"reader");
  for (const Row& r : rows)
    wprintf(L"%-24ls %10.2f fps %10.2f fps\n", r.label, r.fps, RateOf(reader, r.readerName));
  if (hasAudio)
    wprintf(L"%-24ls %10.0f /s  %10.0f /s  (sample frames)\n", L"audio", audioRate, RateOf(reader, "audio"));
  else
    wprintf(L"%-24ls %14ls\n", L"audio", L"(the movie has no sound)");
  if (failed) wprintf(L"%lld frames failed\n", failed);
  if (reader.empty()) wprintf(L"(OrvaReaderBench gave no figures)\n");
  return failed ? 1 : 0;
}

}  // namespace

// Exit codes: 2 for bad usage, an unknown command or a missing movie, 3 for a plug-in that does
// not load, otherwise what the command returns.
int wmain(int argc, wchar_t** argv) {
  ReportFaults();
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    fwprintf(stderr, L"usage: OrvaHostHarness PLUGIN info|istype|render|open|play|bench|realtime [FILES] [options]\n");
    return 2;
  }
  // Play's workers do not initialise COM themselves; they count as part of this multithreaded
  // apartment while it exists.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Made before the plug-in is loaded, so boxes shown while loading are answered too. As it is
  // declared before host, it is destroyed after it.
  BoxReporter boxes(o.boxDelayMs);
  PluginHost host;
  if (!host.Load(o.plugin)) {
    fwprintf(stderr, L"%ls\n", host.Error().c_str());
    return 3;
  }
  int rc = 2;
  if (o.command == L"info") rc = Info(host);
  else if (o.command == L"istype") rc = IsType(host, o);
  else if (o.command == L"render") rc = RenderSide(host, o);
  else if ((o.command == L"open" || o.command == L"play" || o.command == L"bench" || o.command == L"realtime") &&
           !o.files.empty()) {
    ISfReadFileClass* fileClass = nullptr;
    HRESULT hr = host.CreateFileClass(&fileClass);
    if (FAILED(hr)) return 1;
    if (o.command == L"bench") {
      rc = Bench(fileClass, o);
    } else if (o.command == L"realtime") {
      // Only the first file is used, and --threads and --audio are not passed on.
      RealTimeOptions r;
      r.movie = o.files[0];
      r.limitSeconds = o.limitSeconds;
      r.frames = o.frames;
      r.scales = o.scales;
      r.pngFolder = o.pngFolder;
      r.frameSize = o.frameSize;
      rc = RealTime(fileClass, r);
    } else {
      // Declared in this inner block so that the movie is gone before the file class that opened
      // it is released.
      HostMovie movie;
      hr = movie.Open(fileClass, o.files[0]);
      wprintf(L"open: hr=0x%08lx\n", static_cast<unsigned long>(hr));
      if (SUCCEEDED(hr)) {
        PrintFormats(movie);
        // The open command stops after printing the formats and succeeds if the movie opened.
        rc = o.command == L"play" ? Play(movie, o) : 0;
      } else {
        rc = 1;
      }
    }
    fileClass->Release();
  }
  return rc;
}
