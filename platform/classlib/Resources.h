// Strings, icons and bitmaps from the program's resources.
#pragma once

#include <windows.h>

#include <string>

// The string resource, empty when it is missing.
std::string LoadResourceString(UINT id);
// An icon resource at the system's standard size (shared: never destroyed).
HICON LoadIconResource(UINT id);
// An icon resource at a size of its own; the caller destroys it.
HICON LoadIconResource(UINT id, int width, int height);
// A bitmap resource; the caller deletes it.
HBITMAP LoadBitmapResource(UINT id);
