// One popup menu: built empty, filled with items and separators, tracked at
// a point or at the cursor, destroyed with its owner.
#pragma once

#include <windows.h>

#include <string>

class ZorPopupMenu {
 public:
  ZorPopupMenu();
  ~ZorPopupMenu();
  ZorPopupMenu(const ZorPopupMenu&) = delete;
  ZorPopupMenu& operator=(const ZorPopupMenu&) = delete;

  BOOL AppendItem(UINT id, const char* text, bool enabled);
  BOOL AppendSeparator();
  // The item's previous state, as the system answers it.
  DWORD EnableItem(UINT id, bool enabled);
  DWORD CheckItem(UINT id, bool checked);
  // With notify the chosen command goes to the owner as WM_COMMAND and the
  // result tells only success; without, the result is the command (0: none).
  UINT TrackAt(HWND owner, int x, int y, bool fromClient, bool notify);
  UINT TrackAtCursor(HWND owner, bool notify);

  HMENU Handle() const { return popup_; }

 private:
  std::string name_;
  HMENU menu_ = nullptr;
  HMENU popup_;
};
