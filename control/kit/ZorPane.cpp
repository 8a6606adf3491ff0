/*
 * Provides the window class and the basic behaviour of the kit's panes: creation as child windows,
 * showing, sizing and the cursor. RegisterZorBaseWndClass has to run before a pane is created, as
 * the panes are created by that class name. ZorPane::Create goes through CreateChild to
 * QelBasePane::Create, and messages a pane does not handle itself go down to
 * QelBasePane::OnWndMsg.
 */
#include "ZorPane.h"

namespace {
const char* const ZorBaseWndClassName = "ZORBaseWndClass";
}  // namespace

bool RegisterZorBaseWndClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_GLOBALCLASS | CS_PARENTDC | CS_DBLCLKS;
  windowClass.lpfnWndProc = ZorBaseWndProc;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = ZorBaseWndClassName;
  return RegisterClassExA(&windowClass) != 0;
}

LRESULT CALLBACK ZorBaseWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return 0;
  if (message == WM_COMMAND) {
    // Passes commands up one level, so a click inside nested panes climbs from parent to parent
    // until it reaches a window with another procedure.
    if (HWND parent = GetParent(window)) PostMessageA(parent, message, wParam, lParam);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool QelBasePane::Create(HWND parent, int x, int y, int width, int height, int controlId, DWORD style, bool show,
                         DWORD exStyle) {
  // The low eight style bits are cleared, so 0x40000001 becomes 0x40000000.
  if (CreateEx(exStyle, ZorBaseWndClassName, "QelBasePane", style & ~0xFFu, x, y, width, height, parent,
               static_cast<UINT_PTR>(controlId), this))
    Show(show);
  return Handle() != nullptr;
}

bool QelBasePane::CreateChild(Wnd* parent, int x, int y, int width, int height, int controlId, bool show,
                              DWORD style, DWORD exStyle) {
  if (!parent || !parent->Handle()) return false;
  // Create takes style before show, while CreateChild takes show before style. Both convert
  // silently, so swapped arguments still compile.
  return Create(parent->Handle(), x, y, width, height, controlId, style | WS_CHILD, show, exStyle);
}

void QelBasePane::Show(bool show) {
  if (Handle()) ShowWindow(Handle(), show ? SW_SHOWNORMAL : SW_HIDE);
  // Records the wish even when there is no window to show.
  visible_ = show;
}

void QelBasePane::SetSize(int width, int height) {
  if (!Handle()) return;
  RECT r;
  GetWindowRect(Handle(), &r);
  int currentWidth = r.right - r.left, currentHeight = r.bottom - r.top;
  // KeepSize leaves that side alone: a 100 by 50 pane given KeepSize and 80 becomes 100 by 80.
  // These are outer window sizes, and an unchanged size makes no call.
  int newWidth = width == KeepSize ? currentWidth : width;
  int newHeight = height == KeepSize ? currentHeight : height;
  if (newWidth != currentWidth || newHeight != currentHeight)
    SetWindowPos(Handle(), nullptr, 0, 0, newWidth, newHeight, SWP_NOZORDER | SWP_NOMOVE);
}

bool QelBasePane::DestroyWindow() { return Wnd::DestroyWindow(); }

ZorPane::ZorPane(Wnd* parent) : cursor_(ArrowCursor()), parent_(parent) {}

Wnd* ZorPane::ParentWindow() {
  if (Handle()) return this;
  // A pane without a window of its own offers the parent it was constructed with, so children
  // created in it land there.
  return parent_;
}

bool ZorPane::Create(ZorPane* parentPane, int x, int y, int width, int height, int controlId, bool show,
                     DWORD style, DWORD exStyle) {
  controlId_ = controlId;
  cursor_ = ArrowCursor();
  // Without a parent pane CreateChild gets null and fails; parent_ is not used as a fallback.
  return CreateChild(parentPane ? parentPane->ParentWindow() : nullptr, x, y, width, height, controlId, show, style,
                     exStyle);
}

void ZorPane::OnMouseMove() {
  Default();
  // The window class registers no cursor, so the pane sets its own on each move.
  SetCursor(cursor_);
}

bool ZorPane::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_SIZE:
      *result = Default();
      // The hook runs after the default handling and gets the new client width and height.
      OnSizeHook(LOWORD(lParam), HIWORD(lParam));
      return true;
    case WM_LBUTTONDOWN:
      *result = Default();
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove();
      *result = 0;
      return true;
    default:
      return QelBasePane::OnWndMsg(message, wParam, lParam, result);
  }
}
