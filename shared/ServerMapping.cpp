#include "ServerMapping.h"

#include <aclapi.h>

#include <cstdlib>

OwnerOnlySecurity::OwnerOnlySecurity() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  void* user = size ? std::malloc(size) : nullptr;
  bool gotUser = user && GetTokenInformation(token, TokenUser, user, size, &size);
  CloseHandle(token);
  if (!gotUser) {
    std::free(user);
    return;
  }
  userSid_ = user;
  PSID userSid = static_cast<TOKEN_USER*>(user)->User.Sid;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                &systemSid_)) {
    systemSid_ = nullptr;
    return;
  }
  EXPLICIT_ACCESSA access[2] = {};
  // Reading and writing, and the section's other rights too: a second
  // CreateFileMapping of an existing section asks for all of them.
  access[0].grfAccessPermissions = GENERIC_ALL;
  access[0].grfAccessMode = SET_ACCESS;
  access[0].grfInheritance = NO_INHERITANCE;
  access[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access[0].Trustee.TrusteeType = TRUSTEE_IS_USER;
  access[0].Trustee.ptstrName = static_cast<LPSTR>(userSid);
  access[1] = access[0];
  access[1].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access[1].Trustee.ptstrName = static_cast<LPSTR>(systemSid_);
  if (SetEntriesInAclA(2, access, nullptr, &acl_) != ERROR_SUCCESS) {
    acl_ = nullptr;
    return;
  }
  // Protected: nothing the object's folder grants is added to the two entries.
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  valid_ = true;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (acl_) LocalFree(acl_);
  if (systemSid_) FreeSid(systemSid_);
  std::free(userSid_);
}

int ServerBlockMapping::Map(const char* name) {
  if (view_) return 1;
  OwnerOnlySecurity security;
  // Without a proper access list the section is not made at all.
  if (!security.Valid()) return 0;
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, security.Attributes(),
                                      PAGE_READWRITE | SEC_COMMIT, 0, ServerBlockSize, name);
  if (!section && GetLastError() == ERROR_ACCESS_DENIED) {
    // Made first by a side that gave the user only reading and writing:
    // opening asks for no more than that.
    section = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
  }
  if (!section) return 0;
  // The whole block and no less: a smaller section of that name fails here.
  void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, ServerBlockSize);
  if (!view) {
    DWORD error = GetLastError();
    CloseHandle(section);
    SetLastError(error);
    return 0;
  }
  section_ = section;
  view_ = static_cast<ServerBlock*>(view);
  return 1;
}

void ServerBlockMapping::Unmap() {
  if (view_) UnmapViewOfFile(view_);
  if (section_) CloseHandle(section_);
  view_ = nullptr;
  section_ = nullptr;
}

HANDLE OpenRequestCounter(SECURITY_ATTRIBUTES* security) {
  if (!security) return nullptr;  // never a counter open to everyone
  HANDLE counter = CreateSemaphoreW(security, 0, LONG_MAX, RequestCounterName);
  // Made first by a side that gave this user only what drawing needs.
  if (!counter && GetLastError() == ERROR_ACCESS_DENIED)
    counter = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE | SYNCHRONIZE, FALSE, RequestCounterName);
  return counter;
}
