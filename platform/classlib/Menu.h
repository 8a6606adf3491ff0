// A menu handle: popup menus built in code and the system menu of a window.
#pragma once

#include <windows.h>

class Menu {
 public:
  Menu() = default;
  ~Menu() { Destroy(); }
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  bool CreatePopup();
  void Destroy();
  // The window's system menu; not owned, never destroyed by this object.
  static HMENU SystemMenu(HWND window) { return GetSystemMenu(window, FALSE); }

  static bool AppendItem(HMENU menu, UINT id, const char* text);
  static bool AppendSeparator(HMENU menu);
  static void Check(HMENU menu, UINT id, bool checked);
  static bool IsChecked(HMENU menu, UINT id);

  bool AppendItem(UINT id, const char* text) { return AppendItem(menu_, id, text); }
  bool AppendSeparator() { return AppendSeparator(menu_); }
  void Check(UINT id, bool checked) { Check(menu_, id, checked); }
  // Tracks the menu at the cursor; returns the chosen command without sending it (0: none).
  UINT TrackAtCursor(HWND owner);

  HMENU Handle() const { return menu_; }

 private:
  HMENU menu_ = nullptr;
};
