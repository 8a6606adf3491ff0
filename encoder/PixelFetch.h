// Samples of 8 source pixels for the block fetch: luma and the four chroma
// pairs, each minus 128.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct PixelRow8 {
  int16_t luma[8];
  int16_t cb[4];  // pairs (0,1), (2,3), (4,5), (6,7)
  int16_t cr[4];
};

// YUV input: packed Y, Cb, Y, Cr. RGB input: B, G, R (and an ignored byte).
void FetchRgbRow(const uint8_t* p, int bytesPerPixel, PixelRow8& out);
// The YUV row one value at a time: the reference of the vector form.
void FetchYuvRowScalar(const uint8_t* p, PixelRow8& out);

// Every block row of every frame comes through here: the YUV case is inline.
inline void FetchYuvRow(const uint8_t* p, PixelRow8& out) {
#if defined(__SSE2__)
  // The row's 16 bytes: luma in the low byte of each word, Cb and Cr
  // alternating in the high bytes, sorted into Cb 0-3 then Cr 0-3.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i luma = _mm_sub_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), bias);
  __m128i chroma = _mm_srli_epi16(v, 8);
  chroma = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  chroma = _mm_sub_epi16(_mm_shuffle_epi32(chroma, _MM_SHUFFLE(3, 1, 2, 0)), bias);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out.luma), luma);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out.cb), chroma);  // cb then cr
#else
  FetchYuvRowScalar(p, out);
#endif
}

inline void FetchPixelRow(const uint8_t* p, int yuvInput, int bytesPerPixel, PixelRow8& out) {
  if (yuvInput)
    FetchYuvRow(p, out);
  else
    FetchRgbRow(p, bytesPerPixel, out);
}

// The two chroma samples per 8 pixels of 4:1:1 (Cb, Cr of the first and second sample).
void Chroma411(const PixelRow8& row, int yuvInput, int16_t cb[2], int16_t cr[2]);

// RGB to Y (minus 128), Cb, Cr with 16-bit products and saturating sums.
void RgbToYcbcr(int r, int g, int b, int16_t& y, int16_t& cb, int16_t& cr);
