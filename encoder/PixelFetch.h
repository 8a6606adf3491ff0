// Samples of 8 source pixels for the block fetch: luma and the four chroma
// pairs, each minus 128.
#pragma once

#include <cstdint>

struct PixelRow8 {
  int16_t luma[8];
  int16_t cb[4];  // pairs (0,1), (2,3), (4,5), (6,7)
  int16_t cr[4];
};

// YUV input: packed Y, Cb, Y, Cr. RGB input: B, G, R (and an ignored byte).
void FetchPixelRow(const uint8_t* p, int yuvInput, int bytesPerPixel, PixelRow8& out);

// The two chroma samples per 8 pixels of 4:1:1 (Cb, Cr of the first and second sample).
void Chroma411(const PixelRow8& row, int yuvInput, int16_t cb[2], int16_t cr[2]);

// RGB to Y (minus 128), Cb, Cr with 16-bit products and saturating sums.
void RgbToYcbcr(int r, int g, int b, int16_t& y, int16_t& cb, int16_t& cr);
