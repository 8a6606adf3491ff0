/*
 * Keeps the path of an INI file and hands each entry straight to the private-profile call, without
 * collecting entries first.
 */
#include "QelIniFile.h"

#include <windows.h>

#include "QelLog.h"

QelIniFile::QelIniFile(const TCHAR* path) { SetFileName(path); }

QelIniFile::~QelIniFile() { sections_.RemoveAll(); }

void QelIniFile::SetFileName(const TCHAR* path) {
  if (path) {
    path_.Assign(path);
  } else {
    // Assign must not get null, so a null path becomes an empty one, which WriteIniString refuses.
    path_.Clear();
  }
}

bool QelIniFile::WriteString(const TCHAR* section, const TCHAR* key, const TCHAR* value) {
  return WriteIniString(section, key, value, path_.Text());
}

bool WriteIniString(const TCHAR* section, const TCHAR* key, const TCHAR* value, const TCHAR* path) {
  if (!path || !*path) {
    LogAssert(false, _T(""));
    return false;
  }
  return WritePrivateProfileString(section, key, value, path) != FALSE;
}
