// The host's plug-in lists and the switch, with the host's installations
// standing in as real Windows Installer products.
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "HostPluginConfig.h"
#include "InstallerFixture.h"

namespace {

// There is no trailing backslash: registration adds one before the file name, as the expected
// lists show.
const char* const PluginFolder = "C:\\Program Files\\Orva";

// The complete text of a list with one entry. Comparing it with the file's bytes also catches
// leftover entries, extra sections and wrong line endings, which reading a single key would miss.
std::string ListText(const char* entry) { return std::string("[FileIO Plug-Ins]\r\n") + entry + "\r\n"; }

// Adds nothing to InstallerTest; it gives these tests their own suite name. The product holders,
// the temporary folder and the helpers come from the base class.
class HostLists : public InstallerTest {};

TEST_F(HostLists, NoHostInstalledWritesNothingAndSaysNothing) {
  // Message boxes are answered with Yes and recorded. Take hands over the records gathered since
  // the previous Take, so each call covers only the steps in between.
  ScopedBoxes boxes(IDYES);
  QelString folder;
  EXPECT_STREQ("", FindHost32Folder(folder));
  EXPECT_STREQ("", FindHost64Folder(folder));
  EXPECT_STREQ("", FindLocatedHostFolder(folder));
  // Having no host to register with counts as success, not as an error.
  EXPECT_TRUE(RegisterInMsiHosts(PluginFolder, PluginProductOrva));
  RegisterOrvaInLocatedHost(PluginFolder);
  RegisterAppPathsHosts(PluginFolder);
  DisableHostQuickTimeEntries();
  DeleteOrvaHostConfig();
  EXPECT_TRUE(boxes.Take().empty());
  // The failed searches left the folder empty, so the path comes down to the bare file name.
  EXPECT_STREQ("TalvexOrva.fio2007-config", GetHostPluginConfigPath(folder, PluginProductOrva));
  EXPECT_FALSE(IsPluginEnabled());
  // The switch needs the 32-bit host: asked, then refused.
  EXPECT_FALSE(TogglePlugin());
  std::vector<BoxRecord> asked = boxes.Take();
  // ASSERT rather than EXPECT, because the lines below index the vector and must not run if it is
  // empty.
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(L"Orva I", asked[0].caption);
  EXPECT_EQ(L"You have selected to enable the Talvex Orva plugin for Sony Vegas. Would you like to continue?",
            asked[0].text);
}

TEST_F(HostLists, Only64BitHostGetsOne64BitList) {
  std::string host = Folder("Host64");
  InstallHost(host64_, L"host64", host);
  QelString folder;
  EXPECT_STREQ(host.c_str(), FindHost64Folder(folder));
  EXPECT_STREQ("", FindHost32Folder(folder));
  ScopedBoxes boxes(IDYES);
  EXPECT_TRUE(RegisterInMsiHosts(PluginFolder, PluginProductOrva));
  EXPECT_EQ(ListText("qt7plug=C:\\Program Files\\Orva\\OrvaVegas90-64.dll"),
            FileBytes(host + "TalvexOrva.fio2007-config"));
  // The second product has its own list file and entry name, so both products can be registered
  // with one host without overwriting each other.
  EXPECT_TRUE(RegisterInMsiHosts(PluginFolder, PluginProductCorvalin));
  EXPECT_EQ(ListText("TalvexMxfPlug=C:\\Program Files\\Orva\\CorvalinVegas90-64.dll"),
            FileBytes(host + "Talvex.fio2007-config"));
  // Without the 32-bit host the switch changes nothing.
  std::string list = FileBytes(host + "TalvexOrva.fio2007-config");
  EXPECT_FALSE(TogglePlugin());
  EXPECT_EQ(list, FileBytes(host + "TalvexOrva.fio2007-config"));
  EXPECT_EQ(HostReleaseList, FileBytes(host + "Release.fio2007-config"));
  // The one box is the question. The refusal after a Yes brings no second box.
  EXPECT_EQ(1u, boxes.Take().size());
}

TEST_F(HostLists, EveryHostGetsItsListAndLosesItsQuickTimeEntry) {
  std::string host32 = Folder("Host32"), host64 = Folder("Host64"), located = Folder("Located");
  InstallHost(host32_, L"host32", host32);
  InstallHost(host64_, L"host64", host64);
  InstallHost(located_, L"located", located, true);
  // A list already there is replaced whole, not merged.
  ASSERT_TRUE(PutFile(host32 + "TalvexOrva.fio2007-config", "[FileIO Plug-Ins]\r\nold=C:\\old.dll\r\n[More]\r\nx=1\r\n"));
  // The located host is found separately from the two MSI hosts and is treated as a 32-bit one:
  // its list names OrvaVegas90.dll, without the -64 suffix.
  QelString folder;
  EXPECT_STREQ(located.c_str(), FindLocatedHostFolder(folder));
  ScopedBoxes boxes;
  EXPECT_TRUE(RegisterInMsiHosts(PluginFolder, PluginProductOrva));
  RegisterOrvaInLocatedHost(PluginFolder);
  DisableHostQuickTimeEntries();
  EXPECT_TRUE(boxes.Take().empty());
  EXPECT_EQ(ListText("qt7plug=C:\\Program Files\\Orva\\OrvaVegas90.dll"),
            FileBytes(host32 + "TalvexOrva.fio2007-config"));
  EXPECT_EQ(ListText("qt7plug=C:\\Program Files\\Orva\\OrvaVegas90-64.dll"),
            FileBytes(host64 + "TalvexOrva.fio2007-config"));
  EXPECT_EQ(ListText("qt7plug=C:\\Program Files\\Orva\\OrvaVegas90.dll"),
            FileBytes(located + "TalvexOrva.fio2007-config"));
  // Only qt7plug goes from the host's own list. The neighbouring entry and the other section must
  // survive, since that file belongs to the host.
  for (const std::string& host : {host32, host64, located}) {
    std::string release = host + "Release.fio2007-config";
    EXPECT_EQ("", IniEntry(release, "FileIO Plug-Ins", "qt7plug")) << host;
    EXPECT_EQ("FileIO Plug-Ins\\mp4plug\\mp4plug.dll", IniEntry(release, "FileIO Plug-Ins", "mp4plug")) << host;
    EXPECT_EQ("1", IniEntry(release, "Other Plug-Ins", "keep")) << host;
  }
  EXPECT_TRUE(IsPluginEnabled());
  // This deletes the located host's list but leaves the one in the 32-bit host's folder.
  DeleteOrvaHostConfig();
  EXPECT_FALSE(Exists(located + "TalvexOrva.fio2007-config"));
  EXPECT_TRUE(Exists(host32 + "TalvexOrva.fio2007-config"));
}

// The located host's "InstallLocation" names its folder with or without the
// trailing backslash; install, the switch and uninstall all find the list in
// that folder, never in its parent.
TEST_F(HostLists, TheLocatedHostsListLiesInItsFolderWhicheverWayTheLocationEnds) {
  std::string host32 = Folder("Host32");
  // The switch refuses to work without the 32-bit host, so one is installed although the test is
  // about the located host.
  InstallHost(host32_, L"host32", host32);
  SetInstallPath("C:\\Orva Install\\");
  for (bool backslash : {true, false}) {
    SCOPED_TRACE(backslash ? "with the backslash" : "without the backslash");
    std::string parent = Folder(backslash ? "With" : "Without");
    // The host's folder is nested in a folder of its own, so a list put one level too high can be
    // seen. Cutting "Without\Located" at its last backslash would give exactly that parent.
    std::string located = Folder((backslash ? "With\\" : "Without\\") + std::string("Located"));
    std::string stored = backslash ? located : located.substr(0, located.size() - 1);
    InstallHost(located_, L"located", located, true, stored);
    QelString folder;
    // The search returns the location as stored, without adding the backslash, so the functions
    // that build file paths from it have to cope with both endings.
    ASSERT_STREQ(stored.c_str(), FindLocatedHostFolder(folder));
    ScopedBoxes boxes(IDYES);
    RegisterOrvaInLocatedHost(PluginFolder);
    DisableHostQuickTimeEntries();
    EXPECT_EQ(ListText("qt7plug=C:\\Program Files\\Orva\\OrvaVegas90.dll"),
              FileBytes(located + "TalvexOrva.fio2007-config"));
    EXPECT_FALSE(Exists(parent + "TalvexOrva.fio2007-config")) << "nothing in the parent folder";
    EXPECT_EQ("", IniEntry(located + "Release.fio2007-config", "FileIO Plug-Ins", "qt7plug"));
    ASSERT_TRUE(RegisterInMsiHosts(PluginFolder, PluginProductOrva));
    // The switch flips the current state. The first toggle below switches off only if the plug-in
    // counts as enabled at this point.
    ASSERT_TRUE(IsPluginEnabled());
    EXPECT_TRUE(TogglePlugin());
    EXPECT_EQ("", IniEntry(located + "TalvexOrva.fio2007-config", "FileIO Plug-Ins", "qt7plug"));
    EXPECT_EQ(HostReleaseList, FileBytes(located + "Release.fio2007-config"));
    EXPECT_TRUE(TogglePlugin());
    // Switching on builds the entry from InstallPath, not from the folder used at registration, so
    // the path changes from C:\Program Files\Orva to C:\Orva Install.
    EXPECT_EQ("C:\\Orva Install\\OrvaVegas90.dll",
              IniEntry(located + "TalvexOrva.fio2007-config", "FileIO Plug-Ins", "qt7plug"));
    DeleteOrvaHostConfig();
    EXPECT_FALSE(Exists(located + "TalvexOrva.fio2007-config")) << "uninstall finds the list";
    EXPECT_FALSE(Exists(parent + "TalvexOrva.fio2007-config"));
    // Nothing was taken earlier in this pass, so the count covers every step: registering and
    // deleting the list must show no box, and each toggle shows one.
    EXPECT_EQ(2u, boxes.Take().size()) << "the two questions of the switch";
    // Lets go of this pass's product, so that the next pass can install the located host again
    // with the other ending.
    located_.reset();
  }
}

TEST_F(HostLists, AppPathsHostGetsOneListInItsFolder) {
  // Wine keeps one App Paths key for both registry views: both reads give
  // this folder, which must keep the 64-bit list. The value is stored
  // without its trailing backslash.
  std::string host = Folder("Vegas100");
  std::string stored = host.substr(0, host.size() - 1);
  // The value is written as raw data, so its terminating null is added by hand. Widening character
  // by character works for plain ASCII paths.
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, AppPathsKey, L"Path", std::wstring(stored.begin(), stored.end()) + L'\0'));
  ScopedBoxes boxes;
  RegisterAppPathsHosts(PluginFolder);
  EXPECT_TRUE(boxes.Take().empty());
  EXPECT_EQ(ListText("qt7plug=C:\\Program Files\\Orva\\OrvaVegas90-64.dll"),
            FileBytes(host + "TalvexOrva.fio2007-config"));
}

TEST_F(HostLists, UnwritableListsAreReportedAndLeftAlone) {
  std::string host32 = Folder("Host32");
  InstallHost(host32_, L"host32", host32);
  std::string list = host32 + "TalvexOrva.fio2007-config";
  const std::string old = "[FileIO Plug-Ins]\r\nqt7plug=C:\\Before\\OrvaVegas90.dll\r\n";
  ASSERT_TRUE(PutFile(list, old));
  // Wine run as root writes read-only files all the same; a list that
  // another program holds open without write sharing cannot be written.
  ASSERT_TRUE(SetFileAttributesA(list.c_str(), FILE_ATTRIBUTE_READONLY));
  // Sharing only reading makes any attempt to open the list for writing fail while this handle
  // stays open.
  HANDLE holder = CreateFileA(list.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  ScopedBoxes boxes;
  EXPECT_FALSE(RegisterInMsiHosts(PluginFolder, PluginProductOrva));
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  std::wstring listW(list.begin(), list.end());
  EXPECT_EQ(L"Orva is unable to update the file '" + listW +
                L"' (13).  Make sure you have write permissions in the folder specified. This may require that "
                L"you adjust your User Access Control settings.",
            seen[0].text);
  // The failed update must not have emptied or shortened the list.
  EXPECT_EQ(old, FileBytes(list));

  // The switch fails the same way, and leaves the host's own list as it was.
  SetInstallPath(temp_.PathA() + "Orva\\");
  // InstallPath was just set to a full folder, so switching on is not refused for lack of one and
  // the attempt gets as far as the locked list.
  for (bool on : {false, true}) {
    EXPECT_FALSE(SetPluginEnabledInHost(on, "OrvaVegas90.dll", host32.c_str()));
    seen = boxes.Take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(L"Orva Control Program", seen[0].caption);
    EXPECT_EQ(on ? L"Could not enable the Orva Plugin.  You must be running as administrator to run this command."
                 : L"Could not disable the Orva Plugin.  You must be running as administrator to run this command.",
              seen[0].text);
    EXPECT_EQ(old, FileBytes(list));
    // The two lists have to change together. If the host's own list changed although the Orva list
    // could not be written, the host would be left half switched.
    EXPECT_EQ(HostReleaseList, FileBytes(host32 + "Release.fio2007-config"));
  }
  // Windows does not delete a file that is read-only or held open without delete sharing, so both
  // are undone before the test ends.
  CloseHandle(holder);
  SetFileAttributesA(list.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(HostLists, SwitchOffAndOnRestoresTheHostsListExactly) {
  std::string host32 = Folder("Host32"), host64 = Folder("Host64"), located = Folder("Located");
  InstallHost(host32_, L"host32", host32);
  InstallHost(host64_, L"host64", host64);
  InstallHost(located_, L"located", located, true);
  SetInstallPath("C:\\Orva Install\\");
  ScopedBoxes boxes(IDYES);
  ASSERT_TRUE(RegisterInMsiHosts(PluginFolder, PluginProductOrva));
  RegisterOrvaInLocatedHost(PluginFolder);
  DisableHostQuickTimeEntries();
  ASSERT_TRUE(IsPluginEnabled());

  EXPECT_TRUE(TogglePlugin());
  std::vector<BoxRecord> asked = boxes.Take();
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(L"You have selected to disable the Talvex Orva plugin for Sony Vegas.  Would you like to continue?",
            asked[0].text);
  EXPECT_FALSE(IsPluginEnabled());
  for (const std::string& host : {host32, host64, located}) {
    // Switching off has to restore the host's own list byte for byte, not merely bring back
    // qt7plug, and it does so for all three hosts.
    EXPECT_EQ(HostReleaseList, FileBytes(host + "Release.fio2007-config")) << host;
    EXPECT_EQ("", IniEntry(host + "TalvexOrva.fio2007-config", "FileIO Plug-Ins", "qt7plug")) << host;
  }

  EXPECT_TRUE(TogglePlugin());
  EXPECT_EQ(1u, boxes.Take().size());
  EXPECT_TRUE(IsPluginEnabled());
  // The host member is a reference to one of the strings declared above, which outlive this array.
  const struct {
    const std::string& host;
    const char* plugin;
  } expected[] = {{host32, "C:\\Orva Install\\OrvaVegas90.dll"},
                  {host64, "C:\\Orva Install\\OrvaVegas90-64.dll"},
                  {located, "C:\\Orva Install\\OrvaVegas90.dll"}};
  for (const auto& row : expected) {
    EXPECT_EQ(row.plugin, IniEntry(row.host + "TalvexOrva.fio2007-config", "FileIO Plug-Ins", "qt7plug"));
    EXPECT_EQ("", IniEntry(row.host + "Release.fio2007-config", "FileIO Plug-Ins", "qt7plug"));
  }

  // No: nothing changes.
  BoxWatcher::Instance().SetAnswer(IDNO);
  std::string before = FileBytes(host64 + "TalvexOrva.fio2007-config");
  // A declined question returns false, the same result as a refused or failed switch. Only the
  // unchanged state and lists show that nothing was done.
  EXPECT_FALSE(TogglePlugin());
  EXPECT_EQ(1u, boxes.Take().size());
  EXPECT_TRUE(IsPluginEnabled());
  EXPECT_EQ(before, FileBytes(host64 + "TalvexOrva.fio2007-config"));

  // Without an install folder the plug-in still switches off; switching it
  // on again is refused before any host's list changes.
  BoxWatcher::Instance().SetAnswer(IDYES);
  // Removes the whole Orva key, and InstallPath with it.
  ASSERT_TRUE(DeleteKeyTree(HKEY_LOCAL_MACHINE, OrvaKey));
  EXPECT_TRUE(TogglePlugin());
  EXPECT_EQ(1u, boxes.Take().size());
  EXPECT_FALSE(IsPluginEnabled());
  // Keeps each list as it stands after switching off, in the order of the hosts. The loop at the
  // end walks the same order with index.
  std::vector<std::string> offLists;
  for (const std::string& host : {host32, host64, located}) {
    EXPECT_EQ(HostReleaseList, FileBytes(host + "Release.fio2007-config")) << host;
    offLists.push_back(FileBytes(host + "TalvexOrva.fio2007-config"));
  }
  EXPECT_FALSE(TogglePlugin());
  asked = boxes.Take();
  // The question comes first and the error second. One error for three hosts shows that the
  // refusal comes once, not host by host.
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ(L"Could not enable the Orva Plugin.  You must be running as administrator to run this command.",
            asked[1].text);
  EXPECT_EQ(L"Orva Control Program", asked[1].caption);
  int index = 0;
  for (const std::string& host : {host32, host64, located}) {
    EXPECT_EQ(HostReleaseList, FileBytes(host + "Release.fio2007-config")) << host;
    // gtest evaluates each argument of EXPECT_EQ once, so the increment moves on by exactly one
    // list.
    EXPECT_EQ(offLists[index++], FileBytes(host + "TalvexOrva.fio2007-config")) << host;
  }
}

// Switching on names the plug-in inside Orva's InstallPath. A value that is
// missing or not a full folder would name a plug-in the host cannot load, so
// both lists stay as they were; switching off needs no install folder.
TEST_F(HostLists, SwitchOnNeedsAFullInstallFolder) {
  // A switched-off list keeps its section header and loses only the entry; the file itself stays.
  const std::string offList = "[FileIO Plug-Ins]\r\n";
  const std::string onList = ListText("qt7plug=C:\\Program Files\\Orva\\OrvaVegas90.dll");
  // A full folder starts with a drive and a root, or is a network share. "\Orva" depends on the
  // current drive and "C:Orva" on the current folder of drive C, so neither names a fixed place.
  const struct {
    const char* name;
    const char* installPath;  // null: no value
    const char* entry;        // null: switching on is refused
  } cases[] = {
      {"missing", nullptr, nullptr},
      {"empty", "", nullptr},
      {"relative", "Orva\\", nullptr},
      {"rooted without a drive", "\\Orva", nullptr},
      {"drive without a root", "C:Orva", nullptr},
      {"normal", "C:\\Orva Install", "qt7plug=C:\\Orva Install\\OrvaVegas90.dll"},
      {"trailing backslash", "C:\\Orva Install\\", "qt7plug=C:\\Orva Install\\OrvaVegas90.dll"},
      {"network share", "\\\\server\\Orva\\", "qt7plug=\\\\server\\Orva\\OrvaVegas90.dll"},
  };
  ScopedBoxes boxes;
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new folder, Host0 to Host7, so no list carries over from the case before.
    std::string host = Folder("Host" + std::to_string(number++));
    std::string release = host + "Release.fio2007-config", list = host + "TalvexOrva.fio2007-config";
    ASSERT_TRUE(PutFile(release, HostReleaseList));
    ASSERT_TRUE(PutFile(list, offList));
    // Clears the InstallPath of the previous case. The result is not checked, because the key may
    // not exist, as after a case that sets no value.
    DeleteKeyTree(HKEY_LOCAL_MACHINE, OrvaKey);
    if (c.installPath) SetInstallPath(c.installPath);

    bool enabled = SetPluginEnabledInHost(true, "OrvaVegas90.dll", host.c_str());
    // Taken before the branch, so the boxes from switching on are not counted again when switching
    // off is checked below.
    std::vector<BoxRecord> seen = boxes.Take();
    if (c.entry) {
      EXPECT_TRUE(enabled);
      EXPECT_TRUE(seen.empty());
      // Both spellings of C:\Orva Install must give the same entry, with exactly one backslash
      // before the file name.
      EXPECT_EQ(ListText(c.entry), FileBytes(list));
      EXPECT_EQ("", IniEntry(release, "FileIO Plug-Ins", "qt7plug"));
    } else {
      EXPECT_FALSE(enabled);
      ASSERT_EQ(1u, seen.size());
      EXPECT_EQ(L"Orva Control Program", seen[0].caption);
      EXPECT_EQ(L"Could not enable the Orva Plugin.  You must be running as administrator to run this command.",
                seen[0].text);
      EXPECT_EQ(offList, FileBytes(list));
      EXPECT_EQ(HostReleaseList, FileBytes(release));
    }

    // Off, from the lists an install leaves, whatever InstallPath holds.
    ASSERT_TRUE(PutFile(list, onList));
    // The refused cases left the host's own list complete, while the others have already dropped
    // its qt7plug. This brings both to the same state before switching off.
    SetHostQuickTimeEntry(host.c_str(), true);
    // Switching off succeeds in the refused cases too, so a user with a missing or broken
    // InstallPath can still get the host's own entry back.
    EXPECT_TRUE(SetPluginEnabledInHost(false, "OrvaVegas90.dll", host.c_str()));
    EXPECT_TRUE(boxes.Take().empty());
    EXPECT_EQ(offList, FileBytes(list));
    EXPECT_EQ(HostReleaseList, FileBytes(release));
  }
}

}  // namespace
