// What the user of OrvaControl.exe sees and does: the settings dialog with
// its tab strip, pages and help button, the notification-area icon and its
// menu. Pictures of each window go to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "ControlFaceSupport.h"
#include "ControlProgram.h"
#include "OrvaSettings.h"
#include "RegistryScope.h"
#include "RegistryValues.h"
#include "TrayIcons.h"
#include "WindowShot.h"
#include "resource.h"

namespace {

// The path under HKEY_CURRENT_USER for the raw reads and writes, which see the type of a value as
// well as its data.
const wchar_t* const SettingsKey = L"SOFTWARE\\TALVEX\\Orva";
// The colours of the icons' and buttons' pictures (control/art/make-art.py).
const COLORREF Teal = RGB(0x1F, 0x7A, 0x8C);
// The tray test tells the modes apart by these colours: orange in the icon means Real-Time, teal
// the source movie.
const COLORREF Orange = RGB(0xF2, 0x8C, 0x28);
const COLORREF White = RGB(0xFF, 0xFF, 0xFF);

DWORD Pid(ControlProgram& program) { return program.Process().Pid(); }

// Starts the program and closes the settings dialog that opens by itself.
HWND StartQuiet(ControlProgram& program) {
  HWND quality = program.Start();
  if (!quality) return nullptr;
  // The dialog opens by itself some two seconds after the start. Waiting for it here and closing
  // it keeps a later search from finding this one instead of the dialog the test opened.
  HWND settings = WaitForTopWindow(Pid(program), SettingsTitle, nullptr);
  if (!settings) return nullptr;
  PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
  return WaitForGone(settings) ? quality : nullptr;
}

// Opens the settings from the quality window's system menu.
HWND OpenSettings(ControlProgram& program, HWND quality) {
  PostMessageA(quality, WM_SYSCOMMAND, ID_SYS_CONFIGURE, 0);
  return WaitForTopWindow(Pid(program), SettingsTitle, nullptr);
}

// The lParam values are those of a real keystroke: a repeat count of 1, and for the release also
// the two top bits, which say that the key was down and is now going up. Being posted, the keys
// reach the window without it having the keyboard focus.
void PressKey(HWND window, WPARAM key) {
  PostMessageA(window, WM_KEYDOWN, key, 1);
  PostMessageA(window, WM_KEYUP, key, 0xC0000001);
}

// The slider's position, 0 to 2 in these tests. The message carries no pointer, so it can be sent
// to a control of another process.
int Position(HWND settings) {
  return static_cast<int>(SendMessageA(ControlOf(settings, IDC_RT_RESOLUTION), TBM_GETPOS, 0, 0));
}
// A control that is not found also reads as unticked, because sending to a null window answers 0.
bool IsChecked(HWND settings, int id) {
  return SendMessageA(ControlOf(settings, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// White pixels of a control as the screen shows it: the chosen quality
// button wears a white frame.
int WhitePixels(HWND control) {
  // Counts exact white alone; a blended shade at an edge does not count.
  Picture picture = ShootWindow(control);
  int count = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) count += picture.At(x, y) == White;
  return count;
}
// Which quality button looks chosen: 1001 (source movie) or 1000 (Real-Time).
int ChosenQualityButton(HWND settings) {
  // The two buttons are compared with each other, since their pictures may hold white of their
  // own. The frame has to make a difference of more than 40 pixels: 300 against 250 picks the
  // first, 300 against 270 gives 0, which matches neither id.
  int high = WhitePixels(ControlOf(settings, IDC_HIGH_QUALITY));
  int low = WhitePixels(ControlOf(settings, IDC_LOW_QUALITY));
  if (high > low + 40) return IDC_HIGH_QUALITY;
  if (low > high + 40) return IDC_LOW_QUALITY;
  return 0;
}

// Middle of a tab header in the strip's client area, measured the way the
// strip measures its titles.
POINT TabHeaderCentre(int index) {
  const char* titles[] = {"General Options", "Advanced Options"};
  // The header widths follow from the text, so the strip's font is built again here: 6 points at
  // 96 dpi is a height of -8.
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  LOGFONTA font = {};
  font.lfHeight = -MulDiv(6, GetDeviceCaps(display, LOGPIXELSY), 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = ANSI_CHARSET;
  font.lfQuality = PROOF_QUALITY;
  font.lfPitchAndFamily = FF_SWISS | VARIABLE_PITCH;
  lstrcpyA(font.lfFaceName, "MS Sans Serif");
  HFONT handle = CreateFontIndirectA(&font);
  HGDIOBJ old = SelectObject(display, handle);
  int x = 0, centre = 0;
  SIZE extent = {};
  // A header is its text plus 12 pixels wide, and the next one starts where it ends. With texts 80
  // and 90 wide, header 0 spans 0 to 92 with its centre at 46, and header 1 spans 92 to 194 with
  // its centre at 143.
  for (int i = 0; i <= index; ++i) {
    GetTextExtentPoint32A(display, titles[i], lstrlenA(titles[i]), &extent);
    centre = x + (extent.cx + 12) / 2;
    x += extent.cx + 12;
  }
  // The old font goes back first, because a font must not be deleted while a device context has it
  // selected.
  SelectObject(display, old);
  DeleteObject(handle);
  DeleteDC(display);
  return {centre, 2 + (extent.cy + 8) / 2};
}

// The click is posted, so this returns before the strip has acted on it; callers wait for the page
// they expect to see.
void ClickTab(HWND settings, int index) {
  POINT at = TabHeaderCentre(index);
  PostClick(GetDlgItem(settings, IDC_TABS), at.x, at.y);
}

TEST(SettingsDialog, OpensByItselfAfterStartWithItsControlsAndTabOrder) {
  ControlProgram program;
  // Taken before the program starts, so a slow start can only lengthen the measured time. The
  // bound of 1500 ms stays below the timer's two seconds and still catches a dialog that opens at
  // once.
  DWORD started = GetTickCount();
  ASSERT_NE(nullptr, program.Start());
  HWND settings = WaitForTopWindow(Pid(program), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  EXPECT_GE(GetTickCount() - started, 1500u) << "the one-shot timer waits two seconds";
  EXPECT_EQ("#32770", ClassOf(settings));

  // A null text means that the control's text is not compared, as for the banner.
  const struct {
    int id;
    const char* className;
    const char* text;
  } controls[] = {
      {IDOK, "Button", "OK"},
      {IDCANCEL, "Button", "Cancel"},
      {IDC_NAME_VERSION, "Static", "Talvex Orva I  Version 1.1"},
      {IDC_TABS, "TABS", "TABS"},
      {IDC_HELP_INFO, "ZORBaseWndClass", "ZorButton"},
      {IDC_CONFIGURE_BANNER, "Static", nullptr},
  };
  for (const auto& c : controls) {
    HWND control = GetDlgItem(settings, c.id);
    ASSERT_NE(nullptr, control) << c.id;
    EXPECT_EQ(c.className, ClassOf(control)) << c.id;
    if (c.text) EXPECT_EQ(c.text, TextOf(control)) << c.id;
    EXPECT_TRUE(Visible(control)) << c.id;
  }
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(settings, IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON);

  // The help button: 34 by 34, 8 pixels from the top and right edges.
  RECT client, help;
  GetClientRect(settings, &client);
  GetWindowRect(GetDlgItem(settings, IDC_HELP_INFO), &help);
  // Maps the two corners of the rectangle in one call, from the screen to the dialog's client
  // area.
  MapWindowPoints(nullptr, settings, reinterpret_cast<POINT*>(&help), 2);
  EXPECT_EQ(34, help.right - help.left);
  EXPECT_EQ(34, help.bottom - help.top);
  // 42 is the button's width of 34 plus the margin of 8.
  EXPECT_EQ(client.right - 42, help.left);
  EXPECT_EQ(8, help.top);

  // Two pages below the strip, 30 pixels under its top; the General page shows.
  HWND general = PageWith(settings, IDC_RT_RESOLUTION), advanced = PageWith(settings, IDC_USE_PROXY);
  // PageWith does not look at visibility, so it finds the page that is hidden as well.
  ASSERT_NE(nullptr, general);
  ASSERT_NE(nullptr, advanced);
  EXPECT_TRUE(Visible(general));
  EXPECT_FALSE(Visible(advanced));
  RECT strip, page;
  GetWindowRect(GetDlgItem(settings, IDC_TABS), &strip);
  GetWindowRect(general, &page);
  EXPECT_EQ(strip.top + 30, page.top);
  EXPECT_LT(strip.left, page.left);
  EXPECT_GT(strip.right, page.right);
  EXPECT_EQ("msctls_trackbar32", ClassOf(GetDlgItem(general, IDC_RT_RESOLUTION)));

  // Tab moves from OK to Cancel and into the page that shows.
  std::vector<int> order;
  // GetNextDlgTabItem passes over hidden controls, so nothing from the Advanced page may turn up.
  // There are seven stops, and the eighth entry must be OK again, which shows that the round holds
  // nothing else.
  HWND at = GetDlgItem(settings, IDOK);
  for (int i = 0; i < 8; ++i) {
    order.push_back(GetDlgCtrlID(at));
    at = GetNextDlgTabItem(settings, at, FALSE);
  }
  std::vector<int> expected = {IDOK, IDCANCEL, IDC_LOW_QUALITY, IDC_HIGH_QUALITY, IDC_RT_FAST, IDC_RT_RESOLUTION,
                               IDC_RT_SLOW, IDOK};
  EXPECT_EQ(expected, order);

  // Gives the windows time to paint before their pictures are taken.
  PumpMessages(300);
  EXPECT_TRUE(SavePicture(ShootWindow(settings), L"settings-general"));
  EXPECT_TRUE(SavePicture(ShootWindow(GetDlgItem(settings, IDC_TABS)), L"tabs-general-active"));
}

// One round of the dialog: the values written before it opens, then what it has to show. Of the
// text beside the slider just the beginning is compared.
struct SettingsCase {
  const char* what;
  int quality, frameSize, useProxy, markRed, yuvMark, yuv10, computerRgb, highPriority, manual;
  const char* folder;
  // What the dialog shows.
  int chosen, position;
  const char* textStart;
};

// The slider's position is not the stored frame size: 1 shows at position 2, 2 at position 1, and
// 4, which is out of range, at 0. A quality of 2 shows as Real-Time, like 0. A flag ticks its box
// whenever it is not zero, so -1 and 7 both do.
const SettingsCase kCases[] = {
    {"all on", 1, 1, 1, 1, 1, 1, 1, 1, 1, "D:\\Proxies", IDC_HIGH_QUALITY, 2, "- For high-end"},
    {"all off", 0, 2, 0, 0, 0, 0, 0, 0, 0, "", IDC_LOW_QUALITY, 1, "- For mid-range"},
    {"out of range", 2, 4, 7, -1, 0, 3, 0, 5, -4, "E:\\", IDC_LOW_QUALITY, 0, "* Recommended for most users"},
};

// Writes all ten values, so nothing of the case before is left in the key.
void WriteCase(const SettingsCase& c) {
  WriteRegistryInt(SettingQuality, c.quality, OrvaSettingsKey);
  WriteRegistryInt(SettingProxyFrameSize, c.frameSize, OrvaSettingsKey);
  WriteRegistryInt(SettingUseProxy, c.useProxy, OrvaSettingsKey);
  WriteRegistryInt(SettingMarkFrameRed, c.markRed, OrvaSettingsKey);
  WriteRegistryInt(SettingYuvMarkMode, c.yuvMark, OrvaSettingsKey);
  WriteRegistryInt(SettingYuv10BitMode, c.yuv10, OrvaSettingsKey);
  WriteRegistryInt(SettingUseComputerRGB, c.computerRgb, OrvaSettingsKey);
  WriteRegistryInt(SettingProxyHighPriority, c.highPriority, OrvaSettingsKey);
  WriteRegistryInt(SettingManualControl, c.manual, OrvaSettingsKey);
  WriteRegistryString(SettingProxyOutputFolder, c.folder, OrvaSettingsKey);
}

// Has to name the same values as WriteCase, or a change to one left out would pass unseen.
// ReadAllRaw answers in this order, and the index printed for a mismatch points into this list.
const wchar_t* const kValueNames[] = {L"Quality",      L"ProxyFrameSize", L"UseProxy",          L"MarkFrameRed",
                                      L"YuvMarkMode",  L"Yuv10BitMode",   L"UseComputerRGB",    L"ProxyHighPriority",
                                      L"ManualControl", L"ProxyOutputFolder"};

// A value as the registry holds it. The type is kept so that the same content written back under
// another type shows as a change.
struct RawValue {
  bool present;
  DWORD type;
  std::wstring data;
};
std::vector<RawValue> ReadAllRaw() {
  std::vector<RawValue> values;
  for (const wchar_t* name : kValueNames) {
    RawValue value = {};
    value.present = ReadRawValue(HKEY_CURRENT_USER, SettingsKey, name, &value.data, &value.type);
    values.push_back(value);
  }
  return values;
}
// Two absent values are equal whatever the other fields hold; two present ones must agree in type
// and data.
bool operator==(const RawValue& a, const RawValue& b) {
  return a.present == b.present && (!a.present || (a.type == b.type && a.data == b.data));
}

TEST(SettingsDialog, EveryControlShowsTheStoredValueAndCancelWritesNothing) {
  // Declared before the program, so it is destroyed after it and is still there while the program
  // shuts down.
  ScopedBoxes boxes;
  ControlProgram program;
  HWND quality = StartQuiet(program);
  ASSERT_NE(nullptr, quality);
  // The program keeps running while the cases change underneath it, so each round also shows that
  // the dialog reads the registry anew when it opens.
  for (const SettingsCase& c : kCases) {
    WriteCase(c);
    std::vector<RawValue> stored = ReadAllRaw();
    HWND settings = OpenSettings(program, quality);
    ASSERT_NE(nullptr, settings) << c.what;
    PumpMessages(300);
    EXPECT_EQ(c.chosen, ChosenQualityButton(settings)) << c.what;
    EXPECT_EQ(c.position, Position(settings)) << c.what;
    EXPECT_EQ(0u, TextOf(ControlOf(settings, IDC_RT_RESOLUTION_TEXT)).find(c.textStart)) << c.what;
    EXPECT_EQ(c.useProxy != 0, IsChecked(settings, IDC_USE_PROXY)) << c.what;
    EXPECT_EQ(c.markRed != 0, IsChecked(settings, IDC_MARK_FRAME_RED)) << c.what;
    EXPECT_EQ(c.yuvMark != 0, IsChecked(settings, IDC_YUV_MARK_MODE)) << c.what;
    EXPECT_EQ(c.yuv10 != 0, IsChecked(settings, IDC_YUV10_BIT_MODE)) << c.what;
    EXPECT_EQ(c.computerRgb != 0, IsChecked(settings, IDC_USE_COMPUTER_RGB)) << c.what;
    EXPECT_EQ(c.highPriority != 0, IsChecked(settings, IDC_PROXY_HIGH_PRIORITY)) << c.what;
    EXPECT_EQ(c.manual != 0, IsChecked(settings, IDC_MANUAL_CONTROL_COLUMN)) << c.what;
    // The two buttons are a pair: Preview is chosen exactly when the stored value is 0.
    EXPECT_EQ(c.manual == 0, IsChecked(settings, IDC_MANUAL_CONTROL_PREVIEW)) << c.what;
    EXPECT_EQ(c.folder, TextOf(ControlOf(settings, IDC_PROXY_OUTPUT_FOLDER))) << c.what;
    EXPECT_EQ("Enable Orva Plugin", TextOf(ControlOf(settings, IDC_TOGGLE_PLUGIN))) << c.what;
    // Escape is Cancel: nothing is written, not even a value out of range.
    PressKey(ControlOf(settings, IDOK), VK_ESCAPE);
    ASSERT_TRUE(WaitForGone(settings)) << c.what;
    std::vector<RawValue> after = ReadAllRaw();
    for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(stored[i] == after[i]) << c.what << ": " << i;
  }
  // Values of the wrong type show as off.
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"UseProxy", std::wstring(L"\x0101\x0101", 2), REG_BINARY));
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"MarkFrameRed", L"yes"));
  HWND settings = OpenSettings(program, quality);
  ASSERT_NE(nullptr, settings);
  EXPECT_FALSE(IsChecked(settings, IDC_USE_PROXY));
  EXPECT_FALSE(IsChecked(settings, IDC_MARK_FRAME_RED));
  PostMessageA(settings, WM_CLOSE, 0, 0);  // the close box is Cancel too
  ASSERT_TRUE(WaitForGone(settings));
  std::wstring data;
  DWORD type = 0;
  ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, SettingsKey, L"UseProxy", &data, &type));
  // The dialog showed this value as off, yet it must leave the binary data in place and not
  // replace it with a number.
  EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type) << "left as it was";
  EXPECT_TRUE(boxes.Take().empty()) << "neither OK nor Cancel asks anything";
}

TEST(SettingsDialog, OkWritesEveryValueTheUserSees) {
  ScopedBoxes boxes;
  ControlProgram program;
  HWND quality = StartQuiet(program);
  ASSERT_NE(nullptr, quality);
  // Starting from values out of range shows that OK writes what the controls display and not what
  // was stored.
  WriteCase(kCases[2]);  // out of range
  // 303 characters: the box shows them all, and the cut to 254 comes when the value is written,
  // leaving "C:\" and 251 letters.
  const std::string longFolder = "C:\\" + std::string(300, 'f');
  WriteRegistryString(SettingProxyOutputFolder, longFolder.c_str(), OrvaSettingsKey);
  HWND settings = OpenSettings(program, quality);
  ASSERT_NE(nullptr, settings);
  // The user tries "Slow" and "Fast", settles on "Slow", unticks "Enable Orva
  // File Creation", opens the folder browser and cancels it, and leaves the rest.
  auto press = [&](int id) {
    // Sent to the page that holds the button, because a button notifies its parent and not the
    // dialog around it.
    PostMessageA(PageWith(settings, id), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(ControlOf(settings, id)));
  };
  // The slider starts at 0 for this case, so "Slow" comes first; a wait for position 0 after
  // "Fast" would succeed at once and show nothing.
  press(IDC_RT_SLOW);
  ASSERT_TRUE(WaitUntil([&] { return Position(settings) == 2; }));
  EXPECT_EQ(0u, TextOf(ControlOf(settings, IDC_RT_RESOLUTION_TEXT)).find("- For high-end"));
  press(IDC_RT_FAST);
  ASSERT_TRUE(WaitUntil([&] { return Position(settings) == 0; }));
  EXPECT_EQ(0u, TextOf(ControlOf(settings, IDC_RT_RESOLUTION_TEXT)).find("* Recommended for most users"));
  press(IDC_RT_SLOW);
  ASSERT_TRUE(WaitUntil([&] { return Position(settings) == 2; }));
  press(IDC_BROWSE_FOLDER);
  HWND browser = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    // The folder browser may carry either title. Each search waits just 50 ms, so that the outer
    // wait can go on trying both in turn.
    browser = WaitForTopWindow(Pid(program), "Select Output Folder for Orva files", nullptr, 50);
    if (!browser) browser = WaitForTopWindow(Pid(program), "Browse for Folder", nullptr, 50);
    return browser != nullptr;
  }));
  PostMessageA(browser, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitForGone(browser));
  EXPECT_EQ(longFolder, TextOf(ControlOf(settings, IDC_PROXY_OUTPUT_FOLDER))) << "a cancelled browse changes nothing";
  ClickTab(settings, 1);
  ASSERT_TRUE(WaitUntil([&] { return Visible(PageWith(settings, IDC_USE_PROXY)); }));
  PostClick(ControlOf(settings, IDC_USE_PROXY), 4, 4);
  ASSERT_TRUE(WaitUntil([&] { return !IsChecked(settings, IDC_USE_PROXY); }));
  // Everything is written even where nothing changed: clear the key first.
  ASSERT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, SettingsKey));
  // Enter in the folder box is the default button, OK.
  PressKey(ControlOf(settings, IDC_PROXY_OUTPUT_FOLDER), VK_RETURN);
  ASSERT_TRUE(WaitForGone(settings));

  // Flags come back as 0 or 1 whatever was stored: Yuv10BitMode was 3, MarkFrameRed -1 and
  // ManualControl -4, and all three are now 1. UseProxy was 7, shown ticked, and is 0 after the
  // click. Quality 2 was shown as Real-Time and becomes 0; slider position 2 is stored as frame
  // size 1.
  const struct {
    const char* name;
    int value;
  } expected[] = {{"Quality", 0},       {"ProxyFrameSize", 1},    {"UseProxy", 0},
                  {"MarkFrameRed", 1},  {"YuvMarkMode", 0},       {"Yuv10BitMode", 1},
                  {"UseComputerRGB", 0}, {"ProxyHighPriority", 1}, {"ManualControl", 1}};
  for (const auto& e : expected) EXPECT_EQ(e.value, ReadRegistryInt(e.name, OrvaSettingsKey)) << e.name;
  QelString folder;
  ReadRegistryString(SettingProxyOutputFolder, folder, OrvaSettingsKey);
  EXPECT_EQ(longFolder.substr(0, 254), folder.Text()) << "cut to 254 characters";
  // The quality window follows the stored mode: Real-Time.
  EXPECT_TRUE(GetWindowLongA(GetDlgItem(quality, IDC_QUALITY_LOW), GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongA(GetDlgItem(quality, IDC_QUALITY_HIGH), GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(boxes.Take().empty());
}

TEST(SettingsDialog, TabStripShowsThePageOfTheClickedHeader) {
  ControlProgram program;
  ASSERT_NE(nullptr, program.Start());
  HWND settings = WaitForTopWindow(Pid(program), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  HWND strip = GetDlgItem(settings, IDC_TABS);
  HWND general = PageWith(settings, IDC_RT_RESOLUTION), advanced = PageWith(settings, IDC_USE_PROXY);
  ASSERT_TRUE(WaitUntil([&] { return Visible(general); }));

  // The strip takes the mouse over its headers only; the pages below get the rest.
  RECT stripRect;
  // WM_NCHITTEST takes screen coordinates, so the strip's corner is added to the point within it.
  GetWindowRect(strip, &stripRect);
  POINT header = TabHeaderCentre(1);
  // (The headers are laid out by the strip's first paint.)
  EXPECT_TRUE(WaitUntil([&] {
    return SendMessageA(strip, WM_NCHITTEST, 0, MAKELPARAM(stripRect.left + header.x, stripRect.top + header.y)) ==
           HTCLIENT;
  }));
  // 100 pixels down is well inside the page area, which begins 30 below the strip's top.
  // HTTRANSPARENT makes Windows offer the mouse to the window underneath.
  EXPECT_EQ(HTTRANSPARENT, SendMessageA(strip, WM_NCHITTEST, 0, MAKELPARAM(stripRect.left + 20, stripRect.top + 100)));

  ClickTab(settings, 1);
  ASSERT_TRUE(WaitUntil([&] { return Visible(advanced) && !Visible(general); }));
  PumpMessages(300);
  EXPECT_TRUE(SavePicture(ShootWindow(settings), L"settings-advanced"));
  EXPECT_TRUE(SavePicture(ShootWindow(strip), L"tabs-advanced-active"));
  // The Advanced page puts the focus on the folder box.
  std::vector<int> order;
  HWND at = GetDlgItem(settings, IDCANCEL);
  // The step is taken before the id is stored, so the list begins with the stop after Cancel and
  // not with Cancel itself.
  for (int i = 0; i < 4; ++i) order.push_back(GetDlgCtrlID(at = GetNextDlgTabItem(settings, at, FALSE)));
  EXPECT_EQ((std::vector<int>{IDC_TOGGLE_PLUGIN, IDC_USE_PROXY, IDC_MARK_FRAME_RED, IDC_PROXY_HIGH_PRIORITY}), order);

  ClickTab(settings, 1);  // the current header: nothing changes
  // There is no event to wait for when nothing should happen, so a fixed time is allowed for an
  // unwanted change to show.
  PumpMessages(300);
  EXPECT_TRUE(Visible(advanced));
  EXPECT_FALSE(Visible(general));
  ClickTab(settings, 0);
  ASSERT_TRUE(WaitUntil([&] { return Visible(general) && !Visible(advanced); }));

  // The next opening starts on the General page again.
  PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitForGone(settings));
  PostMessageA(program.Process().WaitForWindow(L"Orva"), WM_SYSCOMMAND, ID_SYS_CONFIGURE, 0);
  settings = WaitForTopWindow(Pid(program), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  EXPECT_TRUE(Visible(PageWith(settings, IDC_RT_RESOLUTION)));
  EXPECT_FALSE(Visible(PageWith(settings, IDC_USE_PROXY)));
}

TEST(SettingsDialog, HelpButtonPressFollowsThePointerAndAClickOpensTheReadMe) {
  ScopedBoxes boxes;  // the shell says the read-me is not there
  ControlProgram program;
  ASSERT_NE(nullptr, program.Start());
  HWND settings = WaitForTopWindow(Pid(program), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  HWND help = GetDlgItem(settings, IDC_HELP_INFO);
  RECT r;
  GetWindowRect(help, &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  PumpMessages(300);
  // The picture at rest is the reference: the pressed face must differ from it, and the face with
  // the pointer moved off must equal it exactly.
  Picture rest = ShootWindow(help);
  EXPECT_TRUE(SavePicture(rest, L"help-at-rest"));

  // Press, move off, release: the pressed face follows the pointer, no command.
  MouseTo(x, y);
  MouseButton(true);
  PumpMessages(300);
  Picture pressed = ShootWindow(help);
  EXPECT_TRUE(SavePicture(pressed, L"help-pressed"));
  EXPECT_NE(rest.rgb, pressed.rgb) << "the pressed face is \"infod\"";
  // The button is still held down here. Moving 40 pixels past the right edge leaves the control
  // without a release, so any change of face comes from the pointer alone.
  MouseTo(r.right + 40, y);
  PumpMessages(300);
  EXPECT_EQ(rest.rgb, ShootWindow(help).rgb) << "off the button it shows \"info\" again";
  MouseButton(false);
  // Leaves time for a command that should not come; without the pause the count could be 0 merely
  // because the log was read too early.
  PumpMessages(500);
  EXPECT_EQ(0u, CountLogLines(ControlLogLines(), "OpenHelp"));

  // Press, off, back on, release: one command.
  MouseTo(x, y);
  MouseButton(true);
  PumpMessages(100);
  MouseTo(r.right + 40, y);
  PumpMessages(100);
  // Back over the button before the release, which makes it a click again. The earlier excursion
  // must neither cancel the command nor add a second one.
  MouseTo(x, y);
  PumpMessages(100);
  MouseButton(false);
  ASSERT_TRUE(WaitForLogLines("OpenHelp", 1, 5000));
  PumpMessages(300);
  std::vector<std::string> lines = ControlLogLines();
  EXPECT_EQ(1u, CountLogLines(lines, "OpenHelp"));
  // The read-me beside the program.
  std::wstring exe = ControlProgramPath();
  // The added 1 keeps the backslash, so the file name can be appended directly.
  std::wstring folder = exe.substr(0, exe.rfind(L'\\') + 1);
  std::string expected(folder.begin(), folder.end());
  expected += "ReadMe.htm";
  bool named = false;
  // Just the end of the log line is compared, without regard to case, so whatever precedes the
  // path does not matter. The length is tested first because the subtraction is unsigned and would
  // wrap on a shorter line.
  for (const std::string& line : lines)
    named = named || (line.find("OpenHelp") != std::string::npos &&
                      line.size() >= expected.size() &&
                      _stricmp(line.substr(line.size() - expected.size()).c_str(), expected.c_str()) == 0);
  EXPECT_TRUE(named) << "expected a line ending in " << expected;

  // Space on the focused button is a click; a double click is two.
  PressKey(help, VK_SPACE);
  ASSERT_TRUE(WaitForLogLines("OpenHelp", 2, 5000));
  // Posted messages do not move the pointer, so the real one is placed over the button as well.
  SetCursorPos(x, y);
  POINT inside = {4, 4};
  PostMessageA(help, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inside.x, inside.y));
  PostMessageA(help, WM_LBUTTONUP, 0, MAKELPARAM(inside.x, inside.y));
  PostMessageA(help, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(inside.x, inside.y));
  PostMessageA(help, WM_LBUTTONUP, 0, MAKELPARAM(inside.x, inside.y));
  // The count runs on from before: one from the mouse, one from Space, and two from this pair,
  // where the second press arrives as WM_LBUTTONDBLCLK and must count like a first one.
  ASSERT_TRUE(WaitForLogLines("OpenHelp", 4, 5000));
  PumpMessages(500);
  EXPECT_EQ(4u, CountLogLines(ControlLogLines(), "OpenHelp"));
  EXPECT_TRUE(IsWindow(settings)) << "the help button does not end the dialog";
}

TEST(SettingsDialog, OpensFromEveryWayInButOnlyOnce) {
  ControlProgram program;
  HWND quality = StartQuiet(program);
  ASSERT_NE(nullptr, quality);
  HWND tray = FindTrayWindow(Pid(program));
  ASSERT_NE(nullptr, tray);
  // The same name gives the same message number in the program and in this test, so the test can
  // play the part of a second start.
  const UINT instanceMessage = RegisterWindowMessageA("OrvaControl");
  // Each row is the message that one way in delivers, and the window that gets it. For the icon,
  // lParam holds the mouse message, as the shell passes it to the icon's window.
  const struct {
    const char* way;
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } ways[] = {
      {"system menu", quality, WM_SYSCOMMAND, ID_SYS_CONFIGURE, 0},
      {"icon double click", tray, WM_APP, 0, WM_LBUTTONDBLCLK},
      {"second start", quality, instanceMessage, 100, 0},
  };
  for (const auto& w : ways) {
    PostMessageA(w.window, w.message, w.wParam, w.lParam);
    HWND settings = WaitForTopWindow(Pid(program), SettingsTitle, nullptr);
    ASSERT_NE(nullptr, settings) << w.way;
    // Every way again while it is open: still one dialog.
    for (const auto& again : ways) PostMessageA(again.window, again.message, again.wParam, again.lParam);
    PumpMessages(500);
    int count = 0;
    // Goes through all top-level windows instead of stopping at the first match, since a second
    // dialog is what it looks for. The process is tested first, so no other program's window is
    // asked for its text.
    for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(top, &pid);
      count += pid == Pid(program) && IsWindowVisible(top) && TextOf(top) == SettingsTitle;
    }
    EXPECT_EQ(1, count) << w.way;
    PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitForGone(settings)) << w.way;
    PumpMessages(300);
    // The messages posted while the dialog was open must not have been saved up: after it closes,
    // no further one may appear within 300 ms.
    EXPECT_EQ(nullptr, WaitForTopWindow(Pid(program), SettingsTitle, nullptr, 300)) << w.way;
  }
}

// The icon as wine's notification area shows it.
TrayIcon WaitForNewIcon(const std::vector<TrayIcon>& before) {
  // Stays as constructed when the wait runs out, which callers notice by its null window. Two
  // icons appearing together are not accepted, since nothing would say which one is the program's.
  TrayIcon found;
  WaitUntil([&] {
    std::vector<TrayIcon> added = NewTrayIcons(before, ReadTrayIcons());
    if (added.size() == 1) found = added[0];
    return added.size() == 1;
  });
  return found;
}
// Goes by the icon's window alone, so a changed picture or tip does not make it a different icon.
bool IconStillThere(const TrayIcon& icon) {
  for (const TrayIcon& now : ReadTrayIcons())
    if (now.window == icon.window) return true;
  return false;
}
// True when the exact colour occurs anywhere in the icon's picture. A switch of mode is therefore
// tested twice, for the new colour being there and for the old one being gone.
bool IconShows(const TrayIcon& icon, COLORREF colour) {
  Picture picture = ShootWindow(icon.window);
  return picture.Contains(colour, {0, 0, picture.width, picture.height});
}

HWND OpenTrayMenu(ControlProgram& program, HWND tray, int x, int y) {
  // The menu opens at the pointer, so the pointer is placed before the message is posted. The
  // menu's window is then found by its class, #32768, which Windows gives to menus.
  SetCursorPos(x, y);
  PostMessageA(tray, WM_APP, 0, WM_RBUTTONUP);
  return WaitForTopWindow(Pid(program), nullptr, "#32768");
}
// Picks the item reached with that many Down keys (separators are skipped).
void ChooseMenuItem(HWND menu, int downs) {
  // Nothing is selected when the menu opens, so the first Down lands on the first item: 1 is
  // Configure, 2 Show Quality Window, 3 About and 4 Exit.
  for (int i = 0; i < downs; ++i) PressKey(menu, VK_DOWN);
  PressKey(menu, VK_RETURN);
}

TEST(TrayIcon, IsAddedFollowsTheModeAndItsMenuDoesWhatItSays) {
  ScopedBoxes boxes;
  // Read before the program starts, as its icon is recognised by not being in this list.
  std::vector<TrayIcon> before = ReadTrayIcons();
  ControlProgram program;
  HWND quality = StartQuiet(program);
  ASSERT_NE(nullptr, quality);
  TrayIcon icon = WaitForNewIcon(before);
  ASSERT_NE(nullptr, icon.window) << "no icon in the notification area";
  EXPECT_EQ(L"RtClick for Orva I options, DBLClick to configure", icon.tip);
  EXPECT_TRUE(IconShows(icon, Teal)) << "icon 135 until the mode is first shown";
  EXPECT_TRUE(SavePicture(ShootWindow(TrayWindow()), L"tray-icon"));

  // A click in the quality window switches the mode; the icon follows.
  ASSERT_EQ(ERROR_SUCCESS, WriteRegistryInt(SettingQuality, 1, OrvaSettingsKey));
  DWORD_PTR answer;
  // Quality was just stored as 1, so this click switches to Real-Time and the icon turns orange;
  // the second click goes back to the source movie and teal. The message is sent with a time
  // limit, so a program that hangs fails the test instead of blocking it.
  ASSERT_TRUE(SendMessageTimeoutA(quality, WM_LBUTTONDOWN, MK_LBUTTON, 0, SMTO_BLOCK, 5000, &answer));
  EXPECT_TRUE(WaitUntil([&] { return IconShows(icon, Orange) && !IconShows(icon, Teal); })) << "Real-Time icon 134";
  ASSERT_TRUE(SendMessageTimeoutA(quality, WM_LBUTTONDOWN, MK_LBUTTON, 0, SMTO_BLOCK, 5000, &answer));
  EXPECT_TRUE(WaitUntil([&] { return IconShows(icon, Teal) && !IconShows(icon, Orange); })) << "source icon 135";

  // Right click: the menu at the cursor; "Show Quality Window" shows it, and again hides it.
  HWND tray = FindTrayWindow(Pid(program));
  ASSERT_NE(nullptr, tray);
  HWND menu = OpenTrayMenu(program, tray, 300, 200);
  ASSERT_NE(nullptr, menu);
  RECT menuRect;
  GetWindowRect(menu, &menuRect);
  EXPECT_EQ(300, menuRect.left);
  EXPECT_EQ(200, menuRect.top);
  EXPECT_TRUE(SavePicture(ShootWindow(menu), L"tray-menu"));
  // The same item is used to show and to hide, so the window's state before the choice decides the
  // result; the wait for it to appear has to end before the menu is opened again.
  ChooseMenuItem(menu, 2);
  ASSERT_TRUE(WaitUntil([&] { return Visible(quality); }));
  PumpMessages(300);
  EXPECT_TRUE(SavePicture(ShootWindow(quality), L"quality-window"));
  menu = OpenTrayMenu(program, tray, 300, 200);
  ASSERT_NE(nullptr, menu);
  PumpMessages(200);
  EXPECT_TRUE(SavePicture(ShootWindow(menu), L"tray-menu-checked"));
  ChooseMenuItem(menu, 2);
  ASSERT_TRUE(WaitUntil([&] { return !Visible(quality); }));

  // "Configure Talvex Orva I..." opens the settings.
  menu = OpenTrayMenu(program, tray, 300, 200);
  ASSERT_NE(nullptr, menu);
  ChooseMenuItem(menu, 1);
  HWND settings = WaitForTopWindow(Pid(program), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitForGone(settings));

  // "About Talvex  Orva I..." shows the About box.
  menu = OpenTrayMenu(program, tray, 300, 200);
  ASSERT_NE(nullptr, menu);
  ChooseMenuItem(menu, 3);
  HWND about = WaitForTopWindow(Pid(program), "About Talvex Orva I", nullptr);
  ASSERT_NE(nullptr, about);
  PostMessageA(about, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitForGone(about));

  // Escape closes the menu without a command.
  menu = OpenTrayMenu(program, tray, 300, 200);
  ASSERT_NE(nullptr, menu);
  PressKey(menu, VK_ESCAPE);
  ASSERT_TRUE(WaitForGone(menu));
  // Time for a wrongly issued command to take effect before the two checks that nothing opened.
  PumpMessages(300);
  EXPECT_FALSE(Visible(quality));
  EXPECT_EQ(nullptr, WaitForTopWindow(Pid(program), SettingsTitle, nullptr, 300));

  // The taskbar restarts: the icon comes back with its last picture and tip.
  ASSERT_EQ(ERROR_SUCCESS, WriteRegistryInt(SettingQuality, 1, OrvaSettingsKey));
  ASSERT_TRUE(SendMessageTimeoutA(quality, WM_LBUTTONDOWN, MK_LBUTTON, 0, SMTO_BLOCK, 5000, &answer));
  NOTIFYICONDATAW gone = {};
  gone.cbSize = sizeof gone;
  // The shell knows an icon by its window and id, so this process can remove it without the
  // program being told, as happens when the taskbar restarts.
  gone.hWnd = tray;
  gone.uID = 0;
  std::vector<TrayIcon> withoutIcon = ReadTrayIcons();
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone)) << "the shell forgets the icon";
  ASSERT_TRUE(WaitUntil([&] { return !IconStillThere(icon); }));
  // Read again once the icon has gone. The earlier list may still contain it, and the returning
  // icon would then not count as new.
  withoutIcon = ReadTrayIcons();
  // The message that the shell broadcasts when it has made a new taskbar; programs add their icons
  // again in answer to it.
  PostMessageA(tray, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
  TrayIcon back = WaitForNewIcon(withoutIcon);
  ASSERT_NE(nullptr, back.window) << "not added again";
  EXPECT_EQ(icon.tip, back.tip);
  EXPECT_TRUE(WaitUntil([&] { return IconShows(back, Orange); })) << "the Real-Time picture it had";

  // "Exit Talvex Orva I Control" ends the program and takes the icon away.
  menu = OpenTrayMenu(program, tray, 300, 200);
  ASSERT_NE(nullptr, menu);
  ChooseMenuItem(menu, 4);
  // A start value other than 0, so that the 0 expected below has to come from the process.
  DWORD code = 99;
  ASSERT_TRUE(program.Process().WaitForExit(10000, &code));
  EXPECT_EQ(0u, code);
  EXPECT_TRUE(WaitUntil([&] { return !IconStillThere(back); })) << "the icon stays after exit";
  EXPECT_TRUE(boxes.Take().empty());
}

// Windows of the process: the top-level ones and all their children.
int CountWindows(DWORD pid) {
  // Carries the process id and the running count through the LPARAM of both enumerations. The
  // callbacks return TRUE throughout, as FALSE would end the count early.
  struct Counter {
    DWORD pid;
    int count;
    static BOOL CALLBACK Child(HWND, LPARAM data) {
      ++reinterpret_cast<Counter*>(data)->count;
      return TRUE;
    }
    static BOOL CALLBACK Top(HWND window, LPARAM data) {
      auto* self = reinterpret_cast<Counter*>(data);
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner != self->pid) return TRUE;
      ++self->count;
      // EnumChildWindows reaches grandchildren too, so Child just counts; enumerating again from
      // there would count windows twice.
      EnumChildWindows(window, Child, data);
      return TRUE;
    }
  } counter = {pid, 0};
  EnumWindows(Counter::Top, reinterpret_cast<LPARAM>(&counter));
  return counter.count;
}

TEST(SettingsDialog, AHundredOpeningsLeaveNothingBehind) {
  ControlProgram program;
  HWND quality = StartQuiet(program);
  ASSERT_NE(nullptr, quality);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, Pid(program));
  ASSERT_NE(nullptr, process);
  // Two openings first, so that what is made once (caches, classes) is made.
  auto openAndClose = [&](int i) {
    HWND settings = OpenSettings(program, quality);
    ASSERT_NE(nullptr, settings) << i;
    // Odd rounds end with OK and even ones with Cancel, so the two rounds before the measurement
    // take both paths once and the hundred take each 50 times.
    PostMessageA(settings, WM_COMMAND, i % 2 ? IDOK : IDCANCEL, 0);
    ASSERT_TRUE(WaitForGone(settings)) << i;
  };
  for (int i = 0; i < 2; ++i) openAndClose(i);
  PumpMessages(300);
  int windowsBefore = CountWindows(Pid(program));
  // A call that succeeds need not reset the last error, so an old code has to be cleared before it
  // can tell whether the count is supported.
  SetLastError(0);
  DWORD gdiBefore = GetGuiResources(process, GR_GDIOBJECTS);
  bool gdiCounted = GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;  // wine has no count
  DWORD userBefore = GetGuiResources(process, GR_USEROBJECTS);
  for (int i = 0; i < 100; ++i) {
    openAndClose(i);
    // An ASSERT inside the lambda leaves just the lambda; without this test the loop would go on
    // through the remaining rounds after a failure.
    if (HasFatalFailure()) break;
  }
  PumpMessages(300);
  EXPECT_EQ(windowsBefore, CountWindows(Pid(program)));
  if (gdiCounted) {
    EXPECT_EQ(gdiBefore, GetGuiResources(process, GR_GDIOBJECTS));
    EXPECT_EQ(userBefore, GetGuiResources(process, GR_USEROBJECTS));
  }
  CloseHandle(process);
}

}  // namespace
