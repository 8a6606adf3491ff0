/*
 * Copies the screen's pixels under a window into a Picture, looks up colours in it and saves it as
 * a PNG file. A failed shot is a Picture of width 0: At then answers CLR_INVALID for each point
 * and SavePicture returns false, so callers need no separate error value.
 */
#include "WindowShot.h"

#include "PngWriter.h"

COLORREF Picture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return RGB(p[0], p[1], p[2]);
}

bool Picture::Contains(COLORREF colour, const RECT& area) const {
  // Right and bottom are exclusive, as usual for a RECT; parts of the area outside the picture
  // read as CLR_INVALID.
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (At(x, y) == colour) return true;
  return false;
}

Picture ShootWindow(HWND window) {
  Picture picture;
  RECT r;
  if (!GetWindowRect(window, &r)) return picture;
  int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return picture;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section && bits) {
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // GDI may batch the copy; the flush completes it before the bits are read directly.
    GdiFlush();
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<size_t>(width) * height * 3);
    const uint8_t* bgra = static_cast<const uint8_t*>(bits);
    // Rows of 32-bit pixels need no padding, so one index runs through the whole picture. Pixel 1
    // has blue, green and red in bytes 4, 5 and 6, which go to rgb[5], rgb[4] and rgb[3].
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      picture.rgb[i * 3] = bgra[i * 4 + 2];
      picture.rgb[i * 3 + 1] = bgra[i * 4 + 1];
      picture.rgb[i * 3 + 2] = bgra[i * 4];
    }
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory, old);
  }
  if (section) DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

std::wstring ShotFolder() {
  std::wstring folder = L"Z:";
  for (const char* p = ORVA_SHOT_DIR; *p; ++p) folder += (*p == '/') ? L'\\' : static_cast<wchar_t>(*p);
  if (folder.back() != L'\\') folder += L'\\';
  // The result is ignored because the call also fails when the folder is already there.
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

bool SavePicture(const Picture& picture, const std::wstring& name) {
  if (picture.width == 0) return false;
  return WritePng(ShotFolder() + name + L".png", picture.width, picture.height, picture.rgb.data(),
                  static_cast<size_t>(picture.width) * 3);
}
