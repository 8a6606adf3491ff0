// The Advanced page's plug-in switch as the user works it: a stand-in host
// is installed with wine's msiexec, and the button rewrites its list files.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "BoxWatcher.h"
#include "ControlFaceSupport.h"
#include "ControlProgram.h"
#include "MsiPackages.h"
#include "RegistryScope.h"
#include "TestFiles.h"
#include "resource.h"

namespace {

// Drives the settings window of a running control program from outside and checks each step in two
// places: the button's label and the two list files in the host folder. The host is set up first,
// so the program starts with the registry value and the files in place. One run goes through
// enable, decline, disable and Cancel, each step beginning from the state the last one left.
const char* const HostRelease = "[FileIO Plug-Ins]\r\nqt7plug=FileIO Plug-Ins\\qt7plug\\qt7plug.dll\r\n";

// A missing file, section or key gives an empty string, which is how the test sees that a reader
// is switched off.
std::string Entry(const std::string& file) {
  char value[1024] = "";
  GetPrivateProfileStringA("FileIO Plug-Ins", "qt7plug", "", value, sizeof value, file.c_str());
  return value;
}

TEST(PluginSwitch, AdvancedPageButtonSwitchesThePlugInInTheHostAtOnce) {
  TempFolder temp;
  const std::string host = temp.PathA() + "Host32\\", product = temp.PathA() + "Orva";
  CreateDirectoryA(host.c_str(), nullptr);
  RegistryScope installPath({{HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\Orva"}});
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\Orva", L"InstallPath",
                            std::wstring(product.begin(), product.end()) + L'\0', REG_SZ, KEY_WOW64_64KEY));
  std::wstring where(host.begin(), host.end());
  InstalledPackage hostPackage(L"host32", L"INSTALLDIR=" + where);
  ASSERT_TRUE(hostPackage.Installed());
  ASSERT_TRUE(PutFile(host + "Release.fio2007-config", HostRelease));
  const std::string orvaList = host + "TalvexOrva.fio2007-config", release = host + "Release.fio2007-config";

  ScopedBoxes boxes(IDYES);
  ControlProgram program;
  ASSERT_NE(nullptr, program.Start());
  HWND settings = WaitForTopWindow(program.Process().Pid(), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  HWND button = ControlOf(settings, IDC_TOGGLE_PLUGIN);
  ASSERT_NE(nullptr, button);
  EXPECT_EQ("Enable Orva Plugin", TextOf(button));

  // Posted, not sent: the handler asks its question in a box, and a sent message would hold the
  // test until that box was answered.
  PostMessageA(PageWith(settings, IDC_TOGGLE_PLUGIN), WM_COMMAND, MAKEWPARAM(IDC_TOGGLE_PLUGIN, BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  // The files are read once, straight after the label changes, so the program must have written
  // them by then.
  ASSERT_TRUE(WaitUntil([&] { return TextOf(button) == "Disable Orva Plugin"; }, 30000));
  EXPECT_EQ(product + "\\OrvaVegas90.dll", Entry(orvaList));
  EXPECT_EQ("", Entry(release)) << "the host's own reader is off";
  std::vector<BoxRecord> asked = boxes.Take();
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(L"You have selected to enable the Talvex Orva plugin for Sony Vegas. Would you like to continue?",
            asked[0].text);

  // Declined: nothing changes.
  BoxWatcher::Instance().SetAnswer(IDNO);
  PostMessageA(PageWith(settings, IDC_TOGGLE_PLUGIN), WM_COMMAND, MAKEWPARAM(IDC_TOGGLE_PLUGIN, BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  ASSERT_TRUE(boxes.WaitFor(1, 30000));
  // A refusal leaves no change to wait for, so after the box has appeared half a second is allowed
  // in which a wrong change could still show.
  PumpMessages(500);
  EXPECT_EQ("Disable Orva Plugin", TextOf(button));
  EXPECT_EQ(product + "\\OrvaVegas90.dll", Entry(orvaList));
  boxes.Take();

  BoxWatcher::Instance().SetAnswer(IDYES);
  PostMessageA(PageWith(settings, IDC_TOGGLE_PLUGIN), WM_COMMAND, MAKEWPARAM(IDC_TOGGLE_PLUGIN, BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  ASSERT_TRUE(WaitUntil([&] { return TextOf(button) == "Enable Orva Plugin"; }, 30000));
  EXPECT_EQ("", Entry(orvaList));
  EXPECT_EQ("FileIO Plug-Ins\\qt7plug\\qt7plug.dll", Entry(release)) << "the host's own reader is back";

  // The switch does not wait for OK: Cancel keeps it.
  PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitForGone(settings));
  // Read after the window has gone, so an undo done while closing would be caught.
  EXPECT_EQ("FileIO Plug-Ins\\qt7plug\\qt7plug.dll", Entry(release));
}

}  // namespace
