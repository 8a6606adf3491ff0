// The in-house window kit's panes: QelBasePane, a child window of the kit's
// own class "ZORBaseWndClass", and ZorPane, which can also stand in for an
// existing window as a parent.
#pragma once

#include <windows.h>

#include <string>

#include "Wnd.h"

// The kit's size setters read this as: leave this dimension unchanged.
constexpr int KeepSize = 99999;
// The kit's colour value that means: none.
constexpr COLORREF KitNoColour = 0xFFFF0000;

bool RegisterZorBaseWndClass(HINSTANCE instance);
// The arrow cursor panes show: one of the program's static objects, so the
// program that uses the kit defines it.
HCURSOR ArrowCursor();
// The class's procedure and so the default processing of every kit window:
// commands from controls inside a pane travel on to the pane's parent.
LRESULT CALLBACK ZorBaseWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class QelBasePane : public Wnd {
 public:
  bool Create(HWND parent, int x, int y, int width, int height, int controlId, DWORD style, bool show,
              DWORD exStyle);
  virtual bool CreateChild(Wnd* parent, int x, int y, int width, int height, int controlId, bool show, DWORD style,
                           DWORD exStyle);
  virtual void Show(bool show);
  virtual void SetSize(int width, int height);
  bool DestroyWindow() override;
  bool Visible() const { return visible_; }

 private:
  bool visible_ = false;
};

class ZorPane : public QelBasePane {
 public:
  explicit ZorPane(Wnd* parent = nullptr);
  // The pane itself when it has a window, else the window it was built on.
  Wnd* ParentWindow();
  virtual bool Create(ZorPane* parentPane, int x, int y, int width, int height, int controlId, bool show, DWORD style,
                      DWORD exStyle);
  // Called with the new size on every WM_SIZE.
  virtual void OnSizeHook(int width, int height) {}
  int ControlId() const { return controlId_; }
  const std::string& TooltipText() const { return tooltip_; }

 protected:
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnMouseMove();

  std::string tooltip_;
  int controlId_ = -1;
  HCURSOR cursor_;
  std::string name_;
  Wnd* parent_;
};

// A Wnd that stands for a window this object did not make (a dialog), so that
// kit windows can be made inside it.
class ForeignWnd : public Wnd {
 public:
  explicit ForeignWnd(HWND window) { Attach(window); }
  ~ForeignWnd() override { Detach(); }
};
