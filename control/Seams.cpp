/*
 * Answers that the plug-in is off and only logs toggle requests.
 */
#include "Seams.h"

#include "QelLog.h"

bool IsPluginEnabled() { return false; }

bool TogglePlugin() {
  LogContext(LogType::Info, "TogglePlugin");
  return false;
}
