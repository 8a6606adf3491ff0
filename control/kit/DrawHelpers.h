// Drawing helpers of the tab strip, the window kit and the settings dialog,
// and the process-wide caches of the brushes, pens and fonts they draw with.
// The caches hand out the same object for the same request, hold at most
// CacheLimit objects each and never delete them: callers must not either.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr int CacheLimit = 30;
// Longest face name a font entry keeps, in bytes.
constexpr int CachedFaceMax = 30;
// DrawBitmap's transparent colour that means: copy every pixel.
constexpr COLORREF NoTransparentColour = 0xFFFF0000;
// DrawLine's colour that means: the device context's current pen.
constexpr COLORREF CurrentPenColour = 1;
// Font style flags of GetCachedFont.
constexpr int FontFlagBold = 0x1;
constexpr int FontFlagItalic = 0x2;
constexpr int FontFlagHeavy = 0x4;

HBRUSH GetCachedBrush(COLORREF colour);
HPEN GetCachedPen(COLORREF colour, int width);
HFONT GetCachedFont(const char* face, int points, int flags, int weight);

// Width in the low 16 bits, height in the high 16 bits; 0 without a bitmap.
uint32_t GetBitmapSize(HBITMAP bitmap);
bool DrawBitmap(HDC dc, int x, int y, HBITMAP bitmap, COLORREF transparent);
bool DrawBitmapTransparent(HDC dc, int x, int y, HBITMAP bitmap, COLORREF transparent);
// The end point is not drawn.
void DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour, int width);
void DrawRectOutline(HDC dc, const RECT& rectangle, COLORREF colour, int width);
// Width in the low 16 bits, height in the high 16 bits, in display pixels.
uint32_t GetDisplayTextExtent(HFONT font, const char* text);

// How many objects each cache holds now.
int CachedBrushCount();
int CachedPenCount();
int CachedFontCount();
