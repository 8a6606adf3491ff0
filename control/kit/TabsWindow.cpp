/*
 * Draws a strip of tab headers and reports clicks on them. Each window has its own state, created
 * at WM_CREATE, kept in the window's extra bytes and freed at WM_DESTROY, while the font is shared
 * by all strips. Painting also computes the header rectangles that hit testing and TABS_GETTABRECT
 * use, so before the first paint no header can be hit. Setting titles, colours or enabled flags
 * only stores them; selecting a tab invalidates the strip.
 */
#include "TabsWindow.h"

#include <cstring>

#include "DrawHelpers.h"

namespace {

constexpr int HeaderExtraWidth = 12;
constexpr int HeaderExtraHeight = 8;
constexpr int HeaderTop = 2;
constexpr int CurrentRaise = 2;
constexpr COLORREF White = 0xFFFFFF;

struct TabsWindowState {
  RECT client;
  int count;
  char titles[TabsMax][TabTitleMax + 1];
  RECT tabRects[TabsMax];
  int enabled[TabsMax];
  int current;
  COLORREF backgroundColour;
  COLORREF borderColour;
  COLORREF textColour;
};

// Borrowed handle: nothing here deletes it, so it must stay valid while strips can paint.
HFONT gTabsFont = nullptr;

TabsWindowState* NewState(HWND window) {
  // The parentheses zero the whole struct, so it starts with no tabs, empty titles and tab 0
  // current; only the values that differ from zero are set below.
  auto* state = new TabsWindowState();
  GetClientRect(window, &state->client);
  for (int& flag : state->enabled) flag = 1;
  state->backgroundColour = 0xF0F0F0;
  // The settings dialog sets both before the first paint; these read as a plain strip.
  state->borderColour = 0x808080;
  state->textColour = 0x000000;
  return state;
}

void Paint(HWND window, TabsWindowState& s, HDC dc) {
  HGDIOBJ oldFont = gTabsFont ? SelectObject(dc, gTabsFont) : nullptr;
  int x = s.client.left;
  for (int i = 0; i < s.count; ++i) {
    // The extent packs the width in the low word and the height in the high word. Measuring and
    // drawing must use the same font, or the titles would not fit their headers.
    uint32_t extent = GetDisplayTextExtent(gTabsFont, s.titles[i]);
    int w = extent & 0xFFFF, h = extent >> 16;
    // With the client at 0,0 and a text of 40 by 13, the first header is {0, 2, 52, 23} and the
    // second starts at x = 52.
    s.tabRects[i] = {x, s.client.top + HeaderTop, x + w + HeaderExtraWidth, s.client.top + HeaderTop + h + HeaderExtraHeight};
    x += w + HeaderExtraWidth;
  }
  RECT band = {s.client.left, s.client.top, s.client.right - 2, s.tabRects[0].bottom};
  if (HBRUSH brush = GetCachedBrush(s.backgroundColour)) FillRect(dc, &band, brush);
  SetBkMode(dc, TRANSPARENT);
  // A strip with a single tab shows only the background band, with neither headers nor frame.
  if (s.count > 1) {
    RECT frame = {s.client.left, s.tabRects[0].bottom, s.client.right - 2, s.client.bottom - 1};
    DrawRectOutline(dc, frame, s.borderColour, 1);
    for (int i = 0; i < s.count; ++i) {
      if (s.titles[i][0] == '\0') continue;
      RECT box = s.tabRects[i];
      bool current = i == s.current;
      if (!s.enabled[i]) {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      } else if (current) {
        SetTextColor(dc, White);
        // Only the drawing moves up, from 2 to 0 in a client that starts at 0; the stored
        // rectangle, and with it the click area, stays put.
        OffsetRect(&box, 0, -CurrentRaise);
      } else {
        SetTextColor(dc, s.textColour);
      }
      DrawTextA(dc, s.titles[i], -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS);
      const RECT& r = s.tabRects[i];
      int top = current ? r.top - CurrentRaise : r.top;
      // Other headers need no left edge, because the right edge of the header before them already
      // stands there.
      if (i == 0 || current) DrawLine(dc, r.left, top, r.left, r.bottom, s.borderColour, 1);
      DrawLine(dc, r.left, top, r.right, top, s.borderColour, 1);
      DrawLine(dc, r.right, top, r.right, r.bottom, s.borderColour, 1);
      // Opens the selected header into the frame below it.
      if (current) DrawLine(dc, r.left + 1, r.bottom, r.right, r.bottom, s.backgroundColour, 1);
    }
  }
  if (oldFont) SelectObject(dc, oldFont);
  (void)window;
}

int HeaderAt(const TabsWindowState& s, POINT at) {
  for (int i = 0; i < s.count; ++i)
    if (PtInRect(&s.tabRects[i], at)) return i;
  return -1;
}

LRESULT Handle(HWND window, TabsWindowState& s, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_USER + 1:
    case WM_USER + 3:
      return 0;
    case TABS_SETTABTEXT:
      if (wParam < TabsMax) {
        const char* title = reinterpret_cast<const char*>(lParam);
        // A title longer than a slot is cut to the slot's 30 characters.
        std::strncpy(s.titles[wParam], title ? title : "", TabTitleMax);
        // strncpy writes no terminator when the title fills all 30 characters.
        s.titles[wParam][TabTitleMax] = '\0';
        // The count only grows, up to the highest slot used: setting slot 3 first gives four tabs,
        // the first three with empty titles.
        if (s.count < static_cast<int>(wParam) + 1) s.count = static_cast<int>(wParam) + 1;
      }
      return 0;
    case TABS_SELECTTAB:
      // Selecting by message does not notify the parent; only a user's click does. An index that
      // matches no header leaves none drawn as current.
      s.current = static_cast<int>(lParam);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case TABS_GETTABRECT:
      if (wParam < TabsMax && lParam) {
        RECT* out = reinterpret_cast<RECT*>(lParam);
        *out = s.tabRects[wParam];
        // The caller gets screen coordinates; the rectangle is converted as two points.
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(out), 2);
      }
      return 0;
    case TABS_ENABLETAB:
      if (wParam < TabsMax) s.enabled[wParam] = lParam != 0;
      return 0;
    case TABS_SETBKCOLOR:
      s.backgroundColour = static_cast<COLORREF>(lParam);
      return 0;
    case TABS_SETTEXTCOLOR:
      s.textColour = static_cast<COLORREF>(lParam);
      return 0;
    case TABS_SETBORDERCOLOR:
      s.borderColour = static_cast<COLORREF>(lParam);
      return 0;
    case WM_CREATE:
      return 0;
    case WM_SIZE:
      s.client.right = s.client.left + LOWORD(lParam);
      s.client.bottom = s.client.top + HIWORD(lParam);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      Paint(window, s, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_NCHITTEST: {
      // Screen coordinates can be negative on a monitor left of or above the main one, so the
      // words are read as signed.
      POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(window, &at);
      if (HeaderAt(s, at) >= 0) return DefWindowProcA(window, message, wParam, lParam);
      // Outside the headers the strip lets the mouse through to windows of the same thread beneath
      // it.
      return HTTRANSPARENT;
    }
    case WM_LBUTTONDOWN: {
      POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      int hit = HeaderAt(s, at);
      if (hit >= 0 && hit != s.current) {
        s.current = hit;
        if (HWND parent = GetParent(window)) {
          // The command is posted, so the parent handles it after this click is done. For tab 2,
          // lParam holds 2 in the low word and TABS_CLICKED in the high word. A click on the
          // current tab posts nothing.
          PostMessageA(parent, WM_COMMAND, static_cast<WPARAM>(GetWindowLongA(window, GWL_ID)),
                       MAKELPARAM(hit, TABS_CLICKED));
        }
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

ATOM RegisterTabsClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  // Room for the state pointer that TabsWndProc keeps at offset 0.
  windowClass.cbWndExtra = sizeof(void*);
  windowClass.lpfnWndProc = TabsWndProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "TABS";
  return RegisterClassA(&windowClass);
}

// Stores the handle without freeing the old font or repainting; other kinds are ignored.
int SetTabsFont(int kind, HFONT font) {
  if (kind == TabsFontKind) gTabsFont = font;
  return 0;
}

LRESULT CALLBACK TabsWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<TabsWindowState*>(GetWindowLongPtrA(window, 0));
  if (!state) {
    // Some messages arrive before WM_CREATE and others after WM_DESTROY; with no state they get
    // the default handling.
    if (message != WM_CREATE) return DefWindowProcA(window, message, wParam, lParam);
    state = NewState(window);
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(state));
  }
  if (message == WM_DESTROY) {
    LRESULT result = DefWindowProcA(window, message, wParam, lParam);
    // Cleared before the delete, so the messages that still follow WM_DESTROY do not reach freed
    // memory.
    SetWindowLongPtrA(window, 0, 0);
    delete state;
    return result;
  }
  return Handle(window, *state, message, wParam, lParam);
}
