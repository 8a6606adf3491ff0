// The class factory DllGetClassObject hands out: makes the file-type class
// and the plug-in information object.
#pragma once

#include <windows.h>
#include <unknwn.h>

class CClassFactory : public IClassFactory {
 public:
  explicit CClassFactory(REFCLSID classId) : classId_(classId) {}
  virtual ~CClassFactory() = default;

  STDMETHOD(QueryInterface)(REFIID id, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID id, void** object) override;
  STDMETHOD(LockServer)(BOOL lock) override;

 private:
  LONG refs_ = 1;
  CLSID classId_;
};
