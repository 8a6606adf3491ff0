/*
 * Paints a glyph mark into the luma samples of a packed 10-bit 4:2:2 frame. DrawYuvMark goes over
 * the glyph table twice, takes the usable width from V210Groups and hands the set cells that fall
 * inside the frame to SetLuma. SetLuma rewrites ten bits of one little-endian word and leaves the
 * chroma beside them alone. It tests no bounds itself, so the caller must.
 */
#include "V210Frame.h"

#include <cstddef>
#include <cstdlib>

const char* const YuvMarkGlyph[YuvMarkRows] = {
    "+++   +++  +++   +++  +++    +++        ++++      +++++         ",
    "+++   +++  +++   +++  +++    +++        ++++    +++++++++       ",
    "+++   +++  +++   +++  +++    +++         +++    +++   +++       ",
    "+++   +++  +++   +++  +++    +++         +++    +++   +++       ",
    " ++++++++  +++   +++  +++    +++  ++++   +++    +++   +++       ",
    "   +++     +++   +++   +++  +++   ++++   +++    +++   +++       ",
    "   +++     +++   +++    ++  ++           +++    +++   +++       ",
    "   +++     +++++++++     ++++          +++++++  +++++++++       ",
    "   +++       +++++        ++           +++++++    +++++         ",
};

namespace {

constexpr uint32_t V210LumaWhite = 1023;

// Luma position p (0-5) of a group: the word and the bit of its 10 bits.
struct LumaSlot {
  int word;
  int shift;
};
constexpr LumaSlot LumaSlots[V210GroupPixels] = {{0, 10}, {1, 0}, {1, 20}, {2, 10}, {3, 0}, {3, 20}};

void SetLuma(uint8_t* v210, int rowBytes, int line, int pixel, uint32_t value) {
  const LumaSlot& slot = LumaSlots[pixel % V210GroupPixels];
  // Pixel 8 is position 2 of group 1: 16 bytes for the group plus 4 for word 1, so byte 20 of the
  // line, bit 20 of that word.
  uint8_t* word = v210 + ptrdiff_t(line) * rowBytes + (pixel / V210GroupPixels) * V210GroupBytes + slot.word * 4;
  uint32_t w = GetLe32(word);
  w = (w & ~(0x3FFu << slot.shift)) | (value << slot.shift);
  PutLe32(word, w);
}

}  // namespace

// For a few widths the last, partial group has no room.
int V210Groups(int width) {
  int groups = (width + V210GroupPixels - 1) / V210GroupPixels;
  int room = V210RowBytes(width) / V210GroupBytes;
  return groups < room ? groups : room;
}


void DrawYuvMark(uint8_t* v210, int width, int height) {
  const int rowBytes = V210RowBytes(width);
  const int rows = std::abs(height);
  // Pixels are bounded by the whole groups of the row, lines by the frame.
  const int groupPixels = V210Groups(width) * V210GroupPixels;
  struct Pass {
    int top, left;
    uint32_t luma;
  };
  // The second pass lies one line up and one pixel right, and overwrites the first where they
  // meet; what is left of luma 0 is a shadow at the lower left.
  const Pass passes[] = {{YuvMarkTop, YuvMarkLeft, 0}, {YuvMarkTop - 1, YuvMarkLeft + 1, V210LumaWhite}};
  for (const Pass& pass : passes)
    for (int r = 0; r < YuvMarkRows; ++r)
      for (int c = 0; c < YuvMarkColumns; ++c) {
        if (YuvMarkGlyph[r][c] != '+') continue;
        int line = pass.top + r, pixel = pass.left + c;
        if (line < rows && pixel < groupPixels) SetLuma(v210, rowBytes, line, pixel, pass.luma);
      }
}

