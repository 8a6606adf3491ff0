// Objects the host hands to a plug-in: its I/O manager and memory tokens.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <vector>

#include "SfMemoryToken.h"

// Answers IUnknown and the I/O manager id with itself; counts references.
class HostIOManager : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID id, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&refs_); }
  STDMETHOD_(ULONG, Release)() override { return InterlockedDecrement(&refs_); }
  LONG References() const { return refs_; }

 private:
  LONG refs_ = 1;  // the harness's own
};

// A host buffer behind a token. A failing token refuses every mapping.
class HostMemoryToken : public ISfMemoryToken {
 public:
  explicit HostMemoryToken(size_t bytes, bool failing = false) : buffer_(bytes), failing_(failing) {}
  STDMETHOD(Map)(void** address, uint64_t* bytes) override;
  STDMETHOD(Unmap)() override;

  std::vector<uint8_t>& Buffer() { return buffer_; }
  int Mapped() const { return mapped_; }  // maps not yet unmapped
  int Maps() const { return maps_; }

 private:
  std::vector<uint8_t> buffer_;
  bool failing_;
  int mapped_ = 0;
  int maps_ = 0;
};
