/*
 * Keeps named text values in a list and fills them from a text file. Set is what creates entries;
 * Load, SetInt and SetString change existing ones, so a key must be added before a file can supply
 * its value.
 */
#include "Preferences.h"

#include <stdio.h>

void Preferences::Load(const TCHAR* path) {
  if (!path) return;
  path_.Assign(path);
  FILE* file = _tfopen(path, _T("r"));
  if (!file) return;
  // Room for the longest line plus its newline and the terminating null.
  TCHAR line[PreferencesLineMax + 2];
  while (_fgetts(line, PreferencesLineMax + 2, file)) {
    TCHAR* p = line;
    while (_istspace(*p)) ++p;
    TCHAR* equals = _tcschr(p, _T('='));
    if (!equals) continue;
    // Both ends are trimmed in place: " Quality = 2 " yields the name "Quality" and the value "2".
    // Only the first equals sign splits, so a value may contain others.
    TCHAR* nameEnd = equals;
    while (nameEnd > p && _istspace(nameEnd[-1])) --nameEnd;
    *nameEnd = 0;
    TCHAR* value = equals + 1;
    while (*value == _T(' ')) ++value;
    size_t length = _tcslen(value);
    while (length > 0 && (value[length - 1] == _T('\n') || value[length - 1] == _T('\r'))) --length;
    while (length > 0 && value[length - 1] == _T(' ')) --length;
    value[length] = 0;
    if (*p) SetValue(p, value);
  }
  fclose(file);
}

QelString* Preferences::Get(const TCHAR* name) {
  try {
    // Lookup reports an absent key by throwing; callers here get null instead.
    return &entries_.Lookup(QelString(name));
  } catch (AssociativeListException) {
    return nullptr;
  }
}

void Preferences::Set(const TCHAR* name, const TCHAR* value) {
  if (!name) return;
  QelString key(name);
  if (entries_.Find(key)) return;
  entries_.Add(key, QelString(value));
}

void Preferences::SetInt(const TCHAR* name, int value) {
  QelString* entry = Get(name);
  if (entry) FormatQelString(*entry, _T("%d"), value);
}

void Preferences::SetString(const TCHAR* name, const TCHAR* text) { SetValue(name, text); }

void Preferences::SetValue(const TCHAR* name, const TCHAR* text) {
  QelString* entry = Get(name);
  if (!entry) return;
  if (text) {
    entry->Assign(text);
  } else {
    entry->Clear();
  }
}

bool Preferences::GetFirst(QelString** key, QelString** value) {
  // The position of the walk lives in entries_, so GetFirst must come before GetNext and two walks
  // cannot be interleaved.
  if (!entries_.First()) return false;
  *key = &entries_.CurrentKey();
  *value = &entries_.CurrentValue();
  return true;
}

bool Preferences::GetNext(QelString** key, QelString** value) {
  if (!entries_.Next()) return false;
  *key = &entries_.CurrentKey();
  *value = &entries_.CurrentValue();
  return true;
}

RegistrySettings::RegistrySettings(const TCHAR* key, int option) : option_(option), key_(key) {}
