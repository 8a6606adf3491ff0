// Gives a test a clean state for the registry keys it touches: the keys are
// deleted (with their sub-keys) when the scope starts and again when it ends.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

struct RegistryKeyName {
  HKEY root;
  std::wstring subKey;
};

class RegistryScope {
 public:
  RegistryScope(std::initializer_list<RegistryKeyName> keys);
  ~RegistryScope();
  RegistryScope(const RegistryScope&) = delete;
  RegistryScope& operator=(const RegistryScope&) = delete;

 private:
  void Clear();
  std::vector<RegistryKeyName> keys_;
};

// Direct registry access for assertions, independent of the code under test.
// Values are handled as the UTF-16 characters the registry stores, so a stored
// terminating zero shows as a trailing L'\0'. False when key or value is missing.
bool ReadRawValue(HKEY root, const std::wstring& subKey, const std::wstring& name, std::wstring* data,
                  DWORD* type = nullptr, REGSAM extra = 0);
// Writes the characters as they are (append L'\0' to store a terminator), creating the key.
bool WriteRawValue(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& data,
                   DWORD type = REG_SZ, REGSAM extra = 0);
bool DeleteKeyTree(HKEY root, const std::wstring& subKey, REGSAM extra = 0);
