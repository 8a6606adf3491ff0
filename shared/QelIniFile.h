// Writes single entries of INI files through the private-profile call.
#pragma once

#include "Associative_List.h"
#include "QelString.h"

class QelIniFile {
 public:
  explicit QelIniFile(const TCHAR* path = nullptr);
  virtual ~QelIniFile();

  void SetFileName(const TCHAR* path);
  const TCHAR* GetFileName() const { return path_.Text(); }
  bool WriteString(const TCHAR* section, const TCHAR* key, const TCHAR* value);

 private:
  // In-memory image of the sections; nothing fills it.
  Associative_List<QelString, Associative_List<QelString, QelString>> sections_;
  QelString path_;
};

// The platform's rules apply: file and section are created when missing, a
// null value deletes the key, a null key the section. False, with an Error
// log line, when path is null or empty.
bool WriteIniString(const TCHAR* section, const TCHAR* key, const TCHAR* value, const TCHAR* path);
