#include "MxfPlugin.h"

#include <memory>
#include <new>

#include "CReadFile.h"
#include "FormatTables.h"
#include "FrameStages.h"
#include "MessageBoxes.h"
#include "QelLog.h"

namespace {

const TCHAR Caption[] = _T("Corvalin MXF Plug-in");

// Shared by every Real-Time file of the process, under the plug-in mutex.
uint8_t* gCompressed = nullptr;
int gPrimedFormat = 0;

bool CompressedBuffer() {
  if (!gCompressed) gCompressed = new (std::nothrow) uint8_t[MxfCompressedFrameBytes];
  if (!gCompressed) ShowMessage(_T("Could not allocate memory for compressed data"), Caption, true);
  return gCompressed != nullptr;
}

// What a decoded frame of readFormat needs in the host's buffer.
uint64_t ReadFrameBytes(const BITMAPINFOHEADER& readFormat, bool tenBit) {
  int width = readFormat.biWidth < 0 ? -readFormat.biWidth : readFormat.biWidth;
  int height = readFormat.biHeight < 0 ? -readFormat.biHeight : readFormat.biHeight;
  return static_cast<uint64_t>(FrameRowBytes(width, tenBit)) * static_cast<uint64_t>(height);
}

}  // namespace

const TCHAR* MxfPlugin::GetName() const { return _T("Orva Real-Time"); }

bool MxfPlugin::OpenFile(const TCHAR* path, int mode) { return ReadHeaders(path, mode) == MxfVideo; }

void MxfPlugin::Close() {
  const FrameStageTotals stages = TakeFrameStageTotals();
  if (stages.frames > 0)
    LogPrintf(LogType::Info, _T("MXFPlugin::Close"), _T("Real-Time frames: %hs"), FrameStageLine(stages).c_str());
  CMxfFile::Close();
}

bool MxfPlugin::ReadAt(HANDLE file, int64_t offset, uint32_t size, int64_t frame) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  DWORD got = 0;
  FrameStageTimer reading(FrameStage::Read);
  BOOL read = SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && ReadFile(file, gCompressed, size, &got, nullptr);
  // A short read, and one that brings nothing (past the end of a cut file),
  // would decode what another frame left in the buffer.
  if (!read || got != size) {
    LogPrintf(LogType::Debug, _T("MXFPlugin::GetFrame"), _T("ReadFile failed. Read: %d, DataSize: %d, BytesRead: %d"),
              read, static_cast<int>(size), static_cast<int>(got));
    return false;
  }
  return true;
}

bool MxfPlugin::GetFrame(int64_t frame, uint8_t* destination, uint64_t capacity, BITMAPINFOHEADER& readFormat,
                         const BITMAPINFOHEADER& fileFormat, HANDLE realTime, int, bool tenBit) {
  // The host is told a positive height and takes RGB frames bottom-up, as
  // the movie path delivers them; the read format's negative height is the
  // movie reader's convention, not the layout the host reads.
  BITMAPINFOHEADER hostFormat = readFormat;
  if (hostFormat.biHeight < 0) hostFormat.biHeight = -hostFormat.biHeight;
  const bool decoded = GetFrameAs(frame, destination, capacity, hostFormat, fileFormat, realTime, tenBit);
  readFormat.biSizeImage = hostFormat.biSizeImage;
  return decoded;
}

bool MxfPlugin::GetFrameAs(int64_t frame, uint8_t* destination, uint64_t capacity, BITMAPINFOHEADER& readFormat,
                           const BITMAPINFOHEADER& fileFormat, HANDLE realTime, bool tenBit) {
  if (!CompressedBuffer()) return false;
  const int f = GetFormatIndex();
  const bool avc = IsAvcIntraFormat(f);
  const uint32_t firstBytes = static_cast<uint32_t>(GetFirstFrameBytes());
  const uint32_t laterBytes = static_cast<uint32_t>(GetFrameBytes());
  const int64_t essence = GetVideoEssencePosition() > 0 ? GetVideoEssencePosition() : MxfFirstFrameOffset;
  // The decoder reads the compressed size from the file format's image size;
  // the read file's own format keeps its frame size.
  BITMAPINFOHEADER compressed = fileFormat;
  if (!destination) {
    QelString text;
    FormatQelString(text, _T("pData %ld compData %ld"), static_cast<long>(reinterpret_cast<intptr_t>(destination)),
                    static_cast<long>(reinterpret_cast<intptr_t>(gCompressed)));
    ShowMessage(text.Text(), Caption, true);
    return false;
  }
  if (capacity < ReadFrameBytes(readFormat, tenBit)) {
    LogPrintf(LogType::Error, _T("MXFPlugin::GetFrame"), _T("The host's buffer holds %lu bytes, the frame needs more"),
              static_cast<unsigned long>(capacity));
    return false;
  }

  // Frame 0 of an AVC-Intra file carries what its later frames are decoded
  // with, and they lie after it: without a readable first frame the file
  // has no frame to give.
  if (avc && (firstBytes == 0 || firstBytes > MxfCompressedFrameBytes)) {
    LogPrintf(LogType::Error, _T("MXFPlugin::GetFrame"), _T("%s: the first AVC-Intra frame has %lu bytes, at most %lu fit"),
              GetPath(), static_cast<unsigned long>(firstBytes), static_cast<unsigned long>(MxfCompressedFrameBytes));
    return false;
  }
  if (avc && f != gPrimedFormat && realTime != INVALID_HANDLE_VALUE) {
    compressed.biSizeImage = firstBytes;
    if (!ReadAt(realTime, essence, firstBytes, 0)) return false;
    // Only a first frame that decoded leaves the decoder ready for the rest.
    if (CorvalinCodec::GetFrame(compressed, readFormat, gCompressed, destination, f, tenBit ? 1 : 0))
      gPrimedFormat = f;
  }
  if (frame < 0 || static_cast<uint64_t>(frame) >= GetDuration()) {
    LogPrintf(LogType::Warning, _T("ReadVideoStream::GetFrame !!! Past End"), _T("%s"), GetPath());
    return false;
  }
  if (realTime == INVALID_HANDLE_VALUE) {
    LogContext(LogType::Error, _T("!!! ReadVideoStream::GetFrame(). Attempting to read from closed file"));
    return false;
  }
  uint32_t size = firstBytes;
  int64_t offset = essence + frame * static_cast<int64_t>(firstBytes);
  if (avc && frame >= 1) {
    size = laterBytes;
    offset = essence + firstBytes + (frame - 1) * static_cast<int64_t>(laterBytes);
  }
  if (size == 0 || size > MxfCompressedFrameBytes) return false;
  compressed.biSizeImage = size;
  if (!ReadAt(realTime, offset, size, frame)) return false;
  if (!avc && (gCompressed[0] != 0x1F || gCompressed[2] != 0x00)) {
    QelString text;
    FormatQelString(text, _T("Bad compressed block? width = %d, height = %d, data = %02X, %02X, ixFrame = %d"),
                    static_cast<int>(fileFormat.biWidth), static_cast<int>(fileFormat.biHeight), gCompressed[0],
                    gCompressed[2], static_cast<int>(frame));
    ShowMessage(text.Text(), Caption, true);
    return false;
  }
  if (!CorvalinCodec::GetFrame(compressed, readFormat, gCompressed, destination, f, tenBit ? 1 : 0)) {
    LogContext(LogType::Error, _T("CorvalinCodec::GetFrame failed"));
    return false;
  }
  lastFrameBytes_ = size;
  return true;
}
