// Row kernels of the DVCPRO HD stretch: the planar intermediate to RGB, the
// sharpening prepass and the coded-to-display resamplers. Each works on one
// row, writes only inside its destination row and keeps no state.
#pragma once

#include <cstdint>

// Planar row (mapped luma bytes, then Cr from byte rowWidth and Cb from byte
// 2 * rowWidth as 16-bit samples, one per two pixels) to `pixels` RGB pixels.
void ConvertRowYuvToRgb(uint8_t* destination, const uint8_t* source, int rowWidth, int pixels, int bytesPerPixel);

void StretchPrepassRow24(uint8_t* destination, const uint8_t* source, int pixels);
void StretchPrepassRow32(uint8_t* destination, const uint8_t* source, int pixels);

// `outputPixels` wide from a row of at least outputPixels * 2 / 3 (or * 3 / 4) pixels.
void StretchRow24TwoToThree(uint8_t* destination, const uint8_t* source, int outputPixels);
void StretchRow32TwoToThree(uint8_t* destination, const uint8_t* source, int outputPixels);
void StretchRow24ThreeToFour(uint8_t* destination, const uint8_t* source, int outputPixels);
void StretchRow32ThreeToFour(uint8_t* destination, const uint8_t* source, int outputPixels);

// Packed 4:2:2 rows (Y0 Cb Y1 Cr): `groups` groups of 2 (or 3) pairs in.
void StretchRowYuvTwoToThree(uint8_t* destination, const uint8_t* source, int groups);
void StretchRowYuvThreeToFour(uint8_t* destination, const uint8_t* source, int groups);
