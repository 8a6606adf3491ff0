/*
 * Finds the installed copies of the host and edits the INI lists in their folders that name its
 * file plug-ins. The finders take a folder from Windows Installer records and report a missing
 * host as an empty string, so callers test the text and not a status. HostFilePath joins folder
 * and list name; the Register functions then replace a whole list through WriteHostPluginConfig,
 * while SetPluginEnabledInHost changes one entry. No state is kept between calls: the on/off state
 * is whatever Orva's list in the 32-bit host's folder says.
 */
#include "HostPluginConfig.h"

#include <msi.h>

#include <cerrno>
#include <cstdio>

#include "AppObject.h"
#include "MessageBoxes.h"
#include "OrvaSettings.h"
#include "ProductTables.h"
#include "QelIniFile.h"
#include "QelPath.h"
#include "RegistryValues.h"

// The strings here go straight to the "A" forms of the Windows calls and to fopen, so a build with
// wide TCHAR is refused.
static_assert(sizeof(TCHAR) == 1, "the host lists are kept in 8-bit text");

namespace {

// Indexed by product number, so the rows must stay in the order of PluginProductCorvalin and
// PluginProductOrva. The prefix of the Orva row must spell HostQuickTimeEntry plus '=', because
// the switch later looks the entry up under that name.
const ProductPluginInfo ProductPluginInfos[PluginProductCount] = {
    {"Talvex.fio2007-config", "CorvalinVegas90.dll", "CorvalinVegas90-64.dll", "TalvexMxfPlug=", "CorvalinControl",
     ProductCorvalinWindows},
    {"TalvexOrva.fio2007-config", "OrvaVegas90.dll", "OrvaVegas90-64.dll", "qt7plug=", "OrvaControl", ProductOrva},
};

// Windows Installer hands out product codes of 38 characters.
constexpr DWORD ProductCodeBufferSize = 39;
// Counts the terminating zero. A longer path makes the installer call report "more data", which
// the finders treat like a missing host.
constexpr DWORD MsiPathBufferSize = 260;
// The switch reads at most this many characters of Orva's entry.
constexpr DWORD EnabledEntryMax = 4095;

const char* const EnableFailedText =
    "Could not enable the Orva Plugin.  You must be running as administrator to run this command.";
const char* const DisableFailedText =
    "Could not disable the Orva Plugin.  You must be running as administrator to run this command.";
const char* const SwitchFailedCaption = "Orva Control Program";
const char* const AskEnableText =
    "You have selected to enable the Talvex Orva plugin for Sony Vegas. Would you like to continue?";
const char* const AskDisableText =
    "You have selected to disable the Talvex Orva plugin for Sony Vegas.  Would you like to continue?";
// Takes the list file's path, then the errno value of the failed step.
const char* const UnableToUpdateFormat =
    "Orva is unable to update the file '%s' (%d).  Make sure you have write permissions in the folder "
    "specified. This may require that you adjust your User Access Control settings.";

// The first product installed under upgradeCode; false when there is none.
bool FindRelatedProduct(const char* upgradeCode, char (&product)[ProductCodeBufferSize]) {
  product[0] = 0;
  // Index 0 asks for the first match only; further products under the same upgrade code are not
  // looked at.
  return MsiEnumRelatedProductsA(upgradeCode, 0, 0, product) == ERROR_SUCCESS && product[0];
}

// Drive and directory of the key path of the host's component.
const char* FindMsiHostFolder(QelString& out, const char* upgradeCode, const char* componentId) {
  // Cleared first, so each early return below hands back an empty folder even when the caller
  // reuses its string.
  out.Clear();
  char product[ProductCodeBufferSize];
  if (!FindRelatedProduct(upgradeCode, product)) return out.Text();
  char keyPath[MsiPathBufferSize] = "";
  DWORD size = MsiPathBufferSize;
  INSTALLSTATE state = MsiGetComponentPathA(product, componentId, keyPath, &size);
  // Only a component that is present, locally or run from source, has a usable key path; states
  // such as absent, broken or "more data" count as not found.
  if ((state != INSTALLSTATE_LOCAL && state != INSTALLSTATE_SOURCE) || !keyPath[0]) return out.Text();
  QelPath path(keyPath);
  out.Assign(path.GetFolder());
  return out.Text();
}

}  // namespace

const char* const HostPluginSection = "FileIO Plug-Ins";
const char* const HostQuickTimeEntry = "qt7plug";
const char* const HostQuickTimeValue = "FileIO Plug-Ins\\qt7plug\\qt7plug.dll";
const char* const HostReleaseListFile = "Release.fio2007-config";

const char* const Host32UpgradeCode = "{1DE4F5A5-CA5F-4A3E-819A-4D930C9EF443}";
const char* const Host32ComponentId = "{497E2709-4434-40D3-B52D-9BE98071B4C0}";
const char* const Host64UpgradeCode = "{9D9A2BDC-7D6B-4C55-B8D7-3F17C2243D43}";
const char* const Host64ComponentId = "{C1E1DBD5-D391-431B-B705-36C8D64871C9}";
const char* const LocatedHostUpgradeCode = "{5AA4F1FB-5239-4C1D-9C27-F91969E1E035}";
const char* const AppPathsHostKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vegas100.exe";
const char* const AppPathsHostWow64Key =
    "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vegas100.exe";

// The range test comes before the address is taken, so a product number from a caller can be
// passed in unchecked as long as the null result is tested.
const ProductPluginInfo* GetProductPluginInfo(int product) {
  return product >= 0 && product < PluginProductCount ? &ProductPluginInfos[product] : nullptr;
}

// GetNativeSystemInfo is needed because a 32-bit process on 64-bit Windows would be told x86 by
// GetSystemInfo.
bool IsWindows64() {
  SYSTEM_INFO info = {};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

const char* FindHost32Folder(QelString& out) { return FindMsiHostFolder(out, Host32UpgradeCode, Host32ComponentId); }

const char* FindHost64Folder(QelString& out) { return FindMsiHostFolder(out, Host64UpgradeCode, Host64ComponentId); }

const char* FindLocatedHostFolder(QelString& out) {
  out.Clear();
  char product[ProductCodeBufferSize];
  if (!FindRelatedProduct(LocatedHostUpgradeCode, product)) return out.Text();
  char location[MsiPathBufferSize] = "";
  DWORD size = MsiPathBufferSize;
  // On failure, a path too long for the buffer included, out keeps the empty text set above.
  if (MsiGetProductInfoA(product, "InstallLocation", location, &size) == ERROR_SUCCESS) {
    out.Assign(location);
  }
  return out.Text();
}

// "C:\Host" and "C:\Host\" both give "C:\Host\name". With an empty file name the result is the
// folder in one uniform spelling, which RegisterAppPathsHosts uses to compare folders.
QelString HostFilePath(const char* hostFolder, const char* fileName) {
  QelString path(hostFolder);
  AddTrailingBackslash(path);
  path.Append(fileName);
  return path;
}

// The tests run left to right and stop at the terminating zero, so short text is not read past its
// end: "" and "C:" are refused, and so is "C:temp", which depends on the current directory.
bool IsFullFolderPath(const char* folder) {
  if (!folder) return false;
  // Each byte looked at starts a character (in a double-byte code page no
  // second byte is ':'), so a second byte of 0x5C is never taken for '\\'.
  if (folder[0] && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) return true;
  return folder[0] == '\\' && folder[1] == '\\';
}

// Replaces the file as a whole, so other entries in it are lost. For Orva and the folder C:\Orva
// the lines are "[FileIO Plug-Ins]" and "qt7plug=C:\Orva\OrvaVegas90.dll". The backslash before
// the file name is written in any case, so pluginFolder should come without one.
bool WriteHostPluginConfig(const char* hostFolder, const char* pluginFolder, const char* pluginFile, int product) {
  const ProductPluginInfo* info = GetProductPluginInfo(product);
  if (!hostFolder || !*hostFolder || !info) return false;
  QelString path = HostFilePath(hostFolder, info->listFileName);
  // Text mode: the host reads CR LF lines.
  FILE* file = std::fopen(path.Text(), "wt");
  // errno is saved at once, before another library call can change it.
  int cause = file ? 0 : errno;
  if (file) {
    bool written = std::fprintf(file, "[%s]\n%s%s\\%s\n", HostPluginSection, info->entryPrefix,
                                pluginFolder ? pluginFolder : "", pluginFile) > 0;
    // The text may sit in the stream's buffer until now, so a full disk can first show up in
    // fclose.
    if (std::fclose(file) != 0) written = false;
    // EIO stands in when errno is zero, since a cause of 0 means success below.
    if (!written) cause = errno ? errno : EIO;
    // A list cut short would name a plug-in that is not there.
    if (!written) std::remove(path.Text());
  }
  if (cause == 0) return true;
  QelString text;
  FormatQelString(text, UnableToUpdateFormat, path.Text(), cause);
  AppMessageBox(text.Text(), MB_OK);
  return false;
}

bool RegisterInMsiHosts(const char* pluginFolder, int product) {
  const ProductPluginInfo* info = GetProductPluginInfo(product);
  if (!info) return false;
  QelString host32, host64;
  FindHost32Folder(host32);
  FindHost64Folder(host64);
  bool result = true;
  // The 64-bit list names the 64-bit plug-in, as a process can load only DLLs of its own word
  // size.
  if (IsWindows64() && !host64.IsEmpty()) {
    result = WriteHostPluginConfig(host64.Text(), pluginFolder, info->plugin64File, product);
  }
  if (host32.IsEmpty()) return result;
  return WriteHostPluginConfig(host32.Text(), pluginFolder, info->plugin32File, product);
}

void RegisterOrvaInLocatedHost(const char* pluginFolder) {
  QelString location;
  if (FindLocatedHostFolder(location)[0] == 0) return;
  // The location is the folder itself, ending in a backslash or not, as the
  // switch and the uninstall take it.
  const ProductPluginInfo* info = GetProductPluginInfo(PluginProductOrva);
  WriteHostPluginConfig(location.Text(), pluginFolder, info->plugin32File, PluginProductOrva);
}

void RegisterAppPathsHosts(const char* pluginFolder) {
  const ProductPluginInfo* info = GetProductPluginInfo(PluginProductOrva);
  char native[RegistryValueMax + 1] = "";
  char wow64[RegistryValueMax + 1] = "";
  DWORD length = 0;
  if (IsWindows64()) {
    // KEY_WOW64_64KEY makes a 32-bit caller see the 64-bit registry view. The 32-bit host's key is
    // then reached by its explicit Wow6432Node path in that same view.
    ReadRegistryValue(HKEY_LOCAL_MACHINE, native, RegistryTypeText, &length, "Path", AppPathsHostKey,
                      KEY_WOW64_64KEY);
    ReadRegistryValue(HKEY_LOCAL_MACHINE, wow64, RegistryTypeText, &length, "Path", AppPathsHostWow64Key,
                      KEY_WOW64_64KEY);
    if (native[0]) WriteHostPluginConfig(native, pluginFolder, info->plugin64File, PluginProductOrva);
    // Where both views share the key, the two reads name one folder, whose
    // list must keep naming the 64-bit plug-in.
    QelString nativeFolder = HostFilePath(native, ""), wow64Folder = HostFilePath(wow64, "");
    // Compared without regard to case and after both got their trailing backslash, so "C:\Host"
    // and "c:\host\" count as one folder.
    if (wow64[0] && lstrcmpiA(nativeFolder.Text(), wow64Folder.Text()) != 0) {
      WriteHostPluginConfig(wow64, pluginFolder, info->plugin32File, PluginProductOrva);
    }
  } else {
    ReadRegistryValue(HKEY_LOCAL_MACHINE, native, RegistryTypeText, &length, "Path", AppPathsHostKey);
    if (native[0]) WriteHostPluginConfig(native, pluginFolder, info->plugin32File, PluginProductOrva);
  }
}

void DisableHostQuickTimeEntries() {
  QelString folders[3];
  FindHost32Folder(folders[0]);
  FindHost64Folder(folders[1]);
  FindLocatedHostFolder(folders[2]);
  for (const QelString& folder : folders) {
    // The true stands for "Orva on", which removes the host's own entry.
    if (!folder.IsEmpty()) SetHostQuickTimeEntry(folder.Text(), true);
  }
}

void DeleteOrvaHostConfig() {
  QelString location;
  if (FindLocatedHostFolder(location)[0] == 0) return;
  DeleteFileA(HostFilePath(location.Text(), GetProductPluginInfo(PluginProductOrva)->listFileName).Text());
}

void SetHostQuickTimeEntry(const char* hostFolder, bool on) {
  // The flag is about Orva's plug-in, so it works in reverse here: on passes a null value, which
  // deletes the host's entry, and off restores the host's standard one.
  WriteIniString(HostPluginSection, HostQuickTimeEntry, on ? nullptr : HostQuickTimeValue,
                 HostFilePath(hostFolder, HostReleaseListFile).Text());
}

// Orva's entry is written first and the host's own only after that succeeded. In the other order,
// a failed write could leave the host with no QuickTime entry at all.
bool SetPluginEnabledInHost(bool on, const char* pluginFile, const char* hostFolder) {
  QelString value;
  if (on) {
    QelString installPath;
    ReadInstallPath(installPath, ProductOrva);
    if (IsFullFolderPath(installPath.Text())) value = HostFilePath(installPath.Text(), pluginFile);
  }
  // Without a loadable entry the host must keep its own QuickTime reader:
  // both lists stay as they are.
  bool usable = !on || !value.IsEmpty();
  QelIniFile list(HostFilePath(hostFolder, GetProductPluginInfo(PluginProductOrva)->listFileName).Text());
  // The && keeps an unusable path from touching the list; control then falls to the failure box.
  if (usable && list.WriteString(HostPluginSection, HostQuickTimeEntry, on ? value.Text() : nullptr)) {
    SetHostQuickTimeEntry(hostFolder, on);
    return true;
  }
  ShowMessage(on ? EnableFailedText : DisableFailedText, SwitchFailedCaption, false);
  return false;
}

const char* GetHostPluginConfigPath(QelString& out, int product) {
  const ProductPluginInfo* info = GetProductPluginInfo(product);
  FindHost32Folder(out);
  if (!info) return out.Text();
  if (out.IsEmpty()) {
    // The Windows profile functions look for a bare file name in the Windows directory, so
    // IsPluginEnabled then normally finds no entry and answers false.
    out.Assign(info->listFileName);
  } else {
    out = HostFilePath(out.Text(), info->listFileName);
  }
  return out.Text();
}

bool IsPluginEnabled() {
  QelString path;
  GetHostPluginConfigPath(path, PluginProductOrva);
  char entry[EnabledEntryMax + 1] = "";
  GetPrivateProfileStringA(HostPluginSection, HostQuickTimeEntry, "", entry, EnabledEntryMax + 1, path.Text());
  return entry[0] != 0;
}

bool TogglePlugin() {
  // The 32-bit host's state decides the new state for every host, so hosts that had drifted apart
  // are brought into line.
  bool on = !IsPluginEnabled();
  if (MessageBoxA(GetFocus(), on ? AskEnableText : AskDisableText, GetProductDisplayName(ProductOrva),
                  MB_YESNO) != IDYES) {
    return false;
  }
  const ProductPluginInfo* info = GetProductPluginInfo(PluginProductOrva);
  QelString folder;
  if (FindHost32Folder(folder)[0] == 0) return false;
  bool result = SetPluginEnabledInHost(on, info->plugin32File, folder.Text());
  // The first failure ends the switch. Hosts handled before it keep their new state; nothing is
  // rolled back.
  if (!result) return false;
  if (FindHost64Folder(folder)[0] != 0) {
    result = SetPluginEnabledInHost(on, info->plugin64File, folder.Text());
    if (!result) return false;
  }
  if (FindLocatedHostFolder(folder)[0] != 0) {
    result = SetPluginEnabledInHost(on, info->plugin32File, folder.Text());
  }
  return result;
}
