/*
 * Loads strings, icons and bitmaps by numeric id from the module that AppInstance names.
 */
#include "Resources.h"

#include "AppObject.h"

std::string LoadResourceString(UINT id) {
  char text[1024];
  // Text beyond 1023 characters is cut, as the terminator takes the last place.
  int length = LoadStringA(AppInstance(), id, text, sizeof text);
  return length > 0 ? std::string(text, length) : std::string();
}

HICON LoadIconResource(UINT id) { return LoadIconA(AppInstance(), MAKEINTRESOURCEA(id)); }

HICON LoadIconResource(UINT id, int width, int height) {
  return static_cast<HICON>(LoadImageA(AppInstance(), MAKEINTRESOURCEA(id), IMAGE_ICON, width, height, 0));
}

HBITMAP LoadBitmapResource(UINT id) {
  // Zero width and height keep the bitmap's own size.
  return static_cast<HBITMAP>(LoadImageA(AppInstance(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0));
}
