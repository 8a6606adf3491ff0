#include "CCorvalin2App.h"

#include "CCorvalin2Dlg.h"
#include "CCorvalinProgressDlg.h"
#include "ControlStatics.h"
#include "OrvaServerHost.h"
#include "OrvaSettings.h"
#include "QelLog.h"
#include "ProxyMaker.h"
#include "ProxyQueue.h"
#include "TabsWindow.h"
#include "ZorPane.h"

bool CCorvalin2App::InitInstance() {
  const SingleInstance& instance = ProgramInstance();
  if (instance.AnotherRuns()) {
    // The running instance opens its settings dialog; this one ends unseen.
    PostMessageA(HWND_BROADCAST, instance.message, SingleInstanceOpenSettings, 0);
    return false;
  }
  LogInitialize(ControlLogPath);
  RegisterZorBaseWndClass(Instance());
  WriteOrvaDefaultsIfMissing();
  ProgramServerHost().Start();
  ProgramProxyQueue().SetWorker(ProxyMakerThread);
  RegisterTabsClass(Instance());

  CCorvalin2Dlg qualityWindow(nullptr);
  CCorvalinProgressDlg progress(nullptr);
  ProgramProxyMaker().SetProgress(&progress);
  SetMainWindow(qualityWindow.Handle());
  gMainDlg = &qualityWindow;

  qualityWindow.RunModalLoop();
  // The maker's objects go before the queue: the running file stops first.
  if (!ProgramProxyQueue().StopWorker(ProxyWorkerStopMs)) {
    // The worker is held (by a message box, say) and may still wake on the
    // maker's objects, the queue's entries and these windows, which the
    // rest of the exit would free under it: the program ends here, freeing
    // nothing. The Real-Time file stays unfinished and is made again later.
    LogPrintf(LogType::Error, "CCorvalin2App::InitInstance",
              "The Real-Time maker did not stop; the program ends without freeing what it uses");
    TerminateProcess(GetCurrentProcess(), 0);
  }
  ProgramProxyMaker().SetProgress(nullptr);

  ProgramServerHost().Stop();
  gMainDlg = nullptr;
  SetMainWindow(nullptr);
  // The progress dialog goes first: locals end in reverse order.
  return false;
}
