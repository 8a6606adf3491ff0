/*
 * Keeps rows of bits, appended at one position and read from another, and uses them to lay block
 * codes into fixed-size slots. PlaceBlockCode fills a block's own slot and sends what does not fit
 * to an overflow row. SpreadWithinMacroblock then offers one row's leftovers to the room recorded
 * for a macroblock, and SpreadAcrossSegment offers rows 0 to 4, read as one stream, to the room
 * still left. The BlockSpace values link the passes, so they must run in that order.
 */
#include "BitBufferSet.h"

#include <cstring>
#include <new>

#include "CodecPlatform.h"

BitBufferSet::~BitBufferSet() {
  for (uint32_t*& row : data_) {
    delete[] row;
    row = nullptr;
  }
}

void BitBufferSet::Init() {
  for (int i = 0; i < BitBufferRows; ++i) {
    data_[i] = nullptr;
    written_[i] = capacity_[i] = allocated_[i] = read_[i] = 0;
  }
}

// A request within allocated_ keeps the block, resets capacity_ and empties the row. On failure
// data_ stays null, which Put and Clear test for.
bool BitBufferSet::Allocate(int row, int bits) {
  // A row is allocated once, for the most bits asked of it so far.
  if (data_[row] && bits > allocated_[row]) {
    delete[] data_[row];
    data_[row] = nullptr;
  }
  capacity_[row] = bits;
  if (!data_[row]) {
    // bits / 8 + 10 bytes, in whole words.
    size_t words = (static_cast<size_t>(bits) / 8 + 10 + 3) / 4;
    data_[row] = new (std::nothrow) uint32_t[words];
    allocated_[row] = data_[row] ? bits : 0;
    if (!data_[row]) {
      ShowCodecMessage("Could not allocate Corvalin buffers, out of memory?");
      return false;
    }
    std::memset(data_[row], 0, words * 4);
  }
  Clear(row);
  return true;
}

void BitBufferSet::Clear(int row) {
  if (data_[row]) std::memset(data_[row], 0, static_cast<size_t>(capacity_[row]) / 8);
  written_[row] = read_[row] = 0;
}

// Takes the top n bits of value and drops the whole write if it would pass capacity_. Bits are
// ORed in, so those past written_ must already be zero.
void BitBufferSet::Put(int row, uint32_t value, int n) {
  if (n <= 0 || !data_[row] || written_[row] + n > capacity_[row]) return;
  if (n < 32) value &= ~uint32_t{0} << (32 - n);
  uint32_t* words = data_[row];
  const int position = written_[row];
  const int word = position >> 5, shift = position & 31;
  words[word] |= value >> shift;
  if (shift + n > 32) words[word + 1] |= value << (32 - shift);
  written_[row] = position + n;
}

// The bits come back left-aligned, with count telling how many there were.
uint32_t BitBufferSet::PeekRow(int row, int n, int& count) const {
  const int available = written_[row] - read_[row];
  count = n < available ? n : available;
  if (count <= 0) {
    count = 0;
    return 0;
  }
  const uint32_t* words = data_[row];
  const int position = read_[row];
  const int word = position >> 5, shift = position & 31;
  uint32_t value = words[word] << shift;
  if (shift != 0 && shift + count > 32) value |= words[word + 1] >> (32 - shift);
  if (count < 32) value &= ~uint32_t{0} << (32 - count);
  return value;
}

uint32_t BitBufferSet::Peek(int row, int n, int& count) const {
  if (n > 32) n = 32;
  if (row != BitBufferChain) return PeekRow(row, n, count);
  uint32_t value = 0;
  count = 0;
  for (int r = 0; r < 5 && count < n; ++r) {
    int got = 0;
    uint32_t part = PeekRow(r, n - count, got);
    if (got == 0) continue;
    // With 3 bits left in row 0 and n = 8, the 5 bits from row 1 move right by 3 to follow them.
    value |= count == 0 ? part : part >> count;
    count += got;
  }
  return value;
}

int BitBufferSet::SkipRow(int row, int n) {
  if (n <= 0) return 0;
  const int available = written_[row] - read_[row];
  const int taken = n < available ? n : available;
  read_[row] += taken;
  return n - taken;
}

int BitBufferSet::Skip(int row, int n) {
  if (row != BitBufferChain) return SkipRow(row, n);
  if (n <= 0) return 0;
  for (int r = 0; r < 5 && n > 0; ++r) n = SkipRow(r, n);
  return n;
}

BlockSpace PlaceBlockCode(BitBufferSet& bits, const BlockSlot& slot, int overflowRow) {
  int count = 0;
  uint32_t nibble = bits.Peek(CodeRow, 4, count);
  slot.start[1] = static_cast<uint8_t>((slot.start[1] & 0xF0) | (nibble >> 28));
  bits.Skip(CodeRow, 4);
  uint8_t* code = slot.start + 2;
  for (int i = 0; i < slot.codeBytes; ++i) {
    uint32_t value = bits.Peek(CodeRow, 8, count);
    if (count > 0) {
      bits.Skip(CodeRow, count);
      code[i] = static_cast<uint8_t>(value >> 24);
    }
    // A 21-bit code puts 4 bits in the nibble, fills bytes 0 and 1 and leaves 1 bit in byte 2, so
    // the answer is byte 2 with 7 bits free.
    if (count < 8) return BlockSpace{i, 8 - count};
  }
  // The slot is full: the rest of the code waits in the macroblock's overflow row.
  for (;;) {
    uint32_t value = bits.Peek(CodeRow, 32, count);
    bits.Skip(CodeRow, count);
    bits.Put(overflowRow, value, count);
    if (count < 32) break;
  }
  return BlockSpace{};
}

// Answers true when the slot has no room left and false when the row ran dry, with space updated
// for the next pass.
bool FillSlot(BitBufferSet& bits, int row, const BlockSlot& slot, BlockSpace& space) {
  if (space.byte < 0 || space.freeBits <= 0) return true;
  uint8_t* code = slot.start + 2;
  int i = space.byte, f = space.freeBits;
  while (i < slot.codeBytes) {
    int count = 0;
    uint32_t value = bits.Peek(row, f, count);
    if (count == 0) {
      space = BlockSpace{i, f};
      return false;
    }
    bits.Skip(row, count);
    // ORed in below the bits already there, so the free part of a slot must start as zero. With 7
    // bits free and 3 to place, they land in bits 6 to 4 and 4 stay free.
    code[i] |= static_cast<uint8_t>(value >> (32 - f));
    if (count < f) {
      space = BlockSpace{i, f - count};
      return false;
    }
    f = 8;
    ++i;
  }
  space = BlockSpace{};
  return true;
}

void SpreadWithinMacroblock(BitBufferSet& bits, int r, const BlockSlot* slots, BlockSpace* space, int slotCount) {
  // A dry row ends the pass; the remaining slots keep their space for SpreadAcrossSegment.
  for (int i = 0; i < slotCount; ++i)
    if (!FillSlot(bits, r, slots[i], space[i])) return;
}

void SpreadAcrossSegment(BitBufferSet& bits, const BlockSlot (*slots)[MaxSlotsPerMacroblock],
                         BlockSpace (*space)[MaxSlotsPerMacroblock], int slotCount) {
  for (int r = 0; r < SpreadMacroblocks; ++r)
    for (int i = 0; i < slotCount; ++i)
      if (!FillSlot(bits, BitBufferChain, slots[r][i], space[r][i])) return;
}
