// Finding and driving the control program's windows from a test: the
// settings dialog and its pages, the icon's window and its menu.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

constexpr DWORD UiWaitMs = 10000;
extern const char* const SettingsTitle;  // "Talvex ORVA I Settings"

std::string TextOf(HWND window);
std::string ClassOf(HWND window);
// A visible top-level window of the process with that title or class (null: any).
HWND WaitForTopWindow(DWORD pid, const char* title, const char* className, DWORD timeoutMs = UiWaitMs);
// Waits until the window is gone.
bool WaitForGone(HWND window, DWORD timeoutMs = UiWaitMs);
// The hidden window of the process's notification-area icon.
HWND FindTrayWindow(DWORD pid);
// The settings dialog's page with that control (the pages are child dialogs).
HWND PageWith(HWND settings, int controlId);
// The control with that id inside the settings dialog or one of its pages.
HWND ControlOf(HWND settings, int controlId);
bool Visible(HWND window);
// Posts the messages of a left click at a point of the window's client area.
void PostClick(HWND window, int x, int y);
// A real left-button press or release at a point on the screen.
void MouseTo(int x, int y);
void MouseButton(bool down);
// Waits until cond holds, running this thread's messages.
template <typename Cond>
bool WaitUntil(Cond cond, DWORD timeoutMs = UiWaitMs) {
  DWORD start = GetTickCount();
  while (!cond()) {
    if (GetTickCount() - start >= timeoutMs) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
  return true;
}
