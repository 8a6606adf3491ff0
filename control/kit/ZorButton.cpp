/*
 * Turns mouse and keyboard input on a pane into button states and commands to the parent window. A
 * left press captures the mouse and sets tracking_; moves then switch pressed_ as the pointer
 * leaves and returns, and the release posts WM_COMMAND only if the button is still pressed and
 * hovered. The image button picks its bitmap from those same flags when it paints. Skins are
 * borrowed by buttons and must outlive them, while a skin deletes the bitmaps handed to its Set.
 */
#include "ZorButton.h"

#include <commctrl.h>

#include "DrawHelpers.h"

namespace {
// The one notification header ZorButton::NotifyParent sends; valid only
// during that send.
NMHDR gButtonNotification;
constexpr COLORREF RaisedLight = 0xFFFFFF;
constexpr COLORREF RaisedShadow = 0x808080;
constexpr LRESULT ButtonDialogCodes = DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_WANTARROWS;
}  // namespace

ZorButton::ZorButton(int kind) : ZorPane(nullptr), kind_(kind) {}

bool ZorButton::Create(ZorPane* parentPane, int x, int y, int width, int height, int controlId, bool show,
                       DWORD style) {
  if (ZorPane::Create(parentPane, x, y, width, height, controlId, show, style, 0)) {
    name_ = "ZorButton";
    SetWindowTextA(Handle(), name_.c_str());
    controlId_ = controlId;
    SetWindowLongA(Handle(), GWL_ID, controlId);
  }
  return Handle() != nullptr;
}

void ZorButton::SetTooltip(const char* text) {
  tooltip_ = text ? text : "";
  // Needs a created button: Add refuses a missing parent window or control id 0.
  tools_.Add(Parent(), controlId_, tooltip_.c_str(), false);
}

void ZorButton::SendCommand(int controlId, int code) {
  HWND parent = Parent();
  if (!parent) return;
  int id = controlId ? controlId : GetDlgCtrlID(Handle());
  PostMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), 0);
}

// The keyboard's way to click: it posts the command at once, without the pressed state or MayClick
// that the mouse path goes through.
void ZorButton::Click() {
  if (HWND parent = Parent()) PostMessageA(parent, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(Handle())), 0);
  Invalidate();
}

void ZorButton::NotifyParent(int code) {
  HWND parent = Parent();
  if (!parent) return;
  gButtonNotification.hwndFrom = Handle();
  gButtonNotification.idFrom = static_cast<UINT_PTR>(controlId_);
  gButtonNotification.code = static_cast<UINT>(code);
  // Sent rather than posted, so the shared header stays valid until the parent has answered. The
  // parent must not keep the pointer.
  SendMessageA(parent, WM_NOTIFY, static_cast<WPARAM>(controlId_), reinterpret_cast<LPARAM>(&gButtonNotification));
}

bool ZorButton::CursorOverButton() const {
  POINT at;
  GetCursorPos(&at);
  // Asks where the pointer is now, not where it was when the message was made. A window lying over
  // the button counts as off the button.
  return WindowFromPoint(at) == Handle();
}

void ZorButton::SetPressed(bool pressed) {
  // Set before the hook, so an override of OnPressedChanged sees the new value. The hook also runs
  // when the value has not changed.
  pressed_ = pressed;
  OnPressedChanged();
  Invalidate(true);
}

void ZorButton::OnLButtonDown() {
  SetFocus(Handle());
  Invalidate();
  // With the capture, moves and the release reach the button even when the pointer is outside it.
  SetCapture(Handle());
  tracking_ = true;
  SetPressed(true);
}

void ZorButton::OnMouseMove(int, int) {
  bool entered = false;
  if (!hover_) {
    hover_ = true;
    entered = true;
  }
  // A leave request is used up once it fires, so it is made again on moves without a capture.
  // During a capture the press logic follows the pointer instead.
  if (!GetCapture()) {
    leave_.cbSize = sizeof leave_;
    leave_.dwFlags = TME_LEAVE;
    leave_.hwndTrack = Handle();
    _TrackMouseEvent(&leave_);
  }
  // A press in progress keeps following the pointer even while it is off the
  // button (not pressed then), so that coming back presses it again.
  if (!IsWindowEnabled(Handle()) || (!hoverTracking_ && !pressed_ && !tracking_)) return;
  // The first move onto the button only updates the hover look; pressed_ is looked at from the
  // next move on.
  if (entered) {
    if (hoverTracking_) Invalidate();
    return;
  }
  // While the mouse is held, the pressed look follows the pointer.
  if (!CursorOverButton()) {
    SetPressed(false);
  } else if (tracking_) {
    SetPressed(true);
  }
}

void ZorButton::OnLButtonUp() {
  ReleaseCapture();
  tracking_ = false;
  // Clearing both flags here is what cancels a click released outside the button.
  if (!CursorOverButton()) {
    hover_ = false;
    pressed_ = false;
  }
  // Tested before SetPressed(false) below clears the flag. For example, press, drag off, drag back
  // and release gives pressed_ true, false, true, and the command is posted.
  if (pressed_ && hover_ && MayClick()) SendCommand(controlId_, 0);
  Invalidate();
  SetPressed(false);
}

void ZorButton::OnMouseLeave() {
  // A leave that comes while the button holds the mouse is the press leaving
  // it: the moves and the release decide, so the way back still clicks.
  if (tracking_ || CursorOverButton()) return;
  hover_ = false;
  if (hoverTracking_) Invalidate();
}

void ZorButton::DrawCaption(HDC) {
  // Every button of the program has an empty caption.
}

void ZorButton::DrawBorder(HDC dc, bool raised, COLORREF colour) {
  RECT client;
  GetClientRect(Handle(), &client);
  int w = client.right, h = client.bottom;
  COLORREF topLeft = raised ? RaisedLight : colour, bottomRight = raised ? RaisedShadow : colour;
  // A flat border without a colour draws nothing; a raised one ignores the colour and uses the
  // fixed light and shadow.
  if (!raised && colour == KitNoColour) return;
  DrawLine(dc, 0, 0, w - 1, 0, topLeft, 1);
  DrawLine(dc, 0, 0, 0, h - 1, topLeft, 1);
  DrawLine(dc, w - 1, 0, w - 1, h - 1, bottomRight, 1);
  DrawLine(dc, 0, h - 1, w - 1, h - 1, bottomRight, 1);
}

// Works in two passes: the first switch runs the button's own actions and mostly falls out to the
// second, which sets the result or hands the message to ZorPane. Returning early from the first
// pass skips that default handling.
bool ZorButton::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // What the button does before its message map.
  switch (message) {
    case WM_GETDLGCODE: {
      const MSG* asked = reinterpret_cast<const MSG*>(lParam);
      // The dialog manager passes the key message in question through lParam, which is null when
      // it asks in general. Return becomes a click right here.
      if (asked && asked->message == WM_KEYDOWN && asked->wParam == VK_RETURN) {
        Click();
        *result = 0;
        return true;
      }
      break;
    }
    case WM_MOUSEMOVE:
      ZorPane::OnMouseMove();
      OnMouseMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      break;
    case WM_LBUTTONDOWN:
    // The window class asks for double clicks, so the second of two quick presses arrives as this
    // message; without this case that press would be lost.
    case WM_LBUTTONDBLCLK:
      OnLButtonDown();
      break;
    case WM_LBUTTONUP:
      OnLButtonUp();
      break;
    case WM_RBUTTONUP:
      // A right-button release is reported through WM_NOTIFY, unlike a left click, which is a
      // WM_COMMAND.
      NotifyParent(NM_CLICK);
      break;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      break;
    default:
      break;
  }
  // The button's message map.
  switch (message) {
    case WM_SETFOCUS:
      *result = Default();
      Invalidate();
      return true;
    case WM_KILLFOCUS: {
      *result = Default();
      if (HWND parent = Parent()) {
        RECT r;
        GetWindowRect(Handle(), &r);
        // Converts the button's screen rectangle to the parent's coordinates, so the parent
        // repaints just the area under the button.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        InvalidateRect(parent, &r, TRUE);
      }
      hover_ = false;
      return true;
    }
    case WM_KEYDOWN:
      *result = Default();
      if (wParam == VK_RETURN || wParam == VK_SPACE) Click();
      return true;
    case WM_KEYUP:
      *result = Default();
      return true;
    case WM_GETDLGCODE:
      *result = Default() | ButtonDialogCodes;
      return true;
    default:
      return ZorPane::OnWndMsg(message, wParam, lParam, result);
  }
}

ZorImageObj::ZorImageObj(HBITMAP bitmap, bool owns) { Attach(bitmap, KitNoColour, owns); }

ZorImageObj::~ZorImageObj() {
  if (owns && bitmap) DeleteObject(bitmap);
}

void ZorImageObj::Attach(HBITMAP newBitmap, COLORREF newTransparent, bool newOwns) {
  // Attaching the same bitmap again must not delete it, since it stays in use.
  if (owns && bitmap && bitmap != newBitmap) DeleteObject(bitmap);
  bitmap = newBitmap;
  BITMAP info = {};
  if (bitmap && GetObjectA(bitmap, sizeof info, &info)) {
    width = info.bmWidth;
    height = info.bmHeight;
  }
  if (newTransparent != 1) transparent = newTransparent;
  owns = newOwns;
}

void ZorBtnSkin::Set(HBITMAP normalBitmap, HBITMAP pressedBitmap, HBITMAP hoverBitmap, HBITMAP disabledBitmap,
                     COLORREF transparentColour, COLORREF borderColour, int topMargin, int leftMargin,
                     int rightMargin, int bottomMargin) {
  // Each image will delete its own bitmap, so one handle must not be given for two states. The
  // margins come as top, left, right, bottom, an order unlike that of the fields.
  normal.Attach(normalBitmap, transparentColour, true);
  pressed.Attach(pressedBitmap, transparentColour, true);
  hover.Attach(hoverBitmap, transparentColour, true);
  disabled.Attach(disabledBitmap, transparentColour, true);
  transparent = transparentColour;
  border = borderColour;
  top = topMargin;
  left = leftMargin;
  right = rightMargin;
  bottom = bottomMargin;
}

ZorImageButton::ZorImageButton(int kind) : ZorButton(kind) {}

bool ZorImageButton::Create(ZorPane* parentPane, int x, int y, int controlId, ZorBtnSkin* skin, bool show) {
  constexpr int FirstSize = 10;  // the skin sets the real size
  ZorButton::Create(parentPane, x, y, FirstSize, FirstSize, controlId, show, WS_CLIPSIBLINGS);
  if (skin) SetSkin(skin);
  return Handle() != nullptr;
}

void ZorImageButton::SetSkin(ZorBtnSkin* skin) {
  skin_ = skin;
  if (!skin || !Handle()) return;
  // The window is the normal bitmap plus margins: a 40 by 20 bitmap with margins of 2 left and
  // right and 1 above and below gives 44 by 22.
  SetSize(skin->normal.width + skin->left + skin->right, skin->normal.height + skin->top + skin->bottom);
  // Without a hover bitmap, entering and leaving cause no repaint of their own.
  if (skin->hover.bitmap) hoverTracking_ = true;
  Invalidate();
}

// The states are tried in order: disabled wins over pressed, and pressed over hover. A hovered
// button without a hover bitmap falls back to the normal one, and without that to a raised border.
void ZorImageButton::DrawFace(HDC dc) {
  if (!skin_) return;
  auto draw = [&](const ZorImageObj& image) {
    DrawBitmap(dc, skin_->left, skin_->top, image.bitmap, skin_->transparent);
  };
  if (!IsWindowEnabled(Handle())) {
    draw(skin_->disabled);
  } else if (pressed_) {
    draw(skin_->pressed);
  } else if (hover_) {
    if (skin_->hover.bitmap) {
      draw(skin_->hover);
    } else if (skin_->normal.bitmap) {
      draw(skin_->normal);
    } else {
      DrawBorder(dc, true, KitNoColour);
    }
  } else {
    if (skin_->normal.bitmap) draw(skin_->normal);
    // The resting border is drawn only for skins without a hover bitmap.
    if (!skin_->hover.bitmap) DrawBorder(dc, false, skin_->border);
  }
}

bool ZorImageButton::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(Handle(), &paint);
      DrawFace(dc);
      DrawCaption(dc);
      EndPaint(Handle(), &paint);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND:
      *result = 1;  // the face covers the window
      return true;
    default:
      return ZorButton::OnWndMsg(message, wParam, lParam, result);
  }
}
