// The v210 frame as both programs write it: the groups of a row and the
// "YUV-10" mark drawn over the luma. Platform-free.
#pragma once

#include <cstdint>

#include "FrameRows.h"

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

