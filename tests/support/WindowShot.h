// Pictures of windows as the user sees them, for tests: the screen's pixels
// under a window, kept as PNG files and read back for checks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel
  COLORREF At(int x, int y) const;
  bool Contains(COLORREF colour, const RECT& area) const;
};

// The screen's pixels under the window (the window must be on top there).
Picture ShootWindow(HWND window);
// The folder the pictures go to (created when missing), with a trailing backslash.
std::wstring ShotFolder();
// Writes the picture as ShotFolder() + name + ".png"; false when it failed.
bool SavePicture(const Picture& picture, const std::wstring& name);
