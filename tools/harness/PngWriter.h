// Writes 24-bit pictures as PNG files (stored deflate blocks: no compressor
// needed, every viewer reads them).
#pragma once

#include <cstdint>
#include <string>

// rgb: rows of width x 3 bytes in R, G, B order, top row first, rows apart by stride.
bool WritePng(const std::wstring& path, int width, int height, const uint8_t* rgb, size_t stride);
