#include "ProxyRequest.h"

#include <cstring>
#include <string>

#include "MessageBoxes.h"
#include "PluginGlobals.h"
#include "QelPath.h"
#include "ServerBlock.h"
#include "SystemCodePage.h"

namespace {
uint32_t Word(const char* bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
}  // namespace

bool ProxyRequestText(const wchar_t* path, char* buffer) {
  std::memset(buffer, 0, ProxyRequestBufferBytes);
  std::string whole;
  // The control program names the Real-Time file after the name it is sent:
  // a short name would be another file than the plug-in's placeholder, and
  // short names are handed out anew as files come and go.
  if (!SystemCodePageHasName(path) || !SystemCodePagePath(path, whole)) return false;
  std::strncpy(buffer, whole.c_str(), ProxyRequestPathMax);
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
