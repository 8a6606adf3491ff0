// A Windows path held whole and split into drive, directory, name and
// extension; the whole path is rebuilt when a part changes.
#pragma once

#include <windows.h>

#include "QelString.h"

// Longest composed path, and longest directory, name or extension kept by
// the split and by Compose, in characters.
constexpr int ComposedPathMax = 259;
constexpr int PathPartMax = 255;

class QelPath {
 public:
  explicit QelPath(const TCHAR* path = nullptr, const TCHAR* name = nullptr, const TCHAR* extension = nullptr,
                   int trimFolder = 0);
  // The file of module; the running program when module is null.
  QelPath(HMODULE module, int trimFolder);

  // Splits a full path; the full path stays the given text. Null is ignored.
  void SetPath(const TCHAR* path);
  // Null arguments leave their part unchanged. A name with a dot brings its
  // own extension unless extension is given.
  const TCHAR* Compose(const TCHAR* drive, const TCHAR* directory, const TCHAR* name, const TCHAR* extension);
  // Descends into a sub-folder of the directory.
  const TCHAR* AddFolder(const TCHAR* folderName);
  // Climbs levels directory levels; out (when given) receives the removed
  // part with its backslashes; rebuild makes the shorter directory the path's.
  QelString* StripFolders(QelString* out, bool rebuild, int levels);

  const TCHAR* GetDrive() const { return drive_.Text(); }
  const TCHAR* GetDirectory() const { return directory_.Text(); }
  const TCHAR* GetFolder() const { return folder_.Text(); }
  const TCHAR* GetFullPath() const { return fullPath_.Text(); }
  const TCHAR* GetName() const { return name_.Text(); }
  const TCHAR* GetExtension() const { return extension_.Text(); }
  int GetDriveType() const { return driveType_; }

 private:
  void Rebuild();
  void SetFolder();

  int driveType_ = 0;
  QelString drive_;
  QelString directory_;
  QelString folder_;
  QelString fullPath_;
  QelString name_;
  QelString extension_;
  int trimFolder_ = 0;
};

// Appends a backslash to a text longer than one character that lacks one.
void AddTrailingBackslash(QelString& string);
