// What the frame decoder does after a decoder has run: packing to the host's
// 10-bit 'v210' rows, AVC-Intra planes to RGB, the two resizers that bring a
// picture to the preview size, and the frame marks. Platform-free; every
// routine runs under the frame-decode mutex, which also guards the clip
// table's build and the resizer's work rows.
#pragma once

#include <cstddef>
#include <cstdint>

// Planar pictures: 16-bit samples holding 10-bit values, Y plane, then U, then
// V. 4:2:0 chroma planes are (width x height) / 4 samples of rows width / 2;
// 4:2:2 planes height x (width / 2).
size_t PlanarChromaSamples(int width, int height, bool is420);

// RGB rows as the host and the DV decoders space them: 24-bit rows rounded
// up to 4 bytes, 32-bit rows 4 x width.
size_t RgbRowBytes(int width, int bytesPerPixel);

constexpr int ClipTableSize = 1024;
extern int32_t ClipTable[ClipTableSize];
void BuildClipTable();

// Source row i to v210 row i (luma row i, chroma row i / 2 for 4:2:0).
void PackPlanarToV210(const int16_t* planar, uint8_t* v210, int width, int height, bool is420);
// Packed Y0 U Y1 V rows of 2 x width bytes; source row i to v210 row
// height - 1 - i (the DV decoders write bottom-up, v210 is top-down).
void PackYuy2ToV210(const uint8_t* yuy2, uint8_t* v210, int width, int height);

// Every step-th sample of every step-th row to bottom-up B, G, R rows of
// width / step pixels; nothing for a step above 8.
void ConvertPlanarToRgb24(const int16_t* planar, uint8_t* rgb, int width, int height, bool is420, int step);
// The same conversion into a picture of the host's own layout: 3 or 4 bytes
// a pixel, rows RgbRowBytes(maxWidth) apart, top-down when asked, and never
// more than maxWidth x maxRows pixels of it.
void ConvertPlanarToRgb(const int16_t* planar, uint8_t* rgb, int width, int height, bool is420, int step,
                        int bytesPerPixel, bool topDown, int maxWidth, int maxRows);

// Linear resize of a packed 4:2:2 picture of the format's coded size to
// outWidth x outHeight; destination may be the source.
void ScaleYuy2Frame(const uint8_t* source, uint8_t* destination, int outWidth, int outHeight, int formatIndex);
// Nearest-neighbour resize of a bottom-up 24-bit picture; a negative output
// height gives a top-down picture. Rows are rounded up to 4 bytes.
void ScaleRgb24Frame(uint8_t* destination, const uint8_t* source, int outWidth, int outHeight, int sourceWidth,
                     int sourceHeight);
// The same at 3 or 4 bytes a pixel.
void ScaleRgbFrame(uint8_t* destination, const uint8_t* source, int outWidth, int outHeight, int sourceWidth,
                   int sourceHeight, int bytesPerPixel);

// A red border two pixels wide (v210 red: Y 264, Cb 360, Cr 960).
void DrawV210RedBorder(uint8_t* v210, int width, int height);
// A one-pixel red border round a 24- or 32-bit RGB picture; other bit
// counts are left alone.
void DrawRgbRedBorder(uint8_t* rgb, int width, int height, int bitCount);
