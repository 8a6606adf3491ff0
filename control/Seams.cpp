#include "Seams.h"

#include "QelLog.h"

bool SysTrayHandler::Setup(CCorvalin2Dlg* qualityWindow) {
  owner_ = qualityWindow;
  return false;
}

void SysTrayHandler::SelectIcon(int index) {
  if (index >= 0 && index < 2) selected_ = index;
}

void OpenConfigureDialog(HWND) { LogContext(LogType::Info, "OpenConfigureDialog"); }

bool RegisterZorBaseWndClass(HINSTANCE) { return true; }

bool RegisterTabsClass(HINSTANCE) { return true; }
