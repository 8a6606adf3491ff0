// Row kernels of the DVCPRO HD stretch: the planar intermediate to RGB, the
// sharpening prepass and the coded-to-display resamplers. Each works on one
// row, writes only inside its destination row and keeps no state.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

// Four B, G, R, 0 pixels as two pairs of 3-byte pixels: each 64-bit lane
// holds its two pixels side by side in its low six bytes.
inline __m128i PackBgrPairs(__m128i pixels) {
  const __m128i low = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i high = _mm_set_epi32(0xFFFF, static_cast<int>(0xFF000000u), 0xFFFF, static_cast<int>(0xFF000000u));
  return _mm_or_si128(_mm_and_si128(pixels, low), _mm_and_si128(_mm_srli_epi64(pixels, 8), high));
}

// Eight B, G, R, 0 pixels (pixels 0-3 in `first`, 4-7 in `second`) stored
// as 24 bytes of B, G, R; nothing outside those 24 bytes is written.
inline void StoreBgr24(uint8_t* out, __m128i first, __m128i second) {
  const __m128i a = PackBgrPairs(first), b = PackBgrPairs(second);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), a);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_unpackhi_epi64(a, a));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), b);
  const __m128i last = _mm_unpackhi_epi64(b, b);
  const int32_t four = _mm_cvtsi128_si32(last);
  const uint16_t two = static_cast<uint16_t>(_mm_extract_epi16(last, 2));
  __builtin_memcpy(out + 18, &four, 4);
  __builtin_memcpy(out + 22, &two, 2);
}
#endif

// Chooses the kernels' forms by the processor: SSSE3 where
// ReadProcessorFeatures reports it, else SSE2. The first row chooses by
// itself; tests call this again after SetProcessorFeaturesForTest.
void SelectColourKernels();

// Planar row (mapped luma bytes, then Cr from byte rowWidth and Cb from byte
// 2 * rowWidth as 16-bit samples, one per two pixels) to `pixels` RGB pixels.
void ConvertRowYuvToRgb(uint8_t* destination, const uint8_t* source, int rowWidth, int pixels, int bytesPerPixel);

void StretchPrepassRow24(uint8_t* destination, const uint8_t* source, int pixels);
void StretchPrepassRow32(uint8_t* destination, const uint8_t* source, int pixels);

// `outputPixels` wide from a row of at least outputPixels * 2 / 3 (or * 3 / 4) pixels.
void StretchRow24TwoToThree(uint8_t* destination, const uint8_t* source, int outputPixels);
void StretchRow32To24TwoToThree(uint8_t* destination, const uint8_t* source, int outputPixels);
void StretchRow32TwoToThree(uint8_t* destination, const uint8_t* source, int outputPixels);
void StretchRow24ThreeToFour(uint8_t* destination, const uint8_t* source, int outputPixels);
void StretchRow32ThreeToFour(uint8_t* destination, const uint8_t* source, int outputPixels);

// Packed 4:2:2 rows (Y0 Cb Y1 Cr): `groups` groups of 2 (or 3) pairs in.
void StretchRowYuvTwoToThree(uint8_t* destination, const uint8_t* source, int groups);
void StretchRowYuvThreeToFour(uint8_t* destination, const uint8_t* source, int groups);
