// SD segment coder: DV25 4:1:1 (FormatIndex 5, 9, 10) and DVCPRO50 4:2:2
// (FormatIndex 7, 8), five macroblocks into five video DIF blocks.
#include <cstring>
#include <initializer_list>

#include "CodecRuntime.h"
#include "DifFraming.h"
#include "DvEncoderContext.h"
#include "FormatTables.h"
#include "PixelFetch.h"
#include "VlcTables.h"

namespace {
constexpr int Dv25RightColumnX = 704;  // 4:1:1 macroblocks from here on are 16x16
// A 4:2:2 macroblock codes only four blocks; they go to slots 0, 2, 4 and 5, and
// EncodeVideoSegment gives slots 1 and 3 filler.
const int Dv50Slot[4] = {0, 2, 4, 5};

bool IsDv50(int f) { return DvFormatRowOf(f).dv50; }
}  // namespace

// Skips the DC value at index 0. blockMax restarts at 0 here, but macroblockMax is only ever
// raised, so the caller must zero it before the first block of a macroblock.
void Encoder50::MaxAcAmplitude(const int16_t* block, int& blockMax, int& macroblockMax) {
  blockMax = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = block[k];
    const int magnitude = v < 0 ? (v == -32768 ? 32767 : -v) : v;
    if (magnitude > blockMax) blockMax = magnitude;
  }
  if (blockMax > macroblockMax) macroblockMax = blockMax;
}

// Later blocks start from a higher class, and each branch tops out at 3. A maximum of 23 gives
// class 2 for block 0, class 3 for block 2 and class 3 for block 3.
int Encoder50::SelectClass(int b, int m) {
  if (b <= 1) return (m > 11) + (m > 22) + (m > 33);
  if (b == 2) return 1 + (m > 11) + (m > 22);
  return 2 + (m > 11);
}

int Encoder50::CountVlcBits(const int16_t* weighted) { return CountRasterBits(weighted); }

// Also moves currentVideoBlock to this DIF block. WriteBlockDc and the slot pointers are relative
// to it, so this must run before either is used for a macroblock.
void Encoder50::WriteVideoBlockHeader(int difIndex, uint8_t* dif, int f, int qno) {
  const DifAddress& a = DifAddressTableFor(f)[difIndex];
  uint8_t* block = dif + a.offset;
  int channel = 0;
  // The byte offset decides the channel: blocks in the second half of the frame's DIF sequences
  // belong to channel 1.
  if (IsDv50(f)) channel = a.offset >= (SdDifSequenceTable[f] / 2) * DifSequenceBytes ? 1 : 0;
  block[0] = 0x9F;
  block[1] = DifId1Sd(a.sequence, channel);
  block[2] = static_cast<uint8_t>(a.block);
  block[3] = static_cast<uint8_t>(qno & 0x0F);
  currentVideoBlock = block;
}

void Encoder50::WriteBlockDc(int slot, int dc, int mode, int cls) {
  WriteSlotDc(currentVideoBlock + SdSlotStart[slot], SdSlotCodeBytes[slot], dc, mode, cls);
}

// Fetches and transforms all five macroblocks, picks their quantisers against one shared bit
// budget, then writes DC and AC codes and spreads what did not fit its own slot.
void Encoder50::EncodeVideoSegment(int s, int g, uint8_t* dif, const uint8_t* source) {
  const int f = formatIndex == 5 ? 10 : formatIndex;
  const bool dv50 = IsDv50(f);
  const int blockCount = dv50 ? 4 : 6;
  const MacroblockPosition* map = MacroblockMapFor(f);
  // In each macroblock's share, blocks 0 to 5 keep the DCT coefficients and blocks 6 onwards
  // receive the weighted copies.
  int16_t* store = PrepareCoefficients(SdBlocksPerMacroblock);
  if (!map || !store) return;
  for (int row = 0; row <= CodeRow; ++row)
    if (!bits.Allocate(row, 16384)) return;

  int cls[5][6] = {};
  for (int r = 0; r < 5; ++r) {
    const MacroblockPosition pos = map[SdMapIndex(r, s, g)];
    int16_t* mb = store + r * SdBlocksPerMacroblock * 64;
    const int lumaBlocks = dv50 ? 2 : 4;
    int16_t* cr = mb + lumaBlocks * 64;
    int16_t* cb = mb + (lumaBlocks + 1) * 64;
    for (int b = 0; b < lumaBlocks; ++b) {
      // 4:1:1 luma normally lies as four blocks side by side. In the right column it is a 2x2
      // square instead, so block 3 sits at x + 8, y + 8 rather than x + 24, y.
      int bx = pos.x + 8 * b, by = pos.y;
      if (!dv50 && pos.x >= Dv25RightColumnX) {
        bx = pos.x + 8 * (b & 1);
        by = pos.y + 8 * (b / 2);
      }
      for (int line = 0; line < 8; ++line) {
        PixelRow8 px;
        FetchPixelRow(PixelAddress(source, bx, by + line), yuvInput, bytesPerPixel, px);
        std::memcpy(mb + b * 64 + line * 8, px.luma, sizeof px.luma);
        // In 4:2:2 each luma block brings four of the eight chroma samples of a line: block 0
        // fills columns 0 to 3, block 1 columns 4 to 7.
        if (dv50) {
          std::memcpy(cr + line * 8 + 4 * b, px.cr, sizeof px.cr);
          std::memcpy(cb + line * 8 + 4 * b, px.cb, sizeof px.cb);
        } else {
          // In 4:1:1 each luma block brings two chroma samples per line. For the right column this
          // puts the upper half's chroma in columns 0 to 3 and the lower half's in columns 4 to 7.
          int16_t c411b[2], c411r[2];
          Chroma411(px, yuvInput, c411b, c411r);
          cr[line * 8 + 2 * b] = c411r[0];
          cr[line * 8 + 2 * b + 1] = c411r[1];
          cb[line * 8 + 2 * b] = c411b[0];
          cb[line * 8 + 2 * b + 1] = c411b[1];
        }
      }
    }
    int macroblockMax = 0;
    for (int b = 0; b < blockCount; ++b) {
      dct.Transform(mb + b * 64);
      int blockMax = 0;
      MaxAcAmplitude(mb + b * 64, blockMax, macroblockMax);
      // The class comes from the unweighted coefficients, so it stays fixed while the quantiser
      // search runs.
      cls[r][b] = SelectClass(b, blockMax);
    }
  }

  // Quantiser search: coarsen the macroblock that spends the most bits until the segment fits.
  int qno[5] = {15, 15, 15, 15, 15};
  int count[5];
  // Weights from the untouched coefficients each time, so trials do not accumulate rounding. The
  // extra 4 bits per block pay for its end-of-block code.
  auto weigh = [&](int r) {
    int16_t* mb = store + r * SdBlocksPerMacroblock * 64;
    count[r] = 0;
    for (int b = 0; b < blockCount; ++b) {
      int16_t* weighted = mb + (6 + b) * 64;
      applyweights(weighted, mb + b * 64, qno[r] > 15 ? 15 : qno[r], cls[r][b]);
      count[r] += 4 + CountVlcBits(weighted);
    }
  };
  for (int r = 0; r < 5; ++r) weigh(r);
  bool over = false;
  for (;;) {
    const int total = count[0] + count[1] + count[2] + count[3] + count[4];
    // An exact match with the budget is accepted only after at least one coarsening step; on the
    // first pass it still costs one step.
    const bool fits = over ? total <= SdSegmentBits : total < SdSegmentBits;
    if (fits) break;
    over = true;
    int largest = 0;
    for (int r = 1; r < 5; ++r)
      if (count[r] > count[largest]) largest = r;
    // The search also ends when the costliest macroblock is already at 0, whatever the others
    // still have left.
    if (qno[largest] <= 0) break;
    --qno[largest];
    weigh(largest);
  }
  for (int r = 0; r < 5; ++r) lastQuantiser[r] = qno[r];

  const int n = dv50 ? SdDifSequenceTable[f] : (f == 9 ? 12 : 10);
  const int* shuffleRow = dv50 ? Dv50ShuffleRow : Dv25ShuffleRow;
  BlockSpace space[5][MaxSlotsPerMacroblock];
  BlockSlot slots[5][MaxSlotsPerMacroblock];
  for (int r = 0; r < 5; ++r) {
    const int row = (s + shuffleRow[r]) % n;
    WriteVideoBlockHeader(SdTableIndex(SdShuffleColumn[r], row, g), dif, f, qno[r]);
    for (int i = 0; i < 6; ++i) slots[r][i] = BlockSlot{currentVideoBlock + SdSlotStart[i], SdSlotCodeBytes[i]};
    int16_t* mb = store + r * SdBlocksPerMacroblock * 64;
    for (int b = 0; b < blockCount; ++b) {
      const int slot = dv50 ? Dv50Slot[b] : b;
      // DC is read from the unweighted block, so the quantiser has no effect on it.
      WriteBlockDc(slot, mb[b * 64] / 4, 0, cls[r][b]);
      bits.Clear(CodeRow);
      const int16_t* weighted = mb + (6 + b) * 64;
      // Codes are moved to the top of the 32-bit word: a 4-bit code is shifted by 28. The length
      // must be at least 1, since a shift by 32 is undefined.
      EmitRasterCode(weighted, [this](uint32_t code, int n) { bits.Put(CodeRow, code << (32 - n), n); });
      bits.Put(CodeRow, EndOfBlockCode << 28, EndOfBlockBits);
      space[r][slot] = PlaceBlockCode(bits, slots[r][slot], r);
    }
    if (dv50) {
      for (int filler : {1, 3}) {
        uint8_t* slot = currentVideoBlock + SdSlotStart[filler];
        slot[0] = 0x80;
        slot[1] = 0x06;
        std::memset(slot + 2, 0, SdSlotCodeBytes[filler]);
        space[r][filler] = BlockSpace{0, 8};
      }
    }
    SpreadWithinMacroblock(bits, r, slots[r], space[r], 6);
  }
  // Must follow the loop, because it works on the slots and remaining space of all five
  // macroblocks.
  SpreadAcrossSegment(bits, slots, space, 6);
  for (int row = 0; row <= CodeRow; ++row) bits.Release(row);
}
