/*
 * Lets a plug-in query the host's I/O manager and map a host-owned buffer, counting successful
 * maps so a caller can see what is still held.
 */
#include "HostObjects.h"

#include "SfIds.h"

HRESULT HostIOManager::QueryInterface(REFIID id, void** object) {
  if (!object) return E_POINTER;
  if (SameId(id, IID_IUnknown) || SameId(id, IID_ISfIOManager)) {
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT HostMemoryToken::Map(void** address, uint64_t* bytes) {
  if (!address || !bytes) return E_POINTER;
  if (failing_) {
    *address = nullptr;
    *bytes = 0;
    return E_FAIL;
  }
  *address = buffer_.data();
  *bytes = buffer_.size();
  ++mapped_;
  ++maps_;
  return S_OK;
}

HRESULT HostMemoryToken::Unmap() {
  // Refusing an unmatched unmap keeps the count from going negative.
  if (mapped_ == 0) return E_UNEXPECTED;
  --mapped_;
  return S_OK;
}
