// What the user of OrvaControl.exe sees and does: the settings dialog with
// its tab strip, pages and help button, the notification-area icon and its
// menu. Pictures of each window go to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "BoxWatcher.h"
#include "ControlFaceSupport.h"
#include "ControlProgram.h"
#include "OrvaSettings.h"
#include "RegistryValues.h"
#include "TrayIcons.h"
#include "WindowShot.h"
#include "resource.h"

namespace {

TEST(ControlFace, Explore) {
  ScopedBoxes boxes;
  std::vector<TrayIcon> before = ReadTrayIcons();
  ControlProgram program;
  HWND quality = program.Start();
  ASSERT_NE(nullptr, quality);
  HWND settings = WaitForTopWindow(program.Process().Pid(), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  PumpMessages(500);
  SavePicture(ShootWindow(settings), L"explore-general");
  std::vector<TrayIcon> now = ReadTrayIcons();
  for (auto& icon : NewTrayIcons(before, now))
    printf("icon %p tip '%ls' at %ld,%ld,%ld,%ld\n", icon.window, icon.tip.c_str(), icon.place.left,
           icon.place.top, icon.place.right, icon.place.bottom);
  SavePicture(ShootWindow(TrayWindow()), L"explore-tray");
  for (HWND child = GetWindow(settings, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    printf("child %s id %d '%s' vis %d\n", ClassOf(child).c_str(), GetDlgCtrlID(child), TextOf(child).c_str(),
           IsWindowVisible(child));
}

}  // namespace
