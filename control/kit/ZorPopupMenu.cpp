/*
 * Builds and tracks one popup menu through the Win32 menu calls. Items go into popup_, made in the
 * constructor, and are addressed by command id. TrackAtCursor passes screen coordinates to
 * TrackAt, which does not return until the menu has closed.
 */
#include "ZorPopupMenu.h"

ZorPopupMenu::ZorPopupMenu() : popup_(CreatePopupMenu()) {}

ZorPopupMenu::~ZorPopupMenu() {
  if (menu_) DestroyMenu(menu_);
  if (popup_) DestroyMenu(popup_);
}

BOOL ZorPopupMenu::AppendItem(UINT id, const char* text, bool enabled) {
  BOOL appended = AppendMenuA(popup_, MF_STRING, id, text);
  if (enabled) return appended;
  return static_cast<BOOL>(EnableItem(id, false));
}

BOOL ZorPopupMenu::AppendSeparator() { return AppendMenuA(popup_, MF_SEPARATOR, 0, nullptr); }

DWORD ZorPopupMenu::EnableItem(UINT id, bool enabled) {
  return static_cast<DWORD>(EnableMenuItem(popup_, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)));
}

DWORD ZorPopupMenu::CheckItem(UINT id, bool checked) {
  return CheckMenuItem(popup_, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

UINT ZorPopupMenu::TrackAt(HWND owner, int x, int y, bool fromClient, bool notify) {
  POINT at = {x, y};
  // TrackPopupMenu wants screen coordinates; without an owner there is no client area to convert
  // from, so the point is taken as given.
  if (owner && fromClient) ClientToScreen(owner, &at);
  UINT flags = notify ? TPM_LEFTBUTTON : (TPM_RETURNCMD | TPM_NONOTIFY);
  return static_cast<UINT>(TrackPopupMenu(popup_, flags, at.x, at.y, 0, owner, nullptr));
}

UINT ZorPopupMenu::TrackAtCursor(HWND owner, bool notify) {
  POINT at = {};
  GetCursorPos(&at);
  return TrackAt(owner, at.x, at.y, false, notify);
}
