// DVCPRO HD segment coder: five 16x16 macroblocks of 4:2:2 into five video
// DIF blocks.
#include <cstring>

#include "CodecRuntime.h"
#include "DifFraming.h"
#include "DvEncoderContext.h"
#include "FormatTables.h"
#include "PixelFetch.h"
#include "VlcTables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int HdLastBandY = 1072;  // 1080-line macroblocks of the last 8 lines

// The clamp matters because the search in EncodeVideoSegment can leave a quantiser number of 16.
int HdStep(int qno, int cls) { return HdQuantStepTable[qno > 15 ? 15 : qno][cls]; }

// Zigzag-ordered magnitudes of a weighted block (saturating), counted for each trial quantiser.
void ZigzagMagnitudes(const int16_t* x, int16_t* out) {
  for (int k = 0; k < 64; ++k) {
    const int v = x[ZigzagScan[k]];
    out[k] = static_cast<int16_t>(v < 0 ? (v == -32768 ? 32767 : -v) : v);
  }
}

// (x x multiplier + 64) >> 7 of the signed values in 16-bit arithmetic, in raster order.
void QuantiseSigned(const int16_t* x, int multiplier, int16_t* raster) {
#if defined(__SSE2__)
  // Both the loads and the stores need 16-byte alignment. Halves round upwards: with multiplier
  // 64, 1 becomes 1 and -1 becomes 0.
  const __m128i m = _mm_set1_epi16(static_cast<int16_t>(multiplier)), half = _mm_set1_epi16(64);
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(raster + i),
                    _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(v, m), half), 7));
  }
#else
  for (int k = 0; k < 64; ++k) raster[k] = static_cast<int16_t>(static_cast<int16_t>(x[k] * multiplier + 64) >> 7);
#endif
}

// (|x| x multiplier + 64) >> 7 in unsigned 16-bit arithmetic, then the bit count.
int CountHdBlock(const int16_t* magnitudes, int multiplier) {
  // Index 0, the DC value, is quantised along with the rest, but CountZigzagBits masks it out.
  alignas(16) int16_t quantised[64];
#if defined(__SSE2__)
  const __m128i m = _mm_set1_epi16(static_cast<int16_t>(multiplier)), half = _mm_set1_epi16(64);
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(magnitudes + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(quantised + i),
                    _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, m), half), 7));
  }
#else
  // The mask keeps the low 16 bits as an unsigned number, matching the logical shift of the vector
  // branch: 300 x 128 + 64 = 38464 gives 300.
  for (int k = 0; k < 64; ++k) quantised[k] = static_cast<int16_t>(((magnitudes[k] * multiplier + 64) & 0xFFFF) >> 7);
#endif
  return CountZigzagBits(quantised);
}
}  // namespace

// Sets currentVideoBlock, on which WriteBlockDc and the slot pointers of this macroblock depend.
void EncoderHd::WriteVideoBlockHeader(int difIndex, uint8_t* dif, int f, int qno, int channel) {
  const DifAddress& a = DifAddressTableFor(f)[difIndex];
  uint8_t* block = dif + a.offset;
  block[0] = 0x9F;
  block[1] = DifId1Hd(a.sequence, channel);
  block[2] = static_cast<uint8_t>(a.block);
  block[3] = static_cast<uint8_t>(qno & 0x0F);
  currentVideoBlock = block;
}

void EncoderHd::WriteBlockDc(int slot, int dc, int mode, int cls) {
  WriteSlotDc(currentVideoBlock + HdSlotStart[slot], HdSlotCodeBytes[slot], dc, mode, cls);
}

// Weights the coefficients once, in place, then searches for quantisers on their magnitudes and
// codes the signed values with the result. Lower quantiser numbers are finer here, the reverse of
// the SD coder.
void EncoderHd::EncodeVideoSegment(int c, int s, int g, uint8_t* dif, const uint8_t* source) {
  const int f = formatIndex;
  const MacroblockPosition* map = MacroblockMapFor(f);
  int16_t* store = PrepareCoefficients(HdBlocksPerMacroblock);
  if (!map || !store) return;
  for (int row = 0; row < 5; ++row)
    if (!bits.Allocate(row, 8192)) return;
  if (!bits.Allocate(CodeRow, 1024)) return;

  int blockMax[5][8] = {};
  int macroblockMax[5] = {};
  for (int r = 0; r < 5; ++r) {
    const MacroblockPosition pos = map[HdMapIndex(c, r, s, g)];
    int16_t* mb = store + r * 8 * 64;
    // Only 8 lines remain from y = 1072 in the tall formats, so the four luma blocks lie in one
    // 32x8 strip and the map's x is doubled. With pos.x = 16, block 3 starts at 32 + 24 = 56.
    const bool lastBand = DvFormatRowOf(f).tallLines && pos.y >= HdLastBandY;
    for (int b = 0; b < 4; ++b) {
      const int bx = lastBand ? 2 * pos.x + 8 * b : pos.x + 8 * (b & 1);
      const int by = lastBand ? pos.y : pos.y + 8 * (b / 2);
      // Blocks 4 and 5 are Cr, 6 and 7 are Cb. Luma blocks 0 and 1 supply the left and right
      // halves of the first of each pair, blocks 2 and 3 those of the second.
      int16_t* cr = mb + (b < 2 ? 4 : 5) * 64;
      int16_t* cb = mb + (b < 2 ? 6 : 7) * 64;
      const int column = 4 * (b & 1);
      for (int line = 0; line < 8; ++line) {
        PixelRow8 px;
        FetchPixelRow(PixelAddress(source, bx, by + line), yuvInput, bytesPerPixel, px);
        std::memcpy(mb + b * 64 + line * 8, px.luma, sizeof px.luma);
        std::memcpy(cr + line * 8 + column, px.cr, sizeof px.cr);
        std::memcpy(cb + line * 8 + column, px.cb, sizeof px.cb);
      }
    }
    for (int b = 0; b < 8; ++b) {
      dct.Transform(mb + b * 64);
      // Weighting leaves DC alone, so x[0] can still be written as DC later. The returned maximum
      // selects the class for each trial quantiser.
      blockMax[r][b] = WeightHdBlock(mb + b * 64, HdForwardWeightsFor(f, b));
      if (blockMax[r][b] > macroblockMax[r]) macroblockMax[r] = blockMax[r][b];
    }
  }

  // Made once per segment, so that a search step only has to multiply, round and count.
  alignas(16) int16_t magnitudes[5][8][64];
  for (int r = 0; r < 5; ++r)
    for (int b = 0; b < 8; ++b) ZigzagMagnitudes(store + (r * 8 + b) * 64, magnitudes[r][b]);

  int qno[5];
  if (!quantiserSearch) {
    for (int& q : qno) q = 9;
  } else {
    // Starts from the stored quantisers, which an earlier search leaves at its own result, so
    // similar neighbouring segments need few steps.
    for (int r = 0; r < 5; ++r) qno[r] = lastQuantiser[r];
    // A macroblock's count depends only on its own quantiser: recount only those that changed.
    int countedAt[5] = {-1, -1, -1, -1, -1}, macroblockBits[5] = {};
    auto total = [&]() {
      int sum = 0;
      for (int r = 0; r < 5; ++r) {
        // A macroblock without non-zero AC values adds nothing to the total, not even its
        // end-of-block bits.
        if (macroblockMax[r] == 0) continue;
        if (countedAt[r] != qno[r]) {
          macroblockBits[r] = 0;
          for (int b = 0; b < 8; ++b) {
            const int cls = SelectHdClass(qno[r], blockMax[r][b]);
            macroblockBits[r] += 4 + CountHdBlock(magnitudes[r][b], 128 / HdStep(qno[r], cls));
          }
          countedAt[r] = qno[r];
        }
        sum += macroblockBits[r];
      }
      return sum;
    };
    // Ties go to the lowest index, so {9, 9, 9, 9, 9} becomes {8, 8, 9, 9, 9} after one refining
    // round.
    auto largest = [&]() {
      int best = 0;
      for (int r = 1; r < 5; ++r)
        if (qno[r] > qno[best]) best = r;
      return best;
    };
    // The search has two phases. It first lowers quantisers two at a time while the total is under
    // budget; once that fails it raises them two at a time until the total fits, and never refines
    // again. A total that exactly meets the budget during refining still causes one round of
    // raising.
    bool refine = true;
    int rotation = 0;
    for (;;) {
      const int bitsUsed = total();
      if (refine) {
        if (bitsUsed < HdSegmentBits) {
          int i = largest();
          if (qno[i] <= 1) break;
          --qno[i];
          i = largest();
          if (qno[i] <= 1) break;
          --qno[i];
          continue;
        }
        refine = false;
      } else if (bitsUsed <= HdSegmentBits) {
        break;
      }
      bool stop = false;
      for (int t = 0; t < 2 && !stop; ++t) {
        // The rotation carries over between rounds, which spreads the coarsening evenly over the
        // five macroblocks. The increment comes before the test, so a quantiser at 15 ends as 16.
        const int was = qno[rotation]++;
        if (was >= 15) stop = true;
        rotation = (rotation + 1) % 5;
      }
      if (stop) break;
    }
    for (int r = 0; r < 5; ++r) lastQuantiser[r] = qno[r];
  }

  BlockSpace space[5][MaxSlotsPerMacroblock];
  BlockSlot slots[5][MaxSlotsPerMacroblock];
  for (int r = 0; r < 5; ++r) {
    // Clamped before the header is written, whose 4-bit field would turn 16 into 0.
    const int q = qno[r] > 15 ? 15 : qno[r];
    WriteVideoBlockHeader(HdTableIndex(c, s, r, g), dif, f, q, c);
    for (int b = 0; b < 8; ++b) slots[r][b] = BlockSlot{currentVideoBlock + HdSlotStart[b], HdSlotCodeBytes[b]};
    for (int b = 0; b < 8; ++b) {
      int16_t* x = store + (r * 8 + b) * 64;
      const int cls = SelectHdClass(q, blockMax[r][b]);
      // Replaces division by the step: step 4 gives multiplier 32, and a value of 10 becomes (320
      // + 64) >> 7 = 3.
      const int multiplier = 128 / HdStep(q, cls);
      WriteBlockDc(b, x[0] / 4, 0, cls);
      bits.Clear(CodeRow);
      // With no AC values there is nothing to quantise, and each block gets just its end-of-block
      // code.
      if (macroblockMax[r] != 0) {
        // Only the non-zero values are read, in zigzag order, from the raster block.
        alignas(16) int16_t raster[64];
        QuantiseSigned(x, multiplier, raster);
        EmitRasterCode(raster, [this](uint32_t code, int n) { bits.Put(CodeRow, code << (32 - n), n); });
      }
      bits.Put(CodeRow, EndOfBlockCode << 28, EndOfBlockBits);
      space[r][b] = PlaceBlockCode(bits, slots[r][b], r);
    }
    SpreadWithinMacroblock(bits, r, slots[r], space[r], 8);
  }
  // Runs once all five macroblocks have been placed, since any of them may offer room to another.
  SpreadAcrossSegment(bits, slots, space, 8);
  for (int row = 0; row <= CodeRow; ++row) bits.Release(row);
}
