/*
 * Finds windows of another process and drives them with messages or with real input. The top-level
 * searches pass a TopSearch through the enumeration's LPARAM; the callback returns FALSE at the
 * first match, and found stays null without one. Controls are looked for in the settings dialog
 * itself and then in its child dialogs. PostClick reaches a given window wherever the pointer is,
 * while MouseTo and MouseButton act on whatever lies under the pointer.
 */
#include "ControlFaceSupport.h"

const char* const SettingsTitle = "Talvex ORVA I Settings";

std::string TextOf(HWND window) {
  // WM_GETTEXT itself: GetWindowText does not ask a window of another process.
  char text[1024] = "";
  DWORD_PTR length = 0;
  // The wait ends after five seconds if the other process does not answer, and the text is then
  // empty. Longer texts are cut to the buffer, 1023 characters.
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000, &length);
  return text;
}

std::string ClassOf(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

namespace {
struct TopSearch {
  DWORD pid;
  const char* title;
  const char* className;
  HWND found;
};
BOOL CALLBACK VisitTop(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TopSearch*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
  // Comes after the process test, because TextOf may wait seconds for a window that does not
  // answer.
  if (search->title && TextOf(window) != search->title) return TRUE;
  if (search->className && ClassOf(window) != search->className) return TRUE;
  search->found = window;
  return FALSE;
}
// Visibility is not tested here, and className must not be null.
BOOL CALLBACK VisitHidden(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TopSearch*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && ClassOf(window) == search->className) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND WaitForTopWindow(DWORD pid, const char* title, const char* className, DWORD timeoutMs) {
  TopSearch search = {pid, title, className, nullptr};
  WaitUntil([&] {
    EnumWindows(VisitTop, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  }, timeoutMs);
  return search.found;
}

bool WaitForGone(HWND window, DWORD timeoutMs) {
  // A hidden window counts as gone, so a dialog that is kept and merely hidden passes too.
  return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

HWND FindTrayWindow(DWORD pid) {
  TopSearch search = {pid, nullptr, "ZorSystemTrayWindow", nullptr};
  EnumWindows(VisitHidden, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND PageWith(HWND settings, int controlId) {
  for (HWND child = GetWindow(settings, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == "#32770" && GetDlgItem(child, controlId)) return child;
  }
  return nullptr;
}

HWND ControlOf(HWND settings, int controlId) {
  if (HWND direct = GetDlgItem(settings, controlId)) return direct;
  HWND page = PageWith(settings, controlId);
  return page ? GetDlgItem(page, controlId) : nullptr;
}

bool Visible(HWND window) { return window && IsWindowVisible(window); }

void PostClick(HWND window, int x, int y) {
  PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void MouseTo(int x, int y) {
  SetCursorPos(x, y);
  INPUT input = {};
  input.type = INPUT_MOUSE;
  // Absolute input runs from 0 to 65535 across the primary screen: at a width of 1024, x = 1023
  // becomes 65535.
  input.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

void MouseButton(bool down) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof input);
}
