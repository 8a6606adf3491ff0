/*
 * Keeps one NOTIFYICONDATA record and sends it to the shell to add, change or delete a
 * notification-area icon. CreateTrayIcon fills the record and must come first; later calls change
 * only the flags and fields they need and send it again through Notify. The hidden window receives
 * the shell's messages, and OnWndMsg sorts them into icon events, taskbar restarts and setting
 * changes. The enabled, hidden and removed flags decide whether a call reaches the shell at all.
 */
#include "CSystemTray.h"

#include <cstring>

#include "AppObject.h"
#include "QelLog.h"

namespace {

const char* const TrayWindowClass = "ZorSystemTrayWindow";

void RegisterTrayWindowClass() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = TrayWindowClass;
  RegisterClassA(&windowClass);  // a second registration fails harmlessly
}

OSVERSIONINFOA WindowsVersion() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  return version;
}

// Capacity counts the terminator. The buffer is zeroed and at most capacity - 1 bytes are copied,
// so long text is cut but still terminated: a 200-byte tip keeps 127 bytes. Null gives an empty
// string.
void CopyText(char* target, size_t capacity, const char* text) {
  std::memset(target, 0, capacity);
  if (text) std::strncpy(target, text, capacity - 1);
}

}  // namespace

CSystemTray::CSystemTray() {
  std::memset(&record_, 0, sizeof record_);
  OSVERSIONINFOA version = WindowsVersion();
  // Balloons need the NT line from major version 5 on; elsewhere CreateTrayIcon adds the icon
  // without one.
  balloonsAvailable_ = version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 4;
}

// The icon goes first, because the shell finds it by the window handle and id in the record.
CSystemTray::~CSystemTray() {
  RemoveTrayIcon();
  DestroyWindow();
}

bool CSystemTray::Notify(DWORD action) {
  bool done = Shell_NotifyIconA(action, &record_) != FALSE;
  // The shell shows nothing of what it refused: the log keeps it.
  if (!done) LogPrintf(LogType::Warning, "CSystemTray::Notify", "action %lu refused", action);
  return done;
}

bool CSystemTray::CreateTrayIcon(Wnd* owner, UINT callbackMessage, const char* tip, HICON icon, UINT iconId,
                                 bool hidden, const char* balloonText, const char* balloonTitle, DWORD balloonFlags,
                                 UINT balloonSeconds) {
  if (WindowsVersion().dwMajorVersion < 4) {
    enabled_ = false;
    return false;
  }
  enabled_ = true;
  RegisterTrayWindowClass();
  if (!Handle()) CreateEx(0, TrayWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
  record_.cbSize = sizeof record_;
  // Must follow CreateEx: when the owner is this object, or has no window yet, the handle used is
  // the one just created.
  record_.hWnd = owner && owner->Handle() ? owner->Handle() : Handle();
  record_.uID = iconId;
  record_.hIcon = icon;
  record_.uCallbackMessage = callbackMessage;
  record_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  CopyText(record_.szTip, TrayTipMax + 1, tip);
  bool balloon = balloonsAvailable_ && balloonText && *balloonText;
  if (balloon) {
    record_.uFlags |= NIF_INFO;
    CopyText(record_.szInfo, TrayBalloonMax + 1, balloonText);
    CopyText(record_.szInfoTitle, TrayBalloonTitleMax + 1, balloonTitle);
    record_.uTimeout = balloonSeconds * 1000;
    record_.dwInfoFlags = balloonFlags;
  }
  hidden_ = hidden;
  // SetTrayIcon and RemoveTrayIcon overwrite uFlags, so the flags of the add are kept for
  // RestoreTrayIcon.
  lastAddFlags_ = record_.uFlags;
  bool added = Notify(NIM_ADD);
  removed_ = hidden_ = !added;
  // Later changes of the icon must not show the balloon again.
  if (balloon) record_.szInfo[0] = '\0';
  return added;
}

// Only NIF_ICON is set, so the shell leaves the tip and callback as they are. For a hidden icon
// the new picture is just kept in the record and the call still succeeds.
bool CSystemTray::SetTrayIcon(HICON icon) {
  if (!enabled_) return false;
  record_.uFlags = NIF_ICON;
  record_.hIcon = icon;
  if (hidden_) return true;
  return Notify(NIM_MODIFY);
}

// Having nothing to remove counts as success. If the shell refuses, the flags stay as they were
// and the result is false.
bool CSystemTray::RemoveTrayIcon() {
  if (!enabled_ || removed_) return true;
  record_.uFlags = 0;
  if (Notify(NIM_DELETE)) hidden_ = removed_ = true;
  return removed_;
}

void CSystemTray::RestoreTrayIcon() {
  // An icon taken out through RemoveTrayIcon is also marked hidden, so it does not come back here.
  if (!removed_ || hidden_) return;
  record_.uFlags = lastAddFlags_;
  bool added = Notify(NIM_ADD);
  removed_ = hidden_ = !added;
}

HWND CSystemTray::GetTargetWnd() const {
  if (target_) return target_;
  return GetApp() ? GetApp()->MainWindow() : nullptr;
}

void CSystemTray::OnTaskbarCreated() {
  // A new taskbar starts without the icon. Marking it removed gets RestoreTrayIcon past its first
  // test, while a hidden icon still stays out.
  removed_ = true;
  RestoreTrayIcon();
}

void CSystemTray::OnSettingChange(UINT setting) {
  if (setting == SPI_SETWORKAREA) {
    removed_ = !hidden_;
    RestoreTrayIcon();
  }
}

bool CSystemTray::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The record is all zero until CreateTrayIcon runs, so without the test for 0 a WM_NULL would
  // pass as an icon event.
  if (message == record_.uCallbackMessage && message != 0) {
    *result = OnTrayIconEvent(wParam, lParam);
    return true;
  }
  // Registering a message can fail and give 0, which must not match WM_NULL either.
  if (message == TaskbarCreatedMessage() && message != 0) {
    OnTaskbarCreated();
    *result = 0;
    return true;
  }
  if (message == WM_SETTINGCHANGE) {
    *result = Default();
    OnSettingChange(static_cast<UINT>(wParam));
    return true;
  }
  return Wnd::OnWndMsg(message, wParam, lParam, result);
}
