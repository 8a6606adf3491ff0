#include "ProxyPathBuffer.h"

#include <cstring>

void ProxyPathBuffer::NewPath(uint32_t first, uint32_t second) {
  offset_ = 0;
  AddToPath(first, second);
}

void ProxyPathBuffer::AddToPath(uint32_t first, uint32_t second) {
  if (offset_ > ProxyPathBufferSize - 8) return;
  // Stored as the bytes of the two words lie in memory (little-endian).
  std::memcpy(bytes_ + offset_, &first, 4);
  std::memcpy(bytes_ + offset_ + 4, &second, 4);
  offset_ += 8;
}

const char* ProxyPathBuffer::Text() {
  bytes_[ProxyPathBufferSize - 1] = '\0';
  return bytes_;
}
