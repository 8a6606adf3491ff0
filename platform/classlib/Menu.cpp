/*
 * Owns one popup menu from CreatePopup until Destroy, while the static calls work on whichever
 * menu handle the caller passes.
 */
#include "Menu.h"

bool Menu::CreatePopup() {
  // Frees the previous menu first, so a repeated call starts empty and leaks no handle.
  Destroy();
  menu_ = CreatePopupMenu();
  return menu_ != nullptr;
}

void Menu::Destroy() {
  if (menu_) DestroyMenu(menu_);
  menu_ = nullptr;
}

bool Menu::AppendItem(HMENU menu, UINT id, const char* text) {
  return menu && AppendMenuA(menu, MF_STRING, id, text);
}

bool Menu::AppendSeparator(HMENU menu) { return menu && AppendMenuA(menu, MF_SEPARATOR, 0, nullptr); }

void Menu::Check(HMENU menu, UINT id, bool checked) {
  CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

bool Menu::IsChecked(HMENU menu, UINT id) {
  return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

UINT Menu::TrackAtCursor(HWND owner) {
  if (!menu_) return 0;
  POINT at;
  GetCursorPos(&at);
  // With TPM_RETURNCMD the result is the chosen item's id, so an item with id 0 would read as no
  // choice.
  UINT chosen = static_cast<UINT>(TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                 at.x, at.y, 0, owner, nullptr));
  // The menu closes properly only when its owner gets a message afterwards.
  PostMessageA(owner, WM_NULL, 0, 0);
  return chosen;
}
