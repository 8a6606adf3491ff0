#include "VlcTables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
struct VlcEntry {
  uint8_t run, amplitude, length;
  uint16_t code;
};
// clang-format off
const VlcEntry Entries[] = {
  {0, 1, 3, 0x000}, {0, 2, 4, 0x002}, {0, 3, 5, 0x008}, {0, 4, 5, 0x009}, {0, 5, 6, 0x016}, {0, 6, 6, 0x017},
  {0, 7, 7, 0x032}, {0, 8, 7, 0x033}, {0, 9, 8, 0x06D}, {0, 10, 8, 0x06E}, {0, 11, 8, 0x06F}, {0, 12, 9, 0x0EA},
  {0, 13, 9, 0x0EB}, {0, 14, 9, 0x0EC}, {0, 15, 9, 0x0ED}, {0, 16, 9, 0x0EE}, {0, 17, 9, 0x0EF}, {0, 18, 10, 0x1EB},
  {0, 19, 10, 0x1EC}, {0, 20, 10, 0x1ED}, {0, 21, 10, 0x1EE}, {0, 22, 10, 0x1EF}, {1, 1, 5, 0x007}, {1, 2, 6, 0x015},
  {1, 3, 8, 0x06B}, {1, 4, 8, 0x06C}, {1, 5, 9, 0x0E7}, {1, 6, 9, 0x0E8}, {1, 7, 9, 0x0E9}, {1, 8, 10, 0x1EA},
  {1, 9, 11, 0x3E4}, {1, 10, 11, 0x3E5}, {1, 11, 11, 0x3E6}, {1, 12, 12, 0x7D3}, {1, 13, 12, 0x7D4}, {1, 14, 12, 0x7D5},
  {1, 15, 13, 0xFBD}, {1, 16, 13, 0xFBE}, {1, 17, 13, 0xFBF}, {2, 1, 6, 0x014}, {2, 2, 8, 0x06A}, {2, 3, 9, 0x0E6},
  {2, 4, 10, 0x1E8}, {2, 5, 10, 0x1E9}, {2, 6, 11, 0x3E3}, {2, 7, 13, 0xFB8}, {2, 8, 13, 0xFB9}, {2, 9, 13, 0xFBA},
  {2, 10, 13, 0xFBB}, {2, 11, 13, 0xFBC}, {3, 1, 7, 0x030}, {3, 2, 9, 0x0E4}, {3, 3, 10, 0x1E6}, {3, 4, 11, 0x3E1},
  {3, 5, 11, 0x3E2}, {3, 6, 12, 0x7D2}, {3, 7, 13, 0xFB7}, {4, 1, 7, 0x031}, {4, 2, 9, 0x0E5}, {4, 3, 10, 0x1E7},
  {4, 4, 12, 0x7D1}, {4, 5, 13, 0xFB6}, {5, 1, 8, 0x068}, {5, 2, 10, 0x1E4}, {5, 3, 11, 0x3E0}, {6, 1, 8, 0x069},
  {6, 2, 10, 0x1E5}, {6, 3, 12, 0x7D0}, {7, 1, 9, 0x0E0}, {7, 2, 13, 0xFB0}, {7, 3, 13, 0xFB4}, {8, 1, 9, 0x0E1},
  {8, 2, 13, 0xFB1}, {8, 3, 13, 0xFB5}, {9, 1, 9, 0x0E2}, {9, 2, 13, 0xFB2}, {10, 1, 9, 0x0E3}, {10, 2, 13, 0xFB3},
  {11, 1, 10, 0x1E0}, {12, 1, 10, 0x1E1}, {13, 1, 10, 0x1E2}, {14, 1, 10, 0x1E3},
};
// clang-format on

VlcTable BuildTable() {
  VlcTable table{};
  for (const VlcEntry& e : Entries) {
    table.code[e.run][e.amplitude] = e.code;
    table.length[e.run][e.amplitude] = e.length;
  }
  return table;
}
}  // namespace

const VlcTable DvVlc = BuildTable();

const uint8_t ZigzagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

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

int CountZigzagBits(const int16_t* m) {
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

int CountRasterBits(const int16_t* raster) {
  return CountMaskedBits(ZigzagMaskOfRaster(raster), [raster](int k) { return raster[ZigzagScan[k]]; });
}
