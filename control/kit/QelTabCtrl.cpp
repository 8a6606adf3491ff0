/*
 * Keeps a tab strip and its dialog pages in step by position: the title sent to slot n belongs to
 * the nth page added. SetParent and SetBounds come first, then Attach, then the colours and pages,
 * because the strip is looked up in the parent and pages are placed by the bounds.
 */
#include "QelTabCtrl.h"

#include "QelLog.h"
#include "SmallTools.h"
#include "TabsWindow.h"

QelTabCtrl::QelTabCtrl(int tabsControlId) : tabsId_(tabsControlId) {}

void QelTabCtrl::FindTabsWindow() {
  if (parent_ && tabsId_) tabs_ = GetDlgItem(parent_, tabsId_);
}

void QelTabCtrl::Attach() {
  pages_.RemoveAll();
  shown_ = nullptr;
  tabs_ = nullptr;
  FindTabsWindow();
}

void QelTabCtrl::SendColour(UINT message, COLORREF colour, const char* name) {
  if (!tabs_) {
    LogAssert(false, name);
    return;
  }
  SendMessageA(tabs_, message, 0, static_cast<LPARAM>(colour));
}

void QelTabCtrl::SetBkColor(COLORREF colour) { SendColour(TABS_SETBKCOLOR, colour, "SetBkColor"); }
void QelTabCtrl::SetTextColor(COLORREF colour) { SendColour(TABS_SETTEXTCOLOR, colour, "SetTextColor"); }
void QelTabCtrl::SetBorderColor(COLORREF colour) { SendColour(TABS_SETBORDERCOLOR, colour, "SetBorderColor"); }

void QelTabCtrl::AddPage(const char* title, QelDialog* page) {
  if (!tabs_) FindTabsWindow();
  // The count is read before the page is added, so the title gets the page's own index. A null
  // page sets the title but does not advance the count.
  if (tabs_) SendMessageA(tabs_, TABS_SETTABTEXT, pages_.GetCount(), reinterpret_cast<LPARAM>(title));
  if (!page) return;
  pages_.Add(page);
  RECT rectangle = {};
  GetWindowRectInParent(page->Handle(), &rectangle);
  int width = bounds_.right - bounds_.left, height = bounds_.bottom - bounds_.top;
  LogAssert(width > 0 && height > 0, "No Bounds for tab");
  int pageWidth = rectangle.right - rectangle.left;
  // Centres the page across the bounds: with bounds from 0 to 400 and a page 300 wide, x is 0 +
  // 200 - 150 = 50.
  SetWindowPos(page->Handle(), nullptr, bounds_.left + width / 2 - pageWidth / 2, bounds_.top + topMargin_, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
}

// Looks up the page by its id, not its tab index. An unknown id leaves the shown page as it is,
// and the strip's own selection is not changed here.
void QelTabCtrl::SelectPage(int pageId) {
  auto* page = static_cast<QelDialog*>(pages_.FindById(pageId));
  if (!page) return;
  if (shown_) shown_->Show(false);
  page->Show(true);
  shown_ = page;
}

bool QelTabCtrl::OnOK(int code) {
  for (int i = 0; i < pages_.GetCount(); ++i) {
    auto* page = static_cast<QelDialog*>(pages_.GetAt(i));
    // Check and apply run page by page, so if the second of three pages refuses, the first has
    // already applied and the third is not asked.
    if (!page->CanEnd(code) || !page->Apply()) return false;
  }
  return true;
}

bool QelTabCtrl::OnCancel(int code) {
  for (int i = 0; i < pages_.GetCount(); ++i) {
    if (!static_cast<QelDialog*>(pages_.GetAt(i))->CanEnd(code)) return false;
  }
  return true;
}
