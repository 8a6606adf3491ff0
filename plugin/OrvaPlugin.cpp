/*
 * Opens a movie and fetches its frames by way of the client made here. OpenFile comes first: it
 * copies rate and count from the client's header and derives the duration, and GetFrame takes its
 * frame limit and source size from that same header.
 */
#include "OrvaPlugin.h"

#include "PluginGlobals.h"
#include "RegistryValues.h"

namespace {
constexpr double UnitsPerSecond = 10000000.0;

// The plug-in reads every movie through the control program's server.
QTBase* MakeClientReader(bool, bool) { return new OrvaQTClient(); }
}  // namespace

// 48 frames at 24 per second give 20,000,000; a fraction of a unit is cut off.
int64_t DurationOf(uint64_t count, double rate) {
  if (rate == 0) return 0;
  return static_cast<int64_t>(static_cast<double>(count) / rate * UnitsPerSecond);
}

OrvaPlugin::OrvaPlugin() : COrvaFile(MakeClientReader, nullptr, true, false) {}

bool OrvaPlugin::OpenFile(const TCHAR* path) {
  // On failure the rate, count and duration of an earlier open stay as they were.
  if (ReadHeaders(path) != 1) return false;
  frameRate_ = Header().frameRate;
  frameCount_ = static_cast<uint64_t>(Header().frameCount);
  duration_ = DurationOf(frameCount_, frameRate_);
  return true;
}

void OrvaPlugin::CloseFile() { Client().Close(); }

bool OrvaPlugin::GetFrame(int64_t frame, unsigned char* destination, uint64_t capacity,
                          const BITMAPINFOHEADER& readFormat, const BITMAPINFOHEADER&, HANDLE source, int,
                          bool tenBit) {
  // The cast turns -1 into the largest 64-bit value, so one comparison also turns away negative
  // frames.
  if (static_cast<uint64_t>(frame) >= static_cast<uint64_t>(Header().frameCount)) {
    LogPrintf(LogType::Warning, _T("ReadVideoStream::GetFrame !!! Past End"), _T("%ls"), path_.Text());
    return false;
  }
  // The handle is only checked, never read from: the pixels come through the client.
  if (source == INVALID_HANDLE_VALUE || source == nullptr) {
    LogContext(LogType::Error, _T("!!! ReadVideoStream::GetFrame(). Attempting to read from closed file"));
    return false;
  }
  int mark = ReadRegistryInt(_T("YuvMarkMode"), OrvaSettingsKey);
  int pixelType = tenBit ? QTPixelV210 : QTPixelBgrBottomUp;
  int bytes = Client().GetFrameInto(destination, capacity, static_cast<int>(frame), pixelType, readFormat.biWidth,
                                    readFormat.biHeight, Header().width, Header().height, &lastFrameBytes_, mark);
  return bytes != 0;
}
