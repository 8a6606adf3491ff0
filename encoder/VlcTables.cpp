#include "VlcTables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
int PairBitsByRule(int run, int a) {
  if (run < VlcRuns && a < VlcAmplitudes && DvVlc.length[run][a]) return DvVlc.length[run][a];
  int bits = run == 0 ? 0 : run <= 2 ? 11 : run <= 6 ? 12 : 13;
  if (a > 22)
    bits += 16;
  else if (a >= 18)
    bits += 10;
  else
    bits += DvVlc.length[0][a];
  return bits;
}

// Bits of every (run, amplitude) pair a block can hold, amplitudes above 255
// costing what 255 costs.
struct PairBitsTable {
  uint8_t bits[64][256];
  PairBitsTable() {
    for (int run = 0; run < 64; ++run) {
      bits[run][0] = 0;
      for (int a = 1; a < 256; ++a) bits[run][a] = static_cast<uint8_t>(PairBitsByRule(run, a));
    }
  }
};
const PairBitsTable gPairBits;
}  // namespace

int VlcPairBits(int run, int a) {
  if (run > 63) run = 63;
  return gPairBits.bits[run][a > 255 ? 255 : a];
}

int CountVlcBits(const int16_t* c) {
  int bits = 0, run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = c[ZigzagScan[k]];
    if (v == 0) {
      ++run;
      continue;
    }
    bits += VlcPairBits(run, v < 0 ? -v : v);
    run = 0;
  }
  return bits;
}

uint64_t NonZeroMask(const int16_t* m) {
  uint64_t nonZero = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(m + 16 * i));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(m + 16 * i + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    nonZero |= static_cast<uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << (16 * i);
  }
#else
  for (int k = 0; k < 64; ++k) nonZero |= static_cast<uint64_t>(m[k] != 0) << k;
#endif
  return nonZero;
}

namespace {
// Bits of the pairs formed by the values at the set bits of a zigzag mask (bit 0 ignored).
template <class Value>
int CountMaskedBits(uint64_t nonZero, Value value) {
  nonZero &= ~uint64_t{1};
  int bits = 0, last = 0;
  while (nonZero) {
    const int k = __builtin_ctzll(nonZero);
    nonZero &= nonZero - 1;
    const int v = value(k);
    const int a = v < 0 ? -v : v;
    bits += gPairBits.bits[k - last - 1][a > 255 ? 255 : a];
    last = k;
  }
  return bits;
}
}  // namespace

int CountZigzagBitsScalar(const int16_t* m) {
  return CountMaskedBits(NonZeroMask(m), [m](int k) { return m[k]; });
}

namespace {
// For each byte of a raster mask (8 raster positions), the same bits at their zigzag positions.
struct ZigzagMaskTable {
  uint64_t bits[8][256];
  ZigzagMaskTable() {
    int zigzagOf[64];
    for (int k = 0; k < 64; ++k) zigzagOf[ZigzagScan[k]] = k;
    for (int byte = 0; byte < 8; ++byte)
      for (int v = 0; v < 256; ++v) {
        uint64_t m = 0;
        for (int b = 0; b < 8; ++b)
          if (v & (1 << b)) m |= uint64_t{1} << zigzagOf[8 * byte + b];
        bits[byte][v] = m;
      }
  }
};
const ZigzagMaskTable gZigzagMask;
}  // namespace

uint64_t ZigzagMaskOfRaster(const int16_t* raster) {
  const uint64_t r = NonZeroMask(raster);
  uint64_t z = 0;
  for (int byte = 0; byte < 8; ++byte) z |= gZigzagMask.bits[byte][(r >> (8 * byte)) & 0xFF];
  return z;
}

int CountRasterBitsScalar(const int16_t* raster) {
  return CountMaskedBits(ZigzagMaskOfRaster(raster), [raster](int k) { return raster[ZigzagScan[k]]; });
}

#if defined(__SSE2__)
namespace {
// The quantiser searches count every block again at each step: the
// magnitudes, capped at 255 as the pair table is, are made 16 at a time, so
// the walk over the non-zero values only looks them up. Returns the mask
// of the non-zero values.
uint64_t CappedMagnitudes(const int16_t* values, uint8_t* magnitude) {
  const __m128i zero = _mm_setzero_si128(), cap = _mm_set1_epi16(255);
  uint64_t nonZero = 0;
  for (int i = 0; i < 64; i += 16) {
    __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(values + i));
    __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(values + i + 8));
    // |v| with -32768 saturating to 32767: either way above the cap.
    a = _mm_min_epi16(_mm_max_epi16(a, _mm_subs_epi16(zero, a)), cap);
    b = _mm_min_epi16(_mm_max_epi16(b, _mm_subs_epi16(zero, b)), cap);
    const __m128i packed = _mm_packus_epi16(a, b);
    _mm_store_si128(reinterpret_cast<__m128i*>(magnitude + i), packed);
    nonZero |= static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(packed, zero)) & 0xFFFF) << i;
  }
  return nonZero;
}
}  // namespace
#endif

int CountZigzagBits(const int16_t* m) {
#if defined(__SSE2__)
  alignas(16) uint8_t magnitude[64];
  uint64_t z = CappedMagnitudes(m, magnitude) & ~uint64_t{1};
  int bits = 0, last = 0;
  while (z) {
    const int k = __builtin_ctzll(z);
    z &= z - 1;
    bits += gPairBits.bits[k - last - 1][magnitude[k]];
    last = k;
  }
  return bits;
#else
  return CountZigzagBitsScalar(m);
#endif
}

int CountRasterBits(const int16_t* raster) {
#if defined(__SSE2__)
  alignas(16) uint8_t magnitude[64];
  const uint64_t nonZero = CappedMagnitudes(raster, magnitude);
  uint64_t z = 0;
  for (int byte = 0; byte < 8; ++byte) z |= gZigzagMask.bits[byte][(nonZero >> (8 * byte)) & 0xFF];
  z &= ~uint64_t{1};
  int bits = 0, last = 0;
  while (z) {
    const int k = __builtin_ctzll(z);
    z &= z - 1;
    bits += gPairBits.bits[k - last - 1][magnitude[ZigzagScan[k]]];
    last = k;
  }
  return bits;
#else
  return CountRasterBitsScalar(raster);
#endif
}
