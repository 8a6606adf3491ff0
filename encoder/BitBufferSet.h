// Rows of bits that hold a segment's code while it is being placed into the
// fixed block slots of its video DIF blocks, and the three placing passes.
#pragma once

#include <cstdint>

constexpr int BitBufferRows = 16;
constexpr int BitBufferChain = -1;  // rows 0-4 read one after the other

class BitBufferSet {
 public:
  BitBufferSet() = default;
  BitBufferSet(const BitBufferSet&) = delete;
  BitBufferSet& operator=(const BitBufferSet&) = delete;
  // The rows live as long as their context, which the pools keep to the end.
  ~BitBufferSet();
  void Init();
  // False when the row's array could not be allocated (a box was shown).
  bool Allocate(int row, int bits);
  void Clear(int row);
  void Put(int row, uint32_t value, int n);
  uint32_t Peek(int row, int n, int& count) const;
  int Skip(int row, int n);
  void Release(int row) {}

  int Unread(int row) const { return written_[row] - read_[row]; }

 private:
  uint32_t PeekRow(int row, int n, int& count) const;
  int SkipRow(int row, int n);

  uint32_t* data_[BitBufferRows] = {};
  int written_[BitBufferRows] = {};
  int capacity_[BitBufferRows] = {};
  int allocated_[BitBufferRows] = {};  // bits the row's buffer was made for
  int read_[BitBufferRows] = {};
};

// Free space of one block slot: first code byte with free bits (-1: full) and
// the free bits in it (1-8).
struct BlockSpace {
  int byte = -1;
  int freeBits = 0;
};

// One block slot of a video DIF block: byte 1 takes the first code nibble,
// then `codeBytes` code bytes follow.
struct BlockSlot {
  uint8_t* start;
  int codeBytes;
};

// Pass 1: the block's code (in row 5) into its slot; the rest to overflowRow.
BlockSpace PlaceBlockCode(BitBufferSet& bits, const BlockSlot& slot, int overflowRow);
// Passes 2 and 3: bits of `row` (or the chain) into the free space of a slot.
// Returns false when the row ran out before the slot was full.
bool FillSlot(BitBufferSet& bits, int row, const BlockSlot& slot, BlockSpace& space);

constexpr int CodeRow = 5;
constexpr int SpreadMacroblocks = 5;
constexpr int MaxSlotsPerMacroblock = 8;

// Pass 2: the overflow row of macroblock r into the free space of its own slots, in slot order.
void SpreadWithinMacroblock(BitBufferSet& bits, int r, const BlockSlot* slots, BlockSpace* space, int slotCount);
// Pass 3: what is left in rows 0-4 into the free space of macroblocks 0-4, in order.
void SpreadAcrossSegment(BitBufferSet& bits, const BlockSlot (*slots)[MaxSlotsPerMacroblock],
                         BlockSpace (*space)[MaxSlotsPerMacroblock], int slotCount);
