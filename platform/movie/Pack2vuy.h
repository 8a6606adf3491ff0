// Packing of decoded planar pictures into '2vuy' (Cb, Y0, Cr, Y1), the only
// pixel format the decompression session hands out, and into 'yuvs' (Y0, Cb,
// Y1, Cr) for a caller that copies its rows in that order.
//
// Levels: '2vuy' carries video levels (Y 16-235, Cb/Cr 16-240). Video-level
// sources are copied unchanged; full-range sources (JPEG) are scaled:
//   Y' = 16 + round(Y x 219 / 255), C' = 128 + round((C - 128) x 224 / 255).
// Chroma siting: 4:2:0 chroma rows are repeated, output rows 2k and 2k+1
// both take chroma row k (no vertical interpolation, so the result is exact
// and cheap); 4:4:4 takes the chroma of each pair's first pixel.
// 10-bit sources become 8-bit by rounding: (v + 2) >> 2, at most 255; the
// level scaling, if any, follows on the 8-bit value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movie {

struct PlanarPicture {
  const uint8_t* planes[3];  // Y, Cb, Cr
  ptrdiff_t strides[3];      // bytes per row
  int width;
  int height;
  int chromaShiftX;  // 1 for 4:2:x, 0 for 4:4:4
  int chromaShiftY;  // 1 for 4:2:0
  int bytesPerSample;  // 1, or 2 for 10-bit little-endian
  bool fullRange;
};

uint8_t FullToVideoLuma(uint8_t y);
uint8_t FullToVideoChroma(uint8_t c);

// Writes width x 2 bytes for each of height rows, rows outStride apart.
// An odd width ends each row with the last pair's Cb, Y0.
void PackTo2vuy(const PlanarPicture& picture, uint8_t* out, ptrdiff_t outStride);
// The same in 'yuvs' order (Y0, Cb, Y1, Cr; an odd width ends with Y0, Cb):
// exactly the '2vuy' bytes with each two-byte unit swapped, in one pass.
void PackToYuvs(const PlanarPicture& picture, uint8_t* out, ptrdiff_t outStride);

}  // namespace movie
