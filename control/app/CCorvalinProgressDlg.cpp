/*
 * Shows how far a proxy run has come. Updates pass through RunOnWindowThread, so the maker's
 * thread can send them. Closing the dialog offers to cancel the queue.
 */
#include "CCorvalinProgressDlg.h"

#include <commctrl.h>

#include "AppObject.h"
#include "ProxyQueue.h"
#include "resource.h"

const char* const StopRealTimeQuestion = "Stop Orva Real-Time file creation?";

CCorvalinProgressDlg* gProgressDlg = nullptr;

CCorvalinProgressDlg::CCorvalinProgressDlg(HWND parent) : Dialog(IDD_PROGRESS, parent) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  Create();
  SendMessageA(Item(IDC_PROGRESS_BAR), PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  gProgressDlg = this;
}

CCorvalinProgressDlg::~CCorvalinProgressDlg() {
  // Cleared only while it still names this object, so a newer dialog keeps its entry.
  if (gProgressDlg == this) gProgressDlg = nullptr;
}

void CCorvalinProgressDlg::SetProgress(const char* text, int percent) {
  RunOnWindowThread([&] {
    SetWindowTextA(Handle(), text);
    SendMessageA(Item(IDC_PROGRESS_BAR), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    UpdateWindow(Handle());
  });
}

void CCorvalinProgressDlg::Show(int command) {
  RunOnWindowThread([&] { ShowWindow(Handle(), command); });
}

void CCorvalinProgressDlg::OnClose() {
  // Either answer goes on to the base class's close handling.
  if (AppMessageBox(StopRealTimeQuestion, MB_YESNO) == IDYES) CancelProxyQueue();
  Dialog::OnClose();
}
