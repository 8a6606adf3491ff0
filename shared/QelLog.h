// The process-wide text log: typed lines with a UTC timestamp and a context,
// to the debugger output and to a file that is opened and closed per line.
// Masks come from HKLM "SOFTWARE\TALVEX\LOGGER" (Flags, TargetFlags).
#pragma once

#include <windows.h>

#include <tchar.h>

namespace LogType {
enum Value : int {
  Warning = 0x2,
  Error = 0x4,
  Info = 0x8,
  Debug = 0x10,
  DebugVerbose = 0x20,
  CallEnter = 0x40,
  CallExit = 0x80,
  Memory = 0x100,
};
}  // namespace LogType

constexpr int LogTargetFile = 0x2;
constexpr int LogTargetDebugger = 0x4;
constexpr int LogDefaultFlags = LogType::Warning | LogType::Error | LogType::Info | LogType::Memory;
constexpr int LogDefaultTargetFlags = LogTargetFile | LogTargetDebugger;

// Limits in characters; longer texts are cut.
constexpr int LogMessageMax = 255;
constexpr int LogPrefixMax = 255;
constexpr int LogLineMax = 511;
constexpr int LogPathMax = 511;
// Past this size the log warns once per process.
constexpr long long LogBigFileBytes = 10000000;

extern const TCHAR* const LogDefaultPath;  // "C:\QelLog.txt"
extern const TCHAR* const LoggerKey;       // "SOFTWARE\TALVEX\LOGGER"
extern const TCHAR* const ControlLogPath;  // "C:\OrvaControl.log"
extern const TCHAR* const PluginLogPath;   // "C:\OrvaVegas90.log"

// Reads the masks, takes the path and writes the header lines. Once per
// process, before other threads log.
void LogInitialize(const TCHAR* path);
// The plug-in's form: its own log file.
void LogInitialize();

void LogPrintf(int type, const TCHAR* context, const TCHAR* format, ...);
void LogPrintfNoNewline(int type, const TCHAR* context, const TCHAR* format, ...);
void LogContext(int type, const TCHAR* context);
// The text as it is: no prefix, no line end.
void LogText(int type, const TCHAR* text);
// An Error line with text as context when condition is false.
void LogAssert(bool condition, const TCHAR* text);
void LogWrite(int type, const TCHAR* context, const TCHAR* text, bool noLineEnd, bool raw);

SYSTEMTIME GetUtcTime();
// "%04d-%02d-%02d %02d:%02d:%02d:%03d" of the UTC time; only into a buffer of
// more than LogTimestampMinBuffer characters.
constexpr int LogTimestampMinBuffer = 39;
void FormatTimestamp(TCHAR* buffer, int size);

// Read access for diagnosis and tests.
int LogFlags();
int LogTargetFlags();
const TCHAR* LogPath();
