// Planar 4:2:2 pictures as ffmpeg's rawvideo yuv422p writes them, and their
// packed Y, Cb, Y, Cr form that the DV encoder takes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct PlanarPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;  // chroma width is width / 2
};

bool ReadPlanarPicture(std::FILE* file, int width, int height, PlanarPicture& picture);
void PackYuv422(const PlanarPicture& picture, std::vector<uint8_t>& packed);
void UnpackYuv422(const uint8_t* packed, int width, int height, PlanarPicture& picture);
// Peak signal-to-noise ratio in dB over the planes of a width x height window.
double Psnr(const PlanarPicture& a, const PlanarPicture& b, int width, int height, bool lumaOnly);
