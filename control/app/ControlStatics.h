// The control program's static objects, built in a fixed order before the
// application runs and destroyed in the reverse order at its end.
#pragma once

#include <windows.h>

#include "RequestMessages.h"

class CCorvalin2Dlg;
class CorvalinSettings;
class OrvaQTServerList;

// The single-instance mutex "OrvaControl", the error its creation gave and
// the single-instance message.
struct SingleInstance {
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  bool AnotherRuns() const { return error == ERROR_ALREADY_EXISTS; }

  HANDLE mutex;
  DWORD error;
  UINT message;
};


extern const char* const SingleInstanceName;  // "OrvaControl"
constexpr WPARAM SingleInstanceOpenSettings = 100;

const SingleInstance& ProgramInstance();
UINT RequestMessageNumber(RequestMessageIndex which);
UINT ServerMessageNumber();
CorvalinSettings& GlobalCorvalinSettings();

extern CCorvalin2Dlg* gMainDlg;
