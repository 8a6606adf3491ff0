#include "PluginGlobals.h"

#include <tchar.h>

#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>

#include "CorvalinSettings.h"
#include "ServerBlock.h"

const TCHAR* const PluginMutexName = _T("Global\\TalvexVegasMutex");

namespace {

// Built in this order when the library loads, destroyed in reverse. The
// frame decoder's mutex comes first. Its per-worker decoder states are the
// decoder's own static tables: built while the library loads too, and read
// only by a frame decode, which no static object starts.
struct PluginStatics {
  HANDLE frameDecodeMutex = CreateMutexW(nullptr, FALSE, nullptr);
  RequestMessages requestMessages;
  QelMutex pluginMutex{PluginMutexName};
  std::set<std::basic_string<TCHAR>> logOnceKeys;
  CorvalinSettings codecSettings{0};
  UINT serverMessage = RegisterWindowMessageA(ServerMessageName);

  ~PluginStatics() { logOnceKeys.clear(); }
};

PluginStatics& Statics() {
  static PluginStatics statics;
  return statics;
}

// Builds the statics while the loader runs, not at first use.
const PluginStatics& builtAtLoad = Statics();

constexpr int LogOnceMax = 255;

}  // namespace

HANDLE FrameDecodeMutex() { return Statics().frameDecodeMutex; }

QelMutex& PluginMutex() { return Statics().pluginMutex; }

bool WaitPluginMutex() { return PluginMutex().Wait(INFINITE); }

UINT ServerMessage() { return Statics().serverMessage; }

UINT RequestMessage(int index) {
  return index >= 0 && index < RequestMessageCount ? Statics().requestMessages.numbers[index] : 0;
}

CorvalinSettings& GlobalCodecSettings() { return Statics().codecSettings; }

void LogOnce(int type, const TCHAR* key, const TCHAR* context, const TCHAR* format, ...) {
  auto& keys = Statics().logOnceKeys;
  if (!key || keys.count(key)) return;
  TCHAR text[LogOnceMax + 1] = {};
  va_list args;
  va_start(args, format);
  _vsntprintf(text, LogOnceMax, format, args);
  va_end(args);
  text[LogOnceMax] = 0;
  LogPrintf(type, context, _T("%s"), text);
  keys.insert(key);
}
