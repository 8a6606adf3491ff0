#include "ProxyRequest.h"

#include <cstring>
#include <string>

#include "MessageBoxes.h"
#include "PluginGlobals.h"
#include "ProxyFile.h"
#include "QTBase.h"
#include "QelPath.h"
#include "ServerBlock.h"
#include "SystemCodePage.h"
#include "TextChars.h"

namespace {
uint32_t Word(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Whether the control program takes the request whole: it queues at most
// 259 bytes, its movie reader opens at most 255, and it refuses a Real-Time
// file whose path is longer in its bytes.
bool ControlTakes(const std::string& request) {
  static_assert(QTMoviePathMax <= ProxyRequestPathMax, "a request the reader opens is one the queue takes");
  if (request.size() > static_cast<size_t>(QTMoviePathMax)) return false;
  const int wide = MultiByteToWideChar(CP_ACP, 0, request.c_str(), -1, nullptr, 0);
  if (wide <= 0) return false;
  std::wstring asReceived(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, request.c_str(), -1, &asReceived[0], wide);
  QelString realTime;
  if (!ProxyFilePath(asReceived.c_str(), realTime)) return false;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, realTime.Text(), -1, nullptr, 0, nullptr, nullptr);
  return bytes > 0 && bytes - 1 <= ComposedPathMax;
}
}  // namespace

bool ProxyRequestText(const wchar_t* path, char* buffer, bool* whole) {
  std::memset(buffer, 0, ProxyRequestBufferBytes);
  if (whole) *whole = false;
  // The control program names the Real-Time file after the name it is sent:
  // a short name would be another file than the plug-in's placeholder, and
  // short names are handed out anew as files come and go.
  if (!SystemCodePageHasName(path)) return false;
  std::string text;
  const bool fits = SystemCodePagePath(path, text, ControlTakes, true);
  if (!fits && !SystemCodePagePath(path, text, nullptr, true)) return false;
  std::memcpy(buffer, text.c_str(), CharCut(text.c_str(), ProxyRequestPathMax));
  if (whole) *whole = fits;
  return true;
}

void StartProxy(const wchar_t* path) {
  HWND window = FindWindowA(nullptr, ControlWindowTitle);
  if (!window) {
    LogOnce(LogType::Error, _T("StartProxy"), _T("StartProxy"), _T("Unable to locate server"));
    ShowMessage(_T("Unable to locate server"), _T("Orva::StartOrva"), false);
    return;
  }
  QelPath movie(path);
  char text[ProxyRequestBufferBytes];
  if (!ProxyRequestText(movie.GetFullPath(), text)) {
    // A best-fit stand-in or a short name could name another file; send nothing.
    LogPrintf(LogType::Error, _T("StartProxy"), _T("The path %s has no form in the system code page"), path);
    return;
  }
  const size_t sent = std::strlen(text) + 1;
  for (size_t k = 0; k < sent; k += 8) {
    UINT message = RequestMessage(k == 0 ? OrvaNewPath : OrvaAddToPath);
    PostMessageA(window, message, Word(text + k), static_cast<LPARAM>(Word(text + k + 4)));
  }
  if (!PostMessageA(window, RequestMessage(OrvaStartMakingProxy), 0, 0))
    LogPrintf(LogType::Error, _T("StartProxy"), _T("Unable to communicate with Orva Control program"));
}
