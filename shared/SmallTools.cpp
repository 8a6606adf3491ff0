/*
 * Thin wrappers over Win32, shell and C runtime calls; none calls another, and the only state left
 * behind is the runtime's random seed.
 */
#include "SmallTools.h"

#include <shellapi.h>
#include <shlobj.h>
#include <stdlib.h>
#include <time.h>

void CenterWindow(HWND window) {
  if (!IsWindow(window)) return;
  RECT rect;
  GetWindowRect(window, &rect);
  // On a screen 1920 wide, a window 800 wide gets x = 960 - 400 = 560; one wider than the screen
  // gets a negative x.
  int x = GetSystemMetrics(SM_CXSCREEN) / 2 - (rect.right - rect.left) / 2;
  int y = GetSystemMetrics(SM_CYSCREEN) / 2 - (rect.bottom - rect.top) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
}

void GetWindowRectInParent(HWND window, RECT* rectangle) {
  if (!window || !rectangle) return;
  GetWindowRect(window, rectangle);
  HWND parent = GetParent(window);
  // The RECT is passed as two points, its corners, so one call converts both.
  MapWindowPoints(HWND_DESKTOP, parent ? parent : GetDesktopWindow(), reinterpret_cast<POINT*>(rectangle), 2);
}

int GetWindowsVersion() {
  // The true version: GetVersionEx answers what the program's manifest
  // claims to know.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return 0;
  auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!getVersion) return 0;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (getVersion(&info) != 0) return 0;
  // Version 10.0 gives 100, which Windows 10 and 11 share.
  return static_cast<int>(info.dwMajorVersion * 10 + info.dwMinorVersion);
}

void ShellOpen(const TCHAR* file) { ShellExecute(nullptr, _T("open"), file, nullptr, nullptr, SW_SHOWNORMAL); }

bool BrowseForFolder(QelString& out, const TCHAR* title, UINT flags, LPARAM parameter) {
  BROWSEINFO info = {};
  info.hwndOwner = GetFocus();
  info.lpszTitle = title;
  info.ulFlags = flags ? flags : BIF_BROWSEINCLUDEFILES;
  info.lParam = parameter;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolder(&info);
  if (!chosen) return false;
  TCHAR path[MAX_PATH] = {};
  // Fails for a virtual folder, which has no file-system path.
  bool found = SHGetPathFromIDList(chosen, path) != FALSE;
  // The caller owns the returned item list, so it is freed whether or not a path was found.
  CoTaskMemFree(chosen);
  if (found) out.Assign(path);
  return found;
}

bool FileExists(const TCHAR* path) { return path && GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// The time counts whole seconds, so two seedings within one second repeat the same sequence.
void SeedRandomFromTime() { srand(static_cast<unsigned>(time(nullptr))); }
