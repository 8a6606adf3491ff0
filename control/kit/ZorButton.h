// ZorButton: a kit push button that draws itself and reports clicks to its
// parent; ZorImageButton takes its face from a ZorBtnSkin of up to four
// bitmaps, each held by a ZorImageObj.
#pragma once

#include <windows.h>

#include <string>

#include "QelDialog.h"
#include "ZorPane.h"

constexpr int ZorPushButton = 1;

class ZorButton : public ZorPane {
 public:
  explicit ZorButton(int kind);
  virtual bool Create(ZorPane* parentPane, int x, int y, int width, int height, int controlId, bool show, DWORD style);
  void SetTooltip(const char* text);
  // Posts WM_COMMAND (id, or the window's own id for 0, and code) to the parent.
  void SendCommand(int controlId, int code);
  void Click();
  void NotifyParent(int code);

  bool Pressed() const { return pressed_; }
  bool Hover() const { return hover_; }
  QelTools& Tools() { return tools_; }

 protected:
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  virtual void DrawCaption(HDC dc);
  virtual void DrawBorder(HDC dc, bool raised, COLORREF colour);
  virtual void OnLButtonDown();
  virtual void OnLButtonUp();
  virtual void OnMouseMove(int x, int y);
  virtual bool MayClick() { return true; }
  virtual void OnPressedChanged() {}
  void OnMouseLeave();
  void SetPressed(bool pressed);
  bool CursorOverButton() const;

  bool hover_ = false;
  std::string caption_;
  int kind_;
  bool hoverTracking_ = false;
  bool pressed_ = false;
  bool tracking_ = false;
  TRACKMOUSEEVENT leave_ = {};
  QelTools tools_;
};

class ZorImageObj {
 public:
  explicit ZorImageObj(HBITMAP bitmap = nullptr, bool owns = false);
  virtual ~ZorImageObj();
  ZorImageObj(const ZorImageObj&) = delete;
  ZorImageObj& operator=(const ZorImageObj&) = delete;
  // The transparent colour 1 keeps the current one.
  void Attach(HBITMAP bitmap, COLORREF transparent, bool owns);

  int height = 0;
  int width = 0;
  bool owns = false;
  HBITMAP bitmap = nullptr;
  COLORREF transparent = KitNoColour;
};

class ZorBtnSkin {
 public:
  ZorBtnSkin() = default;
  virtual ~ZorBtnSkin() = default;
  // The skin owns the bitmaps it is given; those it held before are deleted.
  void Set(HBITMAP normal, HBITMAP pressed, HBITMAP hover, HBITMAP disabled, COLORREF transparent, COLORREF border,
           int top, int left, int right, int bottom);

  ZorImageObj normal, pressed, hover, disabled;
  COLORREF transparent = KitNoColour;
  COLORREF border = KitNoColour;
  int left = 0, right = 0, top = 0, bottom = 0;
};

class ZorImageButton : public ZorButton {
 public:
  explicit ZorImageButton(int kind);
  virtual bool Create(ZorPane* parentPane, int x, int y, int controlId, ZorBtnSkin* skin, bool show);
  virtual void SetSkin(ZorBtnSkin* skin);
  ZorBtnSkin* Skin() const { return skin_; }

 protected:
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  virtual void DrawFace(HDC dc);

 private:
  ZorBtnSkin* skin_ = nullptr;
};
