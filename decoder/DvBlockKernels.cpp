#include "DvBlockKernels.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ColourKernels.h"
#include "DvCodeTables.h"
#include "FormatTables.h"

namespace {
inline int16_t Sat16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline int16_t AddS(int a, int b) { return Sat16(a + b); }
inline int16_t SubS(int a, int b) { return Sat16(a - b); }
// The low 16 bits of a signed product, as the 16-bit lanes keep it.
inline int16_t MulLow(int a, int b) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a * b))); }
// The high 16 bits of a signed 16 x 16 product.
inline int16_t MulHigh(int a, int b) { return static_cast<int16_t>((a * b) >> 16); }
inline uint8_t Clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The column pass of the 8-8 transform on one column.
inline void IdctColumn(int x0, int x1, int x2, int x3, int x4, int x5, int x6, int x7, int16_t* y) {
  const int16_t sum04 = AddS(x0, x4), diff04 = SubS(x0, x4);
  const int16_t even26 = AddS(MulHigh(x6, 27146), x2), odd26 = SubS(MulHigh(x2, 27146), x6);
  const int16_t a0 = AddS(sum04, even26), a3 = SubS(sum04, even26);
  const int16_t a1 = AddS(diff04, odd26), a2 = SubS(diff04, odd26);
  const int16_t t7 = AddS(MulHigh(x7, 13036), x1), t1 = SubS(MulHigh(x1, 13036), x7);
  const int16_t u5 = AddS(AddS(MulHigh(x5, -21746), x5), x3), u3 = SubS(AddS(MulHigh(x3, -21746), x3), x5);
  const int16_t b0 = AddS(t7, u5), b3 = SubS(t1, u3);
  const int16_t d75 = SubS(t7, u5), s13 = AddS(t1, u3);
  const int16_t h1 = MulHigh(AddS(d75, s13), 23170), h2 = MulHigh(SubS(d75, s13), 23170);
  const int16_t b1 = AddS(h1, h1), b2 = AddS(h2, h2);
  y[0] = static_cast<int16_t>(AddS(a0, b0) >> 6);
  y[7] = static_cast<int16_t>(SubS(a0, b0) >> 6);
  y[1] = static_cast<int16_t>(AddS(a1, b1) >> 6);
  y[6] = static_cast<int16_t>(SubS(a1, b1) >> 6);
  y[2] = static_cast<int16_t>(AddS(a2, b2) >> 6);
  y[5] = static_cast<int16_t>(SubS(a2, b2) >> 6);
  y[3] = static_cast<int16_t>(AddS(a3, b3) >> 6);
  y[4] = static_cast<int16_t>(SubS(a3, b3) >> 6);
}

// Block areas of a video DIF block: first byte and length.
const int SdAreaStart[6] = {4, 18, 32, 46, 60, 70};
const int SdAreaBytes[6] = {14, 14, 14, 14, 10, 10};
const int HdAreaStart[8] = {4, 14, 24, 34, 44, 54, 64, 72};
const int HdAreaBytes[8] = {10, 10, 10, 10, 10, 10, 8, 8};

bool IsDv50(int f) { return DvFormatRowOf(f).dv50; }
// DVCPRO50's second and fourth areas only lend bits to the other blocks.
bool IsBitSpaceOnly(int f, int slot) { return IsDv50(f) && (slot == 1 || slot == 3); }

// The bytes a read from the DIF block at `dif` may touch.
uint8_t ReachOf(const DvKernelJob& job, const uint8_t* dif) {
  const ptrdiff_t after = job.frame + job.frameBytes - (dif + DifBlockBytes);
  return static_cast<uint8_t>(after >= 8 ? DifBlockBytes + 8 : DifBlockBytes);
}

// Reads a slot's 12-bit header and points its bit source at its AC bits.
void StartSlot(BlockBitState& b, const uint8_t* dif, int start, int bytes, int16_t* coefficients, uint8_t reach) {
  const uint8_t* area = dif + start;
  int dc = (area[0] << 1) | (area[1] >> 7);
  if (dc & 0x100) dc -= 0x200;
  coefficients[0] = static_cast<int16_t>(dc * 4);
  b.block = dif;
  b.bitPosition = static_cast<uint16_t>((start + 1) * 8 + 4);
  b.bitEnd = static_cast<uint16_t>((start + bytes) * 8);
  b.carried = 0;
  b.carriedCount = 0;
  b.dctMode = (area[1] >> 6) & 1;
  b.classNumber = (area[1] >> 4) & 3;
  b.scanPosition = 0;
  b.lastWritten = 0;
  b.written = 0;
  b.complete = 0;
  b.reach = reach;
  b.weights = nullptr;
}

void StartBitSpace(BlockBitState& b, const uint8_t* dif, int start, int bytes, uint8_t reach) {
  b = BlockBitState{};
  b.block = dif;
  b.reach = reach;
  b.bitPosition = static_cast<uint16_t>((start + 2) * 8);
  b.bitEnd = static_cast<uint16_t>((start + bytes) * 8);
  b.complete = 1;
}

// ---- the put step ------------------------------------------------------------

enum class PutMode { Rgb, Yuv, Planar };

struct PutTarget {
  uint8_t* base;
  int width, height, pitch, bytesPerPixel;
  PutMode mode;
  int divisor, bottomUp, useComputerRgb;
};

// RGB rows of 24 bits are padded to 4 bytes in both kernels, as bitmaps,
// the stretch and the entry's resize read them (in HD the host's sizes need
// the padding only at d = 16: 1440 / 16 = 90 pixels).
PutTarget MakeTarget(const DvKernelJob& job) {
  PutTarget t{};
  t.base = job.output;
  t.width = job.width;
  t.height = job.height;
  t.mode = job.yuv ? PutMode::Yuv : job.planar ? PutMode::Planar : PutMode::Rgb;
  t.bytesPerPixel = job.yuv ? 2 : job.bitsPerPixel / 8;
  t.pitch = t.bytesPerPixel * job.width;
  if (t.mode == PutMode::Rgb) t.pitch = (t.pitch + 3) & ~3;
  t.divisor = job.yuv || job.planar ? 1 : job.divisor;
  t.bottomUp = job.bottomUp;
  t.useComputerRgb = job.useComputerRgb;
  return t;
}

inline void PutRgbPixel(uint8_t* out, int bytesPerPixel, int16_t mapped, int16_t cr, int16_t cb) {
  YuvToRgb(mapped, cr, cb, out);
  if (bytesPerPixel == 4) out[3] = 0;
}

// Writes the rows of one 8x8 luma block with its chroma. Row i of the block
// is picture line (line0 + lineStep * i) / d + lineAdd; chroma sample
// chroma0 + (p >> chromaShift) serves pixel p. Nothing outside the picture
// is written.
#if defined(__SSE2__)
// Eight chroma lanes for the eight pixels of a block row.
inline __m128i SpreadChroma(const int16_t* c, int chromaShift) {
  if (chromaShift == 1) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    return _mm_unpacklo_epi16(v, v);
  }
  int32_t two;
  std::memcpy(&two, c, 4);
  const __m128i v = _mm_cvtsi32_si128(two);
  const __m128i pairs = _mm_unpacklo_epi16(v, v);
  return _mm_unpacklo_epi32(pairs, pairs);
}

// Eight luma values through the luma mapping (MapLuma's arithmetic).
inline __m128i MapLumaLanes(__m128i y, const ColourConstants& c) {
  return _mm_add_epi16(
      _mm_srai_epi16(_mm_adds_epi16(_mm_mullo_epi16(y, _mm_set1_epi16(c.lumaGain)), _mm_set1_epi16(c.lumaRounding)), 5),
      _mm_set1_epi16(c.lumaOffset));
}

// Eight pixels of mapped luma with their chroma (YuvToRgb's arithmetic) as
// B, G, R, 0: pixels 0-3 in `first`, 4-7 in `second`.
inline void RgbLanes(__m128i mapped, __m128i cr, __m128i cb, __m128i& first, __m128i& second) {
  const __m128i luma = _mm_mullo_epi16(mapped, _mm_set1_epi16(ColourTable.rgbLuma));
  const __m128i r = _mm_srai_epi16(_mm_adds_epi16(luma, _mm_mullo_epi16(cr, _mm_set1_epi16(ColourTable.crToR))), 6);
  const __m128i g = _mm_srai_epi16(
      _mm_adds_epi16(_mm_adds_epi16(luma, _mm_mullo_epi16(cr, _mm_set1_epi16(ColourTable.crToG))),
                     _mm_mullo_epi16(cb, _mm_set1_epi16(ColourTable.cbToG))),
      6);
  const __m128i b = _mm_srai_epi16(_mm_adds_epi16(luma, _mm_mullo_epi16(cb, _mm_set1_epi16(ColourTable.cbToB))), 6);
  const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
  const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_setzero_si128());
  first = _mm_unpacklo_epi16(bg, r0);
  second = _mm_unpackhi_epi16(bg, r0);
}

// A whole 8-pixel RGB row at full size, eight lanes at a time.
void PutFullRow(const PutTarget& t, uint8_t* out, const int16_t* ys, const int16_t* crs, const int16_t* cbs, int x0,
                int chroma0, int chromaShift) {
  const ColourConstants& c = t.useComputerRgb ? ColourTable.computer : ColourTable.video;
  const __m128i mapped = MapLumaLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ys)), c);
  __m128i first, second;
  RgbLanes(mapped, SpreadChroma(crs + chroma0, chromaShift), SpreadChroma(cbs + chroma0, chromaShift), first, second);
  if (t.bytesPerPixel == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x0), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x0 + 16), second);
    return;
  }
  StoreBgr24(out + 3 * x0, first, second);
}

// Eight pixels of mapped luma with their chroma as B, G, R, 0 in bgr0[0..31].
inline void RgbOfMapped(__m128i mapped, __m128i cr, __m128i cb, uint8_t* bgr0) {
  __m128i first, second;
  RgbLanes(mapped, cr, cb, first, second);
  _mm_store_si128(reinterpret_cast<__m128i*>(bgr0), first);
  _mm_store_si128(reinterpret_cast<__m128i*>(bgr0 + 16), second);
}

// A block row's luma mapped, then each pair's mean, summed in 32 bits as the
// plain form does: four 32-bit lanes.
inline __m128i PairMeans(const int16_t* ys, const ColourConstants& c) {
  const __m128i mapped = MapLumaLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ys)), c);
  return _mm_srai_epi32(_mm_madd_epi16(mapped, _mm_set1_epi16(1)), 1);
}

// The chroma of output pixels 0 to 3 of a reduced row: sample chroma0 + (p >> (chromaShift - 1)).
inline __m128i ReducedChroma(const int16_t* row, int chroma0, int chromaShift) {
  if (chromaShift == 1) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + chroma0));
  int32_t two;
  std::memcpy(&two, row + chroma0, 4);
  const __m128i v = _mm_cvtsi32_si128(two);
  return _mm_unpacklo_epi16(v, v);
}

// Writes `count` pixels of bgr0 (B, G, R, 0 each) at pixel x0 of block row i's picture line.
inline void PutReducedPixels(const PutTarget& t, const uint8_t* bgr0, int count, int x0, int line) {
  if (line >= t.height) return;
  const int row = t.bottomUp ? t.height - 1 - line : line;
  uint8_t* out = t.base + static_cast<size_t>(row) * t.pitch + x0 * t.bytesPerPixel;
  if (t.bytesPerPixel == 4) {
    std::memcpy(out, bgr0, 4 * count);
  } else {
    for (int p = 0; p < count; ++p) std::memcpy(out + 3 * p, bgr0 + 4 * p, 3);
  }
}

// Rows 0, 2, 4 and 6 of a block at d = 2 (four pixels each), two rows to a
// vector; rows 0 and 4 at d = 4 (two pixels each, the means of the pair
// means), both in one vector.
void PutReducedRows(const PutTarget& t, const int16_t* ys, const int16_t* crs, const int16_t* cbs, int x0, int line0,
                    int lineStep, int lineAdd, int chroma0, int chromaShift) {
  const ColourConstants& c = t.useComputerRgb ? ColourTable.computer : ColourTable.video;
  const int d = t.divisor;
  alignas(16) uint8_t bgr0[32];
  if (d == 2) {
    const int count = t.width - x0 < 4 ? t.width - x0 : 4;
    for (int i = 0; i < 8; i += 4) {
      const __m128i mean = _mm_packs_epi32(PairMeans(ys + 8 * i, c), PairMeans(ys + 8 * (i + 2), c));
      const __m128i cr = _mm_unpacklo_epi64(ReducedChroma(crs + 8 * i, chroma0, chromaShift),
                                            ReducedChroma(crs + 8 * (i + 2), chroma0, chromaShift));
      const __m128i cb = _mm_unpacklo_epi64(ReducedChroma(cbs + 8 * i, chroma0, chromaShift),
                                            ReducedChroma(cbs + 8 * (i + 2), chroma0, chromaShift));
      RgbOfMapped(mean, cr, cb, bgr0);
      PutReducedPixels(t, bgr0, count, x0, (line0 + lineStep * i) / 2 + lineAdd);
      PutReducedPixels(t, bgr0 + 16, count, x0, (line0 + lineStep * (i + 2)) / 2 + lineAdd);
    }
    return;
  }
  // d = 4: lanes 0-1 row 0, lanes 2-3 row 4.
  const int count = t.width - x0 < 2 ? t.width - x0 : 2;
  auto quarterMeans = [&](const int16_t* row) {
    const __m128i m = PairMeans(row, c);  // m0 m1 m2 m3
    const __m128i sums = _mm_add_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(3, 3, 3, 1)));  // m0+m1, -, m2+m3, -
    return _mm_srai_epi32(_mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 2, 0)), 1);            // lanes 0, 1
  };
  const __m128i means = _mm_unpacklo_epi64(quarterMeans(ys), quarterMeans(ys + 8 * 4));
  const __m128i mean = _mm_packs_epi32(means, means);
  const __m128i cr = _mm_unpacklo_epi32(ReducedChroma(crs, chroma0, chromaShift),
                                        ReducedChroma(crs + 8 * 4, chroma0, chromaShift));
  const __m128i cb = _mm_unpacklo_epi32(ReducedChroma(cbs, chroma0, chromaShift),
                                        ReducedChroma(cbs + 8 * 4, chroma0, chromaShift));
  RgbOfMapped(mean, cr, cb, bgr0);
  PutReducedPixels(t, bgr0, count, x0, line0 / 4 + lineAdd);
  PutReducedPixels(t, bgr0 + 8, count, x0, (line0 + lineStep * 4) / 4 + lineAdd);
}
#endif

#if defined(__SSE2__)
// A block's eight rows from picture line `first`, `lineStep` lines apart,
// when all of them lie inside the picture: the first row's byte at pixel x
// and the step between rows. Null when some row lies outside.
inline uint8_t* WholeBlockRows(const PutTarget& t, int first, int lineStep, int x, ptrdiff_t& step) {
  if (first < 0 || first + lineStep * 7 >= t.height) return nullptr;
  step = static_cast<ptrdiff_t>(t.bottomUp ? -t.pitch : t.pitch) * lineStep;
  return t.base + static_cast<ptrdiff_t>(t.bottomUp ? t.height - 1 - first : first) * t.pitch + x;
}
#endif

void PutBlockRows(const PutTarget& t, const int16_t* y, const int16_t* cr, const int16_t* cb, int px, int line0,
                  int lineStep, int lineAdd, int chroma0, int chromaShift, bool vector = true) {
  const int d = t.divisor;
  // Up to d = 8 every block has output pixels of its own. At 16 one output
  // pixel covers a 16 x 16 area: two blocks side by side, two block rows
  // (in SD two macroblock rows, often of different DIF sequences and so of
  // different workers), and a field macroblock's second field would land on
  // the next area's line. Only the block at the area's top left writes it,
  // so that no two blocks, and no two workers, write one pixel.
  if (d > 8 && (px % d != 0 || line0 % d != 0 || lineAdd != 0)) return;
  const int x0 = px / d;
  if (x0 >= t.width) return;
#if defined(__SSE2__)
  if (vector && d == 1 && t.mode == PutMode::Planar && x0 + 8 <= t.width) {
    // The planar rows of the stretch, the most common put: a load and three
    // stores a row. The constants are a copy, which the stores cannot touch,
    // so they are set up once a block.
    const ColourConstants c = t.useComputerRgb ? ColourTable.computer : ColourTable.video;
    ptrdiff_t step;
    if (uint8_t* out = WholeBlockRows(t, line0 + lineAdd, lineStep, x0, step)) {
      const int16_t* crRow = cr + chroma0;
      const int16_t* cbRow = cb + chroma0;
      for (int i = 0; i < 8; ++i, out += step) {
        const __m128i mapped = MapLumaLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 8 * i)), c);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(mapped, mapped));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + t.width),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crRow + 8 * i)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * t.width),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbRow + 8 * i)));
      }
      return;
    }
    for (int i = 0; i < 8; ++i) {
      const int line = line0 + lineStep * i + lineAdd;
      if (line >= t.height) continue;
      const int row = t.bottomUp ? t.height - 1 - line : line;
      uint8_t* out = t.base + static_cast<size_t>(row) * t.pitch;
      const __m128i mapped = MapLumaLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 8 * i)), c);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x0), _mm_packus_epi16(mapped, mapped));
      std::memcpy(out + t.width + x0, cr + 8 * i + chroma0, 8);
      std::memcpy(out + 2 * t.width + x0, cb + 8 * i + chroma0, 8);
    }
    return;
  }
  if (vector && d == 1 && t.mode == PutMode::Rgb && x0 + 8 <= t.width) {
    for (int i = 0; i < 8; ++i) {
      const int line = line0 + lineStep * i + lineAdd;
      if (line >= t.height) continue;
      const int row = t.bottomUp ? t.height - 1 - line : line;
      PutFullRow(t, t.base + static_cast<size_t>(row) * t.pitch, y + 8 * i, cr + 8 * i, cb + 8 * i, x0, chroma0,
                 chromaShift);
    }
    return;
  }
  if (vector && (d == 2 || d == 4) && t.mode == PutMode::Rgb) {
    PutReducedRows(t, y, cr, cb, x0, line0, lineStep, lineAdd, chroma0, chromaShift);
    return;
  }
#endif
  for (int i = 0; i < 8; i += d) {
    const int line = (line0 + lineStep * i) / d + lineAdd;
    if (line >= t.height) continue;
    const int row = t.bottomUp ? t.height - 1 - line : line;
    uint8_t* out = t.base + static_cast<size_t>(row) * t.pitch;
    const int16_t* ys = y + 8 * i;
    const int16_t* crs = cr + 8 * i;
    const int16_t* cbs = cb + 8 * i;
    if (t.mode == PutMode::Yuv) {
      for (int q = 0; q < 4; ++q) {
        const int x = x0 + 2 * q;
        if (x + 2 > t.width) break;
        const int c = chroma0 + ((2 * q) >> chromaShift);
        uint8_t* o = out + 2 * x;
        o[0] = Clamp8(ys[2 * q] + 128);
        o[1] = Clamp8(cbs[c] + 128);
        o[2] = Clamp8(ys[2 * q + 1] + 128);
        o[3] = Clamp8(crs[c] + 128);
      }
    } else if (t.mode == PutMode::Planar) {
      for (int p = 0; p < 8 && x0 + p < t.width; ++p) {
        const int x = x0 + p;
        out[x] = Clamp8(MapLuma(ys[p], t.useComputerRgb));
        if (p % 2 == 0) {
          const int c = chroma0 + (p >> chromaShift);
          std::memcpy(out + t.width + x, &crs[c], 2);
          std::memcpy(out + 2 * t.width + x, &cbs[c], 2);
        }
      }
    } else if (d == 1) {
      for (int p = 0; p < 8 && x0 + p < t.width; ++p) {
        const int c = chroma0 + (p >> chromaShift);
        PutRgbPixel(out + (x0 + p) * t.bytesPerPixel, t.bytesPerPixel, MapLuma(ys[p], t.useComputerRgb), crs[c],
                    cbs[c]);
      }
    } else {
      // Reduced rows: the mean of each pair of mapped luma values, halved again per step of d.
      int mean[4];
      for (int q = 0; q < 4; ++q)
        mean[q] = (MapLuma(ys[2 * q], t.useComputerRgb) + MapLuma(ys[2 * q + 1], t.useComputerRgb)) >> 1;
      int count = 4;
      if (d >= 4) {
        mean[0] = (mean[0] + mean[1]) >> 1;
        mean[1] = (mean[2] + mean[3]) >> 1;
        count = d == 4 ? 2 : 1;
      }
      for (int p = 0; p < count && x0 + p < t.width; ++p) {
        const int c = chroma0 + (p >> (chromaShift - 1));
        PutRgbPixel(out + (x0 + p) * t.bytesPerPixel, t.bytesPerPixel, static_cast<int16_t>(mean[p]), crs[c], cbs[c]);
      }
    }
  }
}

// Two luma blocks side by side (left at pixel px, right at px + 8) with the
// chroma rows they share, 4:2:2 at full size: the planar rows take a whole
// 16-pixel row of each at once. Elsewhere each block is put on its own.
void PutBlockPair(const PutTarget& t, const int16_t* left, const int16_t* right, const int16_t* cr, const int16_t* cb,
                  int px, int line0, int lineStep, int lineAdd) {
#if defined(__SSE2__)
  ptrdiff_t step;
  uint8_t* out = t.divisor == 1 && t.mode == PutMode::Planar && px + 16 <= t.width
                     ? WholeBlockRows(t, line0 + lineAdd, lineStep, px, step)
                     : nullptr;
  if (out) {
    const ColourConstants c = t.useComputerRgb ? ColourTable.computer : ColourTable.video;
    for (int i = 0; i < 8; ++i, out += step) {
      const __m128i l = MapLumaLanes(_mm_load_si128(reinterpret_cast<const __m128i*>(left + 8 * i)), c);
      const __m128i r = MapLumaLanes(_mm_load_si128(reinterpret_cast<const __m128i*>(right + 8 * i)), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(l, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t.width),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(cr + 8 * i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * t.width),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(cb + 8 * i)));
    }
    return;
  }
#endif
  PutBlockRows(t, left, cr, cb, px, line0, lineStep, lineAdd, 0, 1);
  PutBlockRows(t, right, cr, cb, px + 8, line0, lineStep, lineAdd, 4, 1);
}

// Sat16 by the vector unit's saturating pack: fewer instructions in the code loop.
inline int16_t Saturate16(int v) {
#if defined(__SSE2__)
  const __m128i x = _mm_cvtsi32_si128(v);
  return static_cast<int16_t>(_mm_cvtsi128_si32(_mm_packs_epi32(x, x)));
#else
  return Sat16(v);
#endif
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// The code decoder. With `WholeDifBlock` the source may be read up to its
// reach (its 80-byte DIF block, or eight bytes past it inside the frame), so
// the window is refilled eight bytes at a time while those bytes stay inside
// it; otherwise only the area's own bytes are read.
template <bool WholeDifBlock, bool ScanFactors = false>
inline void DecodeCodes(BlockBitState& dst, int16_t* coefficients, const uint8_t* scanBytes, BlockBitState& src) {
  if (dst.complete) return;
  uint64_t window = 0;
  int valid = 0;
  if (dst.carriedCount) {
    window = static_cast<uint64_t>(dst.carried) << (64 - dst.carriedCount);
    valid = dst.carriedCount;
  }
  dst.carriedCount = 0;
  dst.carried = 0;
  // Kept in locals while decoding: the coefficient stores could alias the states.
  int scanPosition = dst.scanPosition, lastWritten = dst.lastWritten;
  uint64_t written = dst.written;
  const int* factors = dst.weights;
  bool complete = false;
  const int start = src.bitPosition;
  int position = start;
  const int end = src.bitEnd;
  const uint8_t* bytes = src.block;
  const int loadLimit = WholeDifBlock ? src.reach - 8 : ((end + 7) >> 3) - 8;
  const VlcDecodeEntry* const firstLevel = VlcFirstLevel;  // held in a register, not reloaded after each store
  for (;;) {
    // A refill only when the next code might not be whole in the window: a
    // load brings it to 57 bits or to the area's end, so a code (16 bits at
    // most) is decoded from the same bits either way.
    if (valid < 16 && position < end) {
      const int bit = position & 7;
      if ((position >> 3) <= loadLimit) {
        // At least 57 bits in one load; bits past the area's end are cut off.
        int n = 64 - bit;
        if (n > 64 - valid) n = 64 - valid;
        if (n > end - position) n = end - position;
        const uint64_t bits = (LoadBigEndian64(bytes + (position >> 3)) << bit) & (~uint64_t{0} << (64 - n));
        window |= bits >> valid;
        valid += n;
        position += n;
      } else {
        // Whole bytes (the first may be partial) while the window has room.
        while (valid <= 56 && position < end) {
          const int b = position & 7;
          int n = 8 - b;
          if (n > end - position) n = end - position;
          const uint32_t v = (bytes[position >> 3] >> (8 - b - n)) & ((1u << n) - 1);
          window |= static_cast<uint64_t>(v) << (64 - valid - n);
          valid += n;
          position += n;
        }
      }
    }
    const VlcDecodeEntry e = DecodeVlc(window, firstLevel);
    // One test for the rare ends: no bits left, no code, or a code longer
    // than the bits held.
    if (static_cast<unsigned>(e.length) - 1u >= static_cast<unsigned>(valid)) {
      if (valid == 0) break;
      if (e.length == 0) {  // no such code: a damaged block ends here
        complete = true;
        break;
      }
      // The rest of the code lies in another area.
      dst.carried = static_cast<uint16_t>(window >> (64 - valid));
      dst.carriedCount = static_cast<uint8_t>(valid);
      valid = 0;
      break;
    }
    window <<= e.length;
    valid -= e.length;
    const int next = scanPosition + e.advance;
    if (next > 63) {
      // The end of block, or a run past the block's last coefficient: damaged, the block ends.
      complete = true;
      if (e.advance == VlcEndOfBlockAdvance) scanPosition = 0;
      break;
    }
    scanPosition = next;
    if (e.amplitude) {
      if (ScanFactors) {
        // The scan table gives the coefficient's byte offset.
        const int16_t value = Saturate16((e.amplitude * factors[next]) >> 5);
        std::memcpy(reinterpret_cast<uint8_t*>(coefficients) + scanBytes[next], &value, 2);
      } else {
        const int raster = scanBytes[next] >> 1;
        coefficients[raster] = e.amplitude;
        written |= uint64_t{1} << raster;
      }
      lastWritten = next;
    }
  }
  dst.scanPosition = static_cast<uint8_t>(scanPosition);
  dst.lastWritten = static_cast<uint8_t>(lastWritten);
  dst.written = written;
  if (complete) dst.complete = 1;
  // Bits loaded and not consumed go back to the source.
  const int unread = position - valid;
  src.bitPosition = static_cast<uint16_t>(unread > start ? unread : start);
}

// The first `blocks` coefficient blocks of the store to zero, with wide
// stores (a string store costs more to start than 128 bytes take).
inline void ClearCoefficients(CoefficientStore& store, int blocks) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i* p = reinterpret_cast<__m128i*>(store.coefficients[0]);
  for (int i = 0; i < blocks * 8; i += 4) {
    _mm_store_si128(p + i, zero);
    _mm_store_si128(p + i + 1, zero);
    _mm_store_si128(p + i + 2, zero);
    _mm_store_si128(p + i + 3, zero);
  }
#else
  std::memset(store.coefficients, 0, sizeof store.coefficients[0] * blocks);
#endif
}

// ---- passes 2 and 3 ----------------------------------------------------------

// Feeds the unfinished destinations [first, last) from the sources [first,
// last) in order; the sources never restart.
template <bool ScanFactors = false>
void DistributeBits(CoefficientStore& store, int first, int last, const uint8_t* const* scans) {
  int source = first;
  for (int d = first; d < last && source < last; ++d) {
    BlockBitState& destination = store.blocks[d];
    if (destination.complete) continue;
    while (source < last) {
      // A source with no bits left changes nothing: a code carried from
      // before still lacks its end.
      BlockBitState& bits = store.blocks[source];
      if (bits.bitPosition < bits.bitEnd) {
        DecodeCodes<true, ScanFactors>(destination, store.coefficients[d], scans[destination.dctMode], bits);
        if (destination.complete) break;
      }
      ++source;
    }
  }
}

void InverseTransformBlock(int16_t* block, int dctMode, int lastWritten) {
  if (dctMode)
    InverseDct248(block);
  else if (lastWritten == 0)
    InverseDctDcOnly(block);
  else
    InverseDct88(block, Scan88Rows[lastWritten & 63]);
}
}  // namespace

// ---- shared pieces -----------------------------------------------------------

int16_t MapLuma(int16_t y, int useComputerRgb) {
  const ColourConstants& c = useComputerRgb ? ColourTable.computer : ColourTable.video;
  const int16_t scaled = static_cast<int16_t>(AddS(MulLow(y, c.lumaGain), c.lumaRounding) >> 5);
  return static_cast<int16_t>(static_cast<uint16_t>(scaled + c.lumaOffset));
}

void YuvToRgb(int16_t mapped, int16_t cr, int16_t cb, uint8_t* bgr) {
  const int16_t luma = MulLow(mapped, ColourTable.rgbLuma);
  const int r = AddS(luma, MulLow(cr, ColourTable.crToR)) >> 6;
  const int g = AddS(AddS(luma, MulLow(cr, ColourTable.crToG)), MulLow(cb, ColourTable.cbToG)) >> 6;
  const int b = AddS(luma, MulLow(cb, ColourTable.cbToB)) >> 6;
  bgr[0] = Clamp8(b);
  bgr[1] = Clamp8(g);
  bgr[2] = Clamp8(r);
}

void PutBlockForTest(const DvKernelJob& job, const int16_t* y, const int16_t* cr, const int16_t* cb, int px, int line0,
                     int lineStep, int lineAdd, int chroma0, int chromaShift, bool vector) {
  PutBlockRows(MakeTarget(job), y, cr, cb, px, line0, lineStep, lineAdd, chroma0, chromaShift, vector);
}

void PutBlockPairForTest(const DvKernelJob& job, const int16_t* left, const int16_t* right, const int16_t* cr,
                         const int16_t* cb, int px, int line0, int lineStep, int lineAdd) {
  PutBlockPair(MakeTarget(job), left, right, cr, cb, px, line0, lineStep, lineAdd);
}

void DecodeBlockCodes(BlockBitState& dst, int16_t* coefficients, const uint8_t* scanBytes, BlockBitState& src) {
  DecodeCodes<false>(dst, coefficients, scanBytes, src);
}

#if defined(__SSE2__)
namespace {
// Each row's rounder in four lanes, aligned so that the sums take it
// straight from memory, and what a row of zeros gives in each place.
struct alignas(16) RowRounderLanes {
  int32_t lanes[8][4];
  int16_t zeroRow[8][8];
  RowRounderLanes() {
    for (int r = 0; r < 8; ++r) {
      for (int32_t& v : lanes[r]) v = IdctRowRounder[r];
      for (int16_t& v : zeroRow[r]) v = static_cast<int16_t>(IdctRowRounder[r] >> 11);
    }
  }
};
const RowRounderLanes gRowRounders;

// The same arithmetic eight lanes at a time: pairs of products summed in
// 32 bits for the rows, saturating 16-bit lanes for the columns.
void InverseDct88Sse2(int16_t* block, int rows) {
  __m128i row[8];
  for (int r = 0; r < 8; ++r) {
    if (r >= rows) {  // a row of zeros gives its rounder's share in every place
      row[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(gRowRounders.zeroRow[r]));
      continue;
    }
    // x0 x2 x1 x3 x4 x6 x5 x7: each pair the products take is one 32-bit lane.
    const __m128i x = _mm_shufflehi_epi16(
        _mm_shufflelo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * r)), _MM_SHUFFLE(3, 1, 2, 0)),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i x02 = _mm_shuffle_epi32(x, 0x00), x13 = _mm_shuffle_epi32(x, 0x55);
    const __m128i x46 = _mm_shuffle_epi32(x, 0xAA), x57 = _mm_shuffle_epi32(x, 0xFF);
    const __m128i* tv = reinterpret_cast<const __m128i*>(IdctRowTable[r]);  // 16-byte aligned rows
    const __m128i e = _mm_add_epi32(_mm_madd_epi16(x02, _mm_load_si128(tv)), _mm_madd_epi16(x46, _mm_load_si128(tv + 1)));
    const __m128i o =
        _mm_add_epi32(_mm_madd_epi16(x13, _mm_load_si128(tv + 2)), _mm_madd_epi16(x57, _mm_load_si128(tv + 3)));
    const __m128i rounder = _mm_load_si128(reinterpret_cast<const __m128i*>(gRowRounders.lanes[r]));
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(e, o), rounder), 11);
    const __m128i high = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(e, o), rounder), 11);
    row[r] = _mm_packs_epi32(low, _mm_shuffle_epi32(high, _MM_SHUFFLE(0, 1, 2, 3)));
  }
  const __m128i tan1 = _mm_set1_epi16(13036), tan2 = _mm_set1_epi16(27146), tan3 = _mm_set1_epi16(-21746),
                cos4 = _mm_set1_epi16(23170);
  const __m128i x0 = row[0], x1 = row[1], x2 = row[2], x3 = row[3], x4 = row[4], x5 = row[5], x6 = row[6],
                x7 = row[7];
  const __m128i sum04 = _mm_adds_epi16(x0, x4), diff04 = _mm_subs_epi16(x0, x4);
  const __m128i even26 = _mm_adds_epi16(_mm_mulhi_epi16(x6, tan2), x2);
  const __m128i odd26 = _mm_subs_epi16(_mm_mulhi_epi16(x2, tan2), x6);
  const __m128i a0 = _mm_adds_epi16(sum04, even26), a3 = _mm_subs_epi16(sum04, even26);
  const __m128i a1 = _mm_adds_epi16(diff04, odd26), a2 = _mm_subs_epi16(diff04, odd26);
  const __m128i t7 = _mm_adds_epi16(_mm_mulhi_epi16(x7, tan1), x1);
  const __m128i t1 = _mm_subs_epi16(_mm_mulhi_epi16(x1, tan1), x7);
  const __m128i u5 = _mm_adds_epi16(_mm_adds_epi16(_mm_mulhi_epi16(x5, tan3), x5), x3);
  const __m128i u3 = _mm_subs_epi16(_mm_adds_epi16(_mm_mulhi_epi16(x3, tan3), x3), x5);
  const __m128i b0 = _mm_adds_epi16(t7, u5), b3 = _mm_subs_epi16(t1, u3);
  const __m128i d75 = _mm_subs_epi16(t7, u5), s13 = _mm_adds_epi16(t1, u3);
  const __m128i h1 = _mm_mulhi_epi16(_mm_adds_epi16(d75, s13), cos4);
  const __m128i h2 = _mm_mulhi_epi16(_mm_subs_epi16(d75, s13), cos4);
  const __m128i b1 = _mm_adds_epi16(h1, h1), b2 = _mm_adds_epi16(h2, h2);
  __m128i* out = reinterpret_cast<__m128i*>(block);
  _mm_store_si128(out + 0, _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6));
  _mm_store_si128(out + 7, _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6));
  _mm_store_si128(out + 1, _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6));
  _mm_store_si128(out + 6, _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6));
  _mm_store_si128(out + 2, _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6));
  _mm_store_si128(out + 5, _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6));
  _mm_store_si128(out + 3, _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6));
  _mm_store_si128(out + 4, _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6));
}
}  // namespace
#endif

void InverseDct88(int16_t* block, int rows) {
#if defined(__SSE2__)
  InverseDct88Sse2(block, rows);
#else
  (void)rows;
  InverseDct88Scalar(block);
#endif
}

void InverseDct88Scalar(int16_t* block) {
  for (int r = 0; r < 8; ++r) {
    const int16_t* t = IdctRowTable[r];
    int16_t* x = block + 8 * r;
    int16_t y[8];
    for (int k = 0; k < 4; ++k) {
      const int32_t e = Wrap32(int64_t{x[0]} * t[2 * k] + int64_t{x[2]} * t[2 * k + 1] + int64_t{x[4]} * t[8 + 2 * k] +
                               int64_t{x[6]} * t[9 + 2 * k]);
      const int32_t o = Wrap32(int64_t{x[1]} * t[16 + 2 * k] + int64_t{x[3]} * t[17 + 2 * k] +
                               int64_t{x[5]} * t[24 + 2 * k] + int64_t{x[7]} * t[25 + 2 * k]);
      y[k] = Sat16(Wrap32(int64_t{e} + o + IdctRowRounder[r]) >> 11);
      y[7 - k] = Sat16(Wrap32(int64_t{e} - o + IdctRowRounder[r]) >> 11);
    }
    std::memcpy(x, y, sizeof y);
  }
  for (int c = 0; c < 8; ++c) {
    int16_t* col = block + c;
    int16_t y[8];
    IdctColumn(col[0], col[8], col[16], col[24], col[32], col[40], col[48], col[56], y);
    for (int r = 0; r < 8; ++r) col[8 * r] = y[r];
  }
}

void InverseDctDcOnly(int16_t* block) {
  // Only the first row carries more than its rounder; every column is alike.
  int16_t x[8];
  x[0] = Sat16(Wrap32(int64_t{block[0]} * IdctRowTable[0][0] + IdctRowRounder[0]) >> 11);
  for (int r = 1; r < 8; ++r) x[r] = Sat16(IdctRowRounder[r] >> 11);
  int16_t y[8];
  IdctColumn(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y);
#if defined(__SSE2__)
  for (int r = 0; r < 8; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * r), _mm_set1_epi16(y[r]));
#else
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) block[8 * r + c] = y[r];
#endif
}

void InverseDct248(int16_t* block) {
  const int16_t* t = IdctRowTable[0];
  for (int r = 0; r < 8; ++r) {
    int16_t* x = block + 8 * r;
    int16_t y[8];
    for (int k = 0; k < 4; ++k) {
      const int32_t e = Wrap32(int64_t{x[0]} * t[2 * k] + int64_t{x[2]} * t[2 * k + 1] + int64_t{x[4]} * t[8 + 2 * k] +
                               int64_t{x[6]} * t[9 + 2 * k]);
      const int32_t o = Wrap32(int64_t{x[1]} * t[16 + 2 * k] + int64_t{x[3]} * t[17 + 2 * k] +
                               int64_t{x[5]} * t[24 + 2 * k] + int64_t{x[7]} * t[25 + 2 * k]);
      y[k] = Sat16(Wrap32(int64_t{e} + o) >> 11);
      y[7 - k] = Sat16(Wrap32(int64_t{e} - o) >> 11);
    }
    std::memcpy(x, y, sizeof y);
  }
  for (int c = 0; c < 8; ++c) {
    int16_t q[2][4];
    for (int g = 0; g < 2; ++g) {
      const int p0 = block[(4 * g) * 8 + c], p1 = block[(4 * g + 1) * 8 + c], p2 = block[(4 * g + 2) * 8 + c],
                p3 = block[(4 * g + 3) * 8 + c];
      const int x0 = AddS(AddS(p0, p2), 2) >> 2, x1 = AddS(SubS(p0, p2), 2) >> 2;
      const int16_t a = AddS(MulHigh(p1, 21407), MulHigh(p3, 8867));
      const int16_t b = SubS(MulHigh(p1, 8867), MulHigh(p3, 21407));
      q[g][0] = static_cast<int16_t>(AddS(AddS(x0, a), 8) >> 4);
      q[g][1] = static_cast<int16_t>(AddS(AddS(x1, b), 8) >> 4);
      q[g][2] = static_cast<int16_t>(AddS(SubS(x1, b), 8) >> 4);
      q[g][3] = static_cast<int16_t>(AddS(SubS(x0, a), 8) >> 4);
    }
    for (int m = 0; m < 4; ++m) {
      block[(2 * m) * 8 + c] = AddS(q[0][m], q[1][m]);
      block[(2 * m + 1) * 8 + c] = SubS(q[0][m], q[1][m]);
    }
  }
}

// ---- SD kernel -----------------------------------------------------------------

void DecodeSdVideoSegments(const DvKernelJob& job) {
  const int f = job.formatIndex;
  const bool dv50 = IsDv50(f);
  const int n = SdDecodeSequences(f);
  if (n == 0 || !job.addresses || !job.map) return;
  const int* rowShift = dv50 ? Dv50ShuffleRow : Dv25ShuffleRow;
  const uint8_t* const scans[2] = {Scan88Bytes, Scan248Bytes};
  const bool passes = job.quality && job.divisor == 1;
  const PutTarget target = MakeTarget(job);
  CoefficientStore& store = *job.store;
  constexpr int Slots = 6;
  const int last = job.lastSequence < n ? job.lastSequence : n - 1;  // the tables hold no more
  const int firstSegment = job.segmentCount > 0 && job.firstSegment > 0 ? job.firstSegment : 0;
  const int endSegment = job.segmentCount > 0 && firstSegment + job.segmentCount < SegmentsPerSequence
                             ? firstSegment + job.segmentCount
                             : SegmentsPerSequence;
  for (int s = job.firstSequence < 0 ? 0 : job.firstSequence; s <= last; ++s)
    for (int k = firstSegment; k < endSegment; ++k) {
      // One clear of the segment's blocks; bit-space slots need none.
      ClearCoefficients(store, MacroblocksPerSegment * Slots);
      for (int j = 0; j < MacroblocksPerSegment; ++j) {
        const int row = (s + rowShift[j]) % n;
        const uint8_t* dif = job.frame + job.addresses[SdTableIndex(SdShuffleColumn[j], row, k)].offset;
        const uint8_t reach = ReachOf(job, dif);
        const int qno = dif[3] & 0x0F;
        for (int slot = 0; slot < Slots; ++slot) {
          const int i = j * Slots + slot;
          BlockBitState& b = store.blocks[i];
          if (IsBitSpaceOnly(f, slot)) {
            StartBitSpace(b, dif, SdAreaStart[slot], SdAreaBytes[slot], reach);
            continue;
          }
          StartSlot(b, dif, SdAreaStart[slot], SdAreaBytes[slot], store.coefficients[i], reach);
          b.quantiser = static_cast<int16_t>(SdClassOffset[b.classNumber] + 15 - qno);
          DecodeCodes<true>(b, store.coefficients[i], scans[b.dctMode], b);
        }
        if (passes) DistributeBits(store, j * Slots, (j + 1) * Slots, scans);
      }
      if (passes) DistributeBits(store, 0, MacroblocksPerSegment * Slots, scans);

      for (int j = 0; j < MacroblocksPerSegment; ++j) {
        for (int slot = 0; slot < Slots; ++slot) {
          if (IsBitSpaceOnly(f, slot)) continue;
          const BlockBitState& b = store.blocks[j * Slots + slot];
          int16_t* c = store.coefficients[j * Slots + slot];
          const uint16_t* factor = DequantFactorTable[b.dctMode][b.quantiser];
          const int shift = b.classNumber == 3 ? 4 : 5;
          for (uint64_t m = b.written; m; m &= m - 1) {
            const int i = __builtin_ctzll(m);
            c[i] = Sat16((c[i] * factor[i]) >> shift);
          }
          InverseTransformBlock(c, b.dctMode, b.lastWritten);
        }
        const MacroblockPosition pos = job.map[SdMapIndex(j, s, k)];
        const int16_t* mb = store.coefficients[j * Slots];
        const int16_t* cr = mb + 4 * 64;
        const int16_t* cb = mb + 5 * 64;
        if (dv50) {
          for (int b = 0; b < 2; ++b)
            PutBlockRows(target, mb + 2 * b * 64, cr, cb, pos.x + 8 * b, pos.y, 1, 0, 4 * b, 1);
        } else if (f == 6) {
          // 4:2:0: Y0 Y1 over Y2 Y3; a chroma row serves two lines, a
          // sample two pixels. Each luma block gets its quarter of the
          // chroma with the rows doubled.
          for (int b = 0; b < 4; ++b) {
            int16_t quarter[2][64];
            for (int i = 0; i < 8; ++i)
              for (int q = 0; q < 4; ++q) {
                const int from = (4 * (b / 2) + i / 2) * 8 + 4 * (b % 2) + q;
                quarter[0][i * 8 + q] = cr[from];
                quarter[1][i * 8 + q] = cb[from];
              }
            PutBlockRows(target, mb + b * 64, quarter[0], quarter[1], pos.x + 8 * (b % 2), pos.y + 8 * (b / 2), 1, 0,
                         0, 1);
          }
        } else if (pos.x < 704) {
          for (int b = 0; b < 4; ++b) PutBlockRows(target, mb + b * 64, cr, cb, pos.x + 8 * b, pos.y, 1, 0, 2 * b, 2);
        } else {
          for (int b = 0; b < 4; ++b)
            PutBlockRows(target, mb + b * 64, cr, cb, pos.x + 8 * (b % 2), pos.y + 8 * (b / 2), 1, 0, 2 * b, 2);
        }
      }
    }
}

// ---- HD kernel -----------------------------------------------------------------

namespace {
int HdStep(int qno, int cls) {
  const int step = HdQuantStepTable[qno][cls];
  if (step) return step;
  // Combinations SMPTE 370M leaves out follow the table's own rule: the
  // class doubles the QNO's base step.
  const int base = HdQuantStepTable[qno][0];
  return (base ? base : 1) << cls;
}

// Each weight table's weights in zigzag order times each step a QNO and a
// class give: an AC value is dequantised with one product, read by its scan
// position. (The largest, 492 x 416, times 255 stays far inside 32 bits.)
struct HdScanFactorTables {
  int factor[4][16][4][64];
  HdScanFactorTables() {
    for (int t = 0; t < 4; ++t)
      for (int q = 0; q < 16; ++q)
        for (int c = 0; c < 4; ++c)
          for (int k = 0; k < 64; ++k) factor[t][q][c][k] = HdWeightTable[t][Scan88Bytes[k] >> 1] * HdStep(q, c);
  }
};

const HdScanFactorTables& HdScanFactors() {
  static const HdScanFactorTables tables;
  return tables;
}
}  // namespace

void DecodeHdVideoSegments(const DvKernelJob& job) {
  const int f = job.formatIndex;
  if (f < 1 || f > 4 || !job.addresses || !job.map) return;
  const uint8_t* const scans[2] = {Scan88Bytes, Scan88Bytes};
  const bool passes = job.quality && job.divisor == 1;
  const PutTarget target = MakeTarget(job);
  const bool tallFormat = DvFormatRows[f].tallLines;
  CoefficientStore& store = *job.store;
  const int channel = job.channelPass;
  const HdScanFactorTables& factors = HdScanFactors();
  for (int table : job.hdWeights)
    if (table < 0 || table > 3) return;
  int64_t dcTotal = 0;
  constexpr int Slots = 8;
  if (channel < 0 || channel > 3) return;
  // The tables hold sequences 0-9 of each channel (0-10, and 11 of the first, at 50 Hz).
  const int sequences = f == 3 ? (channel == 0 ? 12 : 11) : 10;
  const int last = job.lastSequence < sequences ? job.lastSequence : sequences - 1;
  for (int s = job.firstSequence < 0 ? 0 : job.firstSequence; s <= last; ++s)
    for (int k = 0; k < SegmentsPerSequence; ++k) {
      // The shuffle scatters a segment's DIF blocks over the frame, where the
      // processor cannot guess them: ask for the next segment's while this
      // one decodes.
      const int nextSequence = k + 1 < SegmentsPerSequence ? s : s + 1;
      if (nextSequence <= last)
        for (int j = 0; j < MacroblocksPerSegment; ++j) {
          const uint8_t* next =
              job.frame + job.addresses[HdTableIndex(channel, nextSequence, j, (k + 1) % SegmentsPerSequence)].offset;
          __builtin_prefetch(next);
          __builtin_prefetch(next + DifBlockBytes - 1);
        }
      ClearCoefficients(store, MacroblocksPerSegment * Slots);
      for (int j = 0; j < MacroblocksPerSegment; ++j) {
        const uint8_t* dif = job.frame + job.addresses[HdTableIndex(channel, s, j, k)].offset;
        const uint8_t reach = ReachOf(job, dif);
        const int qno = dif[3] & 0x0F;
        const int(*const luma)[64] = factors.factor[job.hdWeights[0]][qno];
        const int(*const chroma)[64] = factors.factor[job.hdWeights[1]][qno];
        for (int slot = 0; slot < Slots; ++slot) {
          const int i = j * Slots + slot;
          BlockBitState& b = store.blocks[i];
          StartSlot(b, dif, HdAreaStart[slot], HdAreaBytes[slot], store.coefficients[i], reach);
          b.weights = (slot < 4 ? luma : chroma)[b.classNumber];
          dcTotal += store.coefficients[i][0];
          DecodeCodes<true, true>(b, store.coefficients[i], Scan88Bytes, b);
        }
        if (passes) DistributeBits<true>(store, j * Slots, (j + 1) * Slots, scans);
      }
      if (passes) DistributeBits<true>(store, 0, MacroblocksPerSegment * Slots, scans);

      for (int j = 0; j < MacroblocksPerSegment; ++j) {
        for (int slot = 0; slot < Slots; ++slot) {
          const BlockBitState& b = store.blocks[j * Slots + slot];
          InverseTransformBlock(store.coefficients[j * Slots + slot], 0, b.lastWritten);
        }
        const MacroblockPosition pos = job.map[HdMapIndex(channel, j, s, k)];
        const int16_t* mb = store.coefficients[j * Slots];
        const bool field = store.blocks[j * Slots].dctMode != 0;
        if (tallFormat && pos.y == 1072) {
          // The last line of blocks: the four luma blocks in one row.
          for (int b = 0; b < 4; ++b)
            PutBlockRows(target, mb + b * 64, mb + (4 + b / 2) * 64, mb + (6 + b / 2) * 64, 2 * pos.x + 8 * b, pos.y, 1,
                         0, 4 * (b % 2), 1);
          continue;
        }
        // Luma blocks 0 and 1 over 2 and 3, chroma blocks 4 and 6 over 5 and 7.
        for (int half = 0; half < 2; ++half) {
          const int16_t* y = mb + 2 * half * 64;
          if (field)
            PutBlockPair(target, y, y + 64, mb + (4 + half) * 64, mb + (6 + half) * 64, pos.x, pos.y, 2, half);
          else
            PutBlockPair(target, y, y + 64, mb + (4 + half) * 64, mb + (6 + half) * 64, pos.x, pos.y + 8 * half, 1, 0);
        }
      }
    }
  if (job.dcTotal) *job.dcTotal += dcTotal;
}
