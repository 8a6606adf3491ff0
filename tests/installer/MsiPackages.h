// What the installer tests share: the test packages built by
// make-packages.sh, installed and removed with wine's msiexec, the built
// helper and the stand-in control program, and small file helpers.
#pragma once

#include <windows.h>

#include <string>

// A Linux path of the build as the Windows path wine shows it (drive Z:).
std::wstring WindowsPath(const char* unixPath);
std::string NarrowPath(const std::wstring& path);

// Runs msiexec with arguments and waits for it (at most two minutes). Boxes
// of the installer's processes (its custom action server among them) are
// answered and recorded by the box watcher. Its exit code, or -1.
long RunMsiexec(const std::wstring& arguments);

// One of the test packages ("host32", "host64", "located", "orva"),
// installed quietly with the given properties for the life of the object.
class InstalledPackage {
 public:
  InstalledPackage(const std::wstring& name, const std::wstring& properties);
  ~InstalledPackage();  // removes it, unless Remove already did
  InstalledPackage(const InstalledPackage&) = delete;
  InstalledPackage& operator=(const InstalledPackage&) = delete;

  bool Installed() const { return installed_; }
  long Remove();
  static std::wstring PackagePath(const std::wstring& name);

 private:
  std::wstring path_;
  bool installed_ = false;
};

// TestFiles.h's whole-file reads and writes for the 8-bit paths the helper
// takes; FileBytes is empty when the file cannot be read.
std::string FileBytes(const std::string& path);
bool PutFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Waits up to timeoutMs for a file to appear.
bool WaitForFile(const std::string& path, DWORD timeoutMs);
