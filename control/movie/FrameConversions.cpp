/*
 * Turns packed Cb, Y0, Cr, Y1 frames into 10-bit V210 groups, byte-swapped YUYV or bottom-up BGR.
 * Row counts ignore the sign of a height. BGR pixels come from tables of colour terms, or eight at
 * a time from SSE2 code. YuvToBgr, the tables and the SSE2 code must give the same bytes, so a
 * change to a formula has to be made in all three.
 */
#include "FrameConversions.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Each value lands multiplied by 4 in a 10-bit field at bit 0, 10 or 20: 128, 16, 128 gives
// 0x20010200.
inline uint32_t Pack3(uint32_t a, uint32_t b, uint32_t c) {
  return (a << 2) | (b << 12) | (c << 22);
}

// Keeps the low 16 bits as a signed number, as a 16-bit SIMD lane does: 35508 becomes -30028.
inline int16_t Int16(int x) { return int16_t(uint16_t(x)); }
inline int Sat16(int x) { return x < -32768 ? -32768 : x > 32767 ? 32767 : x; }
inline uint8_t Clamp8(int x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); }

}  // namespace


int ConvertToV210(const uint8_t* source, int width, int height, uint8_t* out, int markMode) {
  const int rows = std::abs(height);
  const int rowBytes = V210RowBytes(width);
  const int groups = V210Groups(width);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = source + ptrdiff_t(y) * width * 2;
    uint8_t* o = out + ptrdiff_t(y) * rowBytes;
    for (int g = 0; g < groups; ++g) {
      // The last group of a width that is not a multiple of 6 reads past
      // the row's end; those pixels repeat the row's last pair.
      uint8_t b[12];
      int have = (width - g * V210GroupPixels) * 2;
      if (have >= 12) {
        std::memcpy(b, s + g * 12, 12);
      } else {
        // Copying stops at whole 4-byte pairs, so i & 3 still picks the matching component: with
        // whole = 4, b[4] to b[11] repeat b[0] to b[3]. A group without a whole pair is filled
        // with Cb and Cr 128, Y 16.
        int whole = have & ~3;
        std::memcpy(b, s + g * 12, size_t(whole));
        for (int i = whole; i < 12; ++i) b[i] = whole >= 4 ? b[whole - 4 + (i & 3)] : (i & 1 ? 16 : 128);
      }
      PutLe32(o + 0, Pack3(b[0], b[1], b[2]));
      PutLe32(o + 4, Pack3(b[3], b[4], b[5]));
      PutLe32(o + 8, Pack3(b[6], b[7], b[8]));
      PutLe32(o + 12, Pack3(b[9], b[10], b[11]));
      o += V210GroupBytes;
    }
    // The rest of the row up to its 128-byte end.
    std::memset(o, 0, size_t(out + ptrdiff_t(y + 1) * rowBytes - o));
  }
  if (markMode) DrawYuvMark(out, width, height);
  return rowBytes * rows;
}

int ConvertToYuyv(const uint8_t* source, int width, int height, uint8_t* out) {
  const size_t units = size_t(width) * size_t(std::abs(height));
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 8 <= units; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
  }
#endif
  // Takes the units SSE2 left over, or all of them without it. source and out must not be the same
  // buffer: the first store would overwrite the byte the second one reads.
  for (; i < units; ++i) {
    out[2 * i] = source[2 * i + 1];
    out[2 * i + 1] = source[2 * i];
  }
  return int(units * 2);
}

// The factors are in 64ths, hence the shift by 6. Neutral 128, 128, 128 gives 110 x 75 = 8250 and
// so 128 in each channel with computerRgb false; with it true, 128 x 75 = 9600 gives 150.
void YuvToBgr(int y, int cb, int cr, bool computerRgb, uint8_t bgr[3]) {
  int yp = computerRgb ? y : Int16(((y * 29) >> 5) - 6);
  int cbp = cb - 128, crp = cr - 128;
  bgr[0] = Clamp8(Int16(75 * yp + 129 * cbp) >> 6);
  bgr[1] = Clamp8(Int16(Sat16(-25 * cbp) + Sat16(75 * yp - 52 * crp)) >> 6);
  bgr[2] = Clamp8(Int16(75 * yp + 102 * crp) >> 6);
}

namespace {

// The terms of the colour formulas for every 8-bit value, so a pixel costs
// a few additions; the sums keep their 16-bit wrap-around.
struct BgrTables {
  int16_t yTerm[2][256];  // 75 Y', video levels and computer RGB
  int16_t cbBlue[256], cbGreen[256], crGreen[256], crRed[256];
  // An int16 shifted right by 6 lies in -512 to 511, so adding 512 gives exactly the indexes 0 to
  // 1023.
  uint8_t clamp[1024];    // clamp8 of (int16 >> 6), indexed + 512
  BgrTables() {
    for (int v = 0; v < 256; ++v) {
      yTerm[0][v] = int16_t(75 * Int16(((v * 29) >> 5) - 6));
      yTerm[1][v] = int16_t(75 * v);
      cbBlue[v] = int16_t(129 * (v - 128));
      cbGreen[v] = int16_t(Sat16(-25 * (v - 128)));
      crGreen[v] = int16_t(-52 * (v - 128));
      crRed[v] = int16_t(102 * (v - 128));
    }
    for (int i = 0; i < 1024; ++i) clamp[i] = Clamp8(i - 512);
  }
};

const BgrTables& Tables() {
  static const BgrTables tables;
  return tables;
}

// 75 Y' - 52 Cr' never leaves the 16-bit range, so its saturation changes
// nothing and the table terms add as the formulas do.
inline void PixelFromTables(const BgrTables& t, const int16_t* yTerm, int y, int cb, int cr, uint8_t* o) {
  const int ty = yTerm[y];
  o[0] = t.clamp[(Int16(ty + t.cbBlue[cb]) >> 6) + 512];
  o[1] = t.clamp[(Int16(t.cbGreen[cb] + Int16(ty + t.crGreen[cr])) >> 6) + 512];
  o[2] = t.clamp[(Int16(ty + t.crRed[cr]) >> 6) + 512];
}

#ifdef __SSE2__
// Eight pixels of four pairs in 16-bit lanes: the same formulas, the lanes
// wrapping and the final pack saturating as the scalar code does.
inline void Bgr8FromPairs(const uint8_t* pairs, bool computerRgb, uint8_t* o) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
  const __m128i c = _mm_and_si128(v, _mm_set1_epi16(0xFF));
  __m128i y = _mm_srli_epi16(v, 8);
  // Copies lanes 0 and 2 of each half over their neighbours, so both pixels of a pair get its Cb;
  // the next line does the same with lanes 1 and 3 for Cr.
  __m128i cb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
  __m128i cr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
  if (!computerRgb)
    y = _mm_sub_epi16(_mm_srli_epi16(_mm_mullo_epi16(y, _mm_set1_epi16(29)), 5), _mm_set1_epi16(6));
  cb = _mm_sub_epi16(cb, _mm_set1_epi16(128));
  cr = _mm_sub_epi16(cr, _mm_set1_epi16(128));
  const __m128i ty = _mm_mullo_epi16(y, _mm_set1_epi16(75));
  const __m128i b = _mm_srai_epi16(_mm_add_epi16(ty, _mm_mullo_epi16(cb, _mm_set1_epi16(129))), 6);
  const __m128i g = _mm_srai_epi16(
      _mm_add_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(-25)), _mm_add_epi16(ty, _mm_mullo_epi16(cr, _mm_set1_epi16(-52)))), 6);
  const __m128i r = _mm_srai_epi16(_mm_add_epi16(ty, _mm_mullo_epi16(cr, _mm_set1_epi16(102))), 6);
  alignas(16) uint8_t bg[16], rr[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bg), _mm_packus_epi16(b, g));
  _mm_store_si128(reinterpret_cast<__m128i*>(rr), _mm_packus_epi16(r, r));
  // Written byte by byte to touch just the 24 bytes of eight pixels; a second 16-byte store would
  // run past them.
  for (int i = 0; i < 8; ++i) {
    o[3 * i] = bg[i];
    o[3 * i + 1] = bg[8 + i];
    o[3 * i + 2] = rr[i];
  }
}
#endif

}  // namespace

int ConvertToBgr(const uint8_t* source, int sourceWidth, int sourceHeight, int height, uint8_t* out,
                 bool computerRgb) {
  const int sourceRows = std::abs(sourceHeight);
  const int rows = std::abs(height);
  if (rows == 0 || sourceWidth <= 0) return 0;
  const int d = sourceRows / rows;
  // An output taller than the source gives d = 0 and is refused here; 1080 rows into 500 gives d =
  // 2, but 500 x 2 is not 1080.
  if ((d != 1 && d != 2 && d != 4 && d != 8) || rows * d != sourceRows) return 0;
  // Pairs to advance for one output pixel when d is above 1: d = 4 keeps one pixel in four, the
  // first of every second pair, so 960 pairs give 480 pixels.
  const int step = d == 8 ? 4 : d == 4 ? 2 : 1;
  const int outPixels = sourceWidth / d;
  const int rowBytes = BgrRowBytes(outPixels);
  const int pairs = sourceWidth / 2;
  const BgrTables& t = Tables();
  const int16_t* yTerm = t.yTerm[computerRgb ? 1 : 0];
  for (int k = 0; k < rows; ++k) {
    const uint8_t* s = source + ptrdiff_t(k) * d * sourceWidth * 2;
    uint8_t* o = out + ptrdiff_t(rows - 1 - k) * rowBytes;
    int written = 0;
    if (d == 1) {
      int pair = 0;
#ifdef __SSE2__
      for (; pair + 4 <= pairs && written + 8 <= outPixels; pair += 4) {
        Bgr8FromPairs(s + pair * 4, computerRgb, o + 3 * written);
        written += 8;
      }
#endif
      for (; pair < pairs && written < outPixels; ++pair) {
        const uint8_t* q = s + pair * 4;
        PixelFromTables(t, yTerm, q[1], q[0], q[2], o + 3 * written++);
        if (written < outPixels) PixelFromTables(t, yTerm, q[3], q[0], q[2], o + 3 * written++);
      }
    } else {
      for (int pair = 0; pair < pairs && written < outPixels; pair += step) {
        const uint8_t* q = s + pair * 4;
        PixelFromTables(t, yTerm, q[1], q[0], q[2], o + 3 * written++);
      }
    }
    // Clears the row's padding and, at d = 1, the last pixel of an odd width, which has no pair.
    std::memset(o + 3 * written, 0, size_t(rowBytes - 3 * written));
  }
  return rowBytes * rows;
}
