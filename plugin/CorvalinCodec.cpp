#include "CorvalinCodec.h"

#include <tchar.h>

#include <cstdlib>
#include <new>

#include "AvcIntraDecoder.h"
#include "FrameDecode.h"
#include "PluginGlobals.h"
#include "RegistryValues.h"

namespace {

// The process-wide work buffers: allocated on the first frame, kept until
// the process ends.
uint8_t* PlanarBuffer = nullptr;
uint8_t* PackedBuffer = nullptr;
// Allocations a test still grants; negative: no limit.
int allocationsLeftForTest = -1;

constexpr size_t ErrorLineMax = 4096;

uint8_t* AllocateWorkBuffer() {
  if (allocationsLeftForTest == 0) return nullptr;
  if (allocationsLeftForTest > 0) --allocationsLeftForTest;
  return new (std::nothrow) uint8_t[FrameWorkBufferBytes];
}

// Holds the frame-decode mutex for one call; an abandoned mutex counts as held.
class FrameDecodeLock {
 public:
  FrameDecodeLock() { WaitForSingleObject(FrameDecodeMutex(), INFINITE); }
  ~FrameDecodeLock() { ReleaseMutex(FrameDecodeMutex()); }
  FrameDecodeLock(const FrameDecodeLock&) = delete;
  FrameDecodeLock& operator=(const FrameDecodeLock&) = delete;
};

FrameFormat FromHeader(const BITMAPINFOHEADER& h) {
  FrameFormat f;
  f.width = h.biWidth;
  f.height = h.biHeight;
  f.bitCount = h.biBitCount;
  f.sizeImage = h.biSizeImage;
  return f;
}

FrameSettings ReadFrameSettings() {
  FrameSettings s;
  s.quality = ReadRegistryInt(_T("Quality"), OrvaSettingsKey);
  s.markFrameRed = ReadRegistryInt(_T("MarkFrameRed"), OrvaSettingsKey);
  s.yuvMarkMode = ReadRegistryInt(_T("YuvMarkMode"), OrvaSettingsKey);
  s.useComputerRgb = ReadRegistryInt(_T("UseComputerRGB"), OrvaSettingsKey);
  return s;
}

FrameDecoders PluginDecoders() {
  FrameDecoders d;
  d.avcIntra = DecodeAvcIntraFrame;
  d.dv = DecodeDvFrameForEntry;
  return d;
}

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (const char* p = text; *p; ++p) wide.push_back(wchar_t(static_cast<unsigned char>(*p)));
  return wide;
}

}  // namespace

void LimitFrameBufferAllocationsForTest(int allowed) {
  FrameDecodeLock hold;
  allocationsLeftForTest = allowed;
  if (allowed >= 0) {
    delete[] PlanarBuffer;
    delete[] PackedBuffer;
    PlanarBuffer = PackedBuffer = nullptr;
  }
}

bool CorvalinCodec::GetFrame(const BITMAPINFOHEADER& fileFormat, BITMAPINFOHEADER& readFormat, const uint8_t* data,
                             uint8_t* output, int formatIndex, int tenBit) {
  FrameDecodeStatus status = FrameDecodeStatus::DecoderFailed;
  {
    FrameDecodeLock hold;
    FrameFormat read = FromHeader(readFormat);
    const FrameSettings settings = ReadFrameSettings();
    // A buffer that could not be had is asked for again on the next frame:
    // one failed allocation must not end decoding for the process.
    if (!PlanarBuffer) PlanarBuffer = AllocateWorkBuffer();
    if (!PackedBuffer) PackedBuffer = AllocateWorkBuffer();
    if (!PlanarBuffer || !PackedBuffer) {
      if (readFormat.biSizeImage == 0)
        readFormat.biSizeImage = DWORD(readFormat.biWidth) * DWORD(std::abs(readFormat.biHeight)) *
                                 DWORD(readFormat.biBitCount / 8);
    } else {
      FrameWorkBuffers buffers;
      buffers.planar = PlanarBuffer;
      buffers.packed = PackedBuffer;
      status = DecodeFrameForHost(FromHeader(fileFormat), read, data, output, formatIndex, tenBit, settings,
                                  buffers, PluginDecoders());
      readFormat.biSizeImage = read.sizeImage;
      if (status == FrameDecodeStatus::Decoded) return true;
    }
  }
  // The mutex is released before painting, as on the buffers' failure. A
  // v210 picture gets no painting (the error picture is RGB and would not
  // fit the v210 rows), so the host must hear that the frame failed.
  if (tenBit) return false;
  if (!PlanarBuffer || !PackedBuffer) {
    PaintCodecError(this, readFormat, output, L"Could not allocate memory for buffers",
                    L"Close other applications and restart Vegas");
  } else {
    PaintCodecError(this, readFormat, output, Widen(FrameDecodeStatusText(status)).c_str(), L"");
  }
  return true;
}

int PaintCodecError(CorvalinCodec* codec, const BITMAPINFOHEADER& readFormat, uint8_t* output, const wchar_t* line1,
                    const wchar_t* line2) {
  const int width = readFormat.biWidth, rows = std::abs(readFormat.biHeight);
  if (!output || width <= 0 || rows == 0) return 0;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, rows);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HFONT font = CreateFontW(32, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, 15,
                           DEFAULT_QUALITY, FF_MODERN, L"System");
  HBRUSH black = CreateSolidBrush(0);
  RECT all = {0, 0, width, rows};
  FillRect(dc, &all, black);
  SetBkColor(dc, 0);
  SetTextColor(dc, 1);
  HGDIOBJ oldFont = SelectObject(dc, font);
  TextOutW(dc, 50, 100, L"Corvalin Codec Error", 20);
  TextOutW(dc, 50, 150, line1, int(wcsnlen(line1, ErrorLineMax)));
  if (line2 && *line2) TextOutW(dc, 50, 250, line2, int(wcsnlen(line2, ErrorLineMax)));
  GdiFlush();
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  GetDIBits(dc, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS);
  info.bmiHeader.biBitCount = readFormat.biBitCount;
  info.bmiHeader.biHeight = readFormat.biHeight;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = 0;
  // The system's rows are the host's: padded to 4 bytes. Only the RGB
  // layouts are painted.
  if (readFormat.biBitCount == 24 || readFormat.biBitCount == 32)
    GetDIBits(dc, bitmap, 0, UINT(rows), output, &info, DIB_RGB_COLORS);
  DeleteObject(black);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}
