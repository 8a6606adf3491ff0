/*
 * Turns 8x8 sample blocks into DCT coefficients in fixed point and scales them by per-coefficient
 * weights. Init has to succeed before a transform runs, because the row pass reads the table it
 * builds. The row pass sums in 32 bits, while the column pass uses saturating 16-bit sums and
 * high-half products. SD weighting writes to a second block, so it can be repeated with other
 * quantisers; HD weighting overwrites its input. The vector and scalar forms are meant to give the
 * same results, so a change to one needs the same change in the other.
 */
#include "ForwardDct.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CodecRuntime.h"
#include "FormatTables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Rounds the address up to a multiple of 16, which can use up 15 bytes, so the size must include
// slack: 144 bytes cover 64 values (128 bytes) plus 16. The raw pointer is returned because that
// is the one to pass to free.
void* AllocateAligned(size_t bytes, int16_t*& aligned) {
  void* raw = std::malloc(bytes);
  uintptr_t p = (reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15};
  aligned = raw ? reinterpret_cast<int16_t*>(p) : nullptr;
  return raw;
}

constexpr float Pi = 3.14159265358979f;

// Saturate at each step, as the vector form's adds and subs do; plain int sums would differ on
// extreme input.
inline int16_t AddS(int a, int b) { return Saturate16(a + b); }
inline int16_t SubS(int a, int b) { return Saturate16(a - b); }
// High half of the signed product of (v * 8, wrapped to 16 bits) and M.
inline int16_t P(int16_t v, int16_t m) { return static_cast<int16_t>((static_cast<int16_t>(v * 8) * m) >> 16); }
inline int16_t R3(int16_t v) { return static_cast<int16_t>(AddS(v, 4) >> 3); }
inline int16_t R2(int16_t v) { return static_cast<int16_t>(AddS(v, 4) >> 2); }
}  // namespace

// Entries 1 to 7 are cos(k x pi / 16) x 32768, truncated; entry 0 repeats entry 4, the factor for
// 1 / sqrt(2).
const int16_t DctColumnMultipliers[8] = {23170, 32138, 30273, 27245, 23170, 18204, 12539, 6392};

void ForwardDct::Init() {
  rowsAllocation_ = AllocateAligned(160, rows_);
  workAllocation_ = AllocateAligned(144, work_);
  columnsAllocation_ = AllocateAligned(144, columns_);
  // If one allocation fails the tables stay unfilled, but the raw pointers are kept, so Free still
  // releases those that succeeded.
  if (!rows_ || !work_ || !columns_) return;
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < 8; ++i) {
      float ck = k == 0 ? 1.0f / std::sqrt(2.0f) : 1.0f;
      // The factor 2048 is undone by the shift of 11 in the row pass. For k = 0 the value is 1024
      // x 0.7071, stored as 724; for k = 1, i = 0 it is 1004.
      float value = 2048.0f * 0.5f * ck * std::cos(static_cast<float>((2 * i + 1) * k) * Pi / 16.0f);
      rows_[k * 8 + i] = static_cast<int16_t>(value);  // truncated toward zero
    }
  for (int k = 0; k < 64; ++k) columns_[k] = DctColumnMultipliers[k / 8];
}

// Clearing the pointers makes a second call harmless, since free accepts null.
void ForwardDct::Free() {
  std::free(rowsAllocation_);
  std::free(workAllocation_);
  std::free(columnsAllocation_);
  rowsAllocation_ = workAllocation_ = columnsAllocation_ = nullptr;
  rows_ = work_ = columns_ = nullptr;
}

// Writes its row results to the shared work_ buffer even though it is const, so calls on one
// object must not overlap. The vector form keeps its intermediate values in locals.
void ForwardDct::TransformScalar(int16_t* block) const {
  int16_t* w = work_;
  for (int row = 0; row < 8; ++row) {
    const int16_t* x = block + row * 8;
    for (int k = 0; k < 8; ++k) {
      const int16_t* r = rows_ + k * 8;
      int32_t sum = 0;
      for (int i = 0; i < 8; ++i) sum += x[i] * r[i];
      // Adding 1024, half of 2048, rounds to nearest. A row of eight samples of 100 gives (579200
      // + 1024) >> 11 = 283 for k = 0.
      w[row * 8 + k] = Saturate16((sum + 1024) >> 11);
    }
  }
  const int16_t M0 = DctColumnMultipliers[0], M1 = DctColumnMultipliers[1], M2 = DctColumnMultipliers[2],
                M3 = DctColumnMultipliers[3], M4 = DctColumnMultipliers[4], M5 = DctColumnMultipliers[5],
                M6 = DctColumnMultipliers[6], M7 = DctColumnMultipliers[7];
  for (int col = 0; col < 8; ++col) {
    int16_t r[8];
    for (int j = 0; j < 8; ++j) r[j] = w[j * 8 + col];
    // Sums of mirrored rows feed the even outputs; the differences e0 to e3 below feed the odd
    // ones.
    const int16_t s07 = AddS(r[0], r[7]), s34 = AddS(r[3], r[4]), s16 = AddS(r[1], r[6]), s25 = AddS(r[2], r[5]);
    const int16_t a = AddS(s07, s34), b = AddS(s16, s25), c = SubS(s16, s25), d = SubS(s07, s34);
    int16_t out[8];
    // For a flat block of 100 the row pass leaves 283 in column 0, so a + b = 2264, P gives 6403
    // and the DC becomes 800, eight times the sample value.
    out[0] = R3(P(AddS(a, b), M4));
    out[4] = R3(P(SubS(a, b), M4));
    out[2] = AddS(R3(P(d, M2)), R3(P(c, M6)));
    out[6] = SubS(R3(P(d, M6)), R3(P(c, M2)));
    const int16_t e0 = SubS(r[3], r[4]), e1 = SubS(r[2], r[5]), e2 = SubS(r[1], r[6]), e3 = SubS(r[0], r[7]);
    // Rotates the two middle differences by 45 degrees, which leaves only two products for each
    // odd output.
    const int16_t t0 = R2(P(SubS(e2, e1), M0)), t1 = R2(P(AddS(e2, e1), M0));
    const int16_t p = AddS(e0, t0), q = AddS(e3, t1), rr = SubS(e0, t0), s = SubS(e3, t1);
    out[1] = AddS(R3(P(q, M1)), R3(P(p, M7)));
    out[7] = SubS(R3(P(q, M7)), R3(P(p, M1)));
    out[5] = AddS(R3(P(rr, M3)), R3(P(s, M5)));
    out[3] = SubS(R3(P(s, M3)), R3(P(rr, M5)));
    for (int j = 0; j < 8; ++j) block[j * 8 + col] = out[j];
  }
}

namespace {
// Reciprocals of the HD weights, so that weighting is a multiplication: a weight of 32 is stored
// as 2048. The DC entry is 0 and WeightHdBlock does not read it. Quotients must stay below 32768
// to fit.
struct ForwardWeights {
  int16_t table[4][64];
  ForwardWeights() {
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k < 64; ++k) table[t][k] = k == 0 ? 0 : static_cast<int16_t>(65536 / HdWeightTable[t][k]);
  }
};
const ForwardWeights gForwardWeights;
}  // namespace

const int16_t (&HdForwardWeightTable)[4][64] = gForwardWeights.table;

const int16_t* HdForwardWeightsFor(int formatIndex, int block) {
  // Tables 2 and 3 serve progressive formats, 0 and 1 the others. The odd one of each pair is for
  // blocks 4 to 7, the chroma blocks in EncoderHd's layout.
  int t = DvFormatRowOf(formatIndex).progressive ? 2 : 0;
  return gForwardWeights.table[t + (block >= 4 ? 1 : 0)];
}

void ApplySdWeightsScalar(int16_t* output, const int16_t* input, int q, int cls) {
  // An out-of-range q is only reported; the row check below decides whether anything is written.
  if (q < 0 || q > 15) CodecTrace("Encoder50::applyweights");
  // Lowering q by one moves one row down the factor table, and the class shifts the starting row.
  // A row outside the table leaves output as it was.
  const int row = 15 - q + SdClassOffset[cls & 3];
  if (row < 0 || row >= SdQuantRows) return;
  const uint16_t* factors = ForwardFactorTable[row];
  // Class 3 is scaled by half as much. The cast wraps like the vector shift, so input must stay
  // within -1024 to 1023 at scale 32, and within twice that at 16.
  const int scale = cls == 3 ? 16 : 32;
  for (int k = 0; k < 64; ++k) {
    const int v = static_cast<int16_t>(input[k] * scale);
    output[k] = Saturate16((v * static_cast<int>(factors[k]) + 32768) >> 16);
  }
}

void ApplySdWeights(int16_t* output, const int16_t* input, int q, int cls) {
#if defined(__SSE2__)
  if (q < 0 || q > 15) CodecTrace("Encoder50::applyweights");
  const int row = 15 - q + SdClassOffset[cls & 3];
  if (row < 0 || row >= SdQuantRows) return;
  const int16_t* factors = reinterpret_cast<const int16_t*>(ForwardFactorTable[row]);  // all below 32768
  const int shift = cls == 3 ? 4 : 5;
  for (int k = 0; k < 64; k += 8) {
    const __m128i v = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + k)), shift);
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + k));
    // (v x f + 32768) >> 16 = high half, plus one when the low half is 32768 or more.
    const __m128i high = _mm_mulhi_epi16(v, f), low = _mm_mullo_epi16(v, f);
    // The arithmetic shift turns the top bit of the low half into 0 or -1, and subtracting -1 adds
    // the rounding unit. A product of 98304 has high half 1 and low half 32768, giving 2.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + k), _mm_subs_epi16(high, _mm_srai_epi16(low, 15)));
  }
#else
  ApplySdWeightsScalar(output, input, q, cls);
#endif
}

// With reciprocal 65536 / w, a coefficient is scaled by 32 / w. The shift rounds down, not toward
// zero: at a table value of 1024, 1 becomes 0 but -1 stays -1.
int WeightHdBlock(int16_t* x, const int16_t* table) {
  int blockMax = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = static_cast<int16_t>(x[k] * 32);
    x[k] = static_cast<int16_t>((v * table[k]) >> 16);
    const int magnitude = x[k] < 0 ? -x[k] : x[k];
    if (magnitude > blockMax) blockMax = magnitude;
  }
  // Negating -32768 in int gives 32768, so the result is capped to the 16-bit range.
  return blockMax > 32767 ? 32767 : blockMax;
}

#if defined(__SSE2__)
namespace {
// Interleaves 16-, then 32-, then 64-bit units, so that register i ends up holding element i of
// each input register.
inline void Transpose8x8(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}
// The left shift drops the upper bits just as the 16-bit cast in P does.
inline __m128i PV(__m128i v, __m128i m) { return _mm_mulhi_epi16(_mm_slli_epi16(v, 3), m); }
inline __m128i R3V(__m128i v) { return _mm_srai_epi16(_mm_adds_epi16(v, _mm_set1_epi16(4)), 3); }
inline __m128i R2V(__m128i v) { return _mm_srai_epi16(_mm_adds_epi16(v, _mm_set1_epi16(4)), 2); }
}  // namespace

void ForwardDct::Transform(int16_t* block) const {
  // Row pass on the transposed block: lane j holds row j, so each output
  // column k is a sum over the eight input columns, formed in pairs.
  __m128i x[8];
  for (int i = 0; i < 8; ++i) x[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  Transpose8x8(x);
  __m128i lo[4], hi[4];
  for (int p = 0; p < 4; ++p) {
    lo[p] = _mm_unpacklo_epi16(x[2 * p], x[2 * p + 1]);
    hi[p] = _mm_unpackhi_epi16(x[2 * p], x[2 * p + 1]);
  }
  const __m128i rounding = _mm_set1_epi32(1024);
  __m128i r[8];
  for (int k = 0; k < 8; ++k) {
    const int16_t* c = rows_ + 8 * k;
    __m128i sumLo = rounding, sumHi = rounding;
    for (int p = 0; p < 4; ++p) {
      // Packs two neighbouring coefficients into each 32-bit lane, so madd yields x[2p] x c[2p] +
      // x[2p + 1] x c[2p + 1] for four rows at once. The uint16_t casts keep a negative low
      // coefficient from spilling its sign into the upper half.
      const __m128i pair = _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(c[2 * p])) |
                                          (static_cast<int>(static_cast<uint16_t>(c[2 * p + 1])) << 16));
      sumLo = _mm_add_epi32(sumLo, _mm_madd_epi16(lo[p], pair));
      sumHi = _mm_add_epi32(sumHi, _mm_madd_epi16(hi[p], pair));
    }
    // The pack saturates to 16 bits, which matches Saturate16 in the scalar row pass.
    r[k] = _mm_packs_epi32(_mm_srai_epi32(sumLo, 11), _mm_srai_epi32(sumHi, 11));
  }
  // Until here r[k] holds output k of all eight rows. Transposed, r[j] is row j, and the column
  // pass handles eight columns at once.
  Transpose8x8(r);
  const __m128i M0 = _mm_set1_epi16(DctColumnMultipliers[0]), M1 = _mm_set1_epi16(DctColumnMultipliers[1]),
                M2 = _mm_set1_epi16(DctColumnMultipliers[2]), M3 = _mm_set1_epi16(DctColumnMultipliers[3]),
                M4 = _mm_set1_epi16(DctColumnMultipliers[4]), M5 = _mm_set1_epi16(DctColumnMultipliers[5]),
                M6 = _mm_set1_epi16(DctColumnMultipliers[6]), M7 = _mm_set1_epi16(DctColumnMultipliers[7]);
  const __m128i s07 = _mm_adds_epi16(r[0], r[7]), s34 = _mm_adds_epi16(r[3], r[4]);
  const __m128i s16 = _mm_adds_epi16(r[1], r[6]), s25 = _mm_adds_epi16(r[2], r[5]);
  const __m128i a = _mm_adds_epi16(s07, s34), b = _mm_adds_epi16(s16, s25);
  const __m128i c = _mm_subs_epi16(s16, s25), d = _mm_subs_epi16(s07, s34);
  __m128i out[8];
  out[0] = R3V(PV(_mm_adds_epi16(a, b), M4));
  out[4] = R3V(PV(_mm_subs_epi16(a, b), M4));
  out[2] = _mm_adds_epi16(R3V(PV(d, M2)), R3V(PV(c, M6)));
  out[6] = _mm_subs_epi16(R3V(PV(d, M6)), R3V(PV(c, M2)));
  const __m128i e0 = _mm_subs_epi16(r[3], r[4]), e1 = _mm_subs_epi16(r[2], r[5]);
  const __m128i e2 = _mm_subs_epi16(r[1], r[6]), e3 = _mm_subs_epi16(r[0], r[7]);
  const __m128i t0 = R2V(PV(_mm_subs_epi16(e2, e1), M0)), t1 = R2V(PV(_mm_adds_epi16(e2, e1), M0));
  const __m128i p = _mm_adds_epi16(e0, t0), q = _mm_adds_epi16(e3, t1);
  const __m128i rr = _mm_subs_epi16(e0, t0), s = _mm_subs_epi16(e3, t1);
  out[1] = _mm_adds_epi16(R3V(PV(q, M1)), R3V(PV(p, M7)));
  out[7] = _mm_subs_epi16(R3V(PV(q, M7)), R3V(PV(p, M1)));
  out[5] = _mm_adds_epi16(R3V(PV(rr, M3)), R3V(PV(s, M5)));
  out[3] = _mm_subs_epi16(R3V(PV(s, M3)), R3V(PV(rr, M5)));
  for (int j = 0; j < 8; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * j), out[j]);
}
#else
void ForwardDct::Transform(int16_t* block) const { TransformScalar(block); }
#endif
