/*
 * Compares a movie's Real-Time file with its original through the plug-in's own reading interface.
 * The run first finds the control program's window and closes its settings dialog, then opens the
 * movie and keeps requesting original frames while it polls the file's commit byte. After the
 * commit, each scale gets a fresh open, and every frame is fetched twice, with the Quality setting
 * switched between the two requests. The log position is carried from scale to scale, so the stage
 * line printed belongs to the file just closed.
 */
#include "RealTimeRun.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "PluginHost.h"
#include "PngWriter.h"
#include "ProxyFile.h"
#include "QelLog.h"
#include "ScopedSetting.h"

namespace {

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / f.QuadPart;
}

// The plug-in's log past `from`, which moves to its end.
std::string PluginLogSince(std::streamoff& from) {
  std::ifstream log(PluginLogPath, std::ios::binary);
  if (!log) return {};
  log.seekg(0, std::ios::end);
  const std::streamoff end = log.tellg();
  // A log shorter than the last position has been cut or replaced, so it is read again from its
  // start.
  if (end < from) from = 0;
  log.seekg(from);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  from = end;
  return text;
}

// The stage line the plug-in logs when it closes a Real-Time file.
std::string StageLine(const std::string& log) {
  const std::string mark = "Real-Time frames: ";
  // The search runs from the end, so the latest closing wins when the text holds several stage
  // lines.
  const size_t at = log.rfind(mark);
  if (at == std::string::npos) return "(not logged)";
  const size_t end = log.find_first_of("\r\n", at);
  return log.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
}

}  // namespace

int RealTime(ISfReadFileClass* fileClass, const RealTimeOptions& o) {
  // These four put the user's settings back when the function returns, on the early failures too.
  ScopedSetting useProxy(L"UseProxy"), quality(L"Quality"), manual(L"ManualControl"), size(L"ProxyFrameSize");
  useProxy.Set(L"1");
  if (o.frameSize) size.Set(std::to_wstring(o.frameSize).c_str());
  manual.Set(L"1");
  quality.Set(L"1");

  // The plug-in opens movies only once the control program's window exists.
  const double lookedFrom = Now();
  HWND control = FindWindowW(nullptr, L"Orva");
  // 600 waits of 50 ms give the window about 30 seconds; without it the run only prints a message
  // and goes on.
  for (int i = 0; i < 600 && !control; ++i, control = FindWindowW(nullptr, L"Orva")) Sleep(50);
  if (!control) wprintf(L"the control program's window \"Orva\" did not come in %.0f s\n", Now() - lookedFrom);
  // A control program just started opens its settings dialog, and starts its
  // queue's timer once that closes: close it as its user would (Cancel).
  for (int i = 0; i < 100; ++i, Sleep(50)) {
    if (HWND settings = FindWindowW(nullptr, L"Talvex ORVA I Settings")) {
      PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
      break;
    }
  }

  QelString located;
  if (!ProxyFilePath(o.movie.c_str(), located)) {
    wprintf(L"%ls: the Real-Time file's path would be too long\n", o.movie.c_str());
    return 1;
  }
  const std::wstring realTimePath = located.Text();
  // This must be looked up before the movie is opened, or a placeholder written by the opening
  // would count as found.
  const bool existed = LookAtRealTimeFile(realTimePath).bytes >= 0;
  HostMovie movie;
  HRESULT hr = movie.Open(fileClass, o.movie);
  wprintf(L"open: hr=0x%08lx\n", static_cast<unsigned long>(hr));
  if (FAILED(hr)) return 1;
  RealTimeFileState state = LookAtRealTimeFile(realTimePath);
  wprintf(L"real-time file: %ls (%ls, %lld bytes, byte 2 = 0x%02X)\n", realTimePath.c_str(),
          existed ? L"found" : L"placeholder written", state.bytes, state.commit & 0xFF);

  // Play the original, as an editor would, until the file is committed.
  const LONGLONG count = movie.VideoFormat().length;
  SfFrameInfo request = {}, info = {};
  request.scale = 1.0;
  movie.Video()->GetFrameInfo(0, &request, &info);
  HostMemoryToken token(info.bufferSize);
  const double start = Now();
  LONGLONG played = 0;
  // Any value but 0 ends the wait, so the commit byte is checked again below. A file already
  // committed skips the loop, with 0 frames played.
  while (state.commit == 0 && Now() - start < o.limitSeconds) {
    DWORD bytes = 0;
    // The remainder starts the movie over: with 100 frames, request 100 asks for frame 0. The
    // maximum keeps an empty movie from dividing by zero.
    movie.GetFrame(played % std::max<LONGLONG>(count, 1), 1.0, &token, &info, &bytes);
    ++played;
    Sleep(20);
    state = LookAtRealTimeFile(realTimePath);
  }
  const double waited = Now() - start;
  if (state.commit != ProxyCommitByte) {
    wprintf(L"real-time file not committed after %.1f s (byte 2 = %d, %lld bytes)\n", waited, state.commit,
            state.bytes);
    return 1;
  }
  wprintf(L"real-time file committed after %.1f s (%lld original frames played meanwhile), %lld bytes\n", waited,
          played, state.bytes);

  int failures = 0;
  const LONGLONG frames = std::min(o.frames, count);
  std::streamoff logEnd = 0;
  for (double scale : o.scales) {
    // Each size on a file opened afresh: closing it logs the stages of its frames.
    movie.Close();
    // The text is thrown away; the call only moves the position past what was logged before this
    // scale.
    PluginLogSince(logEnd);
    if (FAILED(movie.Open(fileClass, o.movie))) return 1;
    request.scale = scale;
    movie.Video()->GetFrameInfo(0, &request, &info);
    HostMemoryToken original(info.bufferSize), realTime(info.bufferSize);
    double decoding = 0, psnrSum = 0, psnrMin = 99;
    LONGLONG failed = 0;
    SfFrameInfo got = {};
    for (LONGLONG f = 0; f < frames; ++f) {
      DWORD bytes = 0;
      // Quality 1 brings the original's frame and 0 the Real-Time file's, so it is set before each
      // request. Only the second request is timed.
      quality.Set(L"1");
      HRESULT fromOriginal = movie.GetFrame(f, scale, &original, &got, &bytes);
      quality.Set(L"0");
      double t = Now();
      HRESULT fromRealTime = movie.GetFrame(f, scale, &realTime, &got, &bytes);
      decoding += Now() - t;
      // Other success codes count as failures too, and so do compressed frames, because the
      // comparison below reads both buffers as plain RGB.
      if (fromOriginal != S_OK || fromRealTime != S_OK || got.format.biCompression != 0) {
        ++failed;
        continue;
      }
      const int width = got.format.biWidth, height = got.format.biHeight;
      double psnr = RgbPsnr(original.Buffer().data(), realTime.Buffer().data(), width, height);
      psnrSum += psnr;
      psnrMin = std::min(psnrMin, psnr);
      if (!o.pngFolder.empty()) {
        wchar_t name[64];
        swprintf(name, 64, L"realtime-%lld-%g.png", f, scale);
        std::vector<uint8_t> rgb = FrameToRgb(realTime.Buffer().data(), width, height, true);
        WritePng(o.pngFolder + L"\\" + name, width, height, rgb.data(), static_cast<size_t>(width) * 3);
      }
    }
    // Failed frames have no PSNR: with 30 frames and 2 failed, the mean is taken over 28.
    const LONGLONG good = frames - failed;
    wprintf(L"real-time frames at scale %g (%ld x %ld): %lld in %.3f s, %.2f fps, PSNR against the original "
            L"mean %.2f dB, lowest %.2f dB, %lld failed\n",
            scale, info.format.biWidth, info.format.biHeight, frames, decoding,
            decoding > 0 ? good / decoding : 0.0, good ? psnrSum / good : 0.0, good ? psnrMin : 0.0, failed);
    failures += static_cast<int>(failed);
    // The plug-in logs its stages on closing, so this has to come before the log is read.
    movie.Close();
    wprintf(L"  stages in the plug-in: %hs; whole GetFrame %.2f ms a frame\n", StageLine(PluginLogSince(logEnd)).c_str(),
            frames > 0 ? decoding * 1000 / frames : 0.0);
  }
  return failures ? 1 : 0;
}
