// The file-type class: which files the plug-in reads, and the read files
// that open them. Building it starts the control program when it is absent.
#pragma once

#include "SfInterfaces.h"

// True for at least 16 bytes whose bytes 4 to 7 read "ftyp" or "wide".
bool IsOrvaFile(const BYTE* data, LONG bytes);
// Starts OrvaControl.exe from InstallPath unless a window titled "Orva" exists.
void StartControlProgram();

class CReadFileClass : public ISfReadFileClass {
 public:
  CReadFileClass();
  virtual ~CReadFileClass();

  STDMETHOD(QueryInterface)(REFIID id, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(SetTypeIndex)(LONG index) override;
  STDMETHOD(GetTypeIndex)(LONG* index) override;
  STDMETHOD(SetIOManager)(IUnknown* manager) override;
  STDMETHOD(GetIOManager)(IUnknown** manager) override;
  STDMETHOD(GetTypeID)(GUID* id) override;
  STDMETHOD(GetAllowedStreamTypes)(DWORD* types) override;
  STDMETHOD(GetCaps)(DWORD* caps) override;
  STDMETHOD(GetRenderClass)(ISfRenderFileClass** renderClass) override;
  STDMETHOD(GetStrings)(const DWORD* keys, LONG count, BSTR* texts) override;
  STDMETHOD(IsType)(LPCWSTR fileName, const BYTE* data, LONG bytes) override;
  STDMETHOD(IsTypeSlow)(LPCWSTR fileName) override;
  STDMETHOD(IsTypeFromId)(const GUID* id) override;
  STDMETHOD(Open)(ISfReadFile** file, void* hostA, void* hostB, LPCWSTR fileName, DWORD flags) override;
  STDMETHOD(Reserved16)() override { return S_OK; }
  STDMETHOD(ShowAboutBox)(HWND owner) override;
  STDMETHOD(GetStatus)(void* status) override;
  STDMETHOD(GetReadFile)(ISfReadFile** file) override;

 private:
  LONG refs_ = 0;
  LONG typeIndex_ = -1;
  IUnknown* ioManager_ = nullptr;
};
