/*
 * Keeps settings in the registry as text whatever their type: numbers are printed before writing
 * and parsed after reading. ReadRegistryValue and WriteRegistryValue do the work for any root,
 * while the Int and String functions are fixed to HKEY_CURRENT_USER. Those readers drop the
 * status, so a value that cannot be read comes back as 0 or as an empty text.
 */
#include "RegistryValues.h"

#include <stdio.h>
#include <string.h>

const TCHAR* const OrvaSettingsKey = _T("SOFTWARE\\TALVEX\\Orva");
const TCHAR* const CodecSettingsKey = _T("SOFTWARE\\TALVEX\\VFW Encoder/Decoder\\CORV");

// What out points to depends on type: a long, a double, or else room for RegistryValueMax + 1
// characters. After a failure a number keeps its former value, since the empty buffer parses to
// nothing, but a text becomes empty.
int ReadRegistryValue(HKEY root, void* out, int type, DWORD* outLength, const TCHAR* valueName,
                      const TCHAR* subKey, REGSAM extraAccess) {
  DWORD length = 0;
  TCHAR buffer[RegistryValueMax + 1] = {};
  int result = RegistryKeyMissing;
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, subKey, 0, KEY_QUERY_VALUE | extraAccess, &key) == ERROR_SUCCESS) {
    result = RegistryValueMissing;
    DWORD size = 0;
    // Asking for the size first means that an oversized value is refused whole, with
    // RegistryValueMissing, instead of being cut.
    if (RegQueryValueEx(key, valueName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS &&
        size <= RegistryValueMax * sizeof(TCHAR)) {
      // The call takes the capacity in size and puts the byte count of the data there.
      size = RegistryValueMax * sizeof(TCHAR);
      if (RegQueryValueEx(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
          ERROR_SUCCESS) {
        length = size;
        result = RegistryOk;
      }
    }
    RegCloseKey(key);
  }
  if (outLength) *outLength = length;
  // Stored text may lack a terminator. The length is in bytes, so 10 bytes of UTF-16 put it at
  // index 5; the extra place in buffer covers a value of full length.
  buffer[length / sizeof(TCHAR)] = 0;
  if (type == RegistryTypeInt) {
    _stscanf(buffer, _T("%ld"), static_cast<long*>(out));
  } else if (type == RegistryTypeDouble) {
    _stscanf(buffer, _T("%lf"), static_cast<double*>(out));
  } else {
    TCHAR* text = static_cast<TCHAR*>(out);
    size_t characters = length / sizeof(TCHAR);
    memcpy(text, buffer, characters * sizeof(TCHAR));
    text[characters] = 0;
  }
  return result;
}

// The length is in characters and counts for text only. A null value is stored as empty text, but
// the two number types need a real pointer.
int WriteRegistryValue(HKEY root, const void* value, int type, int length, const TCHAR* valueName,
                       const TCHAR* subKey, REGSAM extraAccess) {
  TCHAR text[RegistryValueMax + 1] = {};
  int characters = 0;
  if (type == RegistryTypeInt) {
    characters = _sntprintf(text, RegistryValueMax, _T("%d"), *static_cast<const int*>(value));
  } else if (type == RegistryTypeDouble) {
    characters = _sntprintf(text, RegistryValueMax, _T("%g"), *static_cast<const double*>(value));
  } else if (value) {
    // One character below the limit, so the text and the sentinel after it stay inside the buffer.
    characters = length < 0 ? 0 : (length > RegistryValueMax - 1 ? RegistryValueMax - 1 : length);
    memcpy(text, value, characters * sizeof(TCHAR));
  }
  // _sntprintf returns a negative number when the result does not fit.
  if (characters < 0) characters = 0;
  // The system counts a terminator that follows the data in memory; a
  // sentinel keeps the stored text unterminated, as the readers expect.
  text[characters] = _T('#');

  HKEY key = nullptr;
  // Opens the key when it exists and creates it otherwise, so a first write needs no preparation.
  if (RegCreateKeyEx(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | extraAccess, nullptr,
                     &key, nullptr) != ERROR_SUCCESS)
    return RegistryValueMissing;
  // The size leaves the sentinel out: 42 is stored as two characters, 4 bytes in UTF-16.
  LONG rc = RegSetValueEx(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(characters * sizeof(TCHAR)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? RegistryOk : RegistryValueMissing;
}

bool RegistryKeyExists(HKEY root, const TCHAR* key, const TCHAR* subKey) {
  TCHAR path[RegistryKeyPathMax + 1] = {};
  if (subKey && *subKey) {
    _sntprintf(path, RegistryKeyPathMax, _T("%s\\%s"), key, subKey);
  } else {
    _sntprintf(path, RegistryKeyPathMax, _T("%s"), key);
  }
  // _sntprintf leaves the end open when the path reaches the limit.
  path[RegistryKeyPathMax] = 0;
  HKEY opened = nullptr;
  // A key that exists but refuses read access also counts as absent.
  if (RegOpenKeyEx(root, path, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

int ReadRegistryInt(const TCHAR* valueName, const TCHAR* subKey, REGSAM extraAccess) {
  TCHAR text[RegistryValueMax + 1];
  DWORD length = 0;
  ReadRegistryValue(HKEY_CURRENT_USER, text, RegistryTypeText, &length, valueName, subKey, extraAccess);
  int value = 0;
  // A text that does not start with a number leaves value at 0, the same result as a missing
  // value.
  if (length > 0) _stscanf(text, _T("%d"), &value);
  return value;
}

int WriteRegistryInt(const TCHAR* valueName, int value, const TCHAR* subKey) {
  return WriteRegistryValue(HKEY_CURRENT_USER, &value, RegistryTypeInt, 0, valueName, subKey);
}

int WriteRegistryString(const TCHAR* valueName, const TCHAR* text, const TCHAR* subKey, REGSAM extraAccess) {
  int length = text ? static_cast<int>(_tcslen(text)) : 0;
  return WriteRegistryValue(HKEY_CURRENT_USER, text, RegistryTypeText, length, valueName, subKey, extraAccess);
}

// The returned pointer is the text of out and lasts only until out changes or goes away.
const TCHAR* ReadRegistryString(const TCHAR* valueName, QelString& out, const TCHAR* subKey, REGSAM extraAccess) {
  out.Clear();
  TCHAR text[RegistryValueMax + 1];
  DWORD length = 0;
  ReadRegistryValue(HKEY_CURRENT_USER, text, RegistryTypeText, &length, valueName, subKey, extraAccess);
  if (length > 0) out.Assign(text);
  return out.Text();
}

const TCHAR* ReadCodecRegistryString(const TCHAR* valueName, QelString& out, REGSAM extraAccess) {
  return ReadRegistryString(valueName, out, CodecSettingsKey, extraAccess);
}
