// Entry points of the plug-in library. The host finds the plug-in through its
// list files, not through COM registration.
#include <windows.h>

#include <objbase.h>

STDAPI DllGetClassObject(REFCLSID, REFIID, void** object) {
  if (object) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// The host unloads the plug-in only at exit.
STDAPI DllCanUnloadNow() { return S_FALSE; }

STDAPI DllRegisterServer() { return E_NOTIMPL; }

STDAPI DllUnregisterServer() { return E_NOTIMPL; }
