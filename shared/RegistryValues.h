// Reading and writing single registry values: every call opens the key,
// reads or writes one value and closes the key again. Integers and reals are
// stored as decimal REG_SZ text without a terminating zero; readers accept
// data with or without one.
#pragma once

#include <windows.h>

#include "QelString.h"

// Results of the value helpers.
constexpr int RegistryOk = 0;
constexpr int RegistryValueMissing = -1;  // also: cannot be read or written
constexpr int RegistryKeyMissing = -2;

// How a value is converted: an int as "%d", a double as "%g", any other type
// as the caller's text.
constexpr int RegistryTypeText = 1;
constexpr int RegistryTypeInt = 2;
constexpr int RegistryTypeDouble = 4;

// Longest value data, in characters; text out buffers hold one more.
constexpr int RegistryValueMax = 1024;
// Longest key path that RegistryKeyExists joins.
constexpr int RegistryKeyPathMax = 259;

extern const TCHAR* const OrvaSettingsKey;  // "SOFTWARE\TALVEX\Orva"
extern const TCHAR* const CodecSettingsKey;  // "SOFTWARE\TALVEX\VFW Encoder/Decoder\CORV"

// out is a long for RegistryTypeInt, a double for RegistryTypeDouble, else
// a text buffer of RegistryValueMax + 1 characters that gets the raw text.
// outLength receives the data's size in bytes (0 when missing).
int ReadRegistryValue(HKEY root, void* out, int type, DWORD* outLength, const TCHAR* valueName,
                      const TCHAR* subKey, REGSAM extraAccess = 0);
// length: characters of text (other types), at most RegistryValueMax - 1.
int WriteRegistryValue(HKEY root, const void* value, int type, int length, const TCHAR* valueName,
                       const TCHAR* subKey, REGSAM extraAccess = 0);
bool RegistryKeyExists(HKEY root, const TCHAR* key, const TCHAR* subKey);

// Under HKEY_CURRENT_USER. A missing key or value reads as 0 or empty.
int ReadRegistryInt(const TCHAR* valueName, const TCHAR* subKey, REGSAM extraAccess = 0);
int WriteRegistryInt(const TCHAR* valueName, int value, const TCHAR* subKey);
int WriteRegistryString(const TCHAR* valueName, const TCHAR* text, const TCHAR* subKey, REGSAM extraAccess = 0);
const TCHAR* ReadRegistryString(const TCHAR* valueName, QelString& out, const TCHAR* subKey,
                                REGSAM extraAccess = 0);
const TCHAR* ReadCodecRegistryString(const TCHAR* valueName, QelString& out, REGSAM extraAccess = 0);
