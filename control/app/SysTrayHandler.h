// The control program's own notification-area icon, a member of the quality
// window: its picture follows the playback mode, a right click opens its
// menu and a double click the settings dialog.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>

#include "CSystemTray.h"
#include "ZorPopupMenu.h"

class Dialog;

constexpr UINT ID_TRAY_ABOUT = 90;
constexpr UINT ID_TRAY_CONFIGURE = 91;
constexpr UINT ID_TRAY_SHOW_QUALITY_WINDOW = 92;
constexpr UINT ID_TRAY_EXIT = 93;
constexpr UINT TrayCallbackMessage = WM_APP;
constexpr UINT TrayIconId = 0;
extern const char* const TrayTip;  // also the balloon's text
extern const char* const TrayBalloonTitle;
constexpr UINT TrayBalloonSeconds = 20;

class SysTrayHandler : public CSystemTray {
 public:
  SysTrayHandler() = default;
  ~SysTrayHandler() override;

  // Adds the icon and builds its menu for the quality window; showQuality
  // brings the window's picture up to date before the menu shows it. False
  // when the icon could not be added.
  bool Setup(Dialog* qualityWindow, std::function<void()> showQuality);
  // 0: Real-Time (icon 134), 1: source movie (icon 135); other indexes change nothing.
  void SelectIcon(int index);
  void ToggleQualityWindow();
  void ShowTrayMenu();
  LRESULT OnTrayIconEvent(WPARAM wParam, LPARAM lParam) override;

  HICON IconAt(size_t index) const { return index < icons_.size() ? icons_[index] : nullptr; }
  ZorPopupMenu* Menu() { return menu_; }

 private:
  void RunCommand(UINT command);

  std::deque<HICON> icons_;
  Dialog* owner_ = nullptr;
  std::function<void()> showQuality_;
  ZorPopupMenu* menu_ = nullptr;  // built by Setup when the icon is in
};
