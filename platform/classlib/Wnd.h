// A window object of the class library: a window of any registered class,
// subclassed as soon as it exists so that its messages reach the object.
//
// Dispatch: every message goes to OnWndMsg (a class overrides it to see
// messages first and passes on what it does not handle); whatever is left
// gets the default processing, the procedure of the window's own class.
#pragma once

#include <windows.h>

class Wnd {
 public:
  Wnd() = default;
  virtual ~Wnd();  // destroys the window when it still exists
  Wnd(const Wnd&) = delete;
  Wnd& operator=(const Wnd&) = delete;

  // CreateWindowExA, then the window is bound to this object.
  bool CreateEx(DWORD exStyle, const char* className, const char* name, DWORD style, int x, int y, int width,
                int height, HWND parent, UINT_PTR idOrMenu, void* parameter);
  // Destroys the window when the handle is still a window; false otherwise.
  virtual bool DestroyWindow();

  // Stands for a window made elsewhere without taking its messages; Detach
  // lets it go again, so the object's end does not destroy it.
  void Attach(HWND window) { window_ = window; }
  HWND Detach() {
    HWND window = window_;
    if (!classProc_) window_ = nullptr;
    return window;
  }

  HWND Handle() const { return window_; }
  HWND Parent() const { return window_ ? GetParent(window_) : nullptr; }
  void Invalidate(bool erase = true) const {
    if (window_) InvalidateRect(window_, nullptr, erase);
  }
  // The object bound to a window of this process, or none.
  static Wnd* FromHandle(HWND window);

 protected:
  // True when handled, with the answer in *result.
  virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // The default processing of the message being handled.
  LRESULT Default();
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Unbind();

  HWND window_ = nullptr;
  WNDPROC classProc_ = nullptr;
  struct Current {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } current_ = {};
};
