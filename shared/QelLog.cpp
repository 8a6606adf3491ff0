/*
 * Turns typed messages into text lines for the debugger output and a file. LogV formats the
 * printf-style calls, LogWrite drops masked-out types and builds the line from tag, time, context
 * and text, and LogAppendToFile adds it to the file. The masks, the path and the size warning's
 * flag are process-wide and have no lock, so LogInitialize has to finish before other threads log.
 */
#include "QelLog.h"

#include <io.h>
#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "RegistryValues.h"

const TCHAR* const LogDefaultPath = _T("C:\\QelLog.txt");
const TCHAR* const LoggerKey = _T("SOFTWARE\\TALVEX\\LOGGER");
const TCHAR* const ControlLogPath = _T("C:\\OrvaControl.log");
const TCHAR* const PluginLogPath = _T("C:\\OrvaVegas90.log");

namespace {
int gFlags = LogDefaultFlags;
int gTargetFlags = LogDefaultTargetFlags;
TCHAR gPath[LogPathMax + 1] = _T("C:\\QelLog.txt");
bool gWarned = false;

struct TypeName {
  int bit;
  const TCHAR* name;  // in the header
  const TCHAR* tag;   // on each line
};
// The order decides the tag when a type has several bits: the first match wins, so Warning | Error
// (0x6) is tagged WARNING.
const TypeName kTypes[] = {
    {LogType::Warning, _T("Warning"), _T("WARNING")},
    {LogType::Error, _T("Error"), _T("ERROR")},
    {LogType::Info, _T("Info"), _T("INFO")},
    {LogType::Debug, _T("Debug"), _T("DEBUG")},
    {LogType::DebugVerbose, _T("DebugVerbose"), _T("DEBUGV")},
    {LogType::CallEnter, _T("CallEnter"), _T("ENTERING")},
    {LogType::CallExit, _T("CallExit"), _T("EXITING")},
    {LogType::Memory, _T("Memory"), _T("MEMORY")},
};

// Formats at most max characters into buffer (max + 1 long), always terminated.
void FormatV(TCHAR* buffer, int max, const TCHAR* format, va_list args) {
  _vsntprintf(buffer, max, format, args);
  // _vsntprintf writes no terminator when the result fills max characters or more, so it is set
  // here.
  buffer[max] = 0;
}

void Format(TCHAR* buffer, int max, const TCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(buffer, max, format, args);
  va_end(args);
}

// Append mode creates a missing file and keeps the lines of earlier runs.
FILE* OpenLogFile() { return _tfopen(gPath, _T("a")); }

void WriteToFile(FILE* file, const TCHAR* text) {
#ifdef UNICODE
  // The file is 8-bit text in every deliverable.
  int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator, because -1 asks for the whole terminated text; 0 means that
  // the conversion failed.
  if (bytes <= 0) return;
  std::string narrow(bytes, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], bytes, nullptr, nullptr);
  fputs(narrow.c_str(), file);
#else
  fputs(text, file);
#endif
}

void LogAppendToFile(const TCHAR* line, bool addLineEnd) {
  // An empty path switches the file output off.
  if (!gPath[0]) return;
  FILE* file = OpenLogFile();
  if (!file) return;
  long long size = _filelengthi64(_fileno(file));
  if (size > LogBigFileBytes && !gWarned) {
    // Closed before the warning is logged, because that call opens the same file itself; the file
    // is opened again below for the line that was waiting.
    fclose(file);
    // Must be set before LogContext, which comes back into this function: with the flag still
    // false, the file would be found too big again and the calls would nest without end.
    gWarned = true;
    TCHAR warning[LogMessageMax + 1];
    Format(warning, LogMessageMax, _T("Log file is getting big (%ld). Consider deleting or backing up"),
           static_cast<long>(size));
    LogContext(LogType::Warning, warning);
    file = OpenLogFile();
    if (!file) return;
  }
  WriteToFile(file, line);
  if (addLineEnd) WriteToFile(file, _T("\n"));
  fclose(file);
}

// Leaves mask alone when the key or value cannot be read. The text is taken as hexadecimal: "1E"
// gives 2 + 4 + 8 + 16, which is Warning, Error, Info and Debug. Text that is no number counts as
// 0, and zeroKeepsDefault decides whether 0 is stored or ignored.
void ReadMask(const TCHAR* name, int* mask, bool zeroKeepsDefault) {
  TCHAR text[RegistryValueMax + 1];
  DWORD length = 0;
  if (ReadRegistryValue(HKEY_LOCAL_MACHINE, text, RegistryTypeText, &length, name, LoggerKey) != RegistryOk) return;
  unsigned int value = 0;
  if (_stscanf(text, _T("%x"), &value) != 1) value = 0;
  if (value == 0 && zeroKeepsDefault) return;
  *mask = static_cast<int>(value);
}

void LogV(int type, const TCHAR* context, bool noLineEnd, const TCHAR* format, va_list args) {
  // Tested before formatting, so a masked-out type costs next to nothing; LogWrite tests again for
  // those who call it directly.
  if (!(type & gFlags)) return;
  TCHAR message[LogMessageMax + 1];
  FormatV(message, LogMessageMax, format, args);
  LogWrite(type, context, message, noLineEnd, false);
}
}  // namespace

SYSTEMTIME GetUtcTime() {
  SYSTEMTIME time;
  GetSystemTime(&time);
  return time;
}

void FormatTimestamp(TCHAR* buffer, int size) {
  // A buffer that is too small is left untouched, so the caller should have initialised it.
  if (size <= LogTimestampMinBuffer) return;
  SYSTEMTIME t = GetUtcTime();
  Format(buffer, size - 1, _T("%04d-%02d-%02d %02d:%02d:%02d:%03d"), t.wYear, t.wMonth, t.wDay, t.wHour,
         t.wMinute, t.wSecond, t.wMilliseconds);
}

void LogWrite(int type, const TCHAR* context, const TCHAR* text, bool noLineEnd, bool raw) {
#ifdef ORVA_NO_LOG
  return;
#endif
  if (!(type & gFlags)) return;
  if (!text) text = _T("");
  TCHAR line[LogLineMax + 1];
  if (raw) {
    // Passed through %s so that percent signs in the text are not read as format fields.
    Format(line, LogLineMax, _T("%s"), text);
  } else {
    TCHAR badType[32];
    const TCHAR* tag = nullptr;
    for (const TypeName& t : kTypes) {
      if (type & t.bit) {
        tag = t.tag;
        break;
      }
    }
    if (!tag) {
      Format(badType, 31, _T("BADTYPE (%d)"), type);
      tag = badType;
    }
    // The smallest size that FormatTimestamp accepts. The timestamp itself takes 23 characters,
    // the width of its column.
    TCHAR timestamp[LogTimestampMinBuffer + 1] = {};
    FormatTimestamp(timestamp, LogTimestampMinBuffer + 1);
    TCHAR prefix[LogPrefixMax + 1];
    if (context) {
      Format(prefix, LogPrefixMax, _T("%-10s : %-23s : %-40s"), tag, timestamp, context);
    } else {
      Format(prefix, LogPrefixMax, _T("%-10s : %-23s"), tag, timestamp);
    }
    // A cut line keeps its line end.
    int room = noLineEnd ? LogLineMax : LogLineMax - 1;
    Format(line, room, _T("%s : %s"), prefix, text);
    // Always fits: the text was held to 510 characters, and the line end is the 511th.
    if (!noLineEnd) _tcscat(line, _T("\n"));
  }
  if (gTargetFlags & LogTargetDebugger) OutputDebugString(line);
  if (gTargetFlags & LogTargetFile) LogAppendToFile(line, false);
}

void LogInitialize(const TCHAR* path) {
#ifdef ORVA_NO_LOG
  return;
#endif
  // ReadMask may leave a mask unchanged, so the defaults have to be in place first, also when an
  // earlier call set other values.
  gFlags = LogDefaultFlags;
  gTargetFlags = LogDefaultTargetFlags;
  // A stored 0 is accepted here and silences all types, whereas a 0 in TargetFlags keeps the
  // default targets.
  ReadMask(_T("Flags"), &gFlags, false);
  ReadMask(_T("TargetFlags"), &gTargetFlags, true);
  // A null path is stored as an empty one, which means no file output.
  Format(gPath, LogPathMax, _T("%s"), path ? path : _T(""));

  std::basic_string<TCHAR> names;
  for (const TypeName& t : kTypes) {
    if (!(gFlags & t.bit)) continue;
    if (!names.empty()) names += _T(", ");
    names += t.name;
  }
  TCHAR header[LogLineMax + 1];
  Format(header, LogLineMax, _T("%-10s   %-23s   %-40s   %s %s"), _T("Type"), _T("TimeStamp"), _T("Context"),
         _T("Notes - "), names.c_str());
  // The header goes to the file directly, past both masks; only the LogPrintf line at the end is
  // subject to them.
  LogAppendToFile(header, true);
  Format(header, LogLineMax, _T("%-10s   %-23s   %-40s   %s %s"), _T("----------"),
         _T("-----------------------"), _T("----------------------------------------"), _T("--------"),
         _T("----------"));
  LogAppendToFile(header, true);
  LogPrintf(LogType::Info, _T("LogInitialize"), _T("%s"), gPath);
}

void LogInitialize() { LogInitialize(PluginLogPath); }

void LogPrintf(int type, const TCHAR* context, const TCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(type, context, false, format, args);
  va_end(args);
}

// Leaves the line open, so LogText can continue it with neither prefix nor line end in between.
void LogPrintfNoNewline(int type, const TCHAR* context, const TCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(type, context, true, format, args);
  va_end(args);
}

void LogContext(int type, const TCHAR* context) { LogWrite(type, context, _T(""), false, false); }

void LogText(int type, const TCHAR* text) { LogWrite(type, nullptr, text, true, true); }

void LogAssert(bool condition, const TCHAR* text) {
  if (!condition) LogContext(LogType::Error, text);
}

int LogFlags() { return gFlags; }
int LogTargetFlags() { return gTargetFlags; }
const TCHAR* LogPath() { return gPath; }
