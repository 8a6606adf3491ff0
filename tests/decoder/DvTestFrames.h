// Frames for the frame decoder's tests, made by our own encoder from
// synthetic pictures, and small helpers to look at decoded pictures.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "CodecRuntime.h"
#include "DvEncoder.h"
#include "FormatTables.h"

// A packed 4:2:2 picture (Y0 Cb Y1 Cr) of the format's coded size. With
// `flat` every sample is 128 (mid grey); otherwise smooth gradients and
// waves with some fine detail, like a camera picture.
inline std::vector<uint8_t> MakeTestPicture(int f, bool flat) {
  const int width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
  std::vector<uint8_t> packed(static_cast<size_t>(width) * lines * 2, 128);
  if (flat) return packed;
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / lines;
      const double luma = 40 + 150 * u * v + 30 * std::sin(9 * u + 5 * v) + 12 * std::sin(x * 0.7) * std::cos(y * 0.3);
      uint8_t* p = &packed[(static_cast<size_t>(y) * width + x) * 2];
      p[0] = static_cast<uint8_t>(luma < 16 ? 16 : luma > 235 ? 235 : luma);
      p[1] = static_cast<uint8_t>(x % 2 ? 128 - 50 * std::cos(4 * v) : 128 + 60 * std::sin(6 * u));
    }
  return packed;
}

// One DIF frame of FormatIndex f from our encoder (720-line frames carry
// the first channel pair unless `secondPair`).
inline std::vector<uint8_t> EncodeTestFrame(int f, const std::vector<uint8_t>& packed, bool secondPair = false) {
  const int width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
  std::vector<uint8_t> dif(ProxyFormats.FrameBytes[f]), stretch(packed.size());
  if (f <= 4) {
    HdPairCounter = secondPair ? 1 : 0;
    EncodeHdFrame(dif.data(), stretch.data(), packed.data(), width, -lines, 1, 0, f, 0, 2, 0, 1);
  } else {
    EncodeSdFrame(dif.data(), nullptr, packed.data(), width, -lines, 1, 0, f, 0, 2, 0, 1);
  }
  return dif;
}

// Luma PSNR (dB) of two packed 4:2:2 pictures of the same size.
inline double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double error = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i += 2, ++n) {
    const double d = static_cast<double>(a[i]) - b[i];
    error += d * d;
  }
  return error == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / error);
}
