// Settings records: a named list of text values (Preferences) and such a
// list bound to a registry key below HKEY_CURRENT_USER (RegistrySettings).
// Records are destroyed through their own type: no virtual destructor.
#pragma once

#include "Associative_List.h"
#include "QelString.h"

// Longest line Preferences::Load reads, in characters.
constexpr int PreferencesLineMax = 255;

class Preferences {
 public:
  Preferences() = default;
  ~Preferences() { entries_.RemoveAll(); }

  // Sets the values of known keys from 'name = value' lines; unknown keys
  // are ignored, and a file that cannot be opened changes nothing.
  virtual void Load(const TCHAR* path);

  // The value of that key; null when absent.
  QelString* Get(const TCHAR* name);
  // Adds the entry when the key is absent; an existing key keeps its value.
  void Set(const TCHAR* name, const TCHAR* value);
  // These change existing keys only.
  void SetInt(const TCHAR* name, int value);
  void SetString(const TCHAR* name, const TCHAR* text);
  void SetValue(const TCHAR* name, const TCHAR* text);
  // A walk in insertion order; the outs point at the entry's own strings.
  bool GetFirst(QelString** key, QelString** value);
  bool GetNext(QelString** key, QelString** value);
  int GetCount() const { return entries_.GetCount(); }

 protected:
  QelString name_;
  QelString path_;
  Associative_List<QelString, QelString> entries_;
};

class RegistrySettings : public Preferences {
 public:
  RegistrySettings(const TCHAR* key, int option);
  ~RegistrySettings() = default;

  virtual void WriteDefaults() = 0;
  const TCHAR* GetKey() const { return key_.Text(); }

 protected:
  int option_ = 0;
  QelString key_;
};
