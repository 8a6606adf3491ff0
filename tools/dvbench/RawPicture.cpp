/*
 * Moves 4:2:2 pictures between three separate planes and one interleaved buffer, and measures how
 * far two pictures differ. Rows have no padding, and a chroma plane has half the width at full
 * height, so it is half the size of the luma plane. Reading and unpacking set the size and resize
 * the planes, so one picture can be reused from frame to frame; packing relies on that size.
 */
#include "RawPicture.h"

#include <cmath>

bool ReadPlanarPicture(std::FILE* file, int width, int height, PlanarPicture& p) {
  p.width = width;
  p.height = height;
  const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 2;
  p.y.resize(luma);
  p.cb.resize(chroma);
  p.cr.resize(chroma);
  return std::fread(p.y.data(), 1, luma, file) == luma && std::fread(p.cb.data(), 1, chroma, file) == chroma &&
         std::fread(p.cr.data(), 1, chroma, file) == chroma;
}

// Two pixels share one Cb and one Cr: i = 1 puts y[2], cb[1], y[3] and cr[1] into bytes 4 to 7 of
// the row.
void PackYuv422(const PlanarPicture& p, std::vector<uint8_t>& packed) {
  packed.resize(static_cast<size_t>(p.width) * p.height * 2);
  for (int row = 0; row < p.height; ++row) {
    uint8_t* d = packed.data() + static_cast<size_t>(row) * p.width * 2;
    const uint8_t* y = p.y.data() + static_cast<size_t>(row) * p.width;
    const uint8_t* cb = p.cb.data() + static_cast<size_t>(row) * p.width / 2;
    const uint8_t* cr = p.cr.data() + static_cast<size_t>(row) * p.width / 2;
    for (int i = 0; i < p.width / 2; ++i) {
      d[4 * i] = y[2 * i];
      d[4 * i + 1] = cb[i];
      d[4 * i + 2] = y[2 * i + 1];
      d[4 * i + 3] = cr[i];
    }
  }
}

void UnpackYuv422(const uint8_t* packed, int width, int height, PlanarPicture& p) {
  p.width = width;
  p.height = height;
  p.y.resize(static_cast<size_t>(width) * height);
  p.cb.resize(p.y.size() / 2);
  p.cr.resize(p.y.size() / 2);
  for (int row = 0; row < height; ++row) {
    const uint8_t* s = packed + static_cast<size_t>(row) * width * 2;
    for (int i = 0; i < width / 2; ++i) {
      p.y[static_cast<size_t>(row) * width + 2 * i] = s[4 * i];
      p.y[static_cast<size_t>(row) * width + 2 * i + 1] = s[4 * i + 2];
      p.cb[static_cast<size_t>(row) * width / 2 + i] = s[4 * i + 1];
      p.cr[static_cast<size_t>(row) * width / 2 + i] = s[4 * i + 3];
    }
  }
}

double Psnr(const PlanarPicture& a, const PlanarPicture& b, int width, int height, bool lumaOnly) {
  double error = 0;
  size_t samples = 0;
  // Each picture is walked with its own row width, so the window may be smaller than either.
  auto plane = [&](const std::vector<uint8_t>& pa, int wa, const std::vector<uint8_t>& pb, int wb, int w) {
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < w; ++x) {
        const int d = pa[static_cast<size_t>(row) * wa + x] - pb[static_cast<size_t>(row) * wb + x];
        error += d * d;
        ++samples;
      }
  };
  plane(a.y, a.width, b.y, b.width, width);
  if (!lumaOnly) {
    plane(a.cb, a.width / 2, b.cb, b.width / 2, width / 2);
    plane(a.cr, a.width / 2, b.cr, b.width / 2, width / 2);
  }
  // Equal pictures would divide by zero below. A mean squared error of 1 gives about 48.13 dB.
  if (error == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * samples / error);
}
