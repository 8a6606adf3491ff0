#include "ResizeYuvFrame.h"

#include <algorithm>
#include <new>
#include <vector>

#include "FormatTables.h"

namespace {

// One frame is made at a time, so one work buffer serves every call.
std::vector<uint8_t>& WorkBuffer() {
  static std::vector<uint8_t> work;
  return work;
}

// a + (b - a) * fraction, fraction in 1/65536, with 32-bit signed products.
inline uint8_t Blend(int a, int b, int fraction) { return static_cast<uint8_t>(a + (((b - a) * fraction) >> 16)); }

}  // namespace

bool ResizeYuvFrame(uint8_t* buffer, int formatIndex, int width, int height) {
  if (formatIndex < 1 || formatIndex > 10) return false;
  return ResizeYuvFrameTo(buffer, ProxyFormats.CodedWidth[formatIndex], ProxyFormats.Lines[formatIndex], width,
                          height);
}

bool ResizeYuvFrameTo(uint8_t* buffer, int n, int c, int width, int height) {
  if (!buffer || width < 2 || height < 1 || n < 2 || c < 1) return false;
  std::vector<uint8_t>& work = WorkBuffer();
  const size_t needed = static_cast<size_t>(n) * static_cast<size_t>(height) * 2;
  if (work.size() < needed) {
    try {
      work.resize(needed);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const size_t inLine = static_cast<size_t>(width) * 2;
  const size_t outLine = static_cast<size_t>(n) * 2;
  const int pairs = width / 2;

  // Horizontal: every source line into the work buffer. The neighbour of the
  // last pixel (and pair) is itself, so no line reads into the next one.
  const int step = static_cast<int>((static_cast<int64_t>(width) << 16) / n);
  for (int line = 0; line < height; ++line) {
    const uint8_t* in = buffer + line * inLine;
    uint8_t* out = work.data() + line * outLine;
    for (int i = 0; i < n; ++i) out[i * 2 + 1] = 128;
    for (int i = 0; i < n; ++i) {
      int x = i * step;
      int p = x >> 16;
      int q = std::min(p + 1, width - 1);
      out[i * 2] = Blend(in[p * 2], in[q * 2], x & 0xFFFF);
    }
    for (int i = 0; i < n / 2; ++i) {
      int x = i * step;
      int p = std::min(x >> 16, pairs - 1);
      int q = std::min(p + 1, pairs - 1);
      int fraction = x & 0xFFFF;
      out[i * 4 + 1] = Blend(in[p * 4 + 1], in[q * 4 + 1], fraction);
      out[i * 4 + 3] = Blend(in[p * 4 + 3], in[q * 4 + 3], fraction);
    }
  }

  // Vertical: the work lines into the frame.
  const int lineStep = static_cast<int>((static_cast<int64_t>(height) << 16) / c);
  for (int k = 0; k < c; ++k) {
    int y = k * lineStep;
    int a = std::min(y >> 16, height - 1);
    int b = std::min((y >> 16) + 1, height - 1);
    int fraction = y & 0xFFFF;
    const uint8_t* top = work.data() + a * outLine;
    const uint8_t* bottom = work.data() + b * outLine;
    uint8_t* out = buffer + k * outLine;
    for (size_t i = 0; i < outLine; ++i) out[i] = Blend(top[i], bottom[i], fraction);
  }
  return true;
}
