// TalvexInstallHelper: the functions an installer calls to register the
// plug-in with the host and start the control program.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
