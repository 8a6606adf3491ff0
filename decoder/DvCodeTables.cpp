/*
 * Supplies the DV coders with their constant tables, several of them derived here from a compact
 * source. The list of (run, amplitude) codes becomes DvVlc at compile time; ForEachCode expands
 * that into complete codewords, and VlcDecodeTables files these under their leading bits in a
 * two-level lookup. Constructors fill the decode tables, the scan offsets and the
 * inverse-transform rows at start-up. The names at the end open these private objects to callers.
 */
#include "DvCodeTables.h"

namespace {
struct VlcEntry {
  uint8_t run, amplitude, length;
  uint16_t code;
};
// clang-format off
constexpr VlcEntry Entries[] = {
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

// Built at compile time: other files' static tables read it while they are set up.
constexpr VlcTable BuildTable() {
  VlcTable table{};
  for (const VlcEntry& e : Entries) {
    table.code[e.run][e.amplitude] = e.code;
    table.length[e.run][e.amplitude] = e.length;
  }
  return table;
}
constexpr VlcTable DvVlcValue = BuildTable();
}  // namespace

const VlcTable DvVlc = DvVlcValue;

const uint8_t ZigzagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// clang-format off
const int HdWeightTable[4][64] = {
  {128, 16, 17, 18, 18, 19, 42, 44,   16, 17, 18, 18, 19, 38, 43, 45,   17, 18, 19, 19, 40, 41, 45, 48,
   18, 18, 19, 40, 41, 42, 45, 49,   18, 19, 40, 41, 42, 43, 48, 101,  19, 38, 41, 42, 43, 44, 98, 104,
   42, 43, 45, 46, 48, 98, 109, 116, 44, 45, 48, 49, 101, 104, 116, 123},
  {128, 16, 17, 25, 26, 26, 42, 44,   16, 17, 25, 25, 26, 38, 43, 91,   17, 25, 26, 27, 40, 41, 91, 96,
   25, 25, 27, 40, 41, 84, 93, 197,  26, 26, 40, 41, 84, 86, 191, 203, 26, 38, 41, 84, 86, 177, 197, 209,
   42, 43, 91, 93, 191, 197, 219, 232, 44, 91, 96, 197, 203, 209, 232, 246},
  {128, 16, 17, 18, 18, 19, 42, 44,   16, 17, 18, 18, 19, 38, 43, 68,   17, 18, 19, 19, 40, 41, 68, 96,
   18, 18, 19, 40, 41, 63, 92, 98,   18, 19, 40, 41, 63, 86, 96, 202,  19, 38, 41, 63, 86, 88, 196, 208,
   42, 43, 68, 92, 96, 196, 218, 232, 44, 68, 96, 98, 202, 208, 232, 246},
  {128, 24, 26, 36, 36, 38, 84, 88,   24, 26, 36, 36, 38, 76, 86, 182,  26, 36, 38, 38, 80, 82, 182, 192,
   36, 36, 38, 80, 82, 168, 186, 394, 36, 38, 80, 82, 168, 192, 382, 406, 38, 76, 82, 168, 172, 354, 394, 418,
   84, 86, 182, 186, 382, 394, 438, 464, 88, 182, 192, 394, 406, 418, 464, 492},
};

const int HdQuantStepTable[16][4] = {
  {0, 0, 0, 0},
  {1, 2, 4, 8}, {2, 4, 8, 0}, {3, 6, 12, 0}, {4, 8, 0, 0}, {5, 10, 0, 0}, {6, 12, 0, 0}, {7, 14, 0, 0},
  {8, 0, 0, 0}, {16, 32, 64, 0}, {18, 36, 72, 0}, {20, 40, 80, 0}, {22, 44, 88, 0}, {24, 48, 96, 0},
  {28, 56, 112, 0}, {52, 104, 0, 0},
};
// clang-format on

namespace {
// The 2-4-8 scan of IEC 61834-2 as raster indices (rows 4-7 the difference field).
// clang-format off
const uint8_t Scan248Raster[64] = {
   0, 32,  1, 33,  8, 40,  2, 34,  9, 41, 16, 48, 24, 56, 17, 49,
  10, 42,  3, 35,  4, 36, 11, 43, 18, 50, 25, 57, 26, 58, 19, 51,
  12, 44,  5, 37,  6, 38, 13, 45, 20, 52, 27, 59, 28, 60, 21, 53,
  14, 46,  7, 39, 15, 47, 22, 54, 29, 61, 30, 62, 23, 55, 31, 63,
};
// clang-format on

struct ScanBytes {
  uint8_t zigzag[64], scan248[64], zigzagRows[64];
  ScanBytes() {
    int lowest = 0;
    for (int k = 0; k < 64; ++k) {
      zigzag[k] = static_cast<uint8_t>(2 * ZigzagScan[k]);
      scan248[k] = static_cast<uint8_t>(2 * Scan248Raster[k]);
      // Keeps the lowest row met so far, since the zigzag climbs back up: positions 2, 3 and 4 are
      // raster 8, 16 and 9, and give 2, 3 and 3 rows.
      if (ZigzagScan[k] / 8 > lowest) lowest = ZigzagScan[k] / 8;
      zigzagRows[k] = static_cast<uint8_t>(lowest + 1);
    }
  }
};
// Filled during static initialisation, so another file's static objects cannot count on finding it
// ready, unlike DvVlc.
const ScanBytes gScanBytes;

struct Code {
  uint32_t bits;
  int length;
  VlcDecodeEntry entry;
};

// Every codeword with its sign: the (run, amplitude) table, the zero runs,
// the amplitude escape and the end of block.
template <class Visit>
void ForEachCode(Visit&& visit) {
  for (int run = 0; run < VlcRuns; ++run)
    for (int a = 1; a < VlcAmplitudes; ++a) {
      const int length = DvVlc.length[run][a];
      if (!length) continue;
      // The sign follows the stored code as its last bit: (0, 1) has code 00 and length 3, giving
      // 000 for +1 and 001 for -1.
      for (int sign = 0; sign < 2; ++sign)
        visit(Code{(static_cast<uint32_t>(DvVlc.code[run][a]) << 1) | sign, length,
                   {static_cast<uint8_t>(length), static_cast<uint8_t>(run + 1),
                    static_cast<int16_t>(sign ? -a : a)}});
    }
  // A run of r zeros: 11 bits for 1-2, 12 for 3-6, and for any run 13 bits
  // (1111110 and r - 1 in six bits).
  for (int r = 1; r <= 6; ++r) {
    // Gives 1998 and 1999, then 4012 to 4015. The advance is r itself, as no coefficient comes
    // with the zeros.
    const uint32_t bits = r <= 2 ? 1997 + r : 4009 + r;
    const int length = r <= 2 ? 11 : 12;
    visit(Code{bits, length, {static_cast<uint8_t>(length), static_cast<uint8_t>(r), 0}});
  }
  for (int r = 1; r <= 64; ++r) visit(Code{8063u + r, 13, {13, static_cast<uint8_t>(r), 0}});
  // Seven ones, the amplitude in eight bits and the sign: -5 is 0xFE00 + 10 + 1 = 0xFE0B. The
  // advance of 1 leaves no room for a run before it.
  for (int a = 0; a < 256; ++a)
    for (int sign = 0; sign < 2; ++sign)
      visit(Code{0xFE00u + 2 * a + sign, 16, {16, 1, static_cast<int16_t>(sign ? -a : a)}});
  visit(Code{EndOfBlockCode, EndOfBlockBits, {EndOfBlockBits, VlcEndOfBlockAdvance, 0}});
}

struct VlcDecodeTables {
  VlcDecodeEntry first[1 << VlcFirstBits] = {};
  VlcDecodeEntry second[4096] = {};
  int secondSize = 0;
  VlcDecodeTables() {
    constexpr int Bits = VlcFirstBits;
    int extra[1 << Bits] = {};
    ForEachCode([&](const Code& c) {
      if (c.length <= Bits) {
        const int shift = Bits - c.length;
        // A short code owns each index that begins with it, whatever bits follow: end of block,
        // 0110, has shift 6 and fills entries 384 to 447.
        for (uint32_t i = 0; i < (1u << shift); ++i) first[(c.bits << shift) | i] = c.entry;
      } else {
        const int prefix = static_cast<int>(c.bits >> (c.length - Bits));
        if (c.length - Bits > extra[prefix]) extra[prefix] = c.length - Bits;
      }
    });
    for (int p = 0; p < (1 << Bits); ++p)
      if (extra[p]) {
        // Blocks are laid end to end in prefix order. With these codes extra is at most 6, which
        // fits the low four bits of length, and the blocks take 640 entries in all, within the
        // 4096 set aside.
        first[p] = {static_cast<uint8_t>(VlcLongCode | extra[p]), 0, static_cast<int16_t>(secondSize)};
        secondSize += 1 << extra[p];
      }
    // A second walk is needed because a long code's place is known only once the first has sized
    // the blocks.
    ForEachCode([&](const Code& c) {
      if (c.length <= Bits) return;
      const VlcDecodeEntry& head = first[c.bits >> (c.length - Bits)];
      const int e = head.length & 0x0F;
      const int tail = static_cast<int>(c.bits & ((1u << (c.length - Bits)) - 1));
      const int shift = e - (c.length - Bits);
      // Spare low bits are filled as in the first level. The zero run of 6, 4015 in 12 bits, has
      // prefix 1003, whose block starts at 28, and tail 3, so its entry is second[31].
      for (int i = 0; i < (1 << shift); ++i) second[head.amplitude + ((tail << shift) | i)] = c.entry;
    });
  }
};
const VlcDecodeTables gVlcDecode;

// Each row's table is the rows-0-and-4 table with its seven constants replaced.
struct IdctTables {
  alignas(16) int16_t rows[8][32];  // the vector transform loads them whole
  IdctTables() {
    static const int16_t base[32] = {
        16384, 21407, 16384, 8867,   16384, -8867,  16384, -21407, 16384, 8867,  -16384,
        -21407, -16384, 21407, 16384, -8867, 22725, 19266, 19266,  -4520, 12873, -22725,
        4520,  -12873, 12873, 4520,  -22725, -12873, 4520,  19266, 19266, -22725};
    // The search below has no bound, so each magnitude in base must be listed here, in the column
    // order of the sets in `to`.
    static const int16_t from[7] = {16384, 21407, 8867, 22725, 19266, 12873, 4520};
    static const int16_t to[4][7] = {{16384, 21407, 8867, 22725, 19266, 12873, 4520},
                                     {22725, 29692, 12299, 31521, 26722, 17855, 6270},
                                     {21407, 27969, 11585, 29692, 25172, 16819, 5906},
                                     {19266, 25172, 10426, 26722, 22654, 15137, 5315}};
    // Rows 1 and 7, 2 and 6, and 3 and 5 share a set, as do 0 and 4, whose set equals `from` and
    // keeps base as it is.
    static const int setOfRow[8] = {0, 1, 2, 3, 0, 3, 2, 1};
    for (int r = 0; r < 8; ++r)
      for (int i = 0; i < 32; ++i) {
        const int v = base[i] < 0 ? -base[i] : base[i];
        int k = 0;
        while (from[k] != v) ++k;
        const int16_t m = to[setOfRow[r]][k];
        // Puts the sign back after the magnitude is replaced: in row 1, -8867 is found at k = 2
        // and becomes -12299. The largest constant, 31521, still fits 16 bits.
        rows[r][i] = static_cast<int16_t>(base[i] < 0 ? -m : m);
      }
  }
};
const IdctTables gIdct;
}  // namespace

const VlcDecodeEntry (&VlcFirstLevel)[1 << VlcFirstBits] = gVlcDecode.first;
const VlcDecodeEntry* const VlcSecondLevel = gVlcDecode.second;
// Copies a number that the constructor of gVlcDecode works out, so it has to be defined after that
// object.
const int VlcSecondLevelSize = gVlcDecode.secondSize;
const uint8_t (&Scan88Bytes)[64] = gScanBytes.zigzag;
const uint8_t (&Scan248Bytes)[64] = gScanBytes.scan248;
const uint8_t (&Scan88Rows)[64] = gScanBytes.zigzagRows;
const int16_t (&IdctRowTable)[8][32] = gIdct.rows;
const int32_t IdctRowRounder[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

// A gain of 32 is undone by the shift of 5, leaving Y + 128. With the video set, Y = 16 gives (464
// + 16) >> 5 = 15, then 127.
const ColourTableLayout ColourTable = {{29, 112, 16}, {32, 128, 0}, 74, 102, 129, -25, -52, 128};
