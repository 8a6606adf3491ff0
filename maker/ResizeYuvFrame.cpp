#include "ResizeYuvFrame.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "FormatTables.h"

namespace {

// One frame is made at a time, so one work buffer serves every call.
std::vector<uint8_t>& WorkBuffer() {
  static std::vector<uint8_t> work;
  return work;
}

// a + (b - a) * fraction, fraction in 1/65536, with 32-bit signed products.
inline uint8_t Blend(int a, int b, int fraction) { return static_cast<uint8_t>(a + (((b - a) * fraction) >> 16)); }

// Blend of two lines at one fraction (1 to 65535), 16 bytes at a time:
// with d = b - a, (d x f) >> 16 is the high half of a 16-bit product when f
// fits in 15 bits; above that f = 65536 - g gives d + ((-d x g) >> 16), and
// 32768 is d >> 1. Every step is exact, so the bytes are Blend's.
void BlendLine(uint8_t* out, const uint8_t* upper, const uint8_t* lower, size_t bytes, int fraction) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const int mode = fraction < 32768 ? 0 : fraction == 32768 ? 1 : 2;
  const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(mode == 0 ? fraction : 65536 - fraction));
  auto half = [&](__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi16(b, a);
    __m128i t;
    if (mode == 0)
      t = _mm_mulhi_epi16(d, factor);
    else if (mode == 1)
      t = _mm_srai_epi16(d, 1);
    else
      t = _mm_add_epi16(d, _mm_mulhi_epi16(_mm_sub_epi16(zero, d), factor));
    return _mm_add_epi16(a, t);
  };
  for (; i + 16 <= bytes; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
    const __m128i low = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i high = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < bytes; ++i) out[i] = Blend(upper[i], lower[i], fraction);
}

}  // namespace

bool ResizeYuvFrame(uint8_t* buffer, int formatIndex, int width, int height) {
  if (formatIndex < 1 || formatIndex > 10) return false;
  const int n = ProxyFormats.CodedWidth[formatIndex];
  const int c = ProxyFormats.Lines[formatIndex];
  if (!buffer || width < 2 || height < 1) return false;
  std::vector<uint8_t>& work = WorkBuffer();
  const size_t needed = static_cast<size_t>(n) * static_cast<size_t>(height) * 2;
  if (work.size() < needed) {
    try {
      work.resize(needed);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return ResizeYuvLinesInto(buffer, buffer, n, c, width, height, 0, c, work.data());
}

namespace {
// The first and last source lines that output lines [first, end) blend.
void SourceLines(int c, int height, int first, int end, int& top, int& bottom) {
  const int lineStep = static_cast<int>((static_cast<int64_t>(height) << 16) / c);
  top = std::min((first * lineStep) >> 16, height - 1);
  bottom = std::min((((end - 1) * lineStep) >> 16) + 1, height - 1);
}
}  // namespace

int ResizeYuvWorkLines(int c, int height, int first, int end) {
  if (c < 1 || height < 1 || first < 0 || end > c || first >= end) return 0;
  int top, bottom;
  SourceLines(c, height, first, end, top, bottom);
  return bottom - top + 1;
}

bool ResizeYuvLinesInto(uint8_t* destination, const uint8_t* source, int n, int c, int width, int height,
                        int first, int end, uint8_t* work) {
  if (!destination || !source || !work || width < 2 || height < 1 || n < 2 || c < 1 || first < 0 || end > c ||
      first >= end)
    return false;
  const size_t inLine = static_cast<size_t>(width) * 2;
  const size_t outLine = static_cast<size_t>(n) * 2;
  const int pairs = width / 2;
  int top, bottom;
  SourceLines(c, height, first, end, top, bottom);

  // Horizontal: the source lines into the work buffer. The neighbour of the
  // last pixel (and pair) is itself, so no line reads into the next one.
  // Each output sample's two neighbours and weight are the same on every
  // line: worked out once.
  const int step = static_cast<int>((static_cast<int64_t>(width) << 16) / n);
  const int lineStep = static_cast<int>((static_cast<int64_t>(height) << 16) / c);
  // Only the lines the vertical pass reads: a line on which an output line
  // falls exactly is read alone, so a reduction in height skips some.
  std::vector<uint8_t> needed(static_cast<size_t>(bottom - top + 1), 0);
  for (int k = first; k < end; ++k) {
    const int y = k * lineStep;
    needed[std::min(y >> 16, height - 1) - top] = 1;
    if (y & 0xFFFF) needed[std::min((y >> 16) + 1, height - 1) - top] = 1;
  }
  // Halving the width (every weight zero) keeps every other pixel and pair.
  const bool halving = step == 2 << 16 && n % 2 == 0 && pairs >= n;
  struct Tap {
    int a, b, fraction;
  };
  std::vector<Tap> lumaAt(halving ? 0 : static_cast<size_t>(n)), chromaAt(halving ? 0 : static_cast<size_t>(n / 2));
  for (size_t i = 0; i < lumaAt.size(); ++i) {
    int x = static_cast<int>(i) * step;
    int p = x >> 16;
    lumaAt[i] = Tap{p * 2, std::min(p + 1, width - 1) * 2, x & 0xFFFF};
  }
  for (size_t i = 0; i < chromaAt.size(); ++i) {
    int x = static_cast<int>(i) * step;
    int p = std::min(x >> 16, pairs - 1);
    chromaAt[i] = Tap{p * 4, std::min(p + 1, pairs - 1) * 4, x & 0xFFFF};
  }
  for (int line = top; line <= bottom; ++line) {
    if (!needed[line - top]) continue;
    const uint8_t* in = source + line * inLine;
    uint8_t* out = work + (line - top) * outLine;
    if (halving) {
      // Output pair i is source pair 2i's Y0 Cb Cr with pair 2i + 1's Y0.
      for (int i = 0; i < n / 2; ++i) {
        const uint8_t* s = in + 8 * i;
        uint8_t* d = out + 4 * i;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[4];
        d[3] = s[3];
      }
      continue;
    }
    if (n % 2) out[(n - 1) * 2 + 1] = 128;
    // A zero weight blends to the first sample: no test needed.
    for (int i = 0; i < n; ++i) {
      const Tap& t = lumaAt[static_cast<size_t>(i)];
      out[i * 2] = Blend(in[t.a], in[t.b], t.fraction);
    }
    for (int i = 0; i < n / 2; ++i) {
      const Tap& t = chromaAt[static_cast<size_t>(i)];
      out[i * 4 + 1] = Blend(in[t.a + 1], in[t.b + 1], t.fraction);
      out[i * 4 + 3] = Blend(in[t.a + 3], in[t.b + 3], t.fraction);
    }
  }

  // Vertical: the work lines into the frame.
  for (int k = first; k < end; ++k) {
    int y = k * lineStep;
    int a = std::min(y >> 16, height - 1);
    int b = std::min((y >> 16) + 1, height - 1);
    int fraction = y & 0xFFFF;
    const uint8_t* upper = work + (a - top) * outLine;
    const uint8_t* lower = work + (b - top) * outLine;
    uint8_t* out = destination + k * outLine;
    if (fraction == 0) {
      std::memcpy(out, upper, outLine);
      continue;
    }
    BlendLine(out, upper, lower, outLine, fraction);
  }
  return true;
}
