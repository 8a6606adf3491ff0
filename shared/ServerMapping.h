// A process's view of the shared block, made the same way by the control
// program and the plug-in, whichever comes first.
#pragma once

#include <windows.h>

#include "ServerBlock.h"

// The mapping of the block; one static object of each program holds it.
class ServerBlockMapping {
 public:
  ServerBlockMapping() = default;
  ~ServerBlockMapping() { Unmap(); }
  ServerBlockMapping(const ServerBlockMapping&) = delete;
  ServerBlockMapping& operator=(const ServerBlockMapping&) = delete;

  // Creates the section with the owner-only access list or opens the one the
  // other side made; a second call answers 1 at once. 1 on success; 0, with
  // nothing left open and the system's error code kept, otherwise.
  int Map(const char* name);
  void Unmap();
  ServerBlock* Block() const { return view_; }
  HANDLE Section() const { return section_; }

 private:
  HANDLE section_ = nullptr;
  ServerBlock* view_ = nullptr;
};

// A security descriptor whose access list admits only the current user and
// the local system account. Never a null DACL.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  bool Valid() const { return valid_; }
  SECURITY_ATTRIBUTES* Attributes() { return valid_ ? &attributes_ : nullptr; }
  PSECURITY_DESCRIPTOR Descriptor() { return &descriptor_; }
  PACL Acl() const { return acl_; }

 private:
  bool valid_ = false;
  PACL acl_ = nullptr;
  void* userSid_ = nullptr;
  PSID systemSid_ = nullptr;
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
};

// The counter that hands each plug-in process of the logon the ticket its
// request numbers start from; the control program holds it open too, so
// that it lives as long as a late reply can come.
constexpr wchar_t RequestCounterName[] = L"Local\\Talvex-OrvaQT-Requests";
// Makes the counter with the given access list or opens the one made
// first; null when it can be neither made nor opened (or without a list).
HANDLE OpenRequestCounter(SECURITY_ATTRIBUTES* security);
