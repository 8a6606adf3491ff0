#include "Pack2vuy.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace movie {
namespace {

struct LevelTables {
  uint8_t luma[256];
  uint8_t chroma[256];
  LevelTables() {
    for (int v = 0; v < 256; ++v) {
      luma[v] = uint8_t(16 + (v * 219 + 127) / 255);
      int c = (v - 128) * 224;
      int scaled = c >= 0 ? (c + 127) / 255 : -((-c + 127) / 255);
      chroma[v] = uint8_t(128 + scaled);
    }
  }
};

const LevelTables& Levels() {
  static const LevelTables tables;
  return tables;
}

inline uint8_t Sample(const uint8_t* row, int x, int bytesPerSample) {
  if (bytesPerSample == 1) return row[x];
  unsigned v = unsigned(row[2 * x]) | (unsigned(row[2 * x + 1]) << 8);
  v = (v + 2) >> 2;
  return uint8_t(v > 255 ? 255 : v);
}

}  // namespace

uint8_t FullToVideoLuma(uint8_t y) { return Levels().luma[y]; }
uint8_t FullToVideoChroma(uint8_t c) { return Levels().chroma[c]; }

void PackTo2vuy(const PlanarPicture& p, uint8_t* out, ptrdiff_t outStride) {
  const LevelTables& levels = Levels();
  const int pairs = p.width / 2;
  const bool odd = p.width & 1;
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* ly = p.planes[0] + p.strides[0] * y;
    const uint8_t* lu = p.planes[1] + p.strides[1] * (y >> p.chromaShiftY);
    const uint8_t* lv = p.planes[2] + p.strides[2] * (y >> p.chromaShiftY);
    uint8_t* o = out + outStride * y;
    if (p.bytesPerSample == 1 && p.chromaShiftX == 1 && !p.fullRange) {
      int i = 0;
#ifdef __SSE2__
      // Sixteen pixels at a time: Cb Cr interleaved, then with the luma.
      for (; i + 8 <= pairs; i += 8) {
        __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ly + 2 * i));
        __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lu + i));
        __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lv + i));
        __m128i c = _mm_unpacklo_epi8(cb, cr);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(c, yv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi8(c, yv));
        o += 32;
      }
#endif
      for (; i < pairs; ++i) {
        o[0] = lu[i];
        o[1] = ly[2 * i];
        o[2] = lv[i];
        o[3] = ly[2 * i + 1];
        o += 4;
      }
    } else {
      for (int i = 0; i < pairs; ++i) {
        int cx = p.chromaShiftX ? i : 2 * i;
        uint8_t cb = Sample(lu, cx, p.bytesPerSample);
        uint8_t y0 = Sample(ly, 2 * i, p.bytesPerSample);
        uint8_t cr = Sample(lv, cx, p.bytesPerSample);
        uint8_t y1 = Sample(ly, 2 * i + 1, p.bytesPerSample);
        if (p.fullRange) {
          cb = levels.chroma[cb];
          cr = levels.chroma[cr];
          y0 = levels.luma[y0];
          y1 = levels.luma[y1];
        }
        o[0] = cb;
        o[1] = y0;
        o[2] = cr;
        o[3] = y1;
        o += 4;
      }
    }
    if (odd) {
      int i = pairs;
      int cx = p.chromaShiftX ? i : 2 * i;
      uint8_t cb = Sample(lu, cx, p.bytesPerSample);
      uint8_t y0 = Sample(ly, 2 * i, p.bytesPerSample);
      if (p.fullRange) {
        cb = levels.chroma[cb];
        y0 = levels.luma[y0];
      }
      // Two bytes a pixel: the row ends inside the last pair, after Cb, Y0.
      o[0] = cb;
      o[1] = y0;
    }
  }
}

}  // namespace movie
