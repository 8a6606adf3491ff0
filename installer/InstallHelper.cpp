// TalvexInstallHelper: the functions an installer calls at the end of
// installing or removing the product, to register the plug-in with the host,
// switch it, test the processor and start the control program. Every export
// runs to its end on the caller's thread and talks to the user only through
// message boxes.
#include <windows.h>

#include "AppObject.h"
#include "ControlProgramStart.h"
#include "HostPluginConfig.h"
#include "ProcessorTest.h"

namespace {

const char* const AskStartOrvaText = "Would you like to start the Orva I Control program?";
const char* const AskStartCorvalinText = "Would you like to start the CorvalinControl program?";
const char* const CorvalinUninstallText = "CompleteCorvlinUninstall not implemented";

// The library's application object: it only gives the class library's boxes
// their owner module and caption.
class CTalvexInstallHelperApp : public AppObject {
 public:
  bool InitInstance() override { return true; }
};

CTalvexInstallHelperApp theApp;

}  // namespace

extern "C" {

__declspec(dllexport) char __cdecl RegisterOrvaVegas90(const char* pluginFolder) {
  if (RegisterInMsiHosts(pluginFolder, PluginProductOrva)) DisableHostQuickTimeEntries();
  return 0;
}

__declspec(dllexport) void __cdecl RegisterCorvalinVegas100(const char* pluginFolder) {
  RegisterAppPathsHosts(pluginFolder);
}

__declspec(dllexport) char __cdecl RegisterCorvalinVegas90(const char* pluginFolder) {
  return RegisterInMsiHosts(pluginFolder, PluginProductCorvalin) ? 1 : 0;
}

__declspec(dllexport) int __cdecl CompleteOrvaInstall(const char* pluginFolder) {
  RegisterOrvaVegas90(pluginFolder);
  RegisterCorvalinVegas100(pluginFolder);
  RegisterOrvaInLocatedHost(pluginFolder);
  if (AppMessageBox(AskStartOrvaText, MB_YESNO) == IDYES) LaunchControlProgram(PluginProductOrva);
  return 0;
}

__declspec(dllexport) int __cdecl CompleteOrvaUninstall() {
  if (IsPluginEnabled()) TogglePlugin();
  DeleteOrvaHostConfig();
  return 0;
}

__declspec(dllexport) int __cdecl CompleteCorvalinInstall(const char* pluginFolder) {
  RegisterCorvalinVegas90(pluginFolder);
  if (AppMessageBox(AskStartCorvalinText, MB_YESNO) == IDYES) LaunchControlProgram(PluginProductCorvalin);
  return 0;
}

__declspec(dllexport) int __cdecl CompleteCorvalinUninstall() {
  AppMessageBox(CorvalinUninstallText, MB_OK);
  return 0;
}

__declspec(dllexport) int __cdecl VerifyCPU() { return ProcessorPasses() ? 1 : 0; }

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    theApp.AttachModule(instance);
  }
  return TRUE;
}
