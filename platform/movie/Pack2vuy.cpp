/*
 * Converts a planar picture into packed two-byte units, one luma byte with one chroma byte, in
 * either byte order. Both public packers instantiate the same row loop and differ only in its
 * compile-time flag. Each row takes a plain interleaving path for 8-bit, horizontally halved,
 * video-level input, or a general path that reduces samples to 8 bits and then scales full-range
 * levels through shared lookup tables. A last odd pixel is handled after either path.
 */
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
      // Adding 127 before dividing by 255 rounds to nearest: 128 gives 28159 / 255 = 110, stored
      // as 126, and 255 gives 235.
      luma[v] = uint8_t(16 + (v * 219 + 127) / 255);
      int c = (v - 128) * 224;
      // Integer division truncates toward zero, so negative values are negated, rounded and
      // negated back. This keeps both sides of 128 symmetric: 0 becomes 16 and 255 becomes 240.
      int scaled = c >= 0 ? (c + 127) / 255 : -((-c + 127) / 255);
      chroma[v] = uint8_t(128 + scaled);
    }
  }
};

// The tables are built on the first call; C++ makes that initialisation happen once even when
// threads race to it.
const LevelTables& Levels() {
  static const LevelTables tables;
  return tables;
}

inline uint8_t Sample(const uint8_t* row, int x, int bytesPerSample) {
  if (bytesPerSample == 1) return row[x];
  unsigned v = unsigned(row[2 * x]) | (unsigned(row[2 * x + 1]) << 8);
  // The rounding can overflow 8 bits: 1023 gives 1025 >> 2 = 256, hence the clamp below.
  v = (v + 2) >> 2;
  return uint8_t(v > 255 ? 255 : v);
}

// One two-byte unit: chroma first in '2vuy', luma first in 'yuvs'.
inline void Put(uint8_t* o, uint8_t chroma, uint8_t luma, bool yuvs) {
  o[0] = yuvs ? luma : chroma;
  o[1] = yuvs ? chroma : luma;
}

}  // namespace

uint8_t FullToVideoLuma(uint8_t y) { return Levels().luma[y]; }
uint8_t FullToVideoChroma(uint8_t c) { return Levels().chroma[c]; }

namespace {

// Both packings in one body, so that they cannot drift apart: 'yuvs' is
// '2vuy' with the two bytes of every unit swapped (Y0, Cb, Y1, Cr).
template <bool Yuvs>
void PackRows(const PlanarPicture& p, uint8_t* out, ptrdiff_t outStride) {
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
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), Yuvs ? _mm_unpacklo_epi8(yv, c) : _mm_unpacklo_epi8(c, yv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                         Yuvs ? _mm_unpackhi_epi8(yv, c) : _mm_unpackhi_epi8(c, yv));
        o += 32;
      }
#endif
      // Finishes what the 8-pair blocks leave, or the whole row without SSE2: of 963 pairs, 960 go
      // above and 3 here.
      for (; i < pairs; ++i) {
        Put(o, lu[i], ly[2 * i], Yuvs);
        Put(o + 2, lv[i], ly[2 * i + 1], Yuvs);
        o += 4;
      }
    } else {
      for (int i = 0; i < pairs; ++i) {
        // Without horizontal subsampling, pair i starts at chroma sample 2i.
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
        Put(o, cb, y0, Yuvs);
        Put(o + 2, cr, y1, Yuvs);
        o += 4;
      }
    }
    if (odd) {
      // With width 5, pairs is 2, so this reads luma 4 and chroma 2, or chroma 4 for 4:4:4. A
      // halved chroma row therefore needs (width + 1) / 2 samples.
      int i = pairs;
      int cx = p.chromaShiftX ? i : 2 * i;
      uint8_t cb = Sample(lu, cx, p.bytesPerSample);
      uint8_t y0 = Sample(ly, 2 * i, p.bytesPerSample);
      if (p.fullRange) {
        cb = levels.chroma[cb];
        y0 = levels.luma[y0];
      }
      // Two bytes a pixel: the row ends inside the last pair, with its Cb and Y0.
      Put(o, cb, y0, Yuvs);
    }
  }
}

}  // namespace

void PackTo2vuy(const PlanarPicture& p, uint8_t* out, ptrdiff_t outStride) { PackRows<false>(p, out, outStride); }

void PackToYuvs(const PlanarPicture& p, uint8_t* out, ptrdiff_t outStride) { PackRows<true>(p, out, outStride); }

}  // namespace movie
