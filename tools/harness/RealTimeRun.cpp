#include "RealTimeRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PluginHost.h"
#include "PngWriter.h"
#include "ProxyFile.h"
#include "ScopedSetting.h"

namespace {

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / f.QuadPart;
}

// Byte 2 of the Real-Time file, read without disturbing the plug-in or the
// control program; -1 when the file cannot be read.
int CommitByte(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  uint8_t head[3] = {};
  DWORD got = 0;
  BOOL ok = ReadFile(file, head, 3, &got, nullptr);
  CloseHandle(file);
  return ok && got == 3 ? head[ProxyCommitOffset] : -1;
}

LONGLONG FileBytes(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// PSNR of two RGB frames of the same geometry (rows padded to 4 bytes).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height) {
  const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (size_t x = 0; x < static_cast<size_t>(width) * 3; ++x) {
      double d = static_cast<double>(a[y * row + x]) - b[y * row + x];
      sum += d * d;
    }
  double mse = sum / (static_cast<double>(width) * height * 3);
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

int RealTime(ISfReadFileClass* fileClass, const RealTimeOptions& o) {
  ScopedSetting useProxy(L"UseProxy"), quality(L"Quality"), manual(L"ManualControl"), size(L"ProxyFrameSize");
  useProxy.Set(L"1");
  if (o.frameSize) size.Set(std::to_wstring(o.frameSize).c_str());
  manual.Set(L"1");
  quality.Set(L"1");

  // The plug-in opens movies only once the control program's window exists.
  for (int i = 0; i < 600 && !FindWindowW(nullptr, L"Orva"); ++i) Sleep(50);
  // A control program just started opens its settings dialog, and starts its
  // queue's timer once that closes: close it as its user would (Cancel).
  for (int i = 0; i < 100; ++i, Sleep(50)) {
    if (HWND settings = FindWindowW(nullptr, L"Talvex ORVA I Settings")) {
      PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
      break;
    }
  }

  QelString located;
  const std::wstring realTimePath = ProxyFilePath(o.movie.c_str(), located);
  const bool existed = FileBytes(realTimePath) >= 0;
  HostMovie movie;
  HRESULT hr = movie.Open(fileClass, o.movie);
  wprintf(L"open: hr=0x%08lx\n", static_cast<unsigned long>(hr));
  if (FAILED(hr)) return 1;
  wprintf(L"real-time file: %ls (%ls, %lld bytes, byte 2 = 0x%02X)\n", realTimePath.c_str(),
          existed ? L"found" : L"placeholder written", FileBytes(realTimePath), CommitByte(realTimePath) & 0xFF);

  // Play the original, as an editor would, until the file is committed.
  const LONGLONG count = movie.VideoFormat().length;
  SfFrameInfo request = {}, info = {};
  request.scale = 1.0;
  movie.Video()->GetFrameInfo(0, &request, &info);
  HostMemoryToken token(info.bufferSize);
  const double start = Now();
  LONGLONG played = 0;
  int commit = CommitByte(realTimePath);
  while (commit == 0 && Now() - start < o.limitSeconds) {
    DWORD bytes = 0;
    movie.GetFrame(played % std::max<LONGLONG>(count, 1), 1.0, &token, &info, &bytes);
    ++played;
    Sleep(20);
    commit = CommitByte(realTimePath);
  }
  const double waited = Now() - start;
  if (commit != ProxyCommitByte) {
    wprintf(L"real-time file not committed after %.1f s (byte 2 = %d, %lld bytes)\n", waited, commit,
            FileBytes(realTimePath));
    return 1;
  }
  wprintf(L"real-time file committed after %.1f s (%lld original frames played meanwhile), %lld bytes\n", waited,
          played, FileBytes(realTimePath));

  int failures = 0;
  const LONGLONG frames = std::min(o.frames, count);
  for (double scale : o.scales) {
    request.scale = scale;
    movie.Video()->GetFrameInfo(0, &request, &info);
    HostMemoryToken original(info.bufferSize), realTime(info.bufferSize);
    double decoding = 0, psnrSum = 0, psnrMin = 99;
    LONGLONG failed = 0;
    SfFrameInfo got = {};
    for (LONGLONG f = 0; f < frames; ++f) {
      DWORD bytes = 0;
      quality.Set(L"1");
      HRESULT fromOriginal = movie.GetFrame(f, scale, &original, &got, &bytes);
      quality.Set(L"0");
      double t = Now();
      HRESULT fromRealTime = movie.GetFrame(f, scale, &realTime, &got, &bytes);
      decoding += Now() - t;
      if (fromOriginal != S_OK || fromRealTime != S_OK || got.format.biCompression != 0) {
        ++failed;
        continue;
      }
      const int width = got.format.biWidth, height = got.format.biHeight;
      double psnr = Psnr(original.Buffer(), realTime.Buffer(), width, height);
      psnrSum += psnr;
      psnrMin = std::min(psnrMin, psnr);
      if (!o.pngFolder.empty()) {
        wchar_t name[64];
        swprintf(name, 64, L"realtime-%lld-%g.png", f, scale);
        std::vector<uint8_t> rgb = FrameToRgb(realTime.Buffer().data(), width, height, true);
        WritePng(o.pngFolder + L"\\" + name, width, height, rgb.data(), static_cast<size_t>(width) * 3);
      }
    }
    const LONGLONG good = frames - failed;
    wprintf(L"real-time frames at scale %g (%ld x %ld): %lld in %.3f s, %.2f fps, PSNR against the original "
            L"mean %.2f dB, lowest %.2f dB, %lld failed\n",
            scale, info.format.biWidth, info.format.biHeight, frames, decoding,
            decoding > 0 ? good / decoding : 0.0, good ? psnrSum / good : 0.0, good ? psnrMin : 0.0, failed);
    failures += static_cast<int>(failed);
  }
  return failures ? 1 : 0;
}
