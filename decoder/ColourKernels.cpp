#include "ColourKernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "DvCodeTables.h"

namespace {
inline int16_t Sat16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
inline uint8_t Clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int16_t ChromaAt(const uint8_t* plane, int i) {
  int16_t v;
  std::memcpy(&v, plane + 2 * i, 2);
  return v;
}

template <int Bytes>
void Prepass(uint8_t* d, const uint8_t* s, int pixels) {
  if (pixels <= 0) return;
  std::memcpy(d, s, Bytes);
  int x = 1;
#if defined(__SSE2__)
  // Eight channel bytes a step; 18 x 255 leaves the 16-bit lanes far from
  // saturating, so plain sums give the same values.
  const __m128i zero = _mm_setzero_si128(), eighteen = _mm_set1_epi16(18);
  int j = Bytes;
  for (; j + 8 <= (pixels - 1) * Bytes; j += 8) {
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
template <int Bytes>
void FinishRow(uint8_t* d, const uint8_t* s, int o, int i, int outputPixels, int sourcePixels) {
  for (; o < outputPixels - 1; ++o, ++i) std::memcpy(d + o * Bytes, s + (i < sourcePixels ? i : sourcePixels - 1) * Bytes, Bytes);
  if (o == outputPixels - 1 && o > 0) std::memcpy(d + o * Bytes, d + (o - 1) * Bytes, Bytes);
}

// 2 pixels to 3. The 24-bit kernel runs whole groups to the end of the row,
// its last group taking its own last pixel as the next one; the 32-bit kernel
// stops four pixels short and copies.
// Groups g of the 2-to-3 stretch from `first` while the output pixel is
// below `limit` (output 3g, source 2g); returns the group it stopped at.
template <int Bytes>
int TwoToThreeRange(uint8_t* d, const uint8_t* s, int first, int limit, int sourcePixels) {
  int g = first;
  for (int o = 3 * g, i = 2 * g; o < limit && i + 1 < sourcePixels; ++g, o += 3, i += 2) {
    const uint8_t* p0 = s + i * Bytes;
    const uint8_t* p1 = p0 + Bytes;
    const uint8_t* q = i > 0 ? p0 - Bytes : p0;
    const uint8_t* n = i + 2 < sourcePixels ? p1 + Bytes : p1;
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

template <int Bytes>
void TwoToThree(uint8_t* d, const uint8_t* s, int outputPixels) {
  const int sourcePixels = outputPixels * 2 / 3;
  const int g = TwoToThreeRange<Bytes>(d, s, 0, Bytes == 3 ? outputPixels : outputPixels - 4, sourcePixels);
  FinishRow<Bytes>(d, s, 3 * g, 2 * g, outputPixels, sourcePixels);
}

template <int Bytes>
void ThreeToFour(uint8_t* d, const uint8_t* s, int outputPixels) {
  const int sourcePixels = outputPixels * 3 / 4;
  const int limit = outputPixels - 4;
  int o = 0, i = 0;
  for (; o < limit && i + 3 < sourcePixels; o += 4, i += 3) {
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
  FinishRow<Bytes>(d, s, o, i, outputPixels, sourcePixels);
}
}  // namespace

void ConvertRowYuvToRgb(uint8_t* d, const uint8_t* s, int rowWidth, int pixels, int bytesPerPixel) {
  const uint8_t* crPlane = s + rowWidth;
  const uint8_t* cbPlane = s + 2 * rowWidth;
  const int samples = pixels / 2;
  int x = 0;
#if defined(__SSE2__)
  // Groups of eight pixels but the last, whose next sample is its own.
  const __m128i zero = _mm_setzero_si128();
  for (; x + 8 < pixels; x += 8) {
    const int i = x / 2;
    const __m128i cr4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crPlane + 2 * i));
    const __m128i crNext = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crPlane + 2 * i + 2));
    const __m128i cb4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbPlane + 2 * i));
    const __m128i cbNext = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbPlane + 2 * i + 2));
    const __m128i cr = _mm_unpacklo_epi16(cr4, _mm_srai_epi16(_mm_adds_epi16(cr4, crNext), 1));
    const __m128i cb = _mm_unpacklo_epi16(cb4, _mm_srai_epi16(_mm_adds_epi16(cb4, cbNext), 1));
    const __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x)), zero);
    const __m128i luma = _mm_mullo_epi16(y, _mm_set1_epi16(ColourTable.rgbLuma));
    const __m128i r = _mm_srai_epi16(_mm_add_epi16(luma, _mm_mullo_epi16(cr, _mm_set1_epi16(ColourTable.crToR))), 6);
    const __m128i g = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(luma, _mm_mullo_epi16(cr, _mm_set1_epi16(ColourTable.crToG))),
                                                   _mm_mullo_epi16(cb, _mm_set1_epi16(ColourTable.cbToG))),
                                     6);
    const __m128i b = _mm_srai_epi16(_mm_add_epi16(luma, _mm_mullo_epi16(cb, _mm_set1_epi16(ColourTable.cbToB))), 6);
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), zero);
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

void StretchPrepassRow24(uint8_t* d, const uint8_t* s, int pixels) { Prepass<3>(d, s, pixels); }
void StretchPrepassRow32(uint8_t* d, const uint8_t* s, int pixels) { Prepass<4>(d, s, pixels); }
void StretchRow24TwoToThree(uint8_t* d, const uint8_t* s, int outputPixels) {
#if defined(__SSE2__)
  // Whole groups inside the row, one group (three channels in lanes 0-2) a
  // step; the first and the last groups go the plain way.
  const int sourcePixels = outputPixels * 2 / 3;
  const __m128i zero = _mm_setzero_si128(), eleven = _mm_set1_epi16(11), fiftyThree = _mm_set1_epi16(53);
  const __m128i low3 = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0);
  TwoToThreeRange<3>(d, s, 0, 1, sourcePixels);
  int g = 1;
  for (int i = 2, o = 3; i + 4 <= sourcePixels && o + 6 <= outputPixels; ++g, i += 2, o += 3) {
    // q p0 p1 (first two bytes), and p1 n.
    const __m128i qp = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 3 * i - 3)), zero);
    const __m128i pn = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 3 * i + 3)), zero);
    const __m128i p0 = _mm_srli_si128(qp, 6), n = _mm_srli_si128(pn, 6);
    const __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(qp, eleven), _mm_mullo_epi16(p0, fiftyThree)), 6);
    const __m128i b = _mm_avg_epu16(p0, pn);
    const __m128i c = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(n, eleven), _mm_mullo_epi16(pn, fiftyThree)), 6);
    const __m128i nine = _mm_or_si128(_mm_or_si128(_mm_and_si128(a, low3), _mm_slli_si128(_mm_and_si128(b, low3), 6)),
                                      _mm_slli_si128(c, 12));
    const __m128i bytes = _mm_packus_epi16(nine, _mm_srli_si128(c, 4));
    // Seven bytes beyond the group: still inside the row, and the next group rewrites them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * o), bytes);
  }
  g = TwoToThreeRange<3>(d, s, g, outputPixels, sourcePixels);
  FinishRow<3>(d, s, 3 * g, 2 * g, outputPixels, sourcePixels);
#else
  TwoToThree<3>(d, s, outputPixels);
#endif
}
void StretchRow32TwoToThree(uint8_t* d, const uint8_t* s, int outputPixels) { TwoToThree<4>(d, s, outputPixels); }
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
