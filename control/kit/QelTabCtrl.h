// QelTabCtrl drives a "TABS" strip and a set of QelDialog pages: it places
// the pages in its bounds, shows one at a time and runs OK and Cancel over
// all of them. It does not own the pages.
#pragma once

#include <windows.h>

#include "QelArray.h"
#include "QelDialog.h"

class QelTabCtrl : public QelObj {
 public:
  explicit QelTabCtrl(int tabsControlId);

  void SetParent(HWND parent) { parent_ = parent; }
  void SetBounds(const RECT& bounds) { bounds_ = bounds; }
  // A new, empty set of pages (none deleted); finds the TABS window.
  void Attach();
  void SetBkColor(COLORREF colour);
  void SetTextColor(COLORREF colour);
  void SetBorderColor(COLORREF colour);
  void AddPage(const char* title, QelDialog* page);
  void SelectPage(int pageId);
  // 1: OK. Each page may refuse, then applies; false at the first refusal.
  bool OnOK(int code);
  // 2: Cancel. False at the first page that refuses.
  bool OnCancel(int code);

  HWND TabsWindow() const { return tabs_; }
  QelDialog* ShownPage() const { return shown_; }
  int PageCount() const { return pages_.GetCount(); }

 private:
  void FindTabsWindow();
  void SendColour(UINT message, COLORREF colour, const char* name);

  QelArray pages_;
  QelDialog* shown_ = nullptr;
  int tabsId_;
  HWND tabs_ = nullptr;
  HWND parent_ = nullptr;
  RECT bounds_ = {};
  int topMargin_ = 30;
};
