// Shared by the movie reader tests: FFmpeg's reference pictures brought into
// the decoder's 4:2:2 layout by the rule the decompression session states
// (4:2:0 chroma rows repeated, full range scaled to video levels, 10-bit
// rounded to 8), then as pixel type 2 (Y0, Cb, Y1, Cr).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MovieTestData.h"

// A generated movie's name without its extension: the name of its references.
inline std::string Base(const std::string& name) { return name.substr(0, name.find('.')); }

struct ReferenceFormat {
  int chromaShiftX, chromaShiftY, bytesPerSample;
  bool fullRange;
};

inline bool ReferenceFormatOf(const std::string& base, ReferenceFormat* f) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFile(base + ".pixfmt", &bytes)) return false;
  std::string name(bytes.begin(), bytes.end());
  name = name.substr(0, name.find_first_of("\r\n"));
  if (name == "yuv420p") *f = {1, 1, 1, false};
  else if (name == "yuvj422p") *f = {1, 0, 1, true};
  else if (name == "yuvj420p") *f = {1, 1, 1, true};
  else if (name == "yuv422p10le") *f = {1, 0, 2, false};
  else return false;
  return true;
}

inline uint8_t RefLuma(int v, bool full) { return full ? uint8_t(16 + (v * 219 + 127) / 255) : uint8_t(v); }
inline uint8_t RefChroma(int v, bool full) {
  if (!full) return uint8_t(v);
  int c = (v - 128) * 224;
  return uint8_t(128 + (c >= 0 ? (c + 127) / 255 : -((-c + 127) / 255)));
}

// Frame n of the reference as pixel type 2.
inline bool ReferenceYuyv(const std::vector<uint8_t>& yuv, const ReferenceFormat& f, int width, int height,
                          int n, std::vector<uint8_t>* out) {
  const int cw = width >> f.chromaShiftX, ch = height >> f.chromaShiftY, b = f.bytesPerSample;
  const size_t frameBytes = size_t(width) * height * b + 2 * size_t(cw) * ch * b;
  if (yuv.size() < frameBytes * (n + 1)) return false;
  const uint8_t* y = yuv.data() + frameBytes * n;
  const uint8_t* u = y + size_t(width) * height * b;
  const uint8_t* v = u + size_t(cw) * ch * b;
  auto at = [b](const uint8_t* plane, size_t i) -> int {
    if (b == 1) return plane[i];
    int s = (plane[2 * i] | (plane[2 * i + 1] << 8)) + 2;
    return std::min(255, s >> 2);
  };
  out->resize(size_t(width) * height * 2);
  for (int r = 0; r < height; ++r)
    for (int x = 0; x < width; ++x) {
      size_t c = size_t(r >> f.chromaShiftY) * cw + (x >> f.chromaShiftX);
      uint8_t* o = out->data() + (size_t(r) * width + x) * 2;
      o[0] = RefLuma(at(y, size_t(r) * width + x), f.fullRange);
      o[1] = (x & 1) ? RefChroma(at(v, c), f.fullRange) : RefChroma(at(u, c), f.fullRange);
    }
  return true;
}

inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 1000;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}
