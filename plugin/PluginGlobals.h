// Process-wide state of the plug-in: the machine-wide plug-in mutex, the
// log-once keys and the registered server message.
#pragma once

#include <windows.h>

#include "RequestMessages.h"

#include "QelLog.h"
#include "QelMutex.h"

// The unnamed mutex that lets one Real-Time frame at a time through the
// frame decoder; made when the library loads, never closed.
HANDLE FrameDecodeMutex();

// "Global\TalvexVegasMutex": one for every host process on the machine.
extern const TCHAR* const PluginMutexName;
QelMutex& PluginMutex();

// Waits without time-out; true when signalled or abandoned. Callers go on
// either way and release once on every way out (PluginLock does both).
bool WaitPluginMutex();

class PluginLock {
 public:
  PluginLock() { WaitPluginMutex(); }
  ~PluginLock() { PluginMutex().Release(); }
  PluginLock(const PluginLock&) = delete;
  PluginLock& operator=(const PluginLock&) = delete;
};

// Writes the formatted line once per key for the life of the process.
void LogOnce(int type, const TCHAR* key, const TCHAR* context, const TCHAR* format, ...);

// The registered "OrvaServerMsg".
UINT ServerMessage();

// The ten registered Real-Time request messages, "Corvalin Message New Path"
// to "Orva Message Start Making Proxy", in their registration order.
UINT RequestMessage(int index);

class CorvalinSettings;
// The codec settings the library loads with.
CorvalinSettings& GlobalCodecSettings();

// The CallExit line every host-facing method ends with.
inline HRESULT LogReturn(const TCHAR* context, HRESULT hr) {
  LogPrintf(LogType::CallExit, context, _T("Returning %lx"), static_cast<unsigned long>(hr));
  return hr;
}
