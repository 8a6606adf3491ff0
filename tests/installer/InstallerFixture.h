// The installer tests' common ground: a private folder for the hosts' and
// the product's folders, a clean registry for the keys the helper reads, and
// the host's own list as the host ships it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MsiPackages.h"
#include "RegistryScope.h"
#include "TestFiles.h"

// The host's own list, with its QuickTime reader as the section's last
// entry (where the switch writes it back).
const char* const HostReleaseList =
    "[Other Plug-Ins]\r\nkeep=1\r\n"
    "[FileIO Plug-Ins]\r\nmp4plug=FileIO Plug-Ins\\mp4plug\\mp4plug.dll\r\n"
    "qt7plug=FileIO Plug-Ins\\qt7plug\\qt7plug.dll\r\n";

const wchar_t* const OrvaKey = L"SOFTWARE\\TALVEX\\Orva";
const wchar_t* const AppPathsKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vegas100.exe";
const wchar_t* const AppPathsWow64Key =
    L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vegas100.exe";

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest()
      : registry_({{HKEY_LOCAL_MACHINE, OrvaKey}, {HKEY_LOCAL_MACHINE, AppPathsKey},
                   {HKEY_LOCAL_MACHINE, AppPathsWow64Key}}) {}

  // A new folder of the test, with the trailing backslash.
  std::string Folder(const std::string& name) {
    std::string path = temp_.PathA() + name + "\\";
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
  }
  // Installs a stand-in host package into folder, its own Release list in it.
  // A located host's "InstallLocation" is the folder, or the text given.
  void InstallHost(std::unique_ptr<InstalledPackage>& slot, const wchar_t* package, const std::string& folder,
                   bool located = false, const std::string& location = "") {
    std::wstring where(folder.begin(), folder.end());
    ASSERT_EQ(where.find(L' '), std::wstring::npos) << "msiexec properties are passed unquoted";
    std::wstring properties = L"INSTALLDIR=" + where;
    const std::string stored = location.empty() ? folder : location;
    if (located) properties += L" ARPINSTALLLOCATION=" + std::wstring(stored.begin(), stored.end());
    slot.reset(new InstalledPackage(package, properties));
    ASSERT_TRUE(slot->Installed()) << "msiexec could not install " << NarrowPath(package);
    ASSERT_TRUE(PutFile(folder + "Release.fio2007-config", HostReleaseList));
  }
  void SetInstallPath(const std::string& folder) {
    ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, OrvaKey, L"InstallPath",
                              std::wstring(folder.begin(), folder.end()) + L'\0'));
  }

  TempFolder temp_;
  RegistryScope registry_;
  // Removed before the folder goes.
  std::unique_ptr<InstalledPackage> host32_, host64_, located_;
};

// One entry of an INI file as the host reads it.
inline std::string IniEntry(const std::string& file, const char* section, const char* key) {
  char value[4096] = "";
  GetPrivateProfileStringA(section, key, "", value, sizeof(value), file.c_str());
  return value;
}
