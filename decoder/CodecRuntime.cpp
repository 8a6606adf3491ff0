/*
 * Fills the lookup tables that tie a DV frame's macroblocks to their bytes in the stream and their
 * place in the picture, along with the SD quantiser factors, and resizes rows between coded and
 * display width on several threads. One of the two Init functions has to run before a format's
 * tables are read, as they hold zeros until then. Init also sets WorkerCount, which both divides a
 * picture's rows among the stretch jobs and says how many jobs run. It must therefore stay the
 * same from the filling of the jobs to RunStretchThreads.
 */
#include "CodecRuntime.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "CodecPlatform.h"
#include "ColourKernels.h"
#include "FormatTables.h"

int WorkerCount = 1;

namespace {
// Slots of the per-format tables: HD 1-4, then SD 7, 8, 9, 10 and the
// 4:2:0 625/50 frames (6), which only the decoder reads.
int TableSlot(int formatIndex) {
  // FormatIndex 5 shares the slot of 10 and so reads the tables built for 10. The -1 turns into a
  // null table in the two lookups below.
  switch (formatIndex) {
    case 1: case 2: case 3: case 4: return formatIndex - 1;
    case 7: return 4;
    case 8: return 5;
    case 9: return 6;
    case 5: case 10: return 7;
    case 6: return 8;
    default: return -1;
  }
}
constexpr int TableSlots = 9;

// HD and SD formats index these arrays through different helpers, so an entry must be read with
// the helper its builder used. Entries without video, such as sequence 11 of channels 1 to 3, stay
// zero.
DifAddress gDifAddress[TableSlots][DifTableEntries];
MacroblockPosition gMacroblockMap[TableSlots][DifTableEntries];
bool gProcessorTest = false;

// Only warns: initialisation goes on whatever the processor. The switch is read here alone, so it
// must be set before an Init function runs.
void TestProcessor() {
  if (!gProcessorTest) return;
  ProcessorFeatures f = ReadProcessorFeatures();
  if (!(f.mmx && f.sse && f.sse2))
    ShowCodecMessage("Your processor is not Pentium 4/Athlon 64 compatible\nCorvalin will not function properly");
}

// When the system gives no mask, WorkerCount keeps its value; a mask without a bit among the low
// 32 gives 1, as the row split divides by it.
void SetWorkerCountFromSystem() {
  uint64_t mask = 0;
  if (SystemAffinityMask(mask)) {
    int n = WorkerCountFromMask(mask);
    WorkerCount = n > 0 ? n : 1;
  }
}

void BuildHdAddressTables() {
  // FormatIndex 1, 2, 4: two halves of five sequences per channel.
  for (int f : {1, 2, 4}) {
    DifAddress* table = gDifAddress[TableSlot(f)];
    for (int q = 0; q < 4; ++q) {
      // With one channel pair, channels 2 and 3 repeat the addresses of 0 and 1.
      int base = (DvFormatRows[f].channelPairs == 1 ? q % 2 : q) * DvFormatRows[f].channelBytes;
      for (int h = 0; h < 2; ++h)
        for (int r = 0; r < 27; ++r)
          for (int l = 0; l < 5; ++l) {
            // The halves interleave: h = 0 gives the even s and h = 1 the odd ones. For q = 1, h =
            // 0, l = 3, r = 6, s is (0 + 4 + 6) % 10 = 0 and o is 165, so the five blocks start at
            // block 30 of sequence 1. The second half begins 675 blocks on, which is five
            // sequences of 135.
            int s = (h + 4 * q + 2 * l) % 10;
            int o = 5 * l + 25 * r;
            int b = o % 135;
            int c = (o + 675 * h) / 135;
            for (int k = 0; k < 5; ++k)
              table[HdTableIndex(q, s, k, r)] = {int16_t(c), int16_t(b + k), base + DifVideoBlockOffset(c, b + k)};
          }
    }
  }
  DifAddress* table = gDifAddress[TableSlot(3)];
  for (int q = 0; q < 4; ++q)
    for (int r = 0; r < 27; ++r)
      for (int h = 0; h < 11; ++h) {
        // Eleven sequences have no halves: o runs over their 11 x 135 video blocks in steps of
        // five, and each step moves to the next s, wrapping at 11.
        int s = (h + 4 * q) % 11;
        int o = 5 * h + 55 * r;
        int b = o % 135;
        int c = o / 135;
        for (int k = 0; k < 5; ++k)
          table[HdTableIndex(q, s, k, r)] = {int16_t(c), int16_t(b + k), q * 144000 + DifVideoBlockOffset(c, b + k)};
      }
  // The twelfth sequence carries video in channel 0 only.
  for (int r = 0; r < 27; ++r)
    for (int k = 0; k < 5; ++k)
      table[HdTableIndex(0, 11, k, r)] = {11, int16_t(5 * r + k), DifVideoBlockOffset(11, 5 * r + k)};
}

// Inverts the shuffle of the SD position functions: t is the superblock column in the picture, s
// its row within the channel, and the entry tells which sequence and block carry it.
void BuildSdAddressTables() {
  struct Layout {
    int f, n, channels;
  };
  for (Layout l : {Layout{7, 12, 2}, Layout{8, 10, 2}, Layout{9, 12, 1}, Layout{10, 10, 1}, Layout{6, 12, 1}}) {
    DifAddress* table = gDifAddress[TableSlot(l.f)];
    const int n = l.n;
    for (int ch = 0; ch < l.channels; ++ch)
      for (int s = 0; s < n; ++s)
        for (int t = 0; t < 5; ++t) {
          // Each shift is the rowShift of the position functions at index slot[t], so the arrays
          // must change together. With n = 12, s = 0, t = 2, the sequence is (0 + 12 - 2) % 12 =
          // 10 and the slot 0; back again, (10 + 2) % 12 is row 0 and column[0] is 2. Adding n
          // first keeps the remainder from going negative.
          static const int shift[5] = {0, 6, 2, 8, 4};
          static const int slot[5] = {3, 1, 0, 2, 4};
          int h = (s + n - shift[t]) % n;
          int e = slot[t];
          // Two channels alternate by superblock row, which is why the 4:2:2 row shifts are twice
          // the others.
          int row = l.channels == 1 ? s : 2 * s + ch;
          for (int u = 0; u < 27; ++u)
            table[SdTableIndex(t, row, u)] = {int16_t(h), int16_t(5 * u + e),
                                              DifVideoBlockOffset(ch * n + h, 5 * u + e)};
        }
  }
}

void BuildSdWeightTables() {
  // The angles as IEC 61834-2 lists them; each cosine rounded to single precision.
  auto c = [](double a) { return static_cast<float>(std::cos(static_cast<float>(a))); };
  // The angles are the multiples 1 to 7 of pi/16.
  const float a1 = c(0.19635), a2 = c(0.3927), a3 = c(0.58905), a4 = c(0.7854), a5 = c(0.98175), a6 = c(1.1781),
              a7 = c(1.37445);
  SdWeight[0] = 1.0f;
  SdWeight[1] = a4 / (4.0f * a7 * a2);
  SdWeight[2] = a4 / (2.0f * a6);
  SdWeight[3] = 1.0f / (2.0f * a5);
  SdWeight[4] = 0.875f;
  SdWeight[5] = a4 / a3;
  SdWeight[6] = a4 / a2;
  SdWeight[7] = a4 / a1;
  for (int q = 0; q < SdQuantRows; ++q)
    for (int i = 0; i < 64; ++i) {
      int h = i % 8;
      for (int mode = 0; mode < 2; ++mode) {
        // In mode 1 the block is two halves of four rows, and both take the weights of rows 0, 2,
        // 4 and 6: row 5 uses weight 2.
        int v = mode == 0 ? i / 8 : 2 * ((i / 8) % 4);
        int area = mode == 0 ? SdArea88[i] : SdArea248[i];
        float quotient = static_cast<float>(SdQuantStep[q][area]) / (SdWeight[h] * SdWeight[v]);
        // Six fractional bits, rounded to nearest: step 1 with weights of 1 gives 64, and step 16
        // at the last coefficient gives 1970.
        DequantFactorTable[mode][q][i] = static_cast<uint16_t>(static_cast<double>(quotient) * 64.0 + 0.5);
      }
      // The reciprocal scaled by 65536, for mode 0 only: 64 gives 1024 and 1970 gives 33. Steps
      // are at least 1 and weights at most 1, so the divisor is never below 64.
      ForwardFactorTable[q][i] = static_cast<uint16_t>(65536 / DequantFactorTable[0][q][i]);
    }
}
}  // namespace

// Bits above the low 32 are ignored, so the answer is at most 32, which is also the most workers
// the pool starts.
int WorkerCountFromMask(uint64_t mask) {
  int n = 0;
  for (int bit = 0; bit < 32; ++bit) n += (mask >> bit) & 1;
  return n;
}

// Null for a FormatIndex without a slot, so callers must check before indexing.
const DifAddress* DifAddressTableFor(int formatIndex) {
  int slot = TableSlot(formatIndex);
  return slot < 0 ? nullptr : gDifAddress[slot];
}

const MacroblockPosition* MacroblockMapFor(int formatIndex) {
  int slot = TableSlot(formatIndex);
  return slot < 0 ? nullptr : gMacroblockMap[slot];
}

const int SdShuffleColumn[5] = {2, 1, 3, 0, 4};
const int Dv25ShuffleRow[5] = {2, 6, 8, 0, 4};
const int Dv50ShuffleRow[5] = {4, 12, 16, 0, 8};
const int SdClassOffset[4] = {0, 3, 6, 5};

// clang-format off
const uint8_t SdQuantStep[SdQuantRows][4] = {
  {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
  {1, 1, 1, 2}, {1, 1, 2, 2}, {1, 1, 2, 2}, {1, 2, 2, 4}, {1, 2, 2, 4}, {2, 2, 4, 4}, {2, 2, 4, 4},
  {2, 4, 4, 8}, {2, 4, 4, 8}, {4, 4, 8, 8}, {4, 4, 8, 8}, {4, 8, 8, 16}, {4, 8, 8, 16},
  {8, 8, 16, 16}, {8, 8, 16, 16},
};
// Entry i stands for row i / 8 and column i % 8 and selects a column of SdQuantStep, so values
// must stay within 0 to 3.
const uint8_t SdArea88[64] = {
  0, 0, 0, 1, 1, 1, 2, 2,  0, 0, 1, 1, 1, 2, 2, 2,  0, 1, 1, 1, 2, 2, 2, 3,  1, 1, 1, 2, 2, 2, 3, 3,
  1, 1, 2, 2, 2, 3, 3, 3,  1, 2, 2, 2, 3, 3, 3, 3,  2, 2, 2, 3, 3, 3, 3, 3,  2, 2, 3, 3, 3, 3, 3, 3,
};
const uint8_t SdArea248[64] = {
  0, 0, 1, 1, 1, 2, 2, 3,  0, 1, 1, 2, 2, 2, 3, 3,  1, 1, 2, 2, 2, 3, 3, 3,  1, 2, 2, 2, 3, 3, 3, 3,
  0, 0, 1, 1, 2, 2, 2, 3,  0, 1, 1, 2, 2, 2, 3, 3,  1, 1, 2, 2, 2, 3, 3, 3,  1, 2, 2, 3, 3, 3, 3, 3,
};
// clang-format on
float SdWeight[8];
uint16_t DequantFactorTable[2][SdQuantRows][64];
uint16_t ForwardFactorTable[SdQuantRows][64];

void SetCodecProcessorTest(bool enabled) { gProcessorTest = enabled; }

// Works in macroblock units first: the shuffle picks a superblock, g a place inside it, and the
// channel an interleaved share of the picture. The last part turns column C and row R into pixels,
// moving macroblocks that do not fit the plain grid.
MacroblockPosition GetHdMacroblockPosition(int ch, int k, int s, int g, int f) {
  const int n = f == 3 ? 11 : 10;
  static const int rowShift[5] = {2, 6, 8, 0, 4};
  static const int column[5] = {2, 1, 3, 0, 4};
  const int i = (s + rowShift[k]) % n;
  const int c = column[k];
  int R = 0, C = 0;
  if (f == 1 || (f == 3 && s < 11)) {
    R = 3 * i + g / 9;
    C = 9 * c + g % 9;
    // Channels alternate in runs of nine columns, and channels 2 and 3 take the odd rows, giving a
    // grid of 90 columns.
    C = 18 * (C / 9) + C % 9 + ((ch == 1 || ch == 3) ? 9 : 0);
    R = 2 * R + ((ch == 2 || ch == 3) ? 1 : 0);
  } else if (f == 3) {
    R = 33;
    C = 27 * k + g;
  } else {
    // A superblock of 27 does not fill rows of six, so two interlock in nine rows: the even one
    // ends with three macroblocks in its fifth row, and the odd one starts with the three beside
    // them.
    if (i % 2 == 0) {
      R = (i / 2) * 9 + g / 6;
      C = 6 * c + g % 6;
    } else {
      R = (i / 2) * 9 + (g + 3) / 6 + 4;
      C = 6 * c + (g + 3) % 6;
    }
    // Only the parity of the channel counts, so channels 2 and 3 get the same positions as 0 and
    // 1.
    C = 12 * (C / 6) + C % 6 + (ch % 2 ? 6 : 0);
  }
  if (f == 1) {
    // The picture is 80 macroblocks wide but the grid 90, so columns 80 to 89 are folded into the
    // rows above and below the main area. C = 85, R = 13 goes to x = 16 * (85 + 30 - 80) = 560, y
    // = 16.
    if (C < 80) return {16 * C, 16 * (R + 4)};
    if (R < 32) return {16 * (C + 10 * (R / 4) - 80), 16 * (R % 4)};
    if (R < 56) return {16 * (C + 10 * ((R - 32) / 3) - 80), 16 * (64 + (R - 32) % 3)};
    return {16 * (C + 10 * (R - 56) - 80), 1072};
  }
  if (f == 3) {
    if (s < 11) return {16 * C, 16 * (R + 1)};
    return C < 90 ? MacroblockPosition{16 * C, 0} : MacroblockPosition{16 * (C - 90), 1072};
  }
  return {16 * C, 16 * R};
}

MacroblockPosition GetSd422MacroblockPosition(int j, int i, int k, int f) {
  const int d = f == 7 ? 24 : 20;
  static const int rowShift[5] = {4, 12, 16, 0, 8};
  static const int column[5] = {2, 1, 3, 0, 4};
  const int r = (i + rowShift[j]) % d;
  const int c = column[j];
  // Macroblocks run down one column of three and up the next, so k = 2 and k = 3 are neighbours in
  // the bottom row.
  const int m = (k / 3) % 2 == 0 ? k % 3 : 2 - k % 3;
  return {16 * (9 * c + k / 3), 8 * (3 * r + m)};
}

MacroblockPosition GetSd420MacroblockPosition(int j, int i, int k) {
  static const int rowShift[5] = {2, 6, 8, 0, 4};
  static const int column[5] = {2, 1, 3, 0, 4};
  const int r = (i + rowShift[j]) % 12;
  const int c = column[j];
  const int m = (k / 3) % 2 == 0 ? k % 3 : 2 - k % 3;
  return {16 * (9 * c + k / 3), 16 * (3 * r + m)};
}

MacroblockPosition GetSd411MacroblockPosition(int j, int i, int k, int f) {
  const int n = f == 9 ? 12 : 10;
  static const int rowShift[5] = {2, 6, 8, 0, 4};
  static const int column[5] = {2, 1, 3, 0, 4};
  const int r = (i + rowShift[j]) % n;
  const int c = column[j];
  // The same back-and-forth path in columns of six; v / 6 is the column and its parity the
  // direction.
  auto m = [r](int v) { return (v / 6) % 2 == 0 ? 6 * r + v % 6 : 6 * r + 5 - v % 6; };
  int row = 0, col = 0;
  if (c == 0 || c == 2) {
    row = m(k);
    col = (c / 2) * 9 + k / 6;
  } else if (c == 1 || c == 3) {
    // Starting three places in, this superblock takes the lower half of the column whose upper
    // half its left neighbour ends with.
    row = m(k + 3);
    col = ((c - 1) / 2) * 9 + (k + 3) / 6 + 4;
  } else {
    col = k / 6 + 18;
    // The last three macroblocks lie in the column at x = 704 and are two rows apart: k = 24, 25,
    // 26 give rows 0, 2 and 4 of the superblock.
    row = ((k / 6) % 2 == 1 || k < 24) ? m(k) : 6 * r + 2 * k - 48;
  }
  return {32 * col, 8 * row};
}

void BuildHdMacroblockMaps() {
  for (int f : {1, 2, 4}) {
    MacroblockPosition* map = gMacroblockMap[TableSlot(f)];
    for (int ch = 0; ch < 4; ++ch)
      for (int k = 0; k < 5; ++k)
        for (int s = 0; s < 10; ++s)
          for (int g = 0; g < 27; ++g) map[HdMapIndex(ch, k, s, g)] = GetHdMacroblockPosition(ch, k, s, g, f);
  }
  MacroblockPosition* map = gMacroblockMap[TableSlot(3)];
  for (int ch = 0; ch < 4; ++ch)
    for (int k = 0; k < 5; ++k)
      for (int s = 0; s < 12; ++s) {
        // Matches the address table, where sequence 11 has video in channel 0 only.
        if (s == 11 && ch != 0) continue;
        for (int g = 0; g < 27; ++g) map[HdMapIndex(ch, k, s, g)] = GetHdMacroblockPosition(ch, k, s, g, 3);
      }
}

void BuildSdMacroblockMaps() {
  struct Build {
    int f, sequences;
    bool is422;
  };
  for (Build b : {Build{8, 20, true}, Build{7, 24, true}, Build{10, 10, false}, Build{9, 12, false}}) {
    MacroblockPosition* map = gMacroblockMap[TableSlot(b.f)];
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < b.sequences; ++i)
        for (int k = 0; k < 27; ++k)
          map[SdMapIndex(j, i, k)] =
              b.is422 ? GetSd422MacroblockPosition(j, i, k, b.f) : GetSd411MacroblockPosition(j, i, k, b.f);
  }
  MacroblockPosition* map = gMacroblockMap[TableSlot(6)];
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 12; ++i)
      for (int k = 0; k < 27; ++k) map[SdMapIndex(j, i, k)] = GetSd420MacroblockPosition(j, i, k);
}

// Writes the shared tables without a lock, so no decoding may be under way. A repeated call stores
// the same table values.
void InitHdCodecTables() {
  BuildHdAddressTables();
  BuildHdMacroblockMaps();
  TestProcessor();
  SetWorkerCountFromSystem();
}

void InitSdCodecTables() {
  BuildSdAddressTables();
  BuildSdWeightTables();
  BuildSdMacroblockMaps();
  TestProcessor();
  SetWorkerCountFromSystem();
}

// ---- stretch -------------------------------------------------------------

StretchJob StretchJobs[MaxWorkers];

namespace {
// Source pixels per output pixel in 16.16 fixed point: 1.5, or just under 4/3, so the third step
// lands at 3.99998 rather than 4.
int ShrinkStep(int formatIndex) { return formatIndex == 1 ? 0x18000 : 0x15555; }

// Reads the sample after the position even when the fraction is zero, so the source needs one
// there. At position 2.5 between 10 and 21 the result is 10 + 5 = 15.
inline uint8_t Lerp(const uint8_t* p, int stride, uint32_t position) {
  const int i = static_cast<int>(position >> 16);
  const int f = static_cast<int>(position & 0xFFFF);
  const int a = p[i * stride], b = p[(i + 1) * stride];
  return static_cast<uint8_t>(a + ((f * (b - a)) >> 16));
}
}  // namespace

void ShrinkRowYuv(uint8_t* d, const uint8_t* s, int codedWidth, int formatIndex) {
  int luma = 0, pairs = 0;  // pixels and chroma pairs already written
  if (formatIndex == 1) {
    // At 1.5 pixels a step every second sample falls on a source sample and
    // the others halfway between two: a + ((b - a) x 0x8000 >> 16) is
    // (a + b) >> 1. Four output pixels (two chroma pairs) come from six
    // source pixels; the last one to three go the general way below.
    const int groups = codedWidth / 4;
    for (int m = 0; m < groups; ++m) {
      const uint8_t* g = s + 12 * m;
      uint8_t* o = d + 8 * m;
      o[0] = g[0];
      o[1] = g[1];
      o[2] = static_cast<uint8_t>((g[2] + g[4]) >> 1);
      o[3] = g[3];
      o[4] = g[6];
      // Chroma counts in pairs: output pair 1 lies at 1.5, between source pairs 1 and 2, whose
      // first chroma bytes are 5 and 9.
      o[5] = static_cast<uint8_t>((g[5] + g[9]) >> 1);
      o[6] = static_cast<uint8_t>((g[8] + g[10]) >> 1);
      o[7] = static_cast<uint8_t>((g[7] + g[11]) >> 1);
    }
    luma = 4 * groups;
    pairs = 2 * groups;
  }
  const uint32_t step = static_cast<uint32_t>(ShrinkStep(formatIndex));
  // Resumes at the position the general loop would have reached by itself, so both ways sample the
  // same points.
  uint32_t position = step * static_cast<uint32_t>(luma);
  for (int j = luma; j < codedWidth; ++j, position += step) d[2 * j] = Lerp(s, 2, position);
  position = step * static_cast<uint32_t>(pairs);
  for (int j = pairs; j < codedWidth / 2; ++j, position += step) {
    d[4 * j + 1] = Lerp(s + 1, 4, position);
    d[4 * j + 3] = Lerp(s + 3, 4, position);
  }
}

void ShrinkRowRgb(uint8_t* d, const uint8_t* s, int codedWidth, int bytesPerPixel, int formatIndex) {
  const uint32_t step = static_cast<uint32_t>(ShrinkStep(formatIndex));
  uint32_t position = 0;
  for (int j = 0; j < codedWidth; ++j, position += step)
    for (int c = 0; c < bytesPerPixel; ++c) d[j * bytesPerPixel + c] = Lerp(s + c, bytesPerPixel, position);
}

bool SetStretchJob(int worker, uint8_t* destination, const uint8_t* source, int height, int width,
                   int bytesPerPixel, int yuv, int formatIndex, int divisor, int stretch, int direction) {
  StretchJob& job = StretchJobs[worker];
  job.destination = destination;
  job.source = source;
  job.height = height;
  job.width = width;
  job.bytesPerPixel = bytesPerPixel;
  job.yuv = yuv;
  job.formatIndex = formatIndex;
  job.divisor = divisor;
  job.stretch = stretch;
  job.direction = direction;
  // Neighbouring jobs meet without gap or overlap: 1080 rows for 7 workers give 0 to 153, then 154
  // to 307. With fewer rows than workers some jobs get lastRow below firstRow and do nothing.
  job.firstRow = worker * height / WorkerCount;
  job.lastRow = (worker + 1) * height / WorkerCount - 1;
  bool ok = true;
  // Buffers are kept for later calls. A failed allocation leaves null, which makes
  // StretchThreadProc skip the job.
  for (uint8_t*& buffer : job.rowBuffer) {
    if (!buffer) buffer = new (std::nothrow) uint8_t[StretchRowBufferBytes];
    ok = ok && buffer;
  }
  return ok;
}

namespace {
// One decoded row from the coded to the display width. At full size the
// source row is the planar intermediate, converted and sharpened first.
void StretchRowToDisplay(const StretchJob& job, uint8_t* d, const uint8_t* s) {
  const int f = job.formatIndex;
  const int coded = ProxyFormats.CodedWidth[f];
  const bool twoToThree = f == 1;
  // The last argument counts whole groups, of four coded pixels for 2:3 and six for 3:4, so that
  // chroma pairs stay together.
  if (job.yuv) {
    if (twoToThree)
      StretchRowYuvTwoToThree(d, s, coded / 4);
    else
      StretchRowYuvThreeToFour(d, s, coded / 6);
    return;
  }
  const bool wide = job.bytesPerPixel == 4;
  const uint8_t* row = s;
  // This case works in 4-byte pixels up to the last step, which packs them to 3, so the row
  // buffers must hold coded rows at 4 bytes a pixel.
  if (job.divisor == 1 && twoToThree && !wide) {
    ConvertRowYuvToRgb(job.rowBuffer[0], s, job.width, coded, 4);
    StretchPrepassRow32(job.rowBuffer[1], job.rowBuffer[0], coded);
    StretchRow32To24TwoToThree(d, job.rowBuffer[1], job.width);
    return;
  }
  if (job.divisor == 1) {
    ConvertRowYuvToRgb(job.rowBuffer[0], s, job.width, coded, job.bytesPerPixel);
    (wide ? StretchPrepassRow32 : StretchPrepassRow24)(job.rowBuffer[1], job.rowBuffer[0], coded);
    row = job.rowBuffer[1];
  }
  if (twoToThree)
    (wide ? StretchRow32TwoToThree : StretchRow24TwoToThree)(d, row, job.width);
  else
    (wide ? StretchRow32ThreeToFour : StretchRow24ThreeToFour)(d, row, job.width);
}
}  // namespace

// Touches only job i and its own rows, so the jobs can run at once and in any order.
unsigned StretchThreadProc(int i) {
  const StretchJob& job = StretchJobs[i];
  if (!job.stretch || !job.rowBuffer[0] || !job.rowBuffer[1]) return 0;
  int pitch = job.yuv ? 2 * job.width : job.width * job.bytesPerPixel;
  // 24-bit rows are padded to a multiple of four bytes: 853 pixels take 2559 bytes, stored as
  // 2560. Source and destination share this pitch, whichever is the narrower picture.
  if (!job.yuv && job.bytesPerPixel == 3) pitch = (pitch + 3) & ~3;
  const int coded = ProxyFormats.CodedWidth[job.formatIndex];
  for (int y = job.firstRow; y <= job.lastRow; ++y) {
    const uint8_t* s = job.source + static_cast<size_t>(y) * pitch;
    uint8_t* d = job.destination + static_cast<size_t>(y) * pitch;
    if (job.direction == 1)
      StretchRowToDisplay(job, d, s);
    else if (job.yuv)
      ShrinkRowYuv(d, s, coded, job.formatIndex);
    else
      ShrinkRowRgb(d, s, coded, job.bytesPerPixel, job.formatIndex);
  }
  return 0;
}

// Needs SetStretchJob called for workers 0 to WorkerCount - 1 first, and returns once the started
// jobs are done. If a worker cannot start, the message is shown and the rows of the jobs left over
// are not written.
void RunStretchThreads() {
  RunCodecWorkers(WorkerCount, StretchThreadProc, "Could not create Stretch thread");
}

void CodecTrace(const char*) {}
