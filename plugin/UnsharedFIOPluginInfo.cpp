/*
 * Tells the host which file class the plug-in offers, through a COM object with a fixed list of
 * one entry. GetCount gives the length of the list and GetInfo fills in the entry, so the two must
 * change together.
 */
#include "UnsharedFIOPluginInfo.h"

#include <cwchar>

#include "SfIds.h"

namespace {
// The one entry. The integers' meaning is the host's.
const wchar_t PluginInfoName[] = L"Sony File Format SDK Example";
constexpr int PluginInfoValues[6] = {48, 3, -1, -1, -1, -1};
constexpr int PluginInfoLast = 1;
}  // namespace

HRESULT UnsharedFIOPluginInfo::QueryInterface(REFIID id, void** object) {
  if (!object) return E_POINTER;
  if (SameId(id, IID_ISfUnsharedFIOPluginInfo) || SameId(id, IID_IUnknown)) {
    *object = static_cast<ISfUnsharedFIOPluginInfo*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG UnsharedFIOPluginInfo::AddRef() { return InterlockedIncrement(&refs_); }

ULONG UnsharedFIOPluginInfo::Release() {
  LONG left = InterlockedDecrement(&refs_);
  // The count starts wherever the class sets it; the object frees itself on reaching zero.
  if (left == 0) delete this;
  return left;
}

HRESULT UnsharedFIOPluginInfo::GetCount(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = 1;
  return S_OK;
}

HRESULT UnsharedFIOPluginInfo::GetInfo(LONG index, GUID* classId, LPWSTR name, LONG nameLength, int* a,
                                       int* b, int* c, int* d, int* e, int* f, int*, int* h) {
  // Index 0 is the only one that GetCount's answer of 1 allows.
  if (index != 0) return E_INVALIDARG;
  if (classId) *classId = CLSID_OrvaReadFileClass;
  // Cut to fit and terminated; nothing past the terminator is touched.
  if (name && nameLength > 0) lstrcpynW(name, PluginInfoName, nameLength);
  // Pairs each pointer with the value at its position: a gets 48, b gets 3, and c to f get -1.
  // Null pointers are skipped, and the unnamed parameter before h is never written.
  int* outs[6] = {a, b, c, d, e, f};
  for (int i = 0; i < 6; ++i)
    if (outs[i]) *outs[i] = PluginInfoValues[i];
  if (h) *h = PluginInfoLast;
  return S_OK;
}
