#include "ColourKernels.h"

#include <atomic>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "CodecPlatform.h"
#include "DvCodeTables.h"

namespace {
// 1 where the processor has SSSE3, 0 where not, -1 until the first row asks.
std::atomic<int> gSsse3{-1};

inline bool UseSsse3() {
  if (gSsse3.load(std::memory_order_relaxed) < 0) SelectColourKernels();
  return gSsse3.load(std::memory_order_relaxed) == 1;
}

inline int16_t Sat16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
inline uint8_t Clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int16_t ChromaAt(const uint8_t* plane, int i) {
  int16_t v;
  std::memcpy(&v, plane + 2 * i, 2);
  return v;
}

#if defined(__SSE2__)
// The prepass's sixteen-byte steps from channel byte j while they end by
// `end`: 18 c - l as one multiply-add of (c, l) byte pairs; returns where
// it stopped.
template <int Bytes>
__attribute__((target("ssse3"))) int PrepassSsse3(uint8_t* d, const uint8_t* s, int j, int end) {
  const __m128i zero = _mm_setzero_si128(), weights = _mm_set1_epi16(static_cast<int16_t>(0xFF12));  // 18, -1
  for (; j + 16 <= end; j += 16) {
    const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j - Bytes));
    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + Bytes));
    const __m128i low =
        _mm_sub_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(centre, left), weights), _mm_unpacklo_epi8(right, zero));
    const __m128i high =
        _mm_sub_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(centre, left), weights), _mm_unpackhi_epi8(right, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j),
                     _mm_packus_epi16(_mm_srai_epi16(low, 4), _mm_srai_epi16(high, 4)));
  }
  return j;
}
#endif

template <int Bytes>
void Prepass(uint8_t* d, const uint8_t* s, int pixels) {
  if (pixels <= 0) return;
  std::memcpy(d, s, Bytes);
  int x = 1;
#if defined(__SSE2__)
  // Sixteen channel bytes a step, then eight; 18 x 255 leaves the 16-bit lanes far from
  // saturating, so plain sums give the same values.
  const __m128i zero = _mm_setzero_si128(), eighteen = _mm_set1_epi16(18);
  int j = Bytes;
  const int end = (pixels - 1) * Bytes;
  if (UseSsse3()) j = PrepassSsse3<Bytes>(d, s, j, end);
  for (; j + 16 <= end; j += 16) {
    const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j - Bytes));
    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j + Bytes));
    const __m128i low = _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(centre, zero), eighteen),
                                                                   _mm_unpacklo_epi8(left, zero)),
                                                     _mm_unpacklo_epi8(right, zero)),
                                       4);
    const __m128i high = _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(centre, zero), eighteen),
                                                                    _mm_unpackhi_epi8(left, zero)),
                                                      _mm_unpackhi_epi8(right, zero)),
                                        4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(low, high));
  }
  for (; j + 8 <= end; j += 8) {
    const __m128i centre = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + j)), zero);
    const __m128i left = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + j - Bytes)), zero);
    const __m128i right = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + j + Bytes)), zero);
    const __m128i v = _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_mullo_epi16(centre, eighteen), left), right), 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(v, v));
  }
  x = j / Bytes;  // a pixel the last step ended inside is redone whole below
#endif
  for (; x < pixels - 1; ++x)
    for (int c = 0; c < Bytes; ++c) {
      const int v = Sat16(Sat16(18 * s[x * Bytes + c] - s[(x - 1) * Bytes + c]) - s[(x + 1) * Bytes + c]) >> 4;
      d[x * Bytes + c] = Clamp8(v);
    }
  if (pixels > 1) std::memcpy(d + (pixels - 1) * Bytes, s + (pixels - 1) * Bytes, Bytes);
}

inline uint8_t Avg(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// Copies source pixels one for one from (o, i) up to the last output pixel,
// which repeats the last pixel copied.
template <int Bytes, int SourceBytes = Bytes>
void FinishRow(uint8_t* d, const uint8_t* s, int o, int i, int outputPixels, int sourcePixels) {
  for (; o < outputPixels - 1; ++o, ++i)
    std::memcpy(d + o * Bytes, s + (i < sourcePixels ? i : sourcePixels - 1) * SourceBytes, Bytes);
  if (o == outputPixels - 1 && o > 0) std::memcpy(d + o * Bytes, d + (o - 1) * Bytes, Bytes);
}

// Groups g of the 2-to-3 stretch from `first` while the output pixel is
// below `limit` (output 3g, source 2g); returns the group it stopped at.
template <int Bytes, int SourceBytes = Bytes>
int TwoToThreeRange(uint8_t* d, const uint8_t* s, int first, int limit, int sourcePixels) {
  int g = first;
  for (int o = 3 * g, i = 2 * g; o < limit && i + 1 < sourcePixels; ++g, o += 3, i += 2) {
    const uint8_t* p0 = s + i * SourceBytes;
    const uint8_t* p1 = p0 + SourceBytes;
    const uint8_t* q = i > 0 ? p0 - SourceBytes : p0;
    const uint8_t* n = i + 2 < sourcePixels ? p1 + SourceBytes : p1;
    uint8_t* out = d + o * Bytes;
    // The weights sum to 64, so no sum leaves 0..255 and none needs a clamp.
    for (int c = 0; c < 3; ++c) {
      out[c] = static_cast<uint8_t>((11 * q[c] + 53 * p0[c]) >> 6);
      out[Bytes + c] = Avg(p0[c], p1[c]);
      out[2 * Bytes + c] = static_cast<uint8_t>((11 * n[c] + 53 * p1[c]) >> 6);
    }
    if (Bytes == 4) {  // the fourth byte: 0 from weighted taps
      out[3] = 0;
      out[Bytes + 3] = Avg(p0[3], p1[3]);
      out[2 * Bytes + 3] = 0;
    }
  }
  return g;
}

// Groups m of the 3-to-4 stretch from `first` while the output pixel is
// below `limit` (output 4m, source 3m); returns the group it stopped at.
template <int Bytes>
int ThreeToFourRange(uint8_t* d, const uint8_t* s, int first, int limit, int sourcePixels) {
  int m = first;
  for (int o = 4 * m, i = 3 * m; o < limit && i + 3 < sourcePixels; ++m, o += 4, i += 3) {
    const uint8_t* p0 = s + i * Bytes;
    const uint8_t* p1 = p0 + Bytes;
    const uint8_t* p2 = p1 + Bytes;
    const uint8_t* q = i > 0 ? p0 - Bytes : p0;
    const uint8_t* n = p2 + Bytes;
    uint8_t* out = d + o * Bytes;
    // The weights sum to 8: no clamp needed.
    for (int c = 0; c < 3; ++c) {
      out[c] = static_cast<uint8_t>((7 * p0[c] + q[c]) >> 3);
      out[Bytes + c] = static_cast<uint8_t>((3 * p0[c] + 5 * p1[c]) >> 3);
      out[2 * Bytes + c] = static_cast<uint8_t>((3 * p2[c] + 5 * p1[c]) >> 3);
      out[3 * Bytes + c] = static_cast<uint8_t>((7 * p2[c] + n[c]) >> 3);
    }
    if (Bytes == 4) out[3] = out[Bytes + 3] = out[2 * Bytes + 3] = out[3 * Bytes + 3] = 0;
  }
  return m;
}

#if defined(__SSE2__)
// Source pixels 2k and 2k + 1 (from `p`, eight bytes read) as 16-bit lanes
// 0-3 and 4-7; with 3-byte pixels lanes 3 and 7 hold a neighbour's byte.
template <int Bytes>
inline __m128i LoadPixelPair(const uint8_t* p) {
  const __m128i w = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  if (Bytes == 4) return w;
  return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(_mm_slli_si128(w, 2)), _mm_castsi128_pd(w)));
}

inline __m128i Halves(__m128i low, __m128i high, int lowHalf, int highHalf) {
  const __m128d l = _mm_castsi128_pd(low), h = _mm_castsi128_pd(high);
  return _mm_castpd_si128(lowHalf ? (highHalf ? _mm_unpackhi_pd(l, h) : _mm_shuffle_pd(l, h, 1))
                                  : (highHalf ? _mm_shuffle_pd(l, h, 2) : _mm_unpacklo_pd(l, h)));
}

// Twelve B, G, R, x pixels (four in each) stored as 36 bytes of B, G, R, or
// as 48 bytes whole; nothing outside them is written.
template <int Bytes>
inline void StorePixels12(uint8_t* out, __m128i a, __m128i b, __m128i c) {
  if (Bytes == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), c);
    return;
  }
  StoreBgr24(out, a, b);
  const __m128i v = PackBgrPairs(c);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 24), v);
  const __m128i last = _mm_unpackhi_epi64(v, v);
  const int32_t four = _mm_cvtsi128_si32(last);
  const uint16_t two = static_cast<uint16_t>(_mm_extract_epi16(last, 2));
  std::memcpy(out + 30, &four, 4);
  std::memcpy(out + 34, &two, 2);
}

// 2 to 3, four groups a step: x + (11 (y - x)) / 64 rounded down is the
// formula's (11 y + 53 x) >> 6, one high product instead of two low ones.
template <int Bytes, int SourceBytes = Bytes>
int TwoToThreeVector(uint8_t* d, const uint8_t* s, int g, int groupLimit, int sourcePixels) {
  // Groups g to g + 3 and the pair after them (eight bytes read) inside the row.
  int end = groupLimit - 3;
  while (end > 0 && (2 * end + 6) * SourceBytes + 8 > sourcePixels * SourceBytes) --end;
  if (g < 1 || g >= end) return g;
  const __m128i eleven = _mm_set1_epi16(11 * 1024), colour = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
  __m128i previous = LoadPixelPair<SourceBytes>(s + (2 * g - 2) * SourceBytes);
  for (; g < end; g += 4) {
    __m128i x[6];
    x[0] = previous;
    for (int k = 1; k < 6; ++k) x[k] = LoadPixelPair<SourceBytes>(s + (2 * g + 2 * k - 2) * SourceBytes);
    __m128i w[4], a[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i p = x[k + 1];
      const __m128i y = Halves(x[k], x[k + 2], 1, 0);  // q | n
      w[k] = _mm_add_epi16(p, _mm_mulhi_epi16(_mm_sub_epi16(y, p), eleven));
      if (Bytes == 4) w[k] = _mm_and_si128(w[k], colour);  // 0 from the weighted taps
      a[k] = _mm_avg_epu16(p, _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 3, 2)));
    }
    previous = x[4];
    // Pixels as dwords: first | last of each group, then the means.
    const __m128i t01 = _mm_packus_epi16(w[0], w[1]), t23 = _mm_packus_epi16(w[2], w[3]);
    const __m128i b01 = _mm_packus_epi16(a[0], a[1]), b23 = _mm_packus_epi16(a[2], a[3]);
    const __m128 m01 = _mm_castsi128_ps(_mm_unpacklo_epi32(t01, b01));
    const __m128 h01 = _mm_castsi128_ps(_mm_unpackhi_epi32(b01, t01));
    const __m128 m23 = _mm_castsi128_ps(_mm_unpacklo_epi32(t23, b23));
    const __m128 h23 = _mm_castsi128_ps(_mm_unpackhi_epi32(b23, t23));
    const __m128 f01 = _mm_castsi128_ps(t01), f23 = _mm_castsi128_ps(t23);
    StorePixels12<Bytes>(d + 3 * g * Bytes, _mm_castps_si128(_mm_shuffle_ps(m01, f01, _MM_SHUFFLE(2, 1, 1, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(h01, m23, _MM_SHUFFLE(1, 0, 3, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(f23, h23, _MM_SHUFFLE(3, 0, 2, 1))));
  }
  return g;
}

// 3 to 4, two groups a step: x + (w (y - x)) / 8 rounded down, with w 1 or 3.
template <int Bytes>
int ThreeToFourVector(uint8_t* d, const uint8_t* s, int m, int groupLimit, int sourcePixels) {
  // Groups m and m + 1 and the pair after them (eight bytes read) inside the row.
  int end = groupLimit - 1;
  while (end > 0 && (3 * end + 3) * Bytes + 8 > sourcePixels * Bytes) --end;
  if (m < 2 || m % 2 || m >= end) return m;
  const __m128i three = _mm_set1_epi16(3 * 8192);
  __m128i previous = LoadPixelPair<Bytes>(s + (3 * m - 2) * Bytes);
  for (; m < end; m += 2) {
    const uint8_t* p = s + 3 * m * Bytes;
    const __m128i x0 = LoadPixelPair<Bytes>(p), x1 = LoadPixelPair<Bytes>(p + 2 * Bytes),
                  x2 = LoadPixelPair<Bytes>(p + 4 * Bytes), x3 = LoadPixelPair<Bytes>(p + 6 * Bytes);
    // Pixels 3m-1 .. 3m+6 are previous.high, x0 .. x2, x3.low.
    const __m128i c1 = Halves(x0, x1, 0, 0), n1 = Halves(previous, x1, 1, 1), b1 = Halves(x0, x0, 1, 1);
    const __m128i c2 = Halves(x1, x2, 1, 1), n2 = Halves(x1, x3, 0, 0), b2 = Halves(x2, x2, 0, 0);
    const __m128i f1 = _mm_add_epi16(c1, _mm_srai_epi16(_mm_sub_epi16(n1, c1), 3));
    const __m128i g1 = _mm_add_epi16(b1, _mm_mulhi_epi16(_mm_sub_epi16(c1, b1), three));
    const __m128i f2 = _mm_add_epi16(c2, _mm_srai_epi16(_mm_sub_epi16(n2, c2), 3));
    const __m128i g2 = _mm_add_epi16(b2, _mm_mulhi_epi16(_mm_sub_epi16(c2, b2), three));
    previous = x2;
    // Each group's pixels as dwords: first, last, second, third.
    const __m128i first = _mm_shuffle_epi32(_mm_packus_epi16(f1, g1), _MM_SHUFFLE(1, 3, 2, 0));
    const __m128i second = _mm_shuffle_epi32(_mm_packus_epi16(f2, g2), _MM_SHUFFLE(1, 3, 2, 0));
    uint8_t* out = d + 4 * m * Bytes;
    if (Bytes == 4) {
      const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(first, colour));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_and_si128(second, colour));
    } else {
      StoreBgr24(out, first, second);
    }
  }
  return m;
}
#endif

#if defined(__SSE2__)
// The SSSE3 forms (only called where CPUID reports SSSE3; the rest of the
// codec stays SSE2).

// One output pixel of a stretch group: (wx x + wy y + round) / 64 from
// source pixels x and y, counted from the group's first; the fourth byte of
// 32-bit pixels is 0 unless `fourth`, when it follows the same formula.
struct StretchTap {
  int x, y, wx, wy, round;
  bool fourth;
};

// 2 to 3: (11 q + 53 p0) >> 6, (p0 + p1 + 1) >> 1, (11 n + 53 p1) >> 6;
// 3 to 4: (q + 7 p0) >> 3, (3 p0 + 5 p1) >> 3, (5 p1 + 3 p2) >> 3, (7 p2 + n) >> 3.
constexpr StretchTap TwoToThreeTaps[3] = {
    {0, -1, 53, 11, 0, false}, {0, 1, 32, 32, 32, true}, {1, 2, 53, 11, 0, false}};
constexpr StretchTap ThreeToFourTaps[4] = {
    {0, -1, 56, 8, 0, false}, {0, 1, 24, 40, 0, false}, {2, 1, 24, 40, 0, false}, {2, 3, 56, 8, 0, false}};

// A stretch as whole 16-byte stores: each eight output bytes are one
// multiply-add of byte pairs picked from one 16-byte load, which gives the
// plain formulas exactly. A step is `Groups` groups.
template <int Bytes, int SourceBytes, int Outputs>
struct StretchPicks {
  static constexpr int Sources = Outputs - 1;
  // Whole stores, and at least three of them a step.
  static constexpr int StoreGroups = 16 / std::gcd(Outputs * Bytes, 16);
  static constexpr int Groups = StoreGroups * ((47 + StoreGroups * Outputs * Bytes) / (StoreGroups * Outputs * Bytes));
  static constexpr int Chunks = Groups * Outputs * Bytes / 8;
  alignas(16) int8_t pick[Chunks][16] = {};
  alignas(16) int8_t weight[Chunks][16] = {};
  alignas(16) int16_t round[Chunks][8] = {};
  int offset[Chunks] = {};  // each load's first byte, from the step's first source pixel
  int readBegin = 0, readEnd = 0;
  bool fits = true, rounds = false;  // every chunk's bytes inside one load; some tap rounds

  constexpr StretchPicks() {
    for (int m = 0; m < Chunks; ++m) {
      int main[8] = {}, other[8] = {}, lowest = 1 << 20, highest = -(1 << 20);
      for (int k = 0; k < 8; ++k) {
        const int j = 8 * m + k, pixel = j / Bytes, c = j % Bytes, group = pixel / Outputs;
        const StretchTap& tap = Outputs == 3 ? TwoToThreeTaps[pixel % 3] : ThreeToFourTaps[pixel % 4];
        const bool zero = c == 3 && !tap.fourth;
        main[k] = (Sources * group + tap.x) * SourceBytes + c;
        other[k] = zero ? main[k] : (Sources * group + tap.y) * SourceBytes + c;
        weight[m][2 * k] = static_cast<int8_t>(zero ? 0 : tap.wx);
        weight[m][2 * k + 1] = static_cast<int8_t>(zero ? 0 : tap.wy);
        round[m][k] = static_cast<int16_t>(zero ? 0 : tap.round);
        rounds = rounds || round[m][k] != 0;
        const int low = main[k] < other[k] ? main[k] : other[k], high = main[k] + other[k] - low;
        lowest = low < lowest ? low : lowest;
        highest = high > highest ? high : highest;
      }
      // The load ends at the last byte needed, so that no step reads past it.
      offset[m] = highest - 15;
      fits = fits && lowest >= offset[m];
      for (int k = 0; k < 8; ++k) {
        pick[m][2 * k] = static_cast<int8_t>(main[k] - offset[m]);
        pick[m][2 * k + 1] = static_cast<int8_t>(other[k] - offset[m]);
      }
      readBegin = offset[m] < readBegin ? offset[m] : readBegin;
      readEnd = offset[m] + 16 > readEnd ? offset[m] + 16 : readEnd;
    }
  }
};

template <int Bytes, int SourceBytes, int Outputs>
__attribute__((target("ssse3"))) inline __m128i StretchChunk(const uint8_t* source, int m) {
  static constexpr StretchPicks<Bytes, SourceBytes, Outputs> t{};
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + t.offset[m]));
  const __m128i pairs = _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(t.pick[m])));
  __m128i sums = _mm_maddubs_epi16(pairs, _mm_load_si128(reinterpret_cast<const __m128i*>(t.weight[m])));
  if (t.rounds) sums = _mm_add_epi16(sums, _mm_load_si128(reinterpret_cast<const __m128i*>(t.round[m])));
  return _mm_srli_epi16(sums, 6);
}

template <int Bytes, int SourceBytes, int Outputs>
__attribute__((target("ssse3"))) void StretchStepSsse3(uint8_t* out, const uint8_t* source) {
  static constexpr StretchPicks<Bytes, SourceBytes, Outputs> t{};
  static_assert(t.fits, "a chunk's source bytes span more than one load");
  for (int m = 0; m < t.Chunks; m += 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * m),
                     _mm_packus_epi16(StretchChunk<Bytes, SourceBytes, Outputs>(source, m),
                                      StretchChunk<Bytes, SourceBytes, Outputs>(source, m + 1)));
}

// Groups from g (at least 1, the first group's left tap being its own pixel)
// below groupLimit whose reads stay inside the row; the last step is moved
// back to end on the last such group, writing some groups twice alike.
template <int Bytes, int SourceBytes, int Outputs>
int StretchSsse3(uint8_t* d, const uint8_t* s, int g, int groupLimit, int sourcePixels) {
  using Picks = StretchPicks<Bytes, SourceBytes, Outputs>;
  constexpr Picks t{};
  constexpr int sourceStep = Picks::Sources * SourceBytes;
  if (sourcePixels * SourceBytes < t.readEnd) return g;
  int last = groupLimit - Picks::Groups;
  const int readable = (sourcePixels * SourceBytes - t.readEnd) / sourceStep;
  if (readable < last) last = readable;
  if (g < 1 || g > last || g * sourceStep + t.readBegin < 0) return g;
  for (;; g = g + Picks::Groups < last ? g + Picks::Groups : last) {
    StretchStepSsse3<Bytes, SourceBytes, Outputs>(d + Outputs * g * Bytes, s + g * sourceStep);
    if (g == last) break;
  }
  return last + Picks::Groups;
}
#endif

#if defined(__SSE2__)
struct Rgb16 {
  __m128i b, g, r;
};

// Eight pixels' B, G, R as 16-bit lanes from their luma and chroma lanes,
// with the plain form's wrapping 16-bit sums.
inline Rgb16 PlanarToRgb16(__m128i y, __m128i cr, __m128i cb) {
  const __m128i luma = _mm_mullo_epi16(y, _mm_set1_epi16(ColourTable.rgbLuma));
  Rgb16 v;
  v.r = _mm_srai_epi16(_mm_add_epi16(luma, _mm_mullo_epi16(cr, _mm_set1_epi16(ColourTable.crToR))), 6);
  v.g = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(luma, _mm_mullo_epi16(cr, _mm_set1_epi16(ColourTable.crToG))),
                                     _mm_mullo_epi16(cb, _mm_set1_epi16(ColourTable.cbToG))),
                       6);
  v.b = _mm_srai_epi16(_mm_add_epi16(luma, _mm_mullo_epi16(cb, _mm_set1_epi16(ColourTable.cbToB))), 6);
  return v;
}

// Sixteen pixels from x (whose samples and the next lie inside the row) as
// B, G and R bytes.
inline Rgb16 PlanarBytes16(const uint8_t* s, const uint8_t* crPlane, const uint8_t* cbPlane, int x) {
  const int i = x / 2;
  const __m128i zero = _mm_setzero_si128();
  const __m128i cr8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(crPlane + 2 * i));
  const __m128i cb8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cbPlane + 2 * i));
  const __m128i crMean =
      _mm_srai_epi16(_mm_adds_epi16(cr8, _mm_loadu_si128(reinterpret_cast<const __m128i*>(crPlane + 2 * i + 2))), 1);
  const __m128i cbMean =
      _mm_srai_epi16(_mm_adds_epi16(cb8, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cbPlane + 2 * i + 2))), 1);
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
  const Rgb16 low =
      PlanarToRgb16(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi16(cr8, crMean), _mm_unpacklo_epi16(cb8, cbMean));
  const Rgb16 high =
      PlanarToRgb16(_mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi16(cr8, crMean), _mm_unpackhi_epi16(cb8, cbMean));
  Rgb16 v;
  v.b = _mm_packus_epi16(low.b, high.b);
  v.g = _mm_packus_epi16(low.g, high.g);
  v.r = _mm_packus_epi16(low.r, high.r);
  return v;
}

// Where each of 48 bytes of B, G, R comes from: store k, channel c.
struct Bgr24Picks {
  alignas(16) int8_t pick[3][3][16] = {};
  constexpr Bgr24Picks() {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) {
          const int position = 16 * k + i;
          pick[k][c][i] = static_cast<int8_t>(position % 3 == c ? position / 3 : -128);  // -128: a 0 byte
        }
  }
};

// The planar conversion to 24-bit pixels, sixteen a step as three whole
// stores; returns the pixel it stopped at.
__attribute__((target("ssse3"))) int ConvertRowBgr24Ssse3(uint8_t* d, const uint8_t* s, const uint8_t* crPlane,
                                                          const uint8_t* cbPlane, int samples) {
  static constexpr Bgr24Picks t{};
  int x = 0;
  for (; x / 2 + 8 < samples; x += 16) {
    const Rgb16 v = PlanarBytes16(s, crPlane, cbPlane, x);
    for (int k = 0; k < 3; ++k) {
      const __m128i b = _mm_shuffle_epi8(v.b, _mm_load_si128(reinterpret_cast<const __m128i*>(t.pick[k][0])));
      const __m128i g = _mm_shuffle_epi8(v.g, _mm_load_si128(reinterpret_cast<const __m128i*>(t.pick[k][1])));
      const __m128i r = _mm_shuffle_epi8(v.r, _mm_load_si128(reinterpret_cast<const __m128i*>(t.pick[k][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x + 16 * k), _mm_or_si128(_mm_or_si128(b, g), r));
    }
  }
  return x;
}
#endif

// The row drivers: the 24-bit 2-to-3 kernel runs whole groups to the end of
// the row, its last group taking its own last pixel as the next one; the
// others stop four pixels short and copy. The vector steps take the groups
// between the first and the last few, which go the plain way.
template <int Bytes, int SourceBytes = Bytes>
void TwoToThree(uint8_t* d, const uint8_t* s, int outputPixels) {
  const int sourcePixels = outputPixels * 2 / 3;
  const int limit = Bytes == 3 ? outputPixels : outputPixels - 4;
  int g = TwoToThreeRange<Bytes, SourceBytes>(d, s, 0, limit < 1 ? limit : 1, sourcePixels);
#if defined(__SSE2__)
  // Whole groups the plain loop would run, the next pair read included.
  const int vectorGroups = (limit + 2) / 3 < sourcePixels / 2 ? (limit + 2) / 3 : sourcePixels / 2;
  if (UseSsse3()) g = StretchSsse3<Bytes, SourceBytes, 3>(d, s, g, vectorGroups, sourcePixels);
  g = TwoToThreeVector<Bytes, SourceBytes>(d, s, g, vectorGroups, sourcePixels);
#endif
  g = TwoToThreeRange<Bytes, SourceBytes>(d, s, g, limit, sourcePixels);
  FinishRow<Bytes, SourceBytes>(d, s, 3 * g, 2 * g, outputPixels, sourcePixels);
}

template <int Bytes>
void ThreeToFour(uint8_t* d, const uint8_t* s, int outputPixels) {
  const int sourcePixels = outputPixels * 3 / 4;
  const int limit = outputPixels - 4;
  int m = ThreeToFourRange<Bytes>(d, s, 0, limit < 8 ? limit : 8, sourcePixels);
#if defined(__SSE2__)
  const int vectorGroups = (limit + 3) / 4 < (sourcePixels - 1) / 3 ? (limit + 3) / 4 : (sourcePixels - 1) / 3;
  if (UseSsse3()) m = StretchSsse3<Bytes, Bytes, 4>(d, s, m, vectorGroups, sourcePixels);
  m = ThreeToFourVector<Bytes>(d, s, m, vectorGroups, sourcePixels);
#endif
  m = ThreeToFourRange<Bytes>(d, s, m, limit, sourcePixels);
  FinishRow<Bytes>(d, s, 4 * m, 3 * m, outputPixels, sourcePixels);
}
}  // namespace

void ConvertRowYuvToRgb(uint8_t* d, const uint8_t* s, int rowWidth, int pixels, int bytesPerPixel) {
  const uint8_t* crPlane = s + rowWidth;
  const uint8_t* cbPlane = s + 2 * rowWidth;
  const int samples = pixels / 2;
  int x = 0;
#if defined(__SSE2__)
  // Sixteen pixels a step, then eight, while the step's last pixel has a next
  // sample; the rest go the plain way.
  const __m128i zero = _mm_setzero_si128();
  if (bytesPerPixel == 3 && UseSsse3()) x = ConvertRowBgr24Ssse3(d, s, crPlane, cbPlane, samples);
  for (; x / 2 + 8 < samples; x += 16) {
    const Rgb16 v = PlanarBytes16(s, crPlane, cbPlane, x);
    const __m128i bgLow = _mm_unpacklo_epi8(v.b, v.g), bgHigh = _mm_unpackhi_epi8(v.b, v.g);
    const __m128i rLow = _mm_unpacklo_epi8(v.r, zero), rHigh = _mm_unpackhi_epi8(v.r, zero);
    const __m128i p0 = _mm_unpacklo_epi16(bgLow, rLow), p1 = _mm_unpackhi_epi16(bgLow, rLow);
    const __m128i p2 = _mm_unpacklo_epi16(bgHigh, rHigh), p3 = _mm_unpackhi_epi16(bgHigh, rHigh);
    uint8_t* out = d + x * bytesPerPixel;
    if (bytesPerPixel == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), p0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), p1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), p2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), p3);
    } else {
      StoreBgr24(out, p0, p1);
      StoreBgr24(out + 24, p2, p3);
    }
  }
  for (; x / 2 + 4 < samples; x += 8) {
    const int i = x / 2;
    const __m128i cr4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crPlane + 2 * i));
    const __m128i crNext = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crPlane + 2 * i + 2));
    const __m128i cb4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbPlane + 2 * i));
    const __m128i cbNext = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbPlane + 2 * i + 2));
    const __m128i cr = _mm_unpacklo_epi16(cr4, _mm_srai_epi16(_mm_adds_epi16(cr4, crNext), 1));
    const __m128i cb = _mm_unpacklo_epi16(cb4, _mm_srai_epi16(_mm_adds_epi16(cb4, cbNext), 1));
    const __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x)), zero);
    const Rgb16 v = PlanarToRgb16(y, cr, cb);
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(v.b, v.b), _mm_packus_epi16(v.g, v.g));
    const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(v.r, v.r), zero);
    const __m128i first = _mm_unpacklo_epi16(bg, r0), second = _mm_unpackhi_epi16(bg, r0);
    uint8_t* out = d + x * bytesPerPixel;
    if (bytesPerPixel == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
    } else {
      StoreBgr24(out, first, second);
    }
  }
#endif
  for (; x < pixels; ++x) {
    const int i = x / 2;
    // Odd pixels take the mean of their sample and the next; the row's last
    // sample stands in for the one beyond it.
    const int next = i + 1 < samples ? i + 1 : i;
    int16_t cr = ChromaAt(crPlane, i), cb = ChromaAt(cbPlane, i);
    if (x % 2) {
      cr = static_cast<int16_t>(Sat16(cr + ChromaAt(crPlane, next)) >> 1);
      cb = static_cast<int16_t>(Sat16(cb + ChromaAt(cbPlane, next)) >> 1);
    }
    const int16_t luma = Wrap16(s[x] * ColourTable.rgbLuma);
    const int r = Wrap16(luma + Wrap16(cr * ColourTable.crToR)) >> 6;
    const int g = Wrap16(luma + Wrap16(cr * ColourTable.crToG) + Wrap16(cb * ColourTable.cbToG)) >> 6;
    const int b = Wrap16(luma + Wrap16(cb * ColourTable.cbToB)) >> 6;
    uint8_t* out = d + x * bytesPerPixel;
    out[0] = Clamp8(b);
    out[1] = Clamp8(g);
    out[2] = Clamp8(r);
    if (bytesPerPixel == 4) out[3] = 0;
  }
}

void SelectColourKernels() { gSsse3.store(ReadProcessorFeatures().ssse3 ? 1 : 0, std::memory_order_relaxed); }

void StretchPrepassRow24(uint8_t* d, const uint8_t* s, int pixels) { Prepass<3>(d, s, pixels); }
void StretchPrepassRow32(uint8_t* d, const uint8_t* s, int pixels) { Prepass<4>(d, s, pixels); }
void StretchRow24TwoToThree(uint8_t* d, const uint8_t* s, int outputPixels) { TwoToThree<3>(d, s, outputPixels); }
void StretchRow32TwoToThree(uint8_t* d, const uint8_t* s, int outputPixels) { TwoToThree<4>(d, s, outputPixels); }
void StretchRow32To24TwoToThree(uint8_t* d, const uint8_t* s, int outputPixels) { TwoToThree<3, 4>(d, s, outputPixels); }
void StretchRow24ThreeToFour(uint8_t* d, const uint8_t* s, int outputPixels) { ThreeToFour<3>(d, s, outputPixels); }
void StretchRow32ThreeToFour(uint8_t* d, const uint8_t* s, int outputPixels) { ThreeToFour<4>(d, s, outputPixels); }

void StretchRowYuvTwoToThree(uint8_t* d, const uint8_t* s, int groups) {
  for (int g = 0; g < groups; ++g, s += 8, d += 12) {
    const uint8_t y0 = s[0], u0 = s[1], y1 = s[2], v0 = s[3], y2 = s[4], u1 = s[5], y3 = s[6], v1 = s[7];
    const uint8_t out[12] = {y0, u0, Avg(y0, y1), v0, y1, u0, y2, v1, Avg(y2, y3), u1, y3, v1};
    std::memcpy(d, out, 12);
  }
}

void StretchRowYuvThreeToFour(uint8_t* d, const uint8_t* s, int groups) {
  for (int g = 0; g < groups; ++g, s += 12, d += 16) {
    const uint8_t y0 = s[0], u0 = s[1], y1 = s[2], v0 = s[3], y2 = s[4], u1 = s[5], y3 = s[6], v1 = s[7], y4 = s[8],
                  u2 = s[9], y5 = s[10], v2 = s[11];
    const uint8_t out[16] = {y0, u0, Avg(y0, y1), v0, Avg(y1, y2), Avg(u0, u1), y2, Avg(v0, v1),
                             y3, Avg(u1, u2), Avg(y3, y4), Avg(v1, v2), Avg(y4, y5), u2, y5, v2};
    std::memcpy(d, out, 16);
  }
}
