// Tells the host which file-type class the library offers.
#pragma once

#include "SfInterfaces.h"

// A reference-counted COM object that the host asks for a number of classes and then for the
// details of one by index; refs_ starts at zero, so construction alone counts as no reference.
class UnsharedFIOPluginInfo : public ISfUnsharedFIOPluginInfo {
 public:
  UnsharedFIOPluginInfo() = default;
  virtual ~UnsharedFIOPluginInfo() = default;

  STDMETHOD(QueryInterface)(REFIID id, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(Reserved3)() override { return S_OK; }
  STDMETHOD(GetCount)(LONG* count) override;
  STDMETHOD(GetInfo)(LONG index, GUID* classId, LPWSTR name, LONG nameLength, int* a, int* b, int* c,
                     int* d, int* e, int* f, int* g, int* h) override;

 private:
  LONG refs_ = 0;
};
