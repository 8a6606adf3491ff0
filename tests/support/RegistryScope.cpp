/*
 * Deletes key trees and reads or writes single values, with each helper opening and closing its
 * own key handle. The scope ignores the result of its deletions, so a key that does not exist is
 * no error.
 */
#include "RegistryScope.h"

RegistryScope::RegistryScope(std::initializer_list<RegistryKeyName> keys) : keys_(keys) { Clear(); }

RegistryScope::~RegistryScope() { Clear(); }

void RegistryScope::Clear() {
  for (const auto& key : keys_) {
    DeleteKeyTree(key.root, key.subKey);
    // A 32-bit process may be redirected to its own view of a key, so the 64-bit view is cleared
    // too. Where both are the same key, this second call finds nothing.
    DeleteKeyTree(key.root, key.subKey, KEY_WOW64_64KEY);
  }
}

bool DeleteKeyTree(HKEY root, const std::wstring& subKey, REGSAM extra) {
  HKEY key;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_ALL_ACCESS | extra, &key) != ERROR_SUCCESS) return false;
  // With a null sub-key this empties the key but leaves the key itself, which is deleted below
  // once its handle is closed.
  RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  return RegDeleteKeyExW(root, subKey.c_str(), extra, 0) == ERROR_SUCCESS;
}

bool ReadRawValue(HKEY root, const std::wstring& subKey, const std::wstring& name, std::wstring* data,
                  DWORD* type, REGSAM extra) {
  HKEY key;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | extra, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  // Asks only for the size, in bytes: abc stored without a terminator gives 6, hence three
  // characters.
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data->assign(size / sizeof(wchar_t), L'\0');
    rc = RegQueryValueExW(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(&(*data)[0]), &size);
    data->resize(size / sizeof(wchar_t));
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool WriteRawValue(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& data,
                   DWORD type, REGSAM extra) {
  HKEY key;
  if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | extra, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // The system adds a terminator that the count left out when one follows the
  // data in memory; a sentinel after the data keeps it out.
  std::wstring buffer = data + L'#';
  // The size leaves the sentinel out: for abc, 6 of the buffer's 8 bytes are stored.
  LONG rc = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(buffer.data()),
                           static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}
