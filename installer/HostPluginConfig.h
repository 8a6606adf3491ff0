// The host's plug-in list files and the plug-in switch.
//
// The host (Sony Vegas) finds its file-format plug-ins through INI-format
// list files in its program folder ("*.fio2007-config", section
// "FileIO Plug-Ins"). Orva writes its own list, "TalvexOrva.fio2007-config",
// with its plug-in under the host's QuickTime entry name "qt7plug", and
// removes that entry from the host's own "Release.fio2007-config"; the
// switch swaps the two back and forth.
//
// The host folders are found through the host's Windows Installer records
// (upgrade code -> product -> component key path or "InstallLocation") and
// through its App Paths key. Both the installer helper and the control
// program link this library (orva_hostlists_nolog / orva_hostlists_a); it
// uses 8-bit text and shows its failures in message boxes.
#pragma once

#include <windows.h>

#include "QelString.h"

// Products of the table, by number.
constexpr int PluginProductCorvalin = 0;  // the sibling product
constexpr int PluginProductOrva = 1;      // this product
constexpr int PluginProductCount = 2;

struct ProductPluginInfo {
  const char* listFileName;    // written into each host folder
  const char* plugin32File;
  const char* plugin64File;
  const char* entryPrefix;     // the list line up to the plug-in's path
  const char* controlProgram;  // file name without extension
  int productKeyIndex;         // index into ProductKeyNames
};

// Null for a number outside the table.
const ProductPluginInfo* GetProductPluginInfo(int product);

// Names the host and its lists use.
extern const char* const HostPluginSection;     // "FileIO Plug-Ins"
extern const char* const HostQuickTimeEntry;    // "qt7plug"
extern const char* const HostQuickTimeValue;    // "FileIO Plug-Ins\qt7plug\qt7plug.dll"
extern const char* const HostReleaseListFile;   // "Release.fio2007-config"

// The host's Windows Installer codes.
extern const char* const Host32UpgradeCode;
extern const char* const Host32ComponentId;
extern const char* const Host64UpgradeCode;
extern const char* const Host64ComponentId;
extern const char* const LocatedHostUpgradeCode;
// The App Paths keys of the host's newer version, under HKEY_LOCAL_MACHINE.
extern const char* const AppPathsHostKey;
extern const char* const AppPathsHostWow64Key;

// True when the native processor architecture is AMD64 or IA64.
bool IsWindows64();

// Folders of the installed hosts, empty when the product, its component's key
// path or its "InstallLocation" is not found. The MSI hosts' folders are the
// drive and directory of the key path, with the trailing backslash; the
// located host's is "InstallLocation" as stored.
const char* FindHost32Folder(QelString& out);
const char* FindHost64Folder(QelString& out);
const char* FindLocatedHostFolder(QelString& out);

// The path of file name in folder; a backslash goes between them when the
// folder (as a registry or installer record may store it) lacks one.
QelString HostFilePath(const char* hostFolder, const char* fileName);
// A drive-rooted ("C:\...") or UNC ("\\server\...") path. A list entry made
// from anything else names a plug-in the host cannot load.
bool IsFullFolderPath(const char* folder);

// Creates or replaces the product's list file in host folder with the one
// entry pluginFolder\pluginFile. False at once for an empty folder; false
// after the "unable to update" box when the file cannot be written.
bool WriteHostPluginConfig(const char* hostFolder, const char* pluginFolder, const char* pluginFile, int product);
// The product's lists in the 64-bit host (on 64-bit Windows) and the 32-bit
// host. True when no host is installed.
bool RegisterInMsiHosts(const char* pluginFolder, int product);
// Orva's 32-bit list in the located host's folder, when there is one.
void RegisterOrvaInLocatedHost(const char* pluginFolder);
// Orva's lists in the folders named by the App Paths keys' "Path" values.
void RegisterAppPathsHosts(const char* pluginFolder);
// Deletes the host's own "qt7plug" entry in every host found.
void DisableHostQuickTimeEntries();
// Deletes Orva's list file in the located host's folder.
void DeleteOrvaHostConfig();

// on: deletes the host's own "qt7plug" entry; off: writes it back.
void SetHostQuickTimeEntry(const char* hostFolder, bool on);
// Sets (on) or deletes (off) Orva's entry in host folder, then the host's own
// entry the other way. The entry names the plug-in in Orva's InstallPath;
// when that is not a full folder, switching on changes nothing. False after
// the "Could not enable/disable" box.
bool SetPluginEnabledInHost(bool on, const char* pluginFile, const char* hostFolder);

// The product's list file in the 32-bit host's folder (the bare file name
// when that host is missing).
const char* GetHostPluginConfigPath(QelString& out, int product);
// Whether Orva's list in the 32-bit host names a plug-in.
bool IsPluginEnabled();
// Asks the user, then switches Orva's plug-in in every host found. False when
// the user declines, the 32-bit host is missing or a host failed.
bool TogglePlugin();
