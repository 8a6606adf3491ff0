// Files for tests: a private temporary folder per test, whole-file reads.
#pragma once

#include <string>
#include <vector>

class TempFolder {
 public:
  TempFolder();   // a new, empty folder under the system's temporary folder
  ~TempFolder();  // removes it with everything in it
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& Path() const { return path_; }  // with a trailing backslash
  std::string PathA() const { return std::string(path_.begin(), path_.end()); }

 private:
  std::wstring path_;
};

bool ReadWholeFile(const std::wstring& path, std::string* contents);
bool WriteWholeFile(const std::wstring& path, const std::string& contents);
// Removes a folder and everything below it.
void RemoveTree(const std::wstring& path);

// A generated test data file (tools/make-testdata.sh) as a Windows path:
// wine shows the Linux file system as drive Z:.
std::wstring TestDataPath(const std::wstring& name);
// A file of the source tree, the same way.
std::wstring SourcePath(const std::wstring& relative);
