// The v210 frame as both programs write it: the groups of a row and the
// "YUV-10" mark drawn over the luma. Platform-free.
#pragma once

#include <cstdint>

#include "FrameRows.h"

// The little-endian 32-bit words of v210.
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Six pixels of 4:2:2 in four little-endian words of three 10-bit values.
constexpr int V210GroupPixels = 6;
constexpr int V210GroupBytes = 16;

constexpr int YuvMarkRows = 9;
constexpr int YuvMarkColumns = 64;
// The "YUV-10" mark: '+' is a set cell.
extern const char* const YuvMarkGlyph[YuvMarkRows];
constexpr int YuvMarkLeft = 40;  // first pass: pixel 40 + c of line 40 + r
constexpr int YuvMarkTop = 40;

// Groups of six pixels written in a v210 row: all that the width starts, as
// far as the row holds them.
int V210Groups(int width);

// Draws the mark into a v210 frame (luma only; cells outside the frame are
// left out).
void DrawYuvMark(uint8_t* v210, int width, int height);

