/*
 * Wraps one registry handle that is opened by root and sub-key and closed by the destructor. Both
 * public open calls differ only in the rights they pass to OpenWith.
 */
#include "CZorRegistry.h"

CZorRegistry::CZorRegistry(HKEY root, const TCHAR* subKey, REGSAM extraAccess, bool writable) : root_(root) {
  if (subKey) subKey_.Assign(subKey);
  if (root && !subKey_.IsEmpty()) {
    if (writable) {
      OpenForWrite(subKey, root, true, extraAccess);
    } else {
      Open(subKey, root, true, extraAccess);
    }
  }
}

CZorRegistry::~CZorRegistry() { Close(); }

bool CZorRegistry::OpenWith(const TCHAR* subKey, HKEY root, bool remember, REGSAM access) {
  if (root && remember) root_ = root;
  if (subKey && remember) subKey_.Assign(subKey);
  HKEY useRoot = root ? root : root_;
  const TCHAR* useSubKey = subKey ? subKey : subKey_.Text();
  // Closing before the root is checked means that a failed open leaves no key open, not the
  // previous one.
  Close();
  if (!useRoot) return false;
  if (RegOpenKeyEx(useRoot, useSubKey, 0, access, &key_) != ERROR_SUCCESS) {
    key_ = nullptr;
    return false;
  }
  return true;
}

bool CZorRegistry::Open(const TCHAR* subKey, HKEY root, bool remember, REGSAM extraAccess) {
  return OpenWith(subKey, root, remember, KEY_READ | extraAccess);
}

bool CZorRegistry::OpenForWrite(const TCHAR* subKey, HKEY root, bool remember, REGSAM extraAccess) {
  return OpenWith(subKey, root, remember, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | extraAccess);
}

bool CZorRegistry::ReadString(const TCHAR* valueName, QelString& out) {
  if (!key_) return false;
  TCHAR text[ZorRegistryStringMax + 1] = {};
  // One character less than the buffer holds, which keeps room for the terminator set below.
  DWORD size = ZorRegistryStringMax * sizeof(TCHAR);
  if (RegQueryValueEx(key_, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
    return false;
  // The size comes back in bytes and the stored text may lack a terminator. With two-byte
  // characters, a full 512 bytes put the zero at index 256, the last element.
  text[size / sizeof(TCHAR)] = 0;
  out.Assign(text);
  return true;
}

void CZorRegistry::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}
