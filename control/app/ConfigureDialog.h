// The settings dialog ("Configure"): a tab strip with the General and the
// Advanced page, OK, Cancel and a help button. Modal, one at a time.
#pragma once

#include <windows.h>

class QelTabCtrl;
class ZorImageButton;
class ZorBtnSkin;

constexpr COLORREF ConfigureDialogColour = 0x0A0A50;
constexpr COLORREF ConfigureTextColour = 0xFFFFFF;
extern const char* const ConfigureNameVersion;

// Runs the dialog owned by owner unless it is open; returns when it has ended.
void OpenConfigureDialog(HWND owner);
bool IsConfigureOpen();
INT_PTR CALLBACK ConfigureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The dialog's static objects (the program builds them at start-up).
QelTabCtrl& ConfigureTabCtrl();
ZorImageButton& ConfigureHelpButton();
ZorBtnSkin& ConfigureHelpSkin();
