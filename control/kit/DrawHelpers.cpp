/*
 * Draws bitmaps, lines and outlines, measures bitmaps and text, and keeps the shared brushes, pens
 * and fonts. Each cache is a fixed array with a count: a lookup scans the used entries, returns a
 * match, or creates the object in the next slot. Entries are not removed, so a full cache answers
 * new requests with null while it goes on serving the old ones. DrawLine takes its pens from the
 * cache, and the outline is built from four such lines.
 */
#include "DrawHelpers.h"

#include <mbstring.h>

#include <cstring>

namespace {

struct BrushEntry {
  COLORREF colour;
  HBRUSH brush;
};
struct PenEntry {
  COLORREF colour;
  int width;
  HPEN pen;
};
// Points, flags and weight are kept as requested, not as resolved, so weight 0 and FW_NORMAL take
// two slots even where they give the same font.
struct FontEntry {
  char face[CachedFaceMax + 1];
  int points;
  int flags;
  int weight;
  HFONT font;
};

BrushEntry gBrushes[CacheLimit];
int gBrushCount = 0;
PenEntry gPens[CacheLimit];
int gPenCount = 0;
FontEntry gFonts[CacheLimit];
int gFontCount = 0;

// An explicit weight wins over the flags, and heavy wins over bold: flags 0x5 with weight 0 give
// FW_HEAVY.
int FontWeight(int flags, int weight) {
  if (weight != 0) return weight;
  if (flags & FontFlagHeavy) return FW_HEAVY;
  if (flags & FontFlagBold) return FW_BOLD;
  return FW_NORMAL;
}

}  // namespace

HBRUSH GetCachedBrush(COLORREF colour) {
  for (int i = 0; i < gBrushCount; ++i)
    if (gBrushes[i].colour == colour) return gBrushes[i].brush;
  if (gBrushCount >= CacheLimit) return nullptr;
  // A failed creation keeps its slot too, so it is not retried forever.
  gBrushes[gBrushCount] = {colour, CreateSolidBrush(colour)};
  return gBrushes[gBrushCount++].brush;
}

// Colour and width together form the key, so one colour in two widths uses two slots.
HPEN GetCachedPen(COLORREF colour, int width) {
  for (int i = 0; i < gPenCount; ++i)
    if (gPens[i].colour == colour && gPens[i].width == width) return gPens[i].pen;
  if (gPenCount >= CacheLimit) return nullptr;
  gPens[gPenCount] = {colour, width, CreatePen(PS_SOLID, width, colour)};
  return gPens[gPenCount++].pen;
}

HFONT GetCachedFont(const char* face, int points, int flags, int weight) {
  // Faces are compared as the cache keeps them: their first CachedFaceMax bytes.
  char key[CachedFaceMax + 1] = "";
  // The buffer is zeroed and one byte longer than the copy, so the name stays terminated when it
  // is cut. A null face becomes the empty name.
  if (face) std::strncpy(key, face, CachedFaceMax);
  for (int i = 0; i < gFontCount; ++i) {
    const FontEntry& entry = gFonts[i];
    // The comparison is case-sensitive: "Arial" and "arial" become separate entries.
    if (_mbscmp(reinterpret_cast<const unsigned char*>(entry.face), reinterpret_cast<const unsigned char*>(key)) == 0 &&
        entry.flags == flags && entry.points == points && entry.weight == weight)
      return entry.font;
  }
  if (gFontCount >= CacheLimit) return nullptr;
  FontEntry& entry = gFonts[gFontCount++];
  std::memcpy(entry.face, key, sizeof key);
  entry.points = points;
  entry.flags = flags;
  entry.weight = weight;
  HDC screen = GetDC(nullptr);
  LOGFONTA font = {};
  // Turns points into pixels, 72 points to the inch: 10 points at 96 dpi is 13.33, rounded to 13.
  // The minus sign makes Windows match the character height instead of the cell height.
  font.lfHeight = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  font.lfWeight = FontWeight(flags, weight);
  font.lfItalic = (flags & FontFlagItalic) ? TRUE : FALSE;
  font.lfCharSet = ANSI_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = PROOF_QUALITY;
  font.lfPitchAndFamily = FF_SWISS | VARIABLE_PITCH;
  // The key takes 31 of the 32 bytes of lfFaceName, and the zeroed structure supplies the last
  // one.
  std::memcpy(font.lfFaceName, key, sizeof key);
  entry.font = CreateFontIndirectA(&font);
  ReleaseDC(nullptr, screen);
  return entry.font;
}

uint32_t GetBitmapSize(HBITMAP bitmap) {
  if (!bitmap) return 0;
  BITMAP info = {};
  if (!GetObjectA(bitmap, sizeof info, &info)) return 0;
  // A 100x50 bitmap gives 0x00320064. Each side is masked to 16 bits, so a width above 65535 would
  // wrap instead of spilling into the height.
  return (static_cast<uint32_t>(info.bmWidth) & 0xFFFF) | ((static_cast<uint32_t>(info.bmHeight) & 0xFFFF) << 16);
}

bool DrawBitmap(HDC dc, int x, int y, HBITMAP bitmap, COLORREF transparent) {
  if (!dc || !bitmap) return false;
  if (transparent != NoTransparentColour) return DrawBitmapTransparent(dc, x, y, bitmap, transparent);
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return false;
  HGDIOBJ old = SelectObject(memory, bitmap);
  bool drawn = false;
  // Selecting fails, for example, while the bitmap is selected into another device context;
  // nothing is drawn then and the result is false.
  if (old && old != HGDI_ERROR) {
    BITMAP info = {};
    GetObjectA(bitmap, sizeof info, &info);
    drawn = BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY) != FALSE;
    // The bitmap must be out of the context before the context is deleted, and the caller can then
    // select or delete it.
    SelectObject(memory, old);
  }
  DeleteDC(memory);
  return drawn;
}

bool DrawBitmapTransparent(HDC dc, int x, int y, HBITMAP bitmap, COLORREF transparent) {
  uint32_t size = GetBitmapSize(bitmap);
  // Takes the packed size apart again, width from the low half and height from the high half.
  int width = size & 0xFFFF, height = size >> 16;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // The memory context does not need the screen context once it has been created.
  ReleaseDC(nullptr, screen);
  if (!memory) return true;
  HGDIOBJ old = SelectObject(memory, bitmap);
  TransparentBlt(dc, x, y, width, height, memory, 0, 0, width, height, transparent);
  SelectObject(memory, old);
  DeleteDC(memory);
  return true;
}

// With CurrentPenColour the width is ignored. If the cache has no pen to give, the line is drawn
// with the context's current pen, and as nothing was selected, nothing is put back.
void DrawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour, int width) {
  HGDIOBJ old = nullptr;
  if (colour != CurrentPenColour) {
    HPEN pen = GetCachedPen(colour, width);
    if (pen) old = SelectObject(dc, pen);
  }
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  if (old) SelectObject(dc, old);
}

void DrawRectOutline(HDC dc, const RECT& r, COLORREF colour, int width) {
  // A wide pen spreads to both sides of its line, so the lines move inwards by half the width: 3
  // gives 1, and 1 gives 0. LineTo leaves out the end point, hence the + 1 on the end coordinates.
  int d = width / 2;
  DrawLine(dc, r.left + d, r.top + d, r.right - d + 1, r.top + d, colour, width);
  DrawLine(dc, r.left + d, r.bottom - d, r.right - d + 1, r.bottom - d, colour, width);
  DrawLine(dc, r.left + d, r.top + d, r.left + d, r.bottom - d + 1, colour, width);
  DrawLine(dc, r.right - d + 1, r.top + d, r.right - d + 1, r.bottom - d + 1, colour, width);
}

// Measures without a window, on a display context of its own. A null font measures with that
// context's default font, null text counts as empty, and the result is 0 when no context can be
// made.
uint32_t GetDisplayTextExtent(HFONT font, const char* text) {
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!display) return 0;
  HGDIOBJ old = font ? SelectObject(display, font) : nullptr;
  SIZE extent = {};
  GetTextExtentPoint32A(display, text ? text : "", text ? static_cast<int>(std::strlen(text)) : 0, &extent);
  // The caller's font has to leave the context before DeleteDC.
  if (old) SelectObject(display, old);
  DeleteDC(display);
  return (static_cast<uint32_t>(extent.cx) & 0xFFFF) | ((static_cast<uint32_t>(extent.cy) & 0xFFFF) << 16);
}

int CachedBrushCount() { return gBrushCount; }
int CachedPenCount() { return gPenCount; }
int CachedFontCount() { return gFontCount; }
