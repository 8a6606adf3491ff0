/*
 * Converts eight packed YUV or RGB pixels into signed luma and horizontally halved chroma, and
 * thins that chroma further for 4:1:1. RGB rows go through RgbToYcbcr pixel by pixel before their
 * chroma is averaged in pairs.
 */
#include "PixelFetch.h"

#include "ForwardDct.h"

namespace {
inline int16_t Mul16(int a, int b) { return static_cast<int16_t>(a * b); }
inline int16_t Sum3(int16_t a, int16_t b, int16_t c) { return Saturate16(Saturate16(a + b) + c); }
}  // namespace

void RgbToYcbcr(int r, int g, int b, int16_t& y, int16_t& cb, int16_t& cr) {
  // The weights sum to 122, so white gives (31110 + 64) >> 7 = 243, then 121, and black gives
  // -122. The chroma weights below sum to 0, so greys give 0.
  y = static_cast<int16_t>((Saturate16(Sum3(Mul16(37, r), Mul16(71, g), Mul16(14, b)) + 64) >> 7) - 122);
  cb = static_cast<int16_t>(Saturate16(Sum3(Mul16(-19, r), Mul16(-37, g), Mul16(56, b)) + 64) >> 7);
  cr = static_cast<int16_t>(Saturate16(Sum3(Mul16(56, r), Mul16(-47, g), Mul16(-9, b)) + 64) >> 7);
}

static_assert(sizeof(PixelRow8) == 32, "the vector fetch stores Cb and Cr together");

void FetchYuvRowScalar(const uint8_t* p, PixelRow8& out) {
  for (int i = 0; i < 8; ++i) out.luma[i] = static_cast<int16_t>(p[2 * i] - 128);
  for (int i = 0; i < 4; ++i) {
    out.cb[i] = static_cast<int16_t>(p[4 * i + 1] - 128);
    out.cr[i] = static_cast<int16_t>(p[4 * i + 3] - 128);
  }
}

void FetchRgbRow(const uint8_t* p, int bytesPerPixel, PixelRow8& out) {
  // Odd pixel sizes step 3 bytes, even ones 4.
  const int step = (bytesPerPixel & 1) ? 3 : 4;
  int16_t cb[8], cr[8];
  for (int i = 0; i < 8; ++i) {
    const uint8_t* px = p + i * step;
    RgbToYcbcr(px[2], px[1], px[0], out.luma[i], cb[i], cr[i]);
  }
  for (int i = 0; i < 4; ++i) {
    // Averages neighbouring pixels with halves rounded up: 3 and 4 give 4.
    out.cb[i] = static_cast<int16_t>((cb[2 * i] + cb[2 * i + 1] + 1) >> 1);
    out.cr[i] = static_cast<int16_t>((cr[2 * i] + cr[2 * i + 1] + 1) >> 1);
  }
}

void Chroma411(const PixelRow8& row, int yuvInput, int16_t cb[2], int16_t cr[2]) {
  if (yuvInput) {
    // Cb of pixels 2 and 6, Cr of pixels 3 and 5.
    cb[0] = row.cb[1];
    cb[1] = row.cb[3];
    cr[0] = row.cr[1];
    cr[1] = row.cr[2];
  } else {
    cb[0] = row.cb[0];
    cb[1] = row.cb[2];
    cr[0] = row.cr[0];
    cr[1] = row.cr[2];
  }
}
