// Every static object of the program lives in this one file, so that C++
// builds them in the order written here and destroys them in reverse.
#include "ControlStatics.h"

#include "CCorvalin2App.h"
#include "CorvalinSettings.h"
#include "OrvaServerHost.h"
#include "ServerMapping.h"

const char* const SingleInstanceName = "OrvaControl";

const char* const RequestMessageNames[RequestMessageCount] = {
    "Corvalin Message New Path",    "Corvalin Message Add To Path",
    "Corvalin Message New File Name", "Corvalin Message Add to File Name",
    "Corvalin Message Start Making Proxy", "Orva Message New Path",
    "Orva Message Add To Path",     "Orva Message New File Name",
    "Orva Message Add to File Name", "Orva Message Start Making Proxy",
};

SingleInstance::SingleInstance() {
  mutex = CreateMutexA(nullptr, FALSE, SingleInstanceName);
  error = GetLastError();
  message = RegisterWindowMessageA(SingleInstanceName);
}

SingleInstance::~SingleInstance() {
  if (mutex) CloseHandle(mutex);
}

namespace {

struct RequestMessages {
  RequestMessages() {
    for (int i = 0; i < RequestMessageCount; ++i) numbers[i] = RegisterWindowMessageA(RequestMessageNames[i]);
  }
  UINT numbers[RequestMessageCount];
};

}  // namespace

// The Real-Time queue, the settings dialog's kit objects, the maker's movie
// file and MXF writer come first (their parts add them here, ahead of the server).

extern OrvaQTServerList gServerList;  // the host keeps only its address until it serves
OrvaServerHost gServerHost(&gServerList);
CCorvalin2App theApp;
SingleInstance gSingleInstance;
namespace {
RequestMessages gRequestMessages;
UINT gServerMessage = RegisterWindowMessageA(ServerMessageName);
UINT gTaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
}  // namespace
OrvaQTServerList gServerList;
namespace {
CorvalinSettings gCorvalinSettings(0);
HCURSOR gArrowCursor = LoadCursorA(nullptr, IDC_ARROW);
UINT gServerMessageAgain = RegisterWindowMessageA(ServerMessageName);
ServerBlockMapping gServerBlock;
// The DV encoder's context tables follow the block when the encoder is in.

}  // namespace

CCorvalin2Dlg* gMainDlg = nullptr;

const SingleInstance& ProgramInstance() { return gSingleInstance; }
UINT RequestMessageNumber(RequestMessage which) { return gRequestMessages.numbers[which]; }
UINT ServerMessageNumber() { return gServerMessage; }
UINT TaskbarCreatedMessage() { return gTaskbarCreated; }
HCURSOR ArrowCursor() { return gArrowCursor; }
CorvalinSettings& GlobalCorvalinSettings() { return gCorvalinSettings; }
OrvaServerHost& ProgramServerHost() { return gServerHost; }
ServerBlockMapping& ProgramServerBlock() { return gServerBlock; }
