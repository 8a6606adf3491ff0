// The control program's static objects, built in a fixed order before the
// application runs and destroyed in the reverse order at its end.
#pragma once

#include <windows.h>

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

// The registered Real-Time request messages, in the order they are registered.
enum RequestMessage {
  CorvalinNewPath,
  CorvalinAddToPath,
  CorvalinNewFileName,
  CorvalinAddToFileName,
  CorvalinStartMakingProxy,
  OrvaNewPath,
  OrvaAddToPath,
  OrvaNewFileName,
  OrvaAddToFileName,
  OrvaStartMakingProxy,
  RequestMessageCount
};
extern const char* const RequestMessageNames[RequestMessageCount];

extern const char* const SingleInstanceName;  // "OrvaControl"
constexpr WPARAM SingleInstanceOpenSettings = 100;

const SingleInstance& ProgramInstance();
UINT RequestMessageNumber(RequestMessage which);
UINT ServerMessageNumber();
UINT TaskbarCreatedMessage();
HCURSOR ArrowCursor();
CorvalinSettings& GlobalCorvalinSettings();

extern CCorvalin2Dlg* gMainDlg;
