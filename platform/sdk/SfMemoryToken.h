// The host's memory tokens: a host buffer handed with a frame or audio
// request, mapped for the length of one call.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdint>

#include "SfSdkApi.h"

// Implemented by the host. Map answers the buffer's address and size, or
// fails; every successful Map is matched by one Unmap.
struct ISfMemoryToken {
  STDMETHOD(Map)(void** address, uint64_t* bytes) = 0;
  STDMETHOD(Unmap)() = 0;
};

// Maps a token for the life of the object.
class SFSDK_API CMappingOfSfMemoryToken {
 public:
  explicit CMappingOfSfMemoryToken(ISfMemoryToken* token);
  ~CMappingOfSfMemoryToken();
  CMappingOfSfMemoryToken(const CMappingOfSfMemoryToken&) = delete;
  CMappingOfSfMemoryToken& operator=(const CMappingOfSfMemoryToken&) = delete;

  // The buffer's address; null when the mapping failed.
  void* Pointer() const { return address_; }
  // The buffer's size in bytes; 0 when the mapping failed.
  uint64_t Size() const { return bytes_; }

 private:
  ISfMemoryToken* token_ = nullptr;
  void* address_ = nullptr;
  uint64_t bytes_ = 0;
};
