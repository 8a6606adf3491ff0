// Small helpers shared by the deliverables: window placement, the system
// version, shell calls, file tests and the random seed.
#pragma once

#include <windows.h>

#include "QelString.h"

// Centres window on the primary screen without activating, resizing or
// restacking it; nothing for a handle that is not a window.
void CenterWindow(HWND window);
// The rectangle in its parent's client coordinates (the desktop's when it
// has none); nothing for a null handle.
void GetWindowRectInParent(HWND window, RECT* rectangle);
// major * 10 + minor (61 for 6.1); 0 when unknown.
int GetWindowsVersion();
void ShellOpen(const TCHAR* file);
// The shell's folder browser owned by the focus window. Flags 0 list files
// too. On a choice with a file-system path, out gets it and the result is
// true; otherwise out is unchanged.
bool BrowseForFolder(QelString& out, const TCHAR* title, UINT flags, LPARAM parameter);
// A file or a folder.
bool FileExists(const TCHAR* path);
void SeedRandomFromTime();
