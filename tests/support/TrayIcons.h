// The icons of the notification area as wine's shell shows them: each icon is
// a window of the shell with a tooltip that holds the icon's tip.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct TrayIcon {
  HWND window = nullptr;  // the shell's window of the icon
  std::wstring tip;
  RECT place = {};  // on the screen
};

// The window that shows the icons (wine's standalone tray), or null.
HWND TrayWindow();
std::vector<TrayIcon> ReadTrayIcons();
// The icons of now that were not in before.
std::vector<TrayIcon> NewTrayIcons(const std::vector<TrayIcon>& before, const std::vector<TrayIcon>& now);
