// The drawing helpers and their caches, the "TABS" strip, the in-house
// dialog kit and the popup menu, in this process.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "DrawHelpers.h"
#include "QelDialog.h"
#include "QelTabCtrl.h"
#include "TabsWindow.h"
#include "ZorPopupMenu.h"

namespace {

// A 32-bit memory picture to draw into.
struct Canvas {
  explicit Canvas(int w, int h) : width(w), height(h) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height makes the rows run from the top down, so that bits[y * width + x] is the
    // pixel at (x, y). Rows of 32-bit pixels need no padding.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) {
    // GDI may hold drawing calls back in a batch; they must be finished before the pixel memory is
    // read directly.
    GdiFlush();
    uint32_t p = bits[y * width + x];
    // The picture stores 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red 0x00FF0000 in memory
    // comes back as 0x000000FF.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

TEST(DrawHelpers, FontsOfTheCacheFollowTheirFlags) {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const struct {
    int flags, weight;
    LONG expectedWeight;
    BYTE italic;
  } cases[] = {{0, 0, 400, 0}, {1, 0, 700, 0}, {4, 0, 900, 0}, {5, 0, 900, 0}, {2, 0, 400, 1}, {1, 300, 300, 0}};
  for (const auto& c : cases) {
    HFONT font = GetCachedFont("MS Sans Serif", 6, c.flags, c.weight);
    ASSERT_NE(nullptr, font) << c.flags;
    EXPECT_EQ(font, GetCachedFont("MS Sans Serif", 6, c.flags, c.weight)) << c.flags;
    LOGFONTA described = {};
    ASSERT_TRUE(GetObjectA(font, sizeof described, &described));
    // A negative height asks for the character height without internal leading. At 96 dpi, 6
    // points are 6 * 96 / 72 = 8 pixels, hence -8.
    EXPECT_EQ(-MulDiv(6, dpi, 72), described.lfHeight);
    EXPECT_EQ(c.expectedWeight, described.lfWeight) << c.flags << " " << c.weight;
    EXPECT_EQ(c.italic, described.lfItalic) << c.flags;
    EXPECT_STREQ("MS Sans Serif", described.lfFaceName);
  }
  if (dpi == 96) EXPECT_EQ(-8, -MulDiv(6, dpi, 72));
  // A face longer than the cache keeps is known by its first 30 characters.
  const std::string longFace(40, 'x');
  HFONT cut = GetCachedFont(longFace.c_str(), 8, 0, 0);
  EXPECT_EQ(cut, GetCachedFont(longFace.substr(0, 30).c_str(), 8, 0, 0));
}

TEST(DrawHelpers, OutlineCoversOneColumnPastTheRightEdge) {
  Canvas canvas(16, 8);
  SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
  // The right edge of 10 is drawn in column 11, but the bottom edge of 5 in row 5. The loops
  // therefore run to 11 across and to 5 down.
  DrawRectOutline(canvas.dc, RECT{0, 0, 10, 5}, CurrentPenColour, 1);
  const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
  for (int x = 0; x <= 11; ++x) {
    EXPECT_EQ(black, canvas.At(x, 0)) << x;
    EXPECT_EQ(black, canvas.At(x, 5)) << x;
  }
  for (int y = 0; y <= 5; ++y) {
    EXPECT_EQ(black, canvas.At(0, y)) << y;
    EXPECT_EQ(black, canvas.At(11, y)) << y;
  }
  EXPECT_EQ(white, canvas.At(12, 0));
  EXPECT_EQ(white, canvas.At(5, 3));
  EXPECT_EQ(white, canvas.At(0, 6));
}

TEST(DrawHelpers, BitmapsAreCopiedWholeOrWithoutTheirTransparentColour) {
  Canvas source(4, 2);
  SetPixel(source.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(source.dc, 1, 0, RGB(0, 0, 255));
  HBITMAP bitmap = CreateCompatibleBitmap(source.dc, 4, 2);  // 32-bit like the canvas
  HDC copyDc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(copyDc, bitmap);
  BitBlt(copyDc, 0, 0, 4, 2, source.dc, 0, 0, SRCCOPY);
  // The bitmap must be out of this context before DrawBitmap gets it, because a bitmap can be
  // selected into only one context at a time.
  SelectObject(copyDc, old);
  DeleteDC(copyDc);
  // The width is in the low word and the height in the high word: 4 by 2 gives 0x00020004. A null
  // bitmap counts as 0.
  EXPECT_EQ(4u | (2u << 16), GetBitmapSize(bitmap));
  EXPECT_EQ(0u, GetBitmapSize(nullptr));

  Canvas plain(8, 4);
  RECT all = {0, 0, 8, 4};
  // The black ground tells a copied white pixel from one that was not touched. Source pixel (2, 0)
  // is white and lands on (4, 1).
  FillRect(plain.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_TRUE(DrawBitmap(plain.dc, 2, 1, bitmap, NoTransparentColour));
  EXPECT_EQ(RGB(255, 0, 0), plain.At(2, 1));
  EXPECT_EQ(RGB(0, 0, 255), plain.At(3, 1));
  EXPECT_EQ(RGB(255, 255, 255), plain.At(4, 1));
  EXPECT_EQ(RGB(0, 0, 0), plain.At(1, 1));

  Canvas keyed(8, 4);
  FillRect(keyed.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_TRUE(DrawBitmap(keyed.dc, 2, 1, bitmap, RGB(255, 255, 255)));
  EXPECT_EQ(RGB(255, 0, 0), keyed.At(2, 1));
  EXPECT_EQ(RGB(0, 0, 0), keyed.At(4, 1)) << "the white pixels are left out";
  EXPECT_FALSE(DrawBitmap(keyed.dc, 0, 0, nullptr, NoTransparentColour));
  EXPECT_FALSE(DrawBitmap(nullptr, 0, 0, bitmap, NoTransparentColour));
  DeleteObject(bitmap);
}

// A parent window that records what its children post it.
struct StripHost {
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) commands.push_back({wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
  }
  StripHost() {
    // The strip's class has to be registered before the strip is created below.
    RegisterTabsClass(GetModuleHandleA(nullptr));
    WNDCLASSA host = {};
    host.lpfnWndProc = Proc;
    host.hInstance = GetModuleHandleA(nullptr);
    host.lpszClassName = "OrvaStripHost";
    // Several tests make a host in the same process. Registering the name again fails, which does
    // no harm because the first registration is still in force.
    RegisterClassA(&host);
    parent = CreateWindowA("OrvaStripHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    // Lower case, as the settings dialog's template names it.
    strip = CreateWindowA("Tabs", "TABS", WS_CHILD | WS_VISIBLE, 10, 10, 300, 200, parent,
                          reinterpret_cast<HMENU>(1102), GetModuleHandleA(nullptr), nullptr);
    // The list is static because Proc has no object to write to, so each new host must drop what
    // an earlier one recorded.
    commands.clear();
  }
  // Destroying the parent destroys the strip as well, along with pages created as its children.
  ~StripHost() { DestroyWindow(parent); }
  // UpdateWindow paints before it returns. The tests rely on that, since the header rectangles are
  // worked out by painting.
  void Paint() {
    InvalidateRect(strip, nullptr, TRUE);
    UpdateWindow(strip);
  }
  RECT Header(int index) {
    RECT r = {-1, -1, -1, -1};
    SendMessageA(strip, TABS_GETTABRECT, index, reinterpret_cast<LPARAM>(&r));
    // The strip answers in screen coordinates; mapping both corners turns them into its own client
    // coordinates, which Click takes.
    MapWindowPoints(nullptr, strip, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  void Click(int x, int y) { SendMessageA(strip, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
  // Dispatches what is waiting and returns everything recorded since the host was made, not just
  // the new entries. Callers therefore compare growing counts.
  std::vector<std::pair<WPARAM, LPARAM>> Posted() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    return commands;
  }
  HWND parent, strip;
  static std::vector<std::pair<WPARAM, LPARAM>> commands;
};
std::vector<std::pair<WPARAM, LPARAM>> StripHost::commands;

// The extent packs the width into the low word and the height into the high word.
int TitleWidth(const char* title) { return GetDisplayTextExtent(nullptr, title) & 0xFFFF; }

TEST(TabsWindow, HeadersSitSideBySideAndAClickOnAnotherIsPosted) {
  StripHost host;
  ASSERT_NE(nullptr, host.strip);
  char className[64] = "";
  GetClassNameA(host.strip, className, sizeof className);
  EXPECT_STREQ("TABS", className) << "class names match without regard to case";
  RECT before = host.Header(0);
  EXPECT_TRUE(IsRectEmpty(&before)) << "no header before the first paint";
  SendMessageA(host.strip, TABS_SETTABTEXT, 0, reinterpret_cast<LPARAM>("General Options"));
  SendMessageA(host.strip, TABS_SETTABTEXT, 1, reinterpret_cast<LPARAM>("Advanced Options"));
  host.Paint();
  RECT first = host.Header(0), second = host.Header(1);
  EXPECT_EQ(0, first.left);
  EXPECT_EQ(2, first.top);
  // A header is as wide as its title plus 12 pixels, and the next one starts exactly where it
  // ends.
  EXPECT_EQ(TitleWidth("General Options") + 12, first.right);
  EXPECT_EQ(first.right, second.left);
  EXPECT_EQ(second.left + TitleWidth("Advanced Options") + 12, second.right);
  RECT untouched = {7, 7, 7, 7};
  // An index past the last possible header leaves the caller's rectangle as it was, so the 7s
  // survive.
  SendMessageA(host.strip, TABS_GETTABRECT, 6, reinterpret_cast<LPARAM>(&untouched));
  EXPECT_EQ(7, untouched.left);

  host.Click(second.left + 3, second.top + 3);
  auto posted = host.Posted();
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(1102u, posted[0].first);
  // The low word is the index of the clicked header and the high word the notification code;
  // wParam carries the strip's control id.
  EXPECT_EQ(MAKELPARAM(1, 0x040A), posted[0].second);
  // Neither of these two clicks may post anything, so the total stays at 1.
  host.Click(second.left + 3, second.top + 3);  // the current header
  host.Click(first.left + 3, first.bottom + 30);  // below the headers
  EXPECT_EQ(1u, host.Posted().size());
  host.Click(first.left + 3, first.top + 3);
  posted = host.Posted();
  ASSERT_EQ(2u, posted.size());
  EXPECT_EQ(MAKELPARAM(0, 0x040A), posted[1].second);

  // The strip takes the mouse over its headers only.
  POINT onHeader = {first.left + 3, first.top + 3}, below = {20, 150};
  // WM_NCHITTEST takes screen coordinates, unlike the client coordinates of a mouse click.
  ClientToScreen(host.strip, &onHeader);
  ClientToScreen(host.strip, &below);
  EXPECT_EQ(HTCLIENT, SendMessageA(host.strip, WM_NCHITTEST, 0, MAKELPARAM(onHeader.x, onHeader.y)));
  EXPECT_EQ(HTTRANSPARENT, SendMessageA(host.strip, WM_NCHITTEST, 0, MAKELPARAM(below.x, below.y)));
}

TEST(TabsWindow, EmptyAndLongTitlesAndIndexesPastTheLast) {
  StripHost host;
  // Setting index 3 raises the count to 4 and leaves headers 0 to 2 with empty titles.
  SendMessageA(host.strip, TABS_SETTABTEXT, 3, reinterpret_cast<LPARAM>("Fourth"));
  SendMessageA(host.strip, TABS_SETTABTEXT, 6, reinterpret_cast<LPARAM>("Seventh"));
  host.Paint();
  for (int i = 0; i < 3; ++i) {
    RECT empty = host.Header(i);
    EXPECT_EQ(12, empty.right - empty.left) << "an empty title keeps 12 pixels of the row";
  }
  RECT fourth = host.Header(3);
  // Three empty headers of 12 pixels each come before it: 3 * 12 = 36.
  EXPECT_EQ(36, fourth.left);
  RECT none = host.Header(4);
  EXPECT_TRUE(IsRectEmpty(&none)) << "count is 4: index 6 was ignored";
  // An empty header can be hit, and is posted like any other.
  host.Click(14, 5);
  auto posted = host.Posted();
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(MAKELPARAM(1, 0x040A), posted[0].second);

  const std::string longTitle(40, 'W');
  SendMessageA(host.strip, TABS_SETTABTEXT, 0, reinterpret_cast<LPARAM>(longTitle.c_str()));
  host.Paint();
  RECT cut = host.Header(0);
  EXPECT_EQ(TitleWidth(longTitle.substr(0, 30).c_str()) + 12, cut.right - cut.left) << "cut to 30 characters";
}

TEST(TabsWindow, SelectedHeaderIsRaisedAndWhiteAndOpensIntoTheFrame) {
  StripHost host;
  // The lowest byte of a COLORREF is red, so 0x0A0A50 is the RGB(0x50, 0x0A, 0x0A) checked below.
  SendMessageA(host.strip, TABS_SETBKCOLOR, 0, 0x0A0A50);
  SendMessageA(host.strip, TABS_SETBORDERCOLOR, 0, 0x00FF00);
  SendMessageA(host.strip, TABS_SETTEXTCOLOR, 0, 0xFFFFFF);
  SendMessageA(host.strip, TABS_SETTABTEXT, 0, reinterpret_cast<LPARAM>("One"));
  SendMessageA(host.strip, TABS_SETTABTEXT, 1, reinterpret_cast<LPARAM>("Two"));
  SendMessageA(host.strip, TABS_SELECTTAB, 0, 1);
  host.Paint();
  RECT first = host.Header(0), second = host.Header(1);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  // What the screen shows of the strip.
  HDC screen = GetDC(nullptr);
  auto pixel = [&](int x, int y) {
    POINT at = {x, y};
    // The pixels are read from the screen itself, so the point must be in screen coordinates, and
    // a window lying over the host would change the result.
    ClientToScreen(host.strip, &at);
    return GetPixel(screen, at.x, at.y);
  };
  const COLORREF green = RGB(0, 255, 0), background = RGB(0x50, 0x0A, 0x0A);
  // The rectangle the strip reports does not include the raise, so the border is looked for 2
  // pixels above its top.
  EXPECT_EQ(green, pixel(second.left, second.top - 2)) << "the current header is raised 2 pixels";
  EXPECT_EQ(green, pixel(first.left, first.top)) << "the other header's top";
  EXPECT_EQ(background, pixel(second.left + 3, second.bottom)) << "the frame opens under the current header";
  EXPECT_EQ(green, pixel(first.left + 3, first.bottom)) << "but not under the other";
  ReleaseDC(nullptr, screen);
}

// A page that records what reaches it.
class RecordingPage : public QelDialog {
 public:
  // The list belongs to the test and can be shared by several pages, which shows the order of
  // calls between them. It must outlive the pages. Passing false for canEnd makes the page refuse
  // to end.
  RecordingPage(int id, std::vector<std::string>* calls, bool canEnd = true)
      : QelDialog(GetModuleHandleA(nullptr), "General", nullptr, id), calls_(calls), canEnd_(canEnd) {}
  void OnOK() override { calls_->push_back("OnOK " + std::to_string(GetId())); }
  void OnCancel() override { calls_->push_back("OnCancel " + std::to_string(GetId())); }
  void OnCommand(int id) override { calls_->push_back("OnCommand " + std::to_string(GetId()) + " " + std::to_string(id)); }
  bool CanEnd(int code) override {
    calls_->push_back("CanEnd " + std::to_string(GetId()) + " " + std::to_string(code));
    return canEnd_;
  }
  bool Apply() override {
    calls_->push_back("Apply " + std::to_string(GetId()));
    return true;
  }

 private:
  std::vector<std::string>* calls_;
  bool canEnd_;
};

TEST(QelDialog, CommandsReachThePageInTheirOrder) {
  std::vector<std::string> calls;
  StripHost host;
  RecordingPage page(5, &calls);
  ASSERT_TRUE(page.Create(nullptr, host.parent));
  // The window carries a pointer to its page object as a property under this name.
  EXPECT_EQ(&page, GetPropA(page.Handle(), "TalvexObjPtr"));
  // IDOK is 1, so one message gives two entries: OnOK first, then OnCommand with 1. Command 1001
  // gives only OnCommand.
  SendMessageA(page.Handle(), WM_COMMAND, IDOK, 0);
  SendMessageA(page.Handle(), WM_COMMAND, 1001, 0);
  // A trackbar that moves reports as its own control id.
  SendMessageA(page.Handle(), WM_HSCROLL, TB_THUMBTRACK, reinterpret_cast<LPARAM>(GetDlgItem(page.Handle(), 1200)));
  EXPECT_EQ((std::vector<std::string>{"OnOK 5", "OnCommand 5 1", "OnCommand 5 1001", "OnCommand 5 1200"}), calls);
  // Id 0 takes the next number of the counter.
  RecordingPage numbered(0, &calls);
  EXPECT_GT(numbered.GetId(), 0);
}

TEST(QelTabCtrl, PagesArePlacedShownOneAtATimeAndAskedInOrder) {
  std::vector<std::string> calls;
  StripHost host;
  // All three pages write to one list, and the second refuses to end so that the OK and Cancel
  // rounds below stop there.
  RecordingPage one(1, &calls), two(2, &calls, false), three(3, &calls);
  for (RecordingPage* page : {&one, &two, &three}) ASSERT_TRUE(page->Create(nullptr, host.parent));
  QelTabCtrl tabs(1102);
  tabs.SetParent(host.parent);
  tabs.SetBounds(RECT{10, 10, 610, 410});
  tabs.Attach();
  // Attach finds the strip among the parent's children by the control id given to the constructor.
  EXPECT_EQ(host.strip, tabs.TabsWindow());
  tabs.AddPage("One", &one);
  tabs.AddPage("Two", &two);
  tabs.AddPage("Three", &three);
  RECT placed;
  GetWindowRect(one.Handle(), &placed);
  MapWindowPoints(nullptr, host.parent, reinterpret_cast<POINT*>(&placed), 2);
  // The page is centred across the bounds: they are 600 wide from 10, so the middle is 310, and
  // half the page's width is taken off.
  EXPECT_EQ(10 + 300 - (placed.right - placed.left) / 2, placed.left);
  EXPECT_EQ(40, placed.top) << "30 pixels below the bounds' top";

  // Page numbers start at 1, so 2 is the second page added. A number past the last leaves the
  // shown page as it is.
  tabs.SelectPage(2);
  EXPECT_TRUE(IsWindowVisible(two.Handle()));
  tabs.SelectPage(9);  // no such page
  EXPECT_EQ(&two, tabs.ShownPage());
  tabs.SelectPage(3);
  EXPECT_FALSE(IsWindowVisible(two.Handle()));
  EXPECT_TRUE(IsWindowVisible(three.Handle()));

  // OK: each page may end and applies; the second refuses and stops the rest.
  EXPECT_FALSE(tabs.OnOK(1));
  // Each page is asked and applied before the next is asked. Page 1 has therefore already applied
  // when page 2 refuses, and page 3 hears nothing.
  EXPECT_EQ((std::vector<std::string>{"CanEnd 1 1", "Apply 1", "CanEnd 2 1"}), calls);
  calls.clear();
  EXPECT_FALSE(tabs.OnCancel(2));
  // Cancel asks the pages in the same order but applies none of them.
  EXPECT_EQ((std::vector<std::string>{"CanEnd 1 2", "CanEnd 2 2"}), calls);

  // A new set of pages forgets the old ones without touching them.
  tabs.Attach();
  EXPECT_EQ(0, tabs.PageCount());
  EXPECT_EQ(nullptr, tabs.ShownPage());
  EXPECT_TRUE(IsWindow(one.Handle()));
}

TEST(QelTools, TextsOnRequestAreCopiedUpTo79CharactersAndServedOnlyWithAWidth) {
  StripHost host;
  QelTools tools;
  // The szText field holds 80 characters with the terminating zero, so 79 is the longest text that
  // fits and 80 the first that does not.
  const std::string shortText(79, 's'), longText(80, 'l');
  tools.Add(host.parent, 1102, shortText.c_str(), true);
  tools.Add(host.parent, 1103, longText.c_str(), true);
  NMTTDISPINFOA info = {};
  info.hdr.code = TTN_GETDISPINFOA;
  info.hdr.hwndFrom = host.strip;  // stands in for the tooltip window
  info.lParam = 1102;
  tools.OnNotify(&info.hdr);
  EXPECT_EQ(nullptr, info.lpszText) << "no width set: nothing served";
  tools.SetMaxTipWidth(300);
  tools.OnNotify(&info.hdr);
  EXPECT_EQ(info.szText, info.lpszText);
  EXPECT_EQ(shortText, info.szText);
  // Clearing the structure removes the pointer and text of the first answer, which could otherwise
  // pass for the second.
  info = {};
  info.hdr.code = TTN_GETDISPINFOA;
  info.hdr.hwndFrom = host.strip;
  info.lParam = 1103;
  tools.OnNotify(&info.hdr);
  ASSERT_NE(nullptr, info.lpszText);
  EXPECT_NE(info.szText, info.lpszText) << "80 characters go by pointer";
  EXPECT_EQ(longText, info.lpszText);
}

TEST(ZorPopupMenu, ItemsDisabledAndCheckedAndATrackWithoutAChoice) {
  ZorPopupMenu menu;
  ASSERT_NE(nullptr, menu.Handle());
  EXPECT_TRUE(menu.AppendItem(91, "Configure", true));
  menu.AppendItem(92, "Grey", false);
  EXPECT_TRUE(menu.AppendSeparator());
  EXPECT_TRUE(GetMenuState(menu.Handle(), 92, MF_BYCOMMAND) & MF_GRAYED) << "grayed at once";
  EXPECT_FALSE(GetMenuState(menu.Handle(), 91, MF_BYCOMMAND) & MF_GRAYED);
  // CheckItem returns the state the item had before the call, so checking answers unchecked and
  // unchecking answers checked.
  EXPECT_EQ(static_cast<DWORD>(MF_UNCHECKED), menu.CheckItem(91, true));
  EXPECT_TRUE(GetMenuState(menu.Handle(), 91, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(static_cast<DWORD>(MF_CHECKED), menu.CheckItem(91, false));
  EXPECT_EQ(3, GetMenuItemCount(menu.Handle()));

  StripHost host;
  SetForegroundWindow(host.parent);
  // Escape waits in the queue: the menu opens, reads it and closes with no choice.
  PostMessageA(host.parent, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(0u, menu.TrackAt(host.parent, 5, 5, true, false));
}

// Last of the file: it fills the process-wide caches, after which new colours
// draw with the current pen and no fill, as they would in the program.
TEST(DrawHelpersFull, CachesHandOutTheSameObjectAndKeepTheirLimit) {
  HBRUSH brush = GetCachedBrush(0xF0F0F0);
  ASSERT_NE(nullptr, brush);
  int brushes = CachedBrushCount();
  EXPECT_EQ(brush, GetCachedBrush(0xF0F0F0));
  EXPECT_EQ(brushes, CachedBrushCount()) << "asked twice, made once";

  HPEN first = GetCachedPen(0x123456, 1);
  ASSERT_NE(nullptr, first);
  EXPECT_NE(first, GetCachedPen(0x123456, 2)) << "the width is part of the key";
  // The loop runs on the cache's count and not on i, because earlier tests in the process may have
  // added pens already. New colours at width 3 fill the places that are left.
  for (int i = 0; CachedPenCount() < CacheLimit; ++i) ASSERT_NE(nullptr, GetCachedPen(0x010000 + i, 3)) << i;
  EXPECT_EQ(nullptr, GetCachedPen(0xABCDEF, 1)) << "a 31st pen";
  EXPECT_EQ(CacheLimit, CachedPenCount());
  // A full cache drops nothing: it refuses new keys with null but still finds the ones it holds.
  EXPECT_EQ(first, GetCachedPen(0x123456, 1)) << "the first ones stay";

  // Brushes are counted apart from pens and are filled to the same limit in their own loop.
  for (int i = 0; CachedBrushCount() < CacheLimit; ++i) ASSERT_NE(nullptr, GetCachedBrush(0x020000 + i)) << i;
  EXPECT_EQ(nullptr, GetCachedBrush(0xFEDCBA));
  EXPECT_EQ(brush, GetCachedBrush(0xF0F0F0));
}

}  // namespace
