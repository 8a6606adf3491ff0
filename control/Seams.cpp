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

void addToProxyQueue(const char* path) { LogPrintf(LogType::Info, "addToProxyQueue", "%s", path); }

void ProxyQueueTimerTick() {}

void CancelProxyQueue() { LogContext(LogType::Info, "CancelProxyQueue"); }

bool RegisterZorBaseWndClass(HINSTANCE) { return true; }

bool RegisterTabsClass(HINSTANCE) { return true; }
