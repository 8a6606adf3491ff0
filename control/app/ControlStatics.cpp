// Every static object of the program lives in this one file, so that C++
// builds them in the order written here and destroys them in reverse.
#include "ControlStatics.h"

#include "CCorvalin2App.h"
#include "ConfigureDialog.h"
#include "CorvalinSettings.h"
#include "CSystemTray.h"
#include "COrvaFile.h"
#include "MovieReaders.h"
#include "MxfWriter.h"
#include "OrvaServerHost.h"
#include "ProgramServer.h"
#include "ProxyMaker.h"
#include "ProxyQueue.h"
#include "QelTabCtrl.h"
#include "ZorButton.h"
#include "resource.h"

const char* const SingleInstanceName = "OrvaControl";

SingleInstance::SingleInstance() {
  mutex = CreateMutexA(nullptr, FALSE, SingleInstanceName);
  error = GetLastError();
  message = RegisterWindowMessageA(SingleInstanceName);
}

SingleInstance::~SingleInstance() {
  if (mutex) CloseHandle(mutex);
}

namespace {

// Start-up order check: when ORVA_STATIC_TRACE names a file, the steps below
// are noted as each object is built ("+7") and as its end begins ("-7"), and
// the notes are written to that file by the very last exit handler.
class StaticTrace {
 public:
  void Note(char kind, int step) {
    if (length_ + 5 < sizeof notes_) length_ += wsprintfA(notes_ + length_, "%c%d ", kind, step);
  }
  ~StaticTrace() {
    char path[MAX_PATH];
    DWORD got = GetEnvironmentVariableA("ORVA_STATIC_TRACE", path, MAX_PATH);
    if (got == 0 || got >= MAX_PATH) return;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(file, notes_, static_cast<DWORD>(length_), &written, nullptr);
    CloseHandle(file);
  }

 private:
  char notes_[512] = {};
  size_t length_ = 0;
};
StaticTrace gStaticTrace;

// Follows the object of its step: built after it, ended before it.
struct StaticStep {
  explicit StaticStep(int number) : step(number) { gStaticTrace.Note('+', step); }
  ~StaticStep() { gStaticTrace.Note('-', step); }
  int step;
};

}  // namespace

// Step 1: the Real-Time queue, built first so that it goes last.
static ProxyQueue& gProxyQueue = ProgramProxyQueue();
static StaticStep gStep1(1);
QelTabCtrl gConfigureTabs(IDC_TABS);
static StaticStep gStep2(2);
ZorImageButton gConfigureHelpButton(ZorPushButton);
static StaticStep gStep3(3);
ZorBtnSkin gConfigureHelpSkin;
static StaticStep gStep4(4);
namespace {
// Steps 5 and 6: the Real-Time maker's movie file and MXF writer.
COrvaFile gProxySource(MakeQuickTimeReader, nullptr, false, true);
StaticStep gStep5(5);
MxfWriter gProxyWriter(MxfWriterVideoMode);
MxfProxyWriter gProxyFileWriter(gProxyWriter);
ProxyMaker gProxyMaker(gProxySource, gProxyFileWriter);
StaticStep gStep6(6);
}  // namespace

void ProxyMakerThread(ProxyQueue& queue, ProxyQueueEntry* entry) { gProxyMaker.Make(queue, entry); }
ProxyMaker& ProgramProxyMaker() { return gProxyMaker; }

extern OrvaQTServerList gServerList;  // the host keeps only its address until it serves
OrvaServerHost gServerHost(&gServerList);
static StaticStep gStep7(7);
CCorvalin2App theApp;
static StaticStep gStep8(8);
SingleInstance gSingleInstance;
static StaticStep gStep9(9);
namespace {
RequestMessages gRequestMessages;
StaticStep gStep10(10);
UINT gServerMessage = RegisterWindowMessageA(ServerMessageName);
StaticStep gStep11(11);
UINT gTaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
StaticStep gStep12(12);
}  // namespace
OrvaQTServerList gServerList;
namespace {
StaticStep gStep13(13);
CorvalinSettings gCorvalinSettings(0);
StaticStep gStep14(14);
HCURSOR gArrowCursor = LoadCursorA(nullptr, IDC_ARROW);
StaticStep gStep15(15);
// Step 16, DecodeMutex, is the movie readers' own static (OrvaQT.cpp).
UINT gServerMessageAgain = RegisterWindowMessageA(ServerMessageName);
StaticStep gStep17(17);
ServerBlockMapping gServerBlock;
StaticStep gStep18(18);
// Steps 19 and 20, the DV encoder's context tables, follow when the encoder is in.
}  // namespace

CCorvalin2Dlg* gMainDlg = nullptr;

const SingleInstance& ProgramInstance() { return gSingleInstance; }
UINT RequestMessageNumber(RequestMessageIndex which) { return gRequestMessages.numbers[which]; }
UINT ServerMessageNumber() { return gServerMessage; }
UINT TaskbarCreatedMessage() { return gTaskbarCreated; }
HCURSOR ArrowCursor() { return gArrowCursor; }
CorvalinSettings& GlobalCorvalinSettings() { return gCorvalinSettings; }
OrvaServerHost& ProgramServerHost() { return gServerHost; }
ServerBlockMapping& ProgramServerBlock() { return gServerBlock; }
QelTabCtrl& ConfigureTabCtrl() { return gConfigureTabs; }
ZorImageButton& ConfigureHelpButton() { return gConfigureHelpButton; }
ZorBtnSkin& ConfigureHelpSkin() { return gConfigureHelpSkin; }
