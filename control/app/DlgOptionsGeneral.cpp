/*
 * Shows and saves two choices: the playback quality, as a pair of picture buttons, and the
 * Real-Time frame size, as a three-step trackbar with a text for each step. The registry keeps the
 * frame size as 1, 2 or 4, and two small functions translate between that and the trackbar
 * position. ImageButtonGroup loads, sizes and swaps the pictures of the quality pair and remembers
 * the selected id. Clicks change only the page; Apply writes both values and then has the main
 * window refresh.
 */
#include "DlgOptionsGeneral.h"

#include <commctrl.h>

#include <string>

#include "AppObject.h"
#include "CCorvalin2Dlg.h"
#include "ControlStatics.h"
#include "OrvaSettings.h"
#include "RegistryValues.h"
#include "resource.h"

namespace {
constexpr int TooltipWidth = 300;
constexpr int PositionLow = 0, PositionMedium = 1, PositionHigh = 2;

HBITMAP LoadNamedBitmap(const std::string& name) {
  return static_cast<HBITMAP>(LoadImageA(AppInstance(), name.c_str(), IMAGE_BITMAP, 0, 0, 0));
}

// Leaves the button alone when it or the bitmap is missing. SWP_NOMOVE makes Windows ignore the
// zero coordinates, so only the size changes.
void SizeButtonTo(HWND button, HBITMAP bitmap) {
  BITMAP info = {};
  if (!button || !bitmap || !GetObjectA(bitmap, sizeof info, &info)) return;
  SetWindowPos(button, nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
}
}  // namespace

const char* ResolutionText(int position) {
  switch (position) {
    case PositionLow:
      return "* Recommended for most users\r\n\r\n- For low-end workstations or better\r\n\r\n"
             "- High speed RT file creation\r\n\r\n- Least disk space used";
    case PositionMedium:
      return "- For mid-range workstations or better\r\n\r\n- Medium speed RT file creation\r\n\r\n"
             "- Moderate disk space used";
    // Covers PositionHigh and any position outside the range.
    default:
      return "- For high-end workstations\r\n\r\n- Low speed RT file creation\r\n\r\n- Most disk space used";
  }
}

// Sizes other than 1 and 2 fall to the low position. A stored 3 therefore shows as position 0, and
// the next Apply writes it back as 4.
int ResolutionPositionOf(int proxyFrameSize) {
  if (proxyFrameSize == 1) return PositionHigh;
  if (proxyFrameSize == 2) return PositionMedium;
  return PositionLow;
}

// The scale runs against the position: 2 gives 1, 1 gives 2, and 0 or anything unexpected gives 4.
int ProxyFrameSizeOf(int position) {
  if (position == PositionHigh) return 1;
  if (position == PositionMedium) return 2;
  return 4;
}

// The group owns the bitmaps, because a button does not free an image set with BM_SETIMAGE. First
// returns false for an empty list, which has no current value for the do loop to read.
ImageButtonGroup::~ImageButtonGroup() {
  if (!items_.First()) return;
  do {
    ButtonItem& item = items_.CurrentValue();
    if (item.normal) DeleteObject(item.normal);
    if (item.selected) DeleteObject(item.selected);
  } while (items_.Next());
}

// SetParent has to come first: without a parent the item gets no window, and SizeToBitmaps and
// Select then have no button to act on. "HighQuality" loads "HighQualityU" and "HighQualityD".
void ImageButtonGroup::Add(const char* resourceName, int controlId) {
  ButtonItem item;
  item.normal = LoadNamedBitmap(std::string(resourceName) + "U");
  item.selected = LoadNamedBitmap(std::string(resourceName) + "D");
  item.controlId = controlId;
  if (parent_ && controlId) item.window = GetDlgItem(parent_, controlId);
  items_.Add(controlId, item);
}

// Gives the buttons one common size, the greatest width and the greatest height among the normal
// bitmaps, which may come from different ones: 80x20 and 60x30 make every button 80x30.
void ImageButtonGroup::SizeToBitmaps() {
  int width = 0, height = 0;
  if (!items_.First()) return;
  do {
    BITMAP info = {};
    if (items_.CurrentValue().normal && GetObjectA(items_.CurrentValue().normal, sizeof info, &info)) {
      if (info.bmWidth > width) width = info.bmWidth;
      if (info.bmHeight > height) height = info.bmHeight;
    }
  } while (items_.Next());
  // The first pass left the list at its end, so it is rewound; the list is known not to be empty
  // here.
  items_.First();
  do {
    if (HWND button = items_.CurrentValue().window)
      SetWindowPos(button, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  } while (items_.Next());
}

// An id outside the group puts every button back to its normal picture and is still remembered as
// the selection. With an empty group the selection does not change.
void ImageButtonGroup::Select(int controlId) {
  if (!items_.First()) return;
  do {
    const ButtonItem& item = items_.CurrentValue();
    HBITMAP image = item.controlId == controlId ? item.selected : item.normal;
    SendMessageA(item.window, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
  } while (items_.Next());
  selected_ = controlId;
}

DlgOptionsGeneral::DlgOptionsGeneral(HINSTANCE instance, const char* templateName, HWND parent, int id)
    : QelDialog(instance, templateName, parent, id) {}

// These two bitmaps belong to the page; quality_ frees its own.
DlgOptionsGeneral::~DlgOptionsGeneral() {
  if (slow_) DeleteObject(slow_);
  if (fast_) DeleteObject(fast_);
}

INT_PTR DlgOptionsGeneral::OnInitDialog() {
  HFONT font = recommendationFont_.SetFont("MS Sans Serif", 8, 0, FW_BOLD, FontKeepColour, 0);
  // The text control keeps using this font without owning it, so the ZorFont is a member of the
  // page and not a local.
  SendMessageA(Item(IDC_RT_RESOLUTION_TEXT), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  quality_.SetParent(Handle());
  quality_.Add("HighQuality", IDC_HIGH_QUALITY);
  quality_.Add("LowQuality", IDC_LOW_QUALITY);
  quality_.SizeToBitmaps();
  // Only a stored 1 means high quality; other values select the low-quality button.
  quality_.Select(ReadRegistryInt(SettingQuality, OrvaSettingsKey) == 1 ? IDC_HIGH_QUALITY : IDC_LOW_QUALITY);
  slow_ = LoadNamedBitmap("RealTimeHighQuality");
  fast_ = LoadNamedBitmap("RealTimeLowQuality");
  SendMessageA(Item(IDC_RT_SLOW), BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(slow_));
  SendMessageA(Item(IDC_RT_FAST), BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(fast_));
  SizeButtonTo(Item(IDC_RT_SLOW), slow_);
  SizeButtonTo(Item(IDC_RT_FAST), fast_);
  // The low word is the minimum and the high word the maximum, so the trackbar runs from 0 to 2.
  // FALSE skips a redraw, which SetResolutionPosition does right after.
  SendMessageA(Item(IDC_RT_RESOLUTION), TBM_SETRANGE, FALSE, MAKELPARAM(PositionLow, PositionHigh));
  SetResolutionPosition(ResolutionPositionOf(ReadRegistryInt(SettingProxyFrameSize, OrvaSettingsKey)));
  QelTools& tools = Tools();
  tools.SetMaxTipWidth(TooltipWidth);
  tools.Add(Handle(), IDC_HIGH_QUALITY, "Playback video at maximum quality from Original File.", false);
  tools.Add(Handle(), IDC_LOW_QUALITY, "Playback video using Real-Time mode.", true);
  tools.Add(Handle(), IDC_RT_SLOW, "Create Real-Time files at full frame size", true);
  tools.Add(Handle(), IDC_RT_RESOLUTION,
            "Slider middle position: Create Real-Time files at 1/2 the original frame size.", true);
  tools.Add(Handle(), IDC_RT_FAST, "Create Real-Time files at 1/4 the original frame size.", true);
  return 0;
}

void DlgOptionsGeneral::OnCommand(int controlId) {
  switch (controlId) {
    case IDC_LOW_QUALITY:
    case IDC_HIGH_QUALITY:
      quality_.Select(controlId);
      break;
    // The slow and fast buttons are shortcuts to the two ends of the trackbar.
    case IDC_RT_SLOW:
      SetResolutionPosition(PositionHigh);
      break;
    case IDC_RT_FAST:
      SetResolutionPosition(PositionLow);
      break;
    case IDC_RT_RESOLUTION:
      OnResolutionSlider();
      break;
    default:
      break;
  }
}

bool DlgOptionsGeneral::Apply() {
  WriteRegistryInt(SettingQuality, quality_.GetSelected() == IDC_HIGH_QUALITY ? 1 : 0, OrvaSettingsKey);
  int position = static_cast<int>(SendMessageA(Item(IDC_RT_RESOLUTION), TBM_GETPOS, 0, 0));
  WriteRegistryInt(SettingProxyFrameSize, ProxyFrameSizeOf(position), OrvaSettingsKey);
  // Comes after both writes, so that a refresh reading the registry finds the new values. The main
  // window may not exist.
  if (gMainDlg) gMainDlg->ShowQuality(-1);
  return true;
}

// TBM_SETPOS does not notify the parent, so the text has to be changed here together with the
// thumb.
void DlgOptionsGeneral::SetResolutionPosition(int position) {
  SendMessageA(Item(IDC_RT_RESOLUTION), TBM_SETPOS, TRUE, position);
  SetDlgItemTextA(Handle(), IDC_RT_RESOLUTION_TEXT, ResolutionText(position));
}

// The thumb has already moved; setting it to its own position changes nothing, and the call serves
// to bring the text in line.
void DlgOptionsGeneral::OnResolutionSlider() {
  SetResolutionPosition(static_cast<int>(SendMessageA(Item(IDC_RT_RESOLUTION), TBM_GETPOS, 0, 0)));
}
