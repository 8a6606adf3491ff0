// Conversions of a decoded '2vuy' frame (Cb, Y0, Cr, Y1; two bytes a pixel,
// rows packed top first) into the pixel types of QTBase::GetFrame.
// Platform-free: pure functions of the pixels, the sizes and one setting.
#pragma once

#include <cstdint>

#include "FrameRows.h"
#include "V210Frame.h"

// Pixel type 1: |height| rows of width pixels, each 8-bit value v becoming
// the 10-bit v x 4; with markMode non-zero the YUV-10 mark is drawn over the
// luma. Returns the bytes written (V210RowBytes(width) x |height|).
int ConvertToV210(const uint8_t* source, int width, int height, uint8_t* out, int markMode);
// Pixel type 2: each 16-bit unit byte-swapped (Y0, Cb, Y1, Cr). Returns
// width x 2 x |height|.
int ConvertToYuyv(const uint8_t* source, int width, int height, uint8_t* out);

// Pixel type 3: bottom-up B, G, R, decimated by d = |sourceHeight| / |height|.
// Only d = 1, 2, 4 or 8 with |height| x d = |sourceHeight| is converted: any
// other request would not fit the caller's frame, and answers 0 with nothing
// written. Returns the output row length x rows.
int ConvertToBgr(const uint8_t* source, int sourceWidth, int sourceHeight, int height, uint8_t* out,
                 bool computerRgb);

// One pixel of pixel type 3, as the conversion computes it (16-bit
// intermediates, truncation and saturation as stated there).
void YuvToBgr(int y, int cb, int cr, bool computerRgb, uint8_t bgr[3]);
