// "TABS": the control program's tab-strip window class. It draws up to
// TabsMax headers along its top, frames the area below, and tells its parent
// which header the user clicked; the pages themselves belong to QelTabCtrl.
#pragma once

#include <windows.h>

constexpr int TabsMax = 6;
constexpr int TabTitleMax = 30;  // characters; longer titles are cut

constexpr UINT TABS_SETTABTEXT = WM_USER + 2;
constexpr UINT TABS_SELECTTAB = WM_USER + 4;
constexpr UINT TABS_GETTABRECT = WM_USER + 5;
constexpr UINT TABS_ENABLETAB = WM_USER + 6;
constexpr UINT TABS_SETBKCOLOR = WM_USER + 7;
constexpr UINT TABS_SETTEXTCOLOR = WM_USER + 8;
constexpr UINT TABS_SETBORDERCOLOR = WM_USER + 9;
// High word of a click's lParam in the WM_COMMAND the strip posts its parent.
constexpr UINT TABS_CLICKED = WM_USER + 10;
// SetTabsFont's one kind: the font of every strip.
constexpr int TabsFontKind = 1;

ATOM RegisterTabsClass(HINSTANCE instance);
int SetTabsFont(int kind, HFONT font);
LRESULT CALLBACK TabsWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
