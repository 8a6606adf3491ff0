#include "BitBufferSet.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct Bits : ::testing::Test {
  BitBufferSet set;
  void SetUp() override {
    set.Init();
    for (int r = 0; r <= CodeRow; ++r) ASSERT_TRUE(set.Allocate(r, 8192));
  }
  // Puts a string of '0'/'1' into a row.
  void PutText(int row, const std::string& text) {
    for (char c : text) set.Put(row, c == '1' ? 0x80000000u : 0, 1);
  }
  std::string Text(uint32_t value, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back((value >> (31 - i)) & 1 ? '1' : '0');
    return s;
  }
};
}  // namespace

TEST_F(Bits, PutAcrossWordsAndPeekBack) {
  set.Put(0, 0xABCDE000u, 20);
  set.Put(0, 0x12345678u, 32);  // crosses the word boundary at bit 32
  int count = 0;
  EXPECT_EQ(set.Peek(0, 20, count), 0xABCDE000u);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(set.Skip(0, 20), 0);
  EXPECT_EQ(set.Peek(0, 32, count), 0x12345678u);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(set.Skip(0, 40), 8);
  EXPECT_EQ(set.Peek(0, 8, count), 0u);
  EXPECT_EQ(count, 0);
  // Only the n most significant bits are taken.
  set.Put(1, 0xFFFFFFFFu, 3);
  EXPECT_EQ(set.Peek(1, 32, count), 0xE0000000u);
  EXPECT_EQ(count, 3);
}

TEST_F(Bits, SkipPastTheEndReturnsTheRest) {
  PutText(2, "1011");
  EXPECT_EQ(set.Skip(2, 10), 6);
  EXPECT_EQ(set.Unread(2), 0);
  EXPECT_EQ(set.Skip(2, 0), 0);
  EXPECT_EQ(set.Skip(2, -3), 0);
}

TEST_F(Bits, TheChainReadsRowsZeroToFourInTurn) {
  PutText(0, "10101");
  PutText(1, "11110000111100001111");
  PutText(3, "001");
  int count = 0;
  uint32_t value = set.Peek(BitBufferChain, 12, count);
  EXPECT_EQ(Text(value, count), "101011111000");
  EXPECT_EQ(count, 12);
  EXPECT_EQ(set.Skip(BitBufferChain, 24), 0);
  value = set.Peek(BitBufferChain, 8, count);
  EXPECT_EQ(Text(value, count), "1001");
  EXPECT_EQ(set.Skip(BitBufferChain, 10), 6);
}

TEST_F(Bits, AllocateClearsTheRow) {
  PutText(4, "111111");
  ASSERT_TRUE(set.Allocate(4, 8192));
  EXPECT_EQ(set.Unread(4), 0);
  PutText(4, "0");
  int count = 0;
  EXPECT_EQ(set.Peek(4, 1, count), 0u);
  EXPECT_EQ(count, 1);
}

// A row asked for more bits than it was first made for grows: filling it to
// the new size stays within its buffer (the sanitizers watch the writes).
TEST_F(Bits, AllocateGrowsARowAskedForMore) {
  ASSERT_TRUE(set.Allocate(5, 64));
  ASSERT_TRUE(set.Allocate(5, 65536));
  for (int i = 0; i < 65536 / 32; ++i) set.Put(5, 0xFFFFFFFFu, 32);
  EXPECT_EQ(set.Unread(5), 65536);
  ASSERT_TRUE(set.Allocate(5, 65536));
  EXPECT_EQ(set.Unread(5), 0);
}

namespace {
struct Slots : Bits {
  uint8_t block[80] = {};
  BlockSlot slot{block + 4, 8};  // a DVCPRO HD slot of 10 bytes
};
}  // namespace

TEST_F(Slots, PassOneRecordsTheFreeSpace) {
  struct Case {
    int codeBits, byte, freeBits;
  };
  // 4 bits in the nibble, then code bytes; 68 bits fill the slot.
  const Case cases[] = {{4, 0, 8}, {40, 4, 4}, {12, 1, 8}, {67, 7, 1}, {68, -1, 0}};
  for (const Case& c : cases) {
    set.Clear(CodeRow);
    set.Clear(0);
    std::string code;
    for (int i = 0; i < c.codeBits; ++i) code.push_back(i % 3 == 0 ? '1' : '0');
    PutText(CodeRow, code);
    block[5] = 0xA0;  // DC bit and class stay
    BlockSpace space = PlaceBlockCode(set, slot, 0);
    EXPECT_EQ(space.byte, c.byte) << c.codeBits << " bits";
    EXPECT_EQ(space.freeBits, c.freeBits) << c.codeBits << " bits";
    EXPECT_EQ(block[5] & 0xF0, 0xA0);
    EXPECT_EQ(set.Unread(0), 0) << "nothing overflows from " << c.codeBits << " bits";
    EXPECT_EQ(set.Unread(CodeRow), 0);
  }
}

TEST_F(Slots, OverflowGoesToTheMacroblockRowAndBackIntoFreeSpace) {
  std::string code;
  for (int i = 0; i < 100; ++i) code.push_back(i % 2 ? '1' : '0');
  PutText(CodeRow, code);
  EXPECT_EQ(PlaceBlockCode(set, slot, 2).byte, -1);
  EXPECT_EQ(set.Unread(2), 32);
  EXPECT_EQ(block[5] & 0x0F, 0x5);  // 0101
  EXPECT_EQ(block[6], 0x55);

  // A second slot with 20 bits of its own takes 20 overflow bits: 4 into its byte 2, then 2 bytes.
  uint8_t other[80] = {};
  BlockSlot second{other + 4, 8};
  set.Clear(CodeRow);
  PutText(CodeRow, "11111111111111111111");
  BlockSpace space = PlaceBlockCode(set, second, 2);
  EXPECT_EQ(space.byte, 2);
  EXPECT_EQ(space.freeBits, 8);
  EXPECT_FALSE(FillSlot(set, 2, second, space));
  // The 32 overflow bits (alternating, starting at bit 68 of the code: 0) fill bytes 2-5.
  EXPECT_EQ(other[6 + 2], 0x55);
  EXPECT_EQ(other[6 + 5], 0x55);
  EXPECT_EQ(space.byte, 6);
  EXPECT_EQ(space.freeBits, 8);
  EXPECT_EQ(set.Unread(2), 0);
}

TEST_F(Slots, ACodeSplitAcrossAPartialByte) {
  // 4 + 9 bits: byte 0 full, byte 1 holds one bit and has 7 free.
  PutText(CodeRow, "0000" "11111111" "1");
  BlockSpace space = PlaceBlockCode(set, slot, 0);
  ASSERT_EQ(space.byte, 1);
  ASSERT_EQ(space.freeBits, 7);
  PutText(1, "0101010");  // exactly the 7 free bits, then nothing more
  EXPECT_FALSE(FillSlot(set, 1, slot, space));
  EXPECT_EQ(block[7], 0xAA);  // 1 then 0101010
  EXPECT_EQ(space.byte, 2);
  EXPECT_EQ(space.freeBits, 8);
  // From the chain: 3 bits land at the top of byte 2.
  PutText(4, "111");
  EXPECT_FALSE(FillSlot(set, BitBufferChain, slot, space));
  EXPECT_EQ(block[8], 0xE0);
  EXPECT_EQ(space.byte, 2);
  EXPECT_EQ(space.freeBits, 5);
}

// Overflow fills its own macroblock first (pass 2), and only what is left
// goes to the free space of macroblocks 0 to 4 in order (pass 3); what still
// remains is dropped.
TEST_F(Bits, PassesTwoAndThreeFillInTheirOrder) {
  uint8_t blocks[5][80] = {};
  BlockSlot slots[5][MaxSlotsPerMacroblock];
  BlockSpace space[5][MaxSlotsPerMacroblock];
  for (int r = 0; r < 5; ++r)
    for (int i = 0; i < 8; ++i) slots[r][i] = BlockSlot{blocks[r] + 4 + 10 * i, 8};
  space[0][2] = BlockSpace{7, 8};  // 8 free bits in macroblock 0
  space[1][0] = BlockSpace{6, 8};  // 16 free bits in macroblock 1
  space[1][1] = BlockSpace{7, 4};  // and 4 more
  PutText(0, "11111111" "10101010" "11001100" "1110");  // 28 bits of macroblock 0
  PutText(1, "01110111");                              // 8 bits of macroblock 1

  SpreadWithinMacroblock(set, 0, slots[0], space[0], 8);
  EXPECT_EQ(slots[0][2].start[2 + 7], 0xFF);
  EXPECT_EQ(space[0][2].byte, -1);
  EXPECT_EQ(set.Unread(0), 20);
  SpreadWithinMacroblock(set, 1, slots[1], space[1], 8);
  EXPECT_EQ(slots[1][0].start[2 + 6], 0x77);
  EXPECT_EQ(space[1][0].byte, 7);
  EXPECT_EQ(set.Unread(1), 0);

  SpreadAcrossSegment(set, slots, space, 8);
  EXPECT_EQ(slots[1][0].start[2 + 7], 0xAA);
  EXPECT_EQ(slots[1][1].start[2 + 7], 0x0C);  // the next 4 bits, 1100, in the 4 free low bits
  EXPECT_EQ(space[1][1].byte, -1);
  EXPECT_EQ(set.Unread(0), 8) << "bits with no room left stay behind and are dropped";
  for (int r = 2; r < 5; ++r)
    for (int i = 0; i < 80; ++i) ASSERT_EQ(blocks[r][i], 0);
}
