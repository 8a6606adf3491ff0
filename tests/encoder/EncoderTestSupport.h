// Pictures and helpers shared by the encoder's tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CodecPlatform.h"
#include "CodecRuntime.h"

// Packed Y, Cb, Y, Cr pictures, top-down.
inline std::vector<uint8_t> FlatPicture(int width, int lines, uint8_t y, uint8_t cb, uint8_t cr) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * lines * 2);
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = y;
    p[i + 1] = cb;
    p[i + 2] = y;
    p[i + 3] = cr;
  }
  return p;
}

// Samples spread evenly over 128 - amplitude .. 128 + amplitude - 1.
inline std::vector<uint8_t> NoisePicture(int width, int lines, unsigned seed, int amplitude = 128) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * lines * 2);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& b : p) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(128 - amplitude + static_cast<int>((state >> 24) * 2 * amplitude / 256));
  }
  return p;
}

// Restores the worker count and the thread hook after a test.
struct WorkerScope {
  int saved = WorkerCount;
  explicit WorkerScope(int workers) { WorkerCount = workers; }
  ~WorkerScope() {
    WorkerCount = saved;
    SetCodecThreadStartLimit(-1);
    TakeCodecMessages();
  }
};
