// The render side the host asks every file-type class for. Orva renders
// nothing: the render class declares its templates and makes render files
// whose Render only logs, so that the host's render interface is satisfied.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "SfInterfaces.h"

// What the file-type class's own file gives the render class: that file
// includes this one, so this one needs nothing of it.
// A new file-type class for the render class's GetReadClass, held once.
HRESULT NewReadFileClass(ISfReadFileClass** readClass);
// The plug-in text of a host string key as a new BSTR; null for other keys.
BSTR GetPluginString(DWORD key);

// The render class's type id and its three templates, by position.
extern const GUID OrvaRenderTypeId;
constexpr LONG RenderTemplateCount = 3;
extern const GUID RenderTemplateIds[RenderTemplateCount];

// A render template block as the plug-in hands it to the host (allocated
// with the SDK's allocator): a fixed part, the caller's reserved part, then
// the name and the description as terminated UTF-16 texts.
constexpr DWORD RenderTemplateVersion = 0x2020000;
struct RenderTemplateHeader {
  DWORD size;               // of the whole block, in bytes
  DWORD version;            // RenderTemplateVersion
  DWORD reserved;           // bytes of the reserved part
  DWORD nameOffset;         // from the block's start
  DWORD descriptionOffset;  // from the block's start
  GUID typeId;
  LONG rates[4];            // two pairs: rate and scale
  BYTE unused[8];
  BYTE audio[200];          // starts with the audio data rate
  BYTE video[200];          // starts with the video data rate
  BYTE frame[80];
};
constexpr DWORD RenderTemplateFixedBytes = 540;
static_assert(sizeof(RenderTemplateHeader) == RenderTemplateFixedBytes, "the host reads this layout");
static_assert(offsetof(RenderTemplateHeader, audio) == 60 && offsetof(RenderTemplateHeader, video) == 260,
              "the data rates lie at bytes 60 and 260");

// The template's name and description.
const wchar_t* RenderTemplateName(const void* block);
const wchar_t* RenderTemplateDescription(const void* block);

class CRenderFileClass : public ISfRenderFileClass {
 public:
  CRenderFileClass() = default;
  virtual ~CRenderFileClass();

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
  STDMETHOD(GetReadClass)(ISfReadFileClass** readClass) override;
  STDMETHOD(GetStrings)(const DWORD* keys, LONG count, BSTR* texts) override;
  STDMETHOD(Reserved12)() override { return S_OK; }
  STDMETHOD(CreateRenderFile)(void** file, LPCWSTR name, LONG streams, void** streamArray,
                              void* templateBlock) override;
  STDMETHOD(GetRequiredStreamTypes)(DWORD* types) override;
  STDMETHOD(GetPreset)(void* preset) override;
  STDMETHOD(FindTemplate)(const GUID* id, LONG* position) override;
  STDMETHOD(Reserved17)() override { return S_OK; }
  STDMETHOD(CreateTemplate)(void** block, const void* source, LONG kind) override;
  STDMETHOD(CopyTemplate)(void** block, LONG size, const void* source) override;
  STDMETHOD(Reserved20)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved21)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved22)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved23)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved24)() override { return S_OK; }
  STDMETHOD(ShowAboutBox)(HWND owner) override;
  STDMETHOD(Reserved26)() override { return E_NOTIMPL; }
  STDMETHOD(AllocTemplate)(void** block, LONG reserved, LPCWSTR name, LPCWSTR description) override;

 private:
  // Counted with interlocked operations: hosts may share the object between threads.
  LONG refs_ = 0;
  LONG typeIndex_ = -1;
  IUnknown* ioManager_ = nullptr;
};

class CRenderFile : public ISfRenderFile {
 public:
  CRenderFile(CRenderFileClass* owner, void* templateBlock) : owner_(owner), template_(templateBlock) {}
  virtual ~CRenderFile();

  STDMETHOD(QueryInterface)(REFIID id, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(GetFileClass)(ISfRenderFileClass** renderClass) override;
  STDMETHOD(Reserved4)() override { return S_OK; }
  STDMETHOD(Reserved5)() override { return S_OK; }
  STDMETHOD(Reserved6)() override { return S_OK; }
  STDMETHOD(SetFileName)(LPCWSTR name) override;
  STDMETHOD(GetFileName)(LPWSTR buffer, LONG length) override;
  STDMETHOD(GetDataRate)(LONG* rate) override;
  STDMETHOD(Reserved10)() override { return S_OK; }
  STDMETHOD(Reserved11)() override { return S_OK; }
  STDMETHOD(SetStreamReader)(LONG stream, void* reader) override;
  STDMETHOD(SetHostObject)(IUnknown* object) override;
  STDMETHOD(Reserved14)() override { return E_NOTIMPL; }
  STDMETHOD(Reserved15)() override { return E_NOTIMPL; }
  STDMETHOD(Render)() override;
  STDMETHOD(Reserved17)() override { return S_OK; }
  STDMETHOD(SetupStreamWriters)() override;
  STDMETHOD(OpenOutput)() override;
  STDMETHOD(CreateStreamList)(void* hostValue, LONG* flag) override;

 private:
  volatile LONG refs_ = 0;
  CRenderFileClass* owner_;
  std::wstring name_;
  FILE* output_ = nullptr;
  IUnknown* hostObject_ = nullptr;
  void* template_;
  // Made by SetupStreamWriters, which makes none: without them there is
  // nothing to write, so the output file is not opened.
  void* streamWriters_ = nullptr;
};
