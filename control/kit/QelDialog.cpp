/*
 * Binds each dialog window to a QelDialog object and gives its controls tooltips. Create passes
 * the object to WM_INITDIALOG, where the dialog procedure stores it in a window property; later
 * messages look it up there and go to the virtual methods. Tooltip requests and control colours
 * arrive through WindowProc, so an override that does not call the base version loses both.
 */
#include "QelDialog.h"

#include <commctrl.h>

#include <cstring>

#include "QelLog.h"

const char* const QelDialogProperty = "TalvexObjPtr";

namespace {
int gNextDialogId = 1;
}  // namespace

void QelTools::Add(HWND dialog, int controlId, const char* text, bool byRequest) {
  texts_[controlId] = text ? text : "";
  if (!dialog || !controlId) {
    LogAssert(false, "QelTools::Add");
    return;
  }
  HWND control = GetDlgItem(dialog, controlId);
  if (!text || !control) return;
  // The tooltip is created with the same module instance as the dialog that owns it.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
  HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, instance, nullptr);
  if (!tip) return;
  TTTOOLINFOA tool = {};
  tool.cbSize = sizeof tool;
  // TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself, so nobody has to
  // relay them. TTF_IDISHWND makes uId a window handle.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.hinst = instance;
  // The stored text lives as long as this object; the tooltip copies a direct one anyway.
  tool.lpszText = byRequest ? LPSTR_TEXTCALLBACKA : const_cast<char*>(texts_[controlId].c_str());
  // Since uId holds a handle, the control id travels here; OnNotify reads it back to find the
  // text.
  tool.lParam = controlId;
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

const std::string* QelTools::Text(int controlId) const {
  auto found = texts_.find(controlId);
  return found == texts_.end() ? nullptr : &found->second;
}

void QelTools::OnNotify(const NMHDR* header) {
  if (!header || header->code != TTN_GETDISPINFOA) return;
  auto* info = const_cast<NMTTDISPINFOA*>(reinterpret_cast<const NMTTDISPINFOA*>(header));
  const std::string* text = Text(static_cast<int>(info->lParam));
  if (maxTipWidth_ == 0 || !text || text->empty()) return;
  SendMessageA(header->hwndFrom, TTM_SETMAXTIPWIDTH, 0, maxTipWidth_);
  // The terminator has to fit too: 79 characters plus the null fill the 80-character buffer, while
  // 80 characters go by pointer into texts_ and that entry must stay unchanged while the tip uses
  // it.
  if (text->size() < TooltipBufferChars) {
    std::memcpy(info->szText, text->c_str(), text->size() + 1);
    info->lpszText = info->szText;
  } else {
    info->lpszText = const_cast<char*>(text->c_str());
  }
}

QelDialog::QelDialog(HINSTANCE instance, const char* templateName, HWND parent, int id)
    : instance_(instance), templateName_(templateName), parent_(parent) {
  id_ = id ? id : gNextDialogId++;
}

QelDialog::~QelDialog() {
  // The window may already be gone, or may outlive the object. Removing the property makes later
  // messages find no object instead of a dangling pointer.
  if (window_ && IsWindow(window_)) RemovePropA(window_, QelDialogProperty);
  tools_.RemoveAll();
  if (brush_) DeleteObject(brush_);
}

bool QelDialog::Create(const char* templateName, HWND parent) {
  if (templateName) templateName_ = QelString(templateName);
  if (parent) parent_ = parent;
  // WM_INITDIALOG is handled inside this call, so window_ is set and OnInitDialog has run by the
  // time it returns.
  HWND window = CreateDialogParamA(instance_, templateName_.Text(), parent_, QelDialogProc,
                                   reinterpret_cast<LPARAM>(this));
  return window != nullptr;
}

void QelDialog::SetColors(COLORREF background, COLORREF text) {
  background_ = background;
  text_ = text;
  if (background != QelNoColour) {
    if (brush_) DeleteObject(brush_);
    brush_ = CreateSolidBrush(background);
  }
}

void QelDialog::Show(bool show) {
  if (window_) ShowWindow(window_, show ? SW_SHOW : SW_HIDE);
}

INT_PTR QelDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY:
      tools_.OnNotify(reinterpret_cast<const NMHDR*>(lParam));
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      if (text_ != QelNoColour) SetTextColor(dc, text_);
      if (!brush_) return 0;
      SetBkMode(dc, TRANSPARENT);
      // Colour messages are an exception among dialog messages: the brush itself is the return
      // value. The dialog keeps ownership of it.
      return reinterpret_cast<INT_PTR>(brush_);
    }
    case WM_CTLCOLORDLG:
      if (!brush_) return 0;
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(brush_);
    default:
      return 0;
  }
}

INT_PTR CALLBACK QelDialog::QelDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<QelDialog*>(lParam);
    if (!self) return TRUE;
    SetPropA(window, QelDialogProperty, self);
    self->window_ = window;
    return self->OnInitDialog();
  }
  auto* self = static_cast<QelDialog*>(GetPropA(window, QelDialogProperty));
  switch (message) {
    case WM_CLOSE:
      if (self) self->OnClose();
      // FALSE leaves WM_CLOSE to the default dialog handling; the result of OnClose is not used.
      return FALSE;
    case WM_COMMAND: {
      if (!self) return TRUE;
      int id = LOWORD(wParam);
      if (id == IDOK) self->OnOK();
      if (id == IDCANCEL) self->OnCancel();
      // OnCommand also receives IDOK and IDCANCEL, after their own handlers. The object is still
      // used here, so OnOK and OnCancel must not delete it.
      self->OnCommand(id);
      return TRUE;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A trackbar or scroll bar that moves reports as its own control id.
      if (self && lParam) self->OnCommand(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
      return TRUE;
    default:
      return self ? self->WindowProc(message, wParam, lParam) : TRUE;
  }
}
