#include "MessageBoxes.h"

#include <stdio.h>
#include <tchar.h>

#include "QelLog.h"

namespace {
// Cleared by the first once-box; a plain flag, as boxes are rare and modal.
bool gOnceFlag = true;
}  // namespace

void ShowMessage(const TCHAR* text, const TCHAR* caption, bool once) {
  LogContext(LogType::Warning, text);
  if (once && !gOnceFlag) return;
  MessageBox(GetFocus(), text, caption, MB_OK);
  if (once) gOnceFlag = false;
}

void ShowSystemError(const TCHAR* caption, DWORD code) {
  if (code == 0) code = GetLastError();
  TCHAR* systemText = nullptr;
  DWORD length = FormatMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<TCHAR*>(&systemText), 0, nullptr);
  if (length && systemText) {
    MessageBox(nullptr, systemText, caption, MB_OK);
  } else {
    // A code the system has no text for still gets a box that names it.
    TCHAR fallback[64];
    _sntprintf(fallback, 63, _T("Error %lu"), code);
    fallback[63] = 0;
    MessageBox(nullptr, fallback, caption, MB_OK);
  }
  if (systemText) LocalFree(systemText);
}
