#include "Seams.h"

#include "QelLog.h"

void addToProxyQueue(const char* path) { LogPrintf(LogType::Info, "addToProxyQueue", "%s", path); }

void ProxyQueueTimerTick() {}

void CancelProxyQueue() { LogContext(LogType::Info, "CancelProxyQueue"); }

bool IsPluginEnabled() { return false; }

bool TogglePlugin() {
  LogContext(LogType::Info, "TogglePlugin");
  return false;
}
