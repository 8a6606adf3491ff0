/*
 * Puts the control program's icon in the notification area and turns mouse events on it into
 * commands. Setup must succeed first, since it stores the owner window, loads the two icons and
 * builds the menu. The base class passes the icon's messages to OnTrayIconEvent, which opens the
 * menu or the settings dialog, and the chosen menu id ends in RunCommand.
 */
#include "SysTrayHandler.h"

#include "AboutDlg.h"
#include "ConfigureDialog.h"
#include "Dialog.h"
#include "Resources.h"
#include "resource.h"

const char* const TrayTip = "RtClick for Orva I options, DBLClick to configure";
const char* const TrayBalloonTitle = "Talvex Orva I";

SysTrayHandler::~SysTrayHandler() {
  delete menu_;
  menu_ = nullptr;
  icons_.clear();
}

bool SysTrayHandler::Setup(Dialog* qualityWindow, std::function<void()> showQuality) {
  owner_ = qualityWindow;
  showQuality_ = std::move(showQuality);
  HICON source = LoadIconResource(IDI_SOURCE);
  HICON realTime = LoadIconResource(IDI_REALTIME);
  // The order fixes the indexes of SelectIcon: Real-Time first, source second. The tray itself
  // starts with the source icon.
  icons_.push_back(realTime);
  icons_.push_back(source);
  // Passes itself as owner, so the callbacks reach this object's hidden window. On failure menu_
  // stays null and ShowTrayMenu does nothing.
  if (!CreateTrayIcon(this, TrayCallbackMessage, TrayTip, source, TrayIconId, false, TrayTip, TrayBalloonTitle, 0,
                      TrayBalloonSeconds))
    return false;
  menu_ = new ZorPopupMenu;
  menu_->AppendItem(ID_TRAY_CONFIGURE, "Configure Talvex Orva I...", true);
  menu_->AppendItem(ID_TRAY_SHOW_QUALITY_WINDOW, "Show Quality Window", true);
  menu_->AppendSeparator();
  menu_->AppendItem(ID_TRAY_ABOUT, "About Talvex  Orva I...", true);
  menu_->AppendSeparator();
  menu_->AppendItem(ID_TRAY_EXIT, "Exit Talvex Orva I Control", true);
  return true;
}

void SysTrayHandler::SelectIcon(int index) {
  if (index >= 0 && static_cast<size_t>(index) < icons_.size()) SetTrayIcon(icons_[index]);
}

void SysTrayHandler::ToggleQualityWindow() {
  if (!owner_) return;
  HWND window = owner_->Handle();
  if (IsWindowVisible(window)) {
    ShowWindow(window, SW_HIDE);
  } else {
    // Runs before the window appears, so it does not show an outdated picture.
    if (showQuality_) showQuality_();
    ShowWindow(window, SW_SHOW);
  }
}

void SysTrayHandler::ShowTrayMenu() {
  if (!menu_ || !owner_) return;
  // Without a foreground window of this program, a click elsewhere would not close the popup menu.
  SetForegroundWindow(GetTargetWnd());
  menu_->CheckItem(ID_TRAY_SHOW_QUALITY_WINDOW, IsWindowVisible(owner_->Handle()) != FALSE);
  UINT command = menu_->TrackAtCursor(Handle(), false);
  // The menu closes properly only when its owner gets a message afterwards.
  PostMessageA(Handle(), WM_NULL, 0, 0);
  RunCommand(command);
}

// Uses owner_ unchecked and relies on ShowTrayMenu having tested it. An id without a case does
// nothing.
void SysTrayHandler::RunCommand(UINT command) {
  switch (command) {
    case ID_TRAY_CONFIGURE:
      OpenConfigureDialog(owner_->Handle());
      break;
    case ID_TRAY_SHOW_QUALITY_WINDOW:
      ToggleQualityWindow();
      break;
    case ID_TRAY_ABOUT:
      ShowAboutBox();
      break;
    case ID_TRAY_EXIT:
      owner_->EndDialog(IDCANCEL);
      break;
    default:
      break;
  }
}

// The shell sends the icon's id in wParam and the mouse message in lParam. The result is 0 for
// another id and 1 for this icon, even when the event is ignored.
LRESULT SysTrayHandler::OnTrayIconEvent(WPARAM wParam, LPARAM lParam) {
  if (wParam != TrayIconId) return 0;
  switch (LOWORD(lParam)) {
    case WM_RBUTTONUP:
      ShowTrayMenu();
      break;
    case WM_LBUTTONDBLCLK:
      if (owner_) OpenConfigureDialog(owner_->Handle());
      break;
    default:
      break;
  }
  return 1;
}
