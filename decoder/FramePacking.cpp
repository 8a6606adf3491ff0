/*
 * Carries decoded pictures into the layouts the host takes. Planar 10-bit samples go to v210 or
 * RGB, packed 8-bit 4:2:2 rows go to v210, and two resizers serve requests of another size; the
 * borders are drawn afterwards, straight into the finished picture. v210 is written in groups of
 * four little-endian words that hold six pixels. ClipTable and ScaleWorkBuffer are shared by the
 * calls without a lock of their own, so the caller must keep calls from overlapping.
 */
#include "FramePacking.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FormatTables.h"
#include "V210Frame.h"

int32_t ClipTable[ClipTableSize];

namespace {

constexpr int GroupPixels = 6;
constexpr int GroupBytes = 16;
constexpr uint32_t Sample10Mask = 0x3FF;

// Horizontally resampled rows of ScaleYuy2Frame (1920 x 1080 x 4).
constexpr size_t ScaleWorkBufferBytes = 8294400;
uint8_t ScaleWorkBuffer[ScaleWorkBufferBytes];
bool clipTablePending = true;

// The top two bits of the word stay zero. A sample outside 0 to 1023 is cut to its low ten bits,
// not clamped.
inline uint32_t Word10(uint32_t a, uint32_t b, uint32_t c) {
  return (a & Sample10Mask) | ((b & Sample10Mask) << 10) | ((c & Sample10Mask) << 20);
}

// Zeroes the row from p up to its pitch: no stale bytes in the padding.
inline void ClearRowTail(uint8_t* rowStart, uint8_t* p, int pitch) {
  std::memset(p, 0, size_t(rowStart + pitch - p));
}

// The v210 red of the border: Y 264, Cb 360, Cr 960.
constexpr uint32_t RedY = 264, RedCb = 360, RedCr = 960;
constexpr uint32_t RedGroup[4] = {0x3C042168, 0x1085A108, 0x168423C0, 0x108F0108};

// Where the samples of a group sit: luma position p, chroma pair q.
struct Slot {
  int word, shift;
};
// These places must agree with the word order PackPlanarToV210 writes; luma 3, for example, sits
// in word 2 at bit 10.
constexpr Slot LumaSlot[6] = {{0, 10}, {1, 0}, {1, 20}, {2, 10}, {3, 0}, {3, 20}};
constexpr Slot CbSlot[3] = {{0, 0}, {1, 10}, {2, 20}};
constexpr Slot CrSlot[3] = {{0, 20}, {2, 0}, {3, 10}};

// Replaces one sample and keeps the other two in the word, so a border can share a word with
// picture content. value is not masked and must fit ten bits.
inline void SetSample(uint8_t* group, Slot slot, uint32_t value) {
  uint8_t* word = group + slot.word * 4;
  PutLe32(word, (GetLe32(word) & ~(Sample10Mask << slot.shift)) | (value << slot.shift));
}

// The offset of 512 lets negative results index the table: -5 reads entry 507 and gives 0, 200
// reads 712 and gives 200, 300 reads 812 and gives 255.
inline uint8_t Clip(int index) { return uint8_t(ClipTable[std::clamp(index + 512, 0, ClipTableSize - 1)]); }

}  // namespace

size_t RgbRowBytes(int width, int bytesPerPixel) {
  return bytesPerPixel == 3 ? size_t(BgrRowBytes(width)) : size_t(width) * size_t(bytesPerPixel);
}

// Also the distance from the start of U to the start of V, so it must match the decoder's layout:
// 1920 x 1080 gives 518400 samples for 4:2:0 and 1036800 for 4:2:2.
size_t PlanarChromaSamples(int width, int height, bool is420) {
  return is420 ? size_t(width) * size_t(height) / 4 : size_t(height) * size_t(width / 2);
}

void BuildClipTable() {
  for (int i = 0; i < ClipTableSize; ++i) ClipTable[i] = i < 512 ? 0 : i < 768 ? i - 512 : 255;
  clipTablePending = false;
}

void PackPlanarToV210(const int16_t* planar, uint8_t* v210, int width, int height, bool is420) {
  if (width <= 0 || height <= 0) return;
  const int pitch = V210RowBytes(width), groups = V210Groups(width);
  const int chromaWidth = std::max(width / 2, 1);
  const int16_t* u = planar + size_t(width) * size_t(height);
  const int16_t* v = u + PlanarChromaSamples(width, height, is420);
  for (int i = 0; i < height; ++i) {
    const int16_t* y = planar + size_t(i) * width;
    const size_t chromaRow = size_t(is420 ? i / 2 : i) * size_t(width / 2);
    const int16_t* ur = u + chromaRow;
    const int16_t* vr = v + chromaRow;
    uint8_t* row = v210 + size_t(i) * pitch;
    uint8_t* o = row;
    // A last, partial group repeats the row's last samples.
    auto Y = [&](int k) { return uint32_t(y[std::min(k, width - 1)]); };
    auto U = [&](int k) { return uint32_t(ur[std::min(k, chromaWidth - 1)]); };
    auto V = [&](int k) { return uint32_t(vr[std::min(k, chromaWidth - 1)]); };
    for (int j = 0; j < groups; ++j, o += GroupBytes) {
      const int p = 6 * j, q = 3 * j;
      PutLe32(o + 0, Word10(U(q), Y(p), V(q)));
      PutLe32(o + 4, Word10(Y(p + 1), U(q + 1), Y(p + 2)));
      PutLe32(o + 8, Word10(V(q + 1), Y(p + 3), U(q + 2)));
      PutLe32(o + 12, Word10(Y(p + 4), V(q + 2), Y(p + 5)));
    }
    ClearRowTail(row, o, pitch);
  }
}

void PackYuy2ToV210(const uint8_t* yuy2, uint8_t* v210, int width, int height) {
  if (width <= 1 || height <= 0) return;
  const int pitch = V210RowBytes(width), groups = V210Groups(width);
  const int rowBytes = 2 * width;
  for (int i = 0; i < height; ++i) {
    const uint8_t* s = yuy2 + size_t(i) * rowBytes;
    uint8_t* row = v210 + size_t(height - 1 - i) * pitch;
    uint8_t* o = row;
    for (int j = 0; j < groups; ++j, o += GroupBytes) {
      // A last, partial group repeats the row's last pair.
      uint8_t b[12];
      const int have = rowBytes - 12 * j;
      if (have >= 12) {
        std::memcpy(b, s + 12 * j, 12);
      } else {
        // A pair of pixels takes 4 bytes, and only whole pairs are copied. At width 1280 the last
        // group has 4 bytes left, so bytes 4 to 11 repeat bytes 0 to 3; with no whole pair to
        // repeat, the fill is luma 16 and chroma 128, which is black.
        const int whole = have & ~3;
        std::memcpy(b, s + 12 * j, size_t(whole));
        for (int k = whole; k < 12; ++k) b[k] = whole >= 4 ? b[whole - 4 + (k & 3)] : (k & 1 ? 128 : 16);
      }
      // Y0 U0 Y1 V0 Y2 U1 Y3 V1 Y4 U2 Y5 V2, each 8-bit value times 4.
      PutLe32(o + 0, Word10(b[1], b[0], b[3]) << 2);
      // Shifting the finished word multiplies its three samples at once: an 8-bit value leaves the
      // top two bits of its field free, so 235 becomes 940 without touching its neighbour.
      PutLe32(o + 4, Word10(b[2], b[5], b[4]) << 2);
      PutLe32(o + 8, Word10(b[7], b[6], b[9]) << 2);
      PutLe32(o + 12, Word10(b[8], b[11], b[10]) << 2);
    }
    ClearRowTail(row, o, pitch);
  }
}

void ConvertPlanarToRgb24(const int16_t* planar, uint8_t* rgb, int width, int height, bool is420, int step) {
  // The step is tested before it divides; a step of 0 gives no pixels, and the call below then
  // returns at once.
  const int count = step > 0 ? width / step : 0, rows = step > 0 ? height / step : 0;
  ConvertPlanarToRgb(planar, rgb, width, height, is420, step, 3, false, count, rows);
}

void ConvertPlanarToRgb(const int16_t* planar, uint8_t* rgb, int width, int height, bool is420, int step,
                        int bytesPerPixel, bool topDown, int maxWidth, int maxRows) {
  if (step < 1 || step > 8 || width <= 0 || height <= 0) return;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return;
  if (clipTablePending) BuildClipTable();
  const int count = std::min(width / step, maxWidth), rows = std::min(height / step, maxRows);
  if (count <= 0 || rows <= 0) return;
  // Rows are spaced for the whole of maxWidth even when count is smaller; pixels past count are
  // left as they were.
  const size_t pitch = RgbRowBytes(maxWidth, bytesPerPixel);
  const int chromaWidth = width / 2;
  const int chromaRows = is420 ? height / 2 : height;
  const int16_t* u = planar + size_t(width) * size_t(height);
  const int16_t* v = u + PlanarChromaSamples(width, height, is420);
  for (int i = 0; i < rows; ++i) {
    const int16_t* y = planar + size_t(step) * i * width;
    // Output rows share chroma in pairs: at step 2, rows 2 and 3 read luma rows 4 and 6 but both
    // read chroma row 2. The clamp holds the index inside the plane.
    const int chromaRow = std::min(is420 ? (i / 2) * step : step * i, chromaRows - 1);
    const int16_t* ur = u + size_t(chromaRow) * chromaWidth;
    const int16_t* vr = v + size_t(chromaRow) * chromaWidth;
    uint8_t* o = rgb + size_t(topDown ? i : rows - 1 - i) * pitch;
    for (int j = 0; j < count; ++j, o += bytesPerPixel) {
      const int pair = std::min((j / 2) * step, chromaWidth - 1);
      const int uu = ur[pair] - 512, vv = vr[pair] - 512;
      // Integer colour conversion in 256ths. Grey at 512 gives 464 - 12 = 452, times 74 = 33448,
      // and >> 8 yields 130 for all three colours. Luma 1023 with U 1023 gives blue 521, past the
      // table's end, which is why Clip clamps its index.
      const int yy = ((y[step * j] * 29) / 32 - 12) * 74;
      o[0] = Clip((yy + 129 * uu) >> 8);
      o[1] = Clip((yy - 25 * uu - 52 * vv) >> 8);
      o[2] = Clip((yy + 102 * vv) >> 8);
      if (bytesPerPixel == 4) o[3] = 0;
    }
  }
}

void ScaleYuy2Frame(const uint8_t* source, uint8_t* destination, int outWidth, int outHeight, int formatIndex) {
  if (formatIndex < 0 || formatIndex >= FormatIndexCount) return;
  const int sw = ProxyFormats.CodedWidth[formatIndex], sh = ProxyFormats.Lines[formatIndex];
  const int ow = outWidth, oh = outHeight;
  if (sw < 2 || sh < 1 || ow < 2 || oh < 1) return;
  // The work rows have the output width but still the stored line count: with 1080 lines, up to
  // 3840 pixels fit. A larger request returns with destination untouched.
  if (size_t(2) * ow * sh > ScaleWorkBufferBytes) return;

  // Horizontal pass into the work rows, so that destination may be source.
  const uint32_t xstep = uint32_t((int64_t(sw) << 16) / ow);
  for (int r = 0; r < sh; ++r) {
    const uint8_t* s = source + size_t(r) * 2 * sw;
    uint8_t* w = ScaleWorkBuffer + size_t(r) * 2 * ow;
    uint32_t pos = 0;
    for (int j = 0; j < ow; ++j, pos += xstep) {
      const int p = int(pos >> 16), f = int(pos & 0xFFFF);
      const int a = s[2 * p], b = s[2 * std::min(p + 1, sw - 1)];
      w[2 * j] = uint8_t(a + ((f * (b - a)) >> 16));
      // Neutral chroma, which the next loop overwrites pair by pair; it remains only on the last
      // pixel of an odd width.
      w[2 * j + 1] = 128;
    }
    pos = 0;
    const int lastPair = sw / 2 - 1;
    // Source and output both have half as many chroma pairs as pixels, so the luma step serves
    // here too.
    for (int j = 0; j < ow / 2; ++j, pos += xstep) {
      const int p = int(pos >> 16), f = int(pos & 0xFFFF);
      const uint8_t* pa = s + 4 * p;
      const uint8_t* pb = s + 4 * std::min(p + 1, lastPair);
      w[4 * j + 1] = uint8_t(pa[1] + ((f * (pb[1] - pa[1])) >> 16));
      w[4 * j + 3] = uint8_t(pa[3] + ((f * (pb[3] - pa[3])) >> 16));
    }
  }

  const uint32_t ystep = uint32_t((int64_t(sh) << 16) / oh);
  uint32_t pos = 0;
  for (int j = 0; j < oh; ++j, pos += ystep) {
    const int p = std::min(int(pos >> 16), sh - 1), q = std::min(int(pos >> 16) + 1, sh - 1);
    const int f = int(pos & 0xFFFF);
    const uint8_t* a = ScaleWorkBuffer + size_t(p) * 2 * ow;
    const uint8_t* b = ScaleWorkBuffer + size_t(q) * 2 * ow;
    uint8_t* d = destination + size_t(j) * 2 * ow;
    for (int c = 0; c < 2 * ow; ++c) d[c] = uint8_t(a[c] + ((f * (b[c] - a[c])) >> 16));
  }
}

void ScaleRgb24Frame(uint8_t* destination, const uint8_t* source, int outWidth, int outHeight, int sourceWidth,
                     int sourceHeight) {
  ScaleRgbFrame(destination, source, outWidth, outHeight, sourceWidth, sourceHeight, 3);
}

void ScaleRgbFrame(uint8_t* destination, const uint8_t* source, int outWidth, int outHeight, int sourceWidth,
                   int sourceHeight, int bytesPerPixel) {
  const int rows = std::abs(outHeight), sh = std::abs(sourceHeight);
  if (outWidth <= 0 || rows == 0 || sourceWidth <= 0 || sh == 0) return;
  const size_t outPitch = RgbRowBytes(outWidth, bytesPerPixel);
  const size_t sourcePitch = RgbRowBytes(sourceWidth, bytesPerPixel);
  const size_t rowBytes = size_t(outWidth) * size_t(bytesPerPixel);
  // Steps in 1/1024 of a pixel, rounded down so that the last index stays inside the source. 720
  // to 960 pixels gives 768: output pixels 0 to 5 take source pixels 0, 0, 1, 2, 3, 3.
  const int ystep = int((int64_t(sh) << 10) / rows), xstep = int((int64_t(sourceWidth) << 10) / outWidth);
  // Every row takes its pixels from the same places of its source row.
  std::vector<uint32_t> from(static_cast<size_t>(outWidth));
  for (int x = 0, sx = 0; x < outWidth; ++x, sx += xstep) from[size_t(x)] = uint32_t(sx >> 10) * uint32_t(bytesPerPixel);
  const uint8_t* lastSource = nullptr;
  const uint8_t* lastRow = nullptr;
  int sy = 0;
  for (int j = 0; j < rows; ++j, sy += ystep) {
    const uint8_t* s = source + size_t(sy >> 10) * sourcePitch;
    uint8_t* d = destination + size_t(outHeight < 0 ? rows - 1 - j : j) * outPitch;
    if (s == lastSource) {
      // An enlarged picture repeats source rows: the row just made is the same.
      std::memcpy(d, lastRow, rowBytes);
      continue;
    }
    if (bytesPerPixel == 4) {
      for (int x = 0; x < outWidth; ++x) std::memcpy(d + 4 * x, s + from[size_t(x)], 4);
    } else if (bytesPerPixel == 3) {
      for (int x = 0; x < outWidth; ++x) std::memcpy(d + 3 * x, s + from[size_t(x)], 3);
    } else {
      for (int x = 0; x < outWidth; ++x)
        std::memcpy(d + size_t(bytesPerPixel) * x, s + from[size_t(x)], size_t(bytesPerPixel));
    }
    lastSource = s;
    lastRow = d;
  }
}

void DrawV210RedBorder(uint8_t* v210, int width, int height) {
  const int rows = std::abs(height);
  if (width <= 0 || rows == 0) return;
  const int pitch = V210RowBytes(width), groups = V210Groups(width);
  // At width 1280 the last pixel is 1279, in group 213 at place 1, so lumas 0 and 1 and chroma
  // pair 0 of that group turn red.
  const int last = width - 1, lastGroup = last / GroupPixels, k = last % GroupPixels;
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = v210 + size_t(r) * pitch;
    PutLe32(row, RedGroup[0]);
    SetSample(row, LumaSlot[1], RedY);
    if (lastGroup < groups) {
      uint8_t* group = row + lastGroup * GroupBytes;
      SetSample(group, LumaSlot[k], RedY);
      if (k > 0) SetSample(group, LumaSlot[k - 1], RedY);
      SetSample(group, CbSlot[k / 2], RedCb);
      SetSample(group, CrSlot[k / 2], RedCr);
    }
  }
  const int bands[4] = {0, 1, rows - 2, rows - 1};
  for (int r : bands) {
    if (r < 0) continue;
    uint8_t* row = v210 + size_t(r) * pitch;
    // Only whole groups are written. At width 1280 they end at pixel 1277, and the side pass above
    // has already painted 1278 and 1279.
    for (int j = 0; j < width / GroupPixels; ++j)
      for (int w = 0; w < 4; ++w) PutLe32(row + j * GroupBytes + 4 * w, RedGroup[w]);
  }
}

// The border is the same on all four sides, so the sign of height does not matter beyond the row
// count.
void DrawRgbRedBorder(uint8_t* rgb, int width, int height, int bitCount) {
  const int rows = std::abs(height);
  if (width <= 0 || rows == 0 || (bitCount != 24 && bitCount != 32)) return;
  const int bpp = bitCount / 8;
  const size_t pitch = RgbRowBytes(width, bpp);
  // 0x00FF0000 at 32 bits, blue 0, green 0, red 255 at 24.
  const uint8_t red[4] = {0, 0, 255, 0};
  auto Put = [&](int x, int y) { std::memcpy(rgb + size_t(y) * pitch + size_t(x) * bpp, red, size_t(bpp)); };
  for (int x = 0; x < width; ++x) {
    Put(x, 0);
    Put(x, rows - 1);
  }
  for (int y = 0; y < rows; ++y) {
    Put(0, y);
    Put(width - 1, y);
  }
}
