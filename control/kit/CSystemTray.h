// A notification-area icon: one hidden window and one notification-icon
// record, kept alive when the taskbar restarts or the work area changes.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "Wnd.h"

#if !defined(_WIN64)
static_assert(sizeof(NOTIFYICONDATAA) == 508, "the shell's full ANSI notification-icon record");
#endif

constexpr size_t TrayTipMax = 127;       // bytes, without the terminator
constexpr size_t TrayBalloonMax = 255;
constexpr size_t TrayBalloonTitleMax = 63;

// The registered "TaskbarCreated" message: one of the program's static
// objects, so the program that uses the kit defines it.
UINT TaskbarCreatedMessage();

class CSystemTray : public Wnd {
 public:
  CSystemTray();
  ~CSystemTray() override;

  // owner: the window object that gets the callbacks (this program passes
  // the tray itself, so its hidden window receives them).
  bool CreateTrayIcon(Wnd* owner, UINT callbackMessage, const char* tip, HICON icon, UINT iconId, bool hidden,
                      const char* balloonText, const char* balloonTitle, DWORD balloonFlags, UINT balloonSeconds);
  bool SetTrayIcon(HICON icon);
  bool RemoveTrayIcon();
  void RestoreTrayIcon();
  HWND GetTargetWnd() const;
  void SetTargetWnd(HWND window) { target_ = window; }

  bool Enabled() const { return enabled_; }
  bool Hidden() const { return hidden_; }
  bool Removed() const { return removed_; }
  const NOTIFYICONDATAA& Record() const { return record_; }

  virtual LRESULT OnTrayIconEvent(WPARAM wParam, LPARAM lParam) { return 0; }

 protected:
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnTaskbarCreated();
  void OnSettingChange(UINT setting);

 private:
  // The shell call, with the record as it stands.
  bool Notify(DWORD action);

  NOTIFYICONDATAA record_;
  bool enabled_ = false;
  bool hidden_ = true;
  bool removed_ = true;
  bool balloonsAvailable_ = false;
  HWND target_ = nullptr;
  UINT lastAddFlags_ = 0;
};
