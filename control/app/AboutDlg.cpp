/*
 * Shows the About dialog modally, without an owner when no application object exists.
 */
#include "AboutDlg.h"

#include "AppObject.h"
#include "resource.h"

CAboutDlg::CAboutDlg(HWND parent) : Dialog(IDD_ABOUT, parent) {}

void ShowAboutBox() {
  CAboutDlg about(GetApp() ? GetApp()->MainWindow() : nullptr);
  about.DoModal();
}
