// A registry key kept open between reads: root, sub-key and handle.
#pragma once

#include <windows.h>

#include "QelString.h"

// Longest value CZorRegistry::ReadString accepts, in characters.
constexpr int ZorRegistryStringMax = 256;

class CZorRegistry {
 public:
  // Opens at once when root is given and subKey is not empty.
  explicit CZorRegistry(HKEY root = nullptr, const TCHAR* subKey = nullptr, REGSAM extraAccess = 0,
                        bool writable = false);
  virtual ~CZorRegistry();
  CZorRegistry(const CZorRegistry&) = delete;
  CZorRegistry& operator=(const CZorRegistry&) = delete;

  // Null arguments mean the kept root and sub-key; remember keeps the given
  // ones. Closes a key that is open first.
  bool Open(const TCHAR* subKey = nullptr, HKEY root = nullptr, bool remember = false, REGSAM extraAccess = 0);
  // Read, set-value and create-sub-key rights; does not create a missing key.
  bool OpenForWrite(const TCHAR* subKey = nullptr, HKEY root = nullptr, bool remember = false,
                    REGSAM extraAccess = 0);
  // False when no key is open, the value is missing or longer than
  // ZorRegistryStringMax characters.
  bool ReadString(const TCHAR* valueName, QelString& out);
  void Close();
  bool IsOpen() const { return key_ != nullptr; }

 private:
  bool OpenWith(const TCHAR* subKey, HKEY root, bool remember, REGSAM access);

  HKEY key_ = nullptr;
  HKEY root_ = nullptr;
  QelString subKey_;
};
