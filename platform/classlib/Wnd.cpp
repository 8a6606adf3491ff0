/*
 * Ties a window to a C++ object through a window property and a replaced window procedure.
 * CreateEx sets up both, WndProc uses the property to find the object for each message, and Unbind
 * or WM_NCDESTROY undoes the tie. A null classProc_ marks a window that was only attached.
 */
#include "Wnd.h"

namespace {
// The window property that links a window to its object.
const char* const WndObjectProperty = "ClassLib Wnd Object";
}  // namespace

// Overrides in derived classes are already out of reach here, so they miss the messages of this
// destruction.
Wnd::~Wnd() { DestroyWindow(); }

bool Wnd::CreateEx(DWORD exStyle, const char* className, const char* name, DWORD style, int x, int y, int width,
                   int height, HWND parent, UINT_PTR idOrMenu, void* parameter) {
  if (window_) return false;
  HWND window = CreateWindowExA(exStyle, className, name, style, x, y, width, height, parent,
                                reinterpret_cast<HMENU>(idOrMenu), GetModuleHandleA(nullptr), parameter);
  if (!window) return false;
  window_ = window;
  // The property comes before the new procedure, which looks the object up by it. Messages sent
  // during CreateWindowExA have already gone to the class's own procedure.
  SetPropA(window, WndObjectProperty, this);
  classProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Wnd::WndProc)));
  return true;
}

bool Wnd::DestroyWindow() {
  if (!window_ || !IsWindow(window_)) {
    Unbind();
    return false;
  }
  HWND window = window_;
  BOOL done = ::DestroyWindow(window);
  // Usually WM_NCDESTROY has cleared the fields by now; if destruction failed, this hands the
  // window back to its class procedure.
  Unbind();
  return done != FALSE;
}

void Wnd::Unbind() {
  if (window_ && IsWindow(window_)) {
    RemovePropA(window_, WndObjectProperty);
    if (classProc_) SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(classProc_));
  }
  window_ = nullptr;
  classProc_ = nullptr;
}

Wnd* Wnd::FromHandle(HWND window) {
  if (!window) return nullptr;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // The property holds a pointer, meaningful only in the process that stored it.
  if (pid != GetCurrentProcessId()) return nullptr;
  return static_cast<Wnd*>(GetPropA(window, WndObjectProperty));
}

bool Wnd::OnWndMsg(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

LRESULT Wnd::Default() { return DefWindowProc(current_.message, current_.wParam, current_.lParam); }

LRESULT Wnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (classProc_) return CallWindowProcA(classProc_, window_, message, wParam, lParam);
  return ::DefWindowProcA(window_, message, wParam, lParam);
}

LRESULT CALLBACK Wnd::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Wnd* self = static_cast<Wnd*>(GetPropA(window, WndObjectProperty));
  if (!self || self->window_ != window) return ::DefWindowProcA(window, message, wParam, lParam);
  // A handler may send this window another message and re-enter here; restoring the saved one
  // keeps a later Default() on the outer message.
  Current saved = self->current_;
  self->current_ = {message, wParam, lParam};
  LRESULT result = 0;
  bool handled = self->OnWndMsg(message, wParam, lParam, &result);
  if (!handled) result = self->Default();
  self->current_ = saved;
  if (message == WM_NCDESTROY) {
    // The window is gone; the object stays and may make a new one.
    RemovePropA(window, WndObjectProperty);
    self->window_ = nullptr;
    self->classProc_ = nullptr;
  }
  return result;
}
