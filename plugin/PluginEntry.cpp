// Entry points of the plug-in library. The host finds the plug-in through its
// list files, not through COM registration, so the library registers nothing.
#include <windows.h>

#include <objbase.h>

#include <new>

#include "CClassFactory.h"
#include "PluginGlobals.h"
#include "SfIds.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    LogInitialize();
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID id, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!SameId(id, IID_IClassFactory) && !SameId(id, IID_IUnknown)) return E_NOINTERFACE;
  // Any class gets a factory; CreateInstance decides.
  auto* factory = new (std::nothrow) CClassFactory(classId);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(id, object);
  factory->Release();
  return hr;
}

// The host unloads the plug-in only at exit.
STDAPI DllCanUnloadNow() { return S_FALSE; }

extern "C" HRESULT WINAPI DllInitClasses(void*, void*) { return S_OK; }

STDAPI DllRegisterServer() { return E_NOTIMPL; }

STDAPI DllUnregisterServer() { return DllRegisterServer(); }
