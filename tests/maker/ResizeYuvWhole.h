// A whole frame through the maker's line scaler, in place, to any even width
// and any height: what the tests hold the maker's bands and files against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ResizeYuvFrame.h"

inline bool ResizeYuvFrameTo(uint8_t* buffer, int outWidth, int outLines, int width, int height) {
  if (!buffer || width < 2 || height < 1 || outWidth < 2 || outLines < 1) return false;
  std::vector<uint8_t> work(static_cast<size_t>(outWidth) * static_cast<size_t>(height) * 2);
  return ResizeYuvLinesInto(buffer, buffer, outWidth, outLines, width, height, 0, outLines, work.data());
}
