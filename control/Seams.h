// Where the quality window meets the parts that are built on their own: the
// notification-area icon and the settings dialog. Until
// they are in, each entry here does the least that keeps the program whole
// and says in the log that it was called.
#pragma once

#include <windows.h>

class CCorvalin2Dlg;

// The notification-area icon of the quality window.
class SysTrayHandler {
 public:
  SysTrayHandler() = default;
  ~SysTrayHandler() = default;
  // Adds the icon; false when there is none (the program runs on without it).
  bool Setup(CCorvalin2Dlg* qualityWindow);
  // Shows icon 134 for index 0 (Real-Time), 135 for 1 (source movie).
  void SelectIcon(int index);
  int SelectedIcon() const { return selected_; }

 private:
  CCorvalin2Dlg* owner_ = nullptr;
  int selected_ = -1;
};

// Opens the settings dialog modally, owned by the window; nothing while it is open.
void OpenConfigureDialog(HWND owner);
// Window classes of the settings dialog's kit.
bool RegisterZorBaseWndClass(HINSTANCE instance);
bool RegisterTabsClass(HINSTANCE instance);
