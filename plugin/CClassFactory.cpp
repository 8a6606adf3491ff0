/*
 * Makes one kind of object, chosen by the class id the factory was built with: the file-type class
 * or the plug-in information object. CreateInstance makes the object without throwing and lets the
 * object's own QueryInterface hand out the caller's pointer. The outer object is ignored.
 */
#include "CClassFactory.h"

#include <new>

#include "CReadFileClass.h"
#include "SfIds.h"
#include "UnsharedFIOPluginInfo.h"

HRESULT CClassFactory::QueryInterface(REFIID id, void** object) {
  if (!object) return E_POINTER;
  if (SameId(id, IID_IClassFactory) || SameId(id, IID_IUnknown)) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CClassFactory::AddRef() { return InterlockedIncrement(&refs_); }

ULONG CClassFactory::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return left;
}

HRESULT CClassFactory::CreateInstance(IUnknown*, REFIID id, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (SameId(classId_, CLSID_OrvaReadFileClass)) {
    // The file class is made for its own interface alone; even IUnknown is refused here.
    if (!SameId(id, IID_ISfReadFileClass)) return E_NOINTERFACE;
    auto* fileClass = new (std::nothrow) CReadFileClass();
    if (!fileClass) return E_OUTOFMEMORY;
    HRESULT hr = fileClass->QueryInterface(id, object);
    // A failed query handed out no reference, so the object is deleted directly.
    if (FAILED(hr)) delete fileClass;
    return hr;
  }
  if (SameId(classId_, CLSID_OrvaPluginInfo) &&
      (SameId(id, IID_ISfUnsharedFIOPluginInfo) || SameId(id, IID_IUnknown))) {
    auto* info = new (std::nothrow) UnsharedFIOPluginInfo();
    if (!info) return E_OUTOFMEMORY;
    // This reference spans the query and is given back whatever the query answers.
    info->AddRef();
    HRESULT hr = info->QueryInterface(id, object);
    info->Release();
    return hr;
  }
  return E_NOINTERFACE;
}

// Locks change nothing: the library never unloads before the process ends.
HRESULT CClassFactory::LockServer(BOOL) { return S_OK; }
