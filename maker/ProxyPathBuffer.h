// Collects the source path of a Real-Time request, 8 bytes per message: the
// four bytes of wParam, then the four of lParam, in memory order.
#pragma once

#include <cstdint>

constexpr uint32_t ProxyPathBufferSize = 4096;

class ProxyPathBuffer {
 public:
  // "Orva Message New Path": the offset goes back to 0, then the piece is added.
  void NewPath(uint32_t first, uint32_t second);
  // "Orva Message Add To Path": a piece that would end past the buffer is dropped.
  void AddToPath(uint32_t first, uint32_t second);
  // "Orva Message Start Making Proxy": the text, its last byte forced to 0.
  const char* Text();
  uint32_t Offset() const { return offset_; }

 private:
  char bytes_[ProxyPathBufferSize] = {};
  uint32_t offset_ = 0;
};
