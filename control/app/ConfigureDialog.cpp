/*
 * Runs the modal settings dialog and owns what one opening needs. OpenConfigureDialog makes the
 * background brush, blocks in DialogBoxParamA, then deletes both pages and the brush. Meanwhile
 * ConfigureDlgProc builds the contents on WM_INITDIALOG and passes OK, Cancel and tab choices to
 * the shared tab control, which can refuse to close. File-level variables carry the state between
 * these functions, so two runs must not overlap.
 */
#include "ConfigureDialog.h"

#include "AppObject.h"
#include "DlgOptionsAdvanced.h"
#include "DlgOptionsGeneral.h"
#include "DrawHelpers.h"
#include "QelLog.h"
#include "QelPath.h"
#include "QelTabCtrl.h"
#include "SmallTools.h"
#include "TabsWindow.h"
#include "ZorButton.h"
#include "resource.h"

const char* const ConfigureNameVersion = "Talvex Orva I  Version 1.1";

namespace {

constexpr int HelpButtonMargin = 8;

HWND gConfigureWindow = nullptr;
// True from the start of a run until its pages are gone: the handle is
// cleared as the dialog ends, and no second run may start in that gap.
bool gConfigureRunning = false;
HBRUSH gDialogBrush = nullptr;
DlgOptionsGeneral* gGeneralPage = nullptr;
DlgOptionsAdvanced* gAdvancedPage = nullptr;

void BuildConfigurePages(HWND dialog) {
  QelTabCtrl& tabs = ConfigureTabCtrl();
  RECT bounds = {};
  GetWindowRectInParent(GetDlgItem(dialog, IDC_TABS), &bounds);
  tabs.SetParent(dialog);
  tabs.SetBounds(bounds);
  HINSTANCE instance = AppInstance();
  // Both pages stay allocated until DialogBoxParamA has returned; OpenConfigureDialog deletes them
  // there.
  gGeneralPage = new DlgOptionsGeneral(instance, "General", dialog, GeneralPageId);
  gGeneralPage->Create();
  gGeneralPage->SetColors(ConfigureDialogColour, ConfigureTextColour);
  gAdvancedPage = new DlgOptionsAdvanced(instance, "Advanced", dialog, AdvancedPageId);
  gAdvancedPage->Create();
  gAdvancedPage->SetColors(ConfigureDialogColour, ConfigureTextColour);
  tabs.Attach();
  tabs.SetBkColor(ConfigureDialogColour);
  tabs.SetBorderColor(ConfigureTextColour);
  tabs.SetTextColor(ConfigureTextColour);
  SetTabsFont(TabsFontKind, GetCachedFont("MS Sans Serif", 6, 0, 0));
  tabs.AddPage("General Options", gGeneralPage);
  tabs.AddPage("Advanced Options", gAdvancedPage);
  tabs.SelectPage(GeneralPageId);
}

void InitConfigureDialog(HWND dialog) {
  gConfigureWindow = dialog;
  HBITMAP info = static_cast<HBITMAP>(LoadImageA(AppInstance(), "info", IMAGE_BITMAP, 0, 0, 0));
  HBITMAP infoPressed = static_cast<HBITMAP>(LoadImageA(AppInstance(), "infod", IMAGE_BITMAP, 0, 0, 0));
  ZorBtnSkin& skin = ConfigureHelpSkin();
  skin.Set(info, infoPressed, nullptr, nullptr, KitNoColour, KitNoColour, 0, 0, 0, 0);
  {
    ForeignWnd dialogWindow(dialog);
    ZorPane parent(&dialogWindow);
    RECT client;
    GetClientRect(dialog, &client);
    // The low word is the bitmap's width. With a client 400 wide and a bitmap 24 wide, x is 400 -
    // 24 - 8 = 368.
    int x = client.right - static_cast<int>(GetBitmapSize(info) & 0xFFFF) - HelpButtonMargin;
    ZorImageButton& help = ConfigureHelpButton();
    help.Create(&parent, x, HelpButtonMargin, IDC_HELP_INFO, &skin, true);
    help.SetTooltip("Show Help Information");
  }
  SetDlgItemTextA(dialog, IDC_NAME_VERSION, ConfigureNameVersion);
  BuildConfigurePages(dialog);
  CenterWindow(dialog);
}

void OpenHelp() {
  QelPath readMe(static_cast<HMODULE>(nullptr), 0);
  readMe.Compose(nullptr, nullptr, "ReadMe", "htm");
  LogPrintf(LogType::Info, "OpenHelp", "%s", readMe.GetFullPath());
  ShellOpen(readMe.GetFullPath());
}

}  // namespace

bool IsConfigureOpen() { return gConfigureWindow != nullptr; }

void OpenConfigureDialog(HWND owner) {
  // Nested calls can reach this test, because the modal loop goes on delivering the timer and
  // single-instance messages that lead here.
  if (IsConfigureOpen() || gConfigureRunning) return;
  gConfigureRunning = true;
  LogContext(LogType::Info, "OpenConfigureDialog");
  // Made before the dialog, whose colour messages return it while the window is first drawn.
  gDialogBrush = CreateSolidBrush(ConfigureDialogColour);
  DialogBoxParamA(AppInstance(), "Configure", owner, ConfigureDlgProc, 0);
  // The procedure clears this on its own exits; repeating it covers every other return of
  // DialogBoxParamA.
  gConfigureWindow = nullptr;
  // The pages and what they loaded belong to this opening only.
  delete gGeneralPage;
  delete gAdvancedPage;
  gGeneralPage = nullptr;
  gAdvancedPage = nullptr;
  DeleteObject(gDialogBrush);
  gDialogBrush = nullptr;
  gConfigureRunning = false;
}

INT_PTR CALLBACK ConfigureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitConfigureDialog(dialog);
      // Zero tells Windows not to set the default keyboard focus.
      return 0;
    case WM_CLOSE:
      gConfigureWindow = nullptr;
      // Closing becomes an ordinary Cancel, so it passes the same OnCancel check as the button.
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // A false answer leaves the dialog open and its handle in place.
          if (ConfigureTabCtrl().OnOK(IDOK)) {
            gConfigureWindow = nullptr;
            EndDialog(dialog, IDOK);
          }
          return TRUE;
        case IDCANCEL:
          if (ConfigureTabCtrl().OnCancel(IDCANCEL)) {
            gConfigureWindow = nullptr;
            EndDialog(dialog, IDCANCEL);
          }
          return TRUE;
        case IDC_TABS:
          // The strip counts from 0 and the pages from 1, so index 1 selects page 2.
          ConfigureTabCtrl().SelectPage(LOWORD(lParam) + 1);
          return TRUE;
        case IDC_HELP_INFO:
          OpenHelp();
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      SetTextColor(reinterpret_cast<HDC>(wParam), ConfigureTextColour);
      // Transparent text lets the returned brush show behind the letters. Windows does not free
      // that brush.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(gDialogBrush);
    case WM_CTLCOLORDLG:
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(gDialogBrush);
    default:
      return FALSE;
  }
}
