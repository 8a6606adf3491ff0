// The in-house dialog kit of the settings dialog: QelDialog, a modeless
// dialog object bound to its window through a window property, with the
// virtual operations a page overrides, and QelTools, one dialog's tooltips.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "QelArray.h"
#include "QelString.h"

// Colour value of the dialogs that means: none.
constexpr COLORREF QelNoColour = 0xFF000000;
// The property that links a dialog window to its QelDialog.
extern const char* const QelDialogProperty;  // "TalvexObjPtr"
// Texts of this length or more are handed to a tooltip by pointer.
constexpr size_t TooltipBufferChars = 80;

class QelTools {
 public:
  // Stores the text under the id and gives the control its tooltip: the text
  // itself, or (byRequest) asked for when the tip shows.
  void Add(HWND dialog, int controlId, const char* text, bool byRequest);
  // The tooltip's answer to TTN_GETDISPINFOA; other notifications are ignored.
  void OnNotify(const NMHDR* header);
  void SetMaxTipWidth(int width) { maxTipWidth_ = width; }
  int GetMaxTipWidth() const { return maxTipWidth_; }
  void RemoveAll() { texts_.clear(); }
  const std::string* Text(int controlId) const;

 private:
  std::map<int, std::string> texts_;
  int maxTipWidth_ = 0;  // 0: no text is served on request
};

class QelDialog : public QelObj {
 public:
  // Id 0 takes the next number of a counter that starts at 1.
  QelDialog(HINSTANCE instance, const char* templateName, HWND parent, int id);
  ~QelDialog() override;

  bool Create(const char* templateName = nullptr, HWND parent = nullptr);
  void SetColors(COLORREF background, COLORREF text);
  void Show(bool show);

  HWND Handle() const { return window_; }
  HWND Item(int id) const { return GetDlgItem(window_, id); }
  QelTools& Tools() { return tools_; }

  virtual int OnClose() { return 0; }
  virtual void OnCommand(int controlId) {}
  virtual INT_PTR OnInitDialog() { return 0; }
  virtual void OnOK() { EndDialog(window_, IDOK); }
  virtual void OnCancel() { EndDialog(window_, IDCANCEL); }
  virtual INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // 1: OK, 2: Cancel.
  virtual bool CanEnd(int code) { return true; }
  virtual bool Apply() { return true; }

 private:
  static INT_PTR CALLBACK QelDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  HINSTANCE instance_;
  QelString templateName_;
  HWND parent_;
  COLORREF background_ = QelNoColour;
  COLORREF text_ = QelNoColour;
  HBRUSH brush_ = nullptr;
  QelTools tools_;
};
