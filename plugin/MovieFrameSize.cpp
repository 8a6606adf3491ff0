#include "MovieFrameSize.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Camera movies keep their sample tables in a few megabytes at most.
constexpr uint64_t MovieAtomMax = 64u << 20;
constexpr size_t AtomHeader = 8;
// In a visual sample description: its own 8-byte header, 8 bytes of
// reference, 16 of version, vendor and quality, then width and height.
constexpr size_t DescriptionWidthOffset = 32;

uint32_t Be32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

bool IsType(const uint8_t* header, const char* type) { return std::memcmp(header + 4, type, 4) == 0; }

// The first child atom of type among the atoms in [at, end) of data.
const uint8_t* FindChild(const uint8_t* at, const uint8_t* end, const char* type, const uint8_t** childEnd) {
  while (end - at >= static_cast<ptrdiff_t>(AtomHeader)) {
    uint64_t size = Be32(at);
    size_t header = AtomHeader;
    if (size == 1) {
      if (end - at < 16) return nullptr;
      size = static_cast<uint64_t>(Be32(at + 8)) << 32 | Be32(at + 12);
      header = 16;
    } else if (size == 0) {
      size = static_cast<uint64_t>(end - at);
    }
    if (size < header || size > static_cast<uint64_t>(end - at)) return nullptr;
    if (IsType(at, type)) {
      *childEnd = at + size;
      return at + header;
    }
    at += size;
  }
  return nullptr;
}

// The path of child types below [at, end); null when one is missing.
const uint8_t* FindPath(const uint8_t* at, const uint8_t* end, std::initializer_list<const char*> types,
                        const uint8_t** pathEnd) {
  for (const char* type : types) {
    at = FindChild(at, end, type, &end);
    if (!at) return nullptr;
  }
  *pathEnd = end;
  return at;
}

bool SizeFromMovieAtom(const uint8_t* at, const uint8_t* end, int& width, int& height) {
  const uint8_t* trakEnd = nullptr;
  for (const uint8_t* trak; (trak = FindChild(at, end, "trak", &trakEnd)); at = trakEnd) {
    const uint8_t *hdlrEnd = nullptr, *stsdEnd = nullptr;
    const uint8_t* hdlr = FindPath(trak, trakEnd, {"mdia", "hdlr"}, &hdlrEnd);
    // Version and flags, the component type, then the handler's subtype.
    if (!hdlr || hdlrEnd - hdlr < 12 || std::memcmp(hdlr + 8, "vide", 4) != 0) continue;
    const uint8_t* stsd = FindPath(trak, trakEnd, {"mdia", "minf", "stbl", "stsd"}, &stsdEnd);
    // Version and flags, the entry count, then the first description.
    if (!stsd || stsdEnd - stsd < static_cast<ptrdiff_t>(8 + DescriptionWidthOffset + 4)) return false;
    const uint8_t* size = stsd + 8 + DescriptionWidthOffset;
    width = size[0] << 8 | size[1];
    height = size[2] << 8 | size[3];
    return true;
  }
  return false;
}

struct MemoryBytes {
  const uint8_t* data;
  size_t bytes;
};

size_t ReadMemory(void* context, uint64_t offset, void* buffer, size_t count) {
  const auto* m = static_cast<const MemoryBytes*>(context);
  if (offset >= m->bytes) return 0;
  const size_t n = count < m->bytes - offset ? count : static_cast<size_t>(m->bytes - offset);
  std::memcpy(buffer, m->data + offset, n);
  return n;
}

}  // namespace

bool ReadMovieFrameSize(MovieByteReader read, void* context, uint64_t fileBytes, int& width, int& height) {
  uint64_t at = 0;
  while (fileBytes - at >= AtomHeader && at < fileBytes) {
    uint8_t header[16];
    if (read(context, at, header, AtomHeader) != AtomHeader) return false;
    uint64_t size = Be32(header);
    uint64_t headerBytes = AtomHeader;
    if (size == 1) {
      if (read(context, at + AtomHeader, header + AtomHeader, 8) != 8) return false;
      size = static_cast<uint64_t>(Be32(header + 8)) << 32 | Be32(header + 12);
      headerBytes = 16;
    } else if (size == 0) {
      size = fileBytes - at;
    }
    if (size < headerBytes || size > fileBytes - at) return false;
    if (IsType(header, "moov")) {
      if (size > MovieAtomMax) return false;
      std::vector<uint8_t> movie(static_cast<size_t>(size - headerBytes));
      // A header-only atom has no bytes to read, and no buffer to read them into.
      if (!movie.empty() && read(context, at + headerBytes, movie.data(), movie.size()) != movie.size()) return false;
      return SizeFromMovieAtom(movie.data(), movie.data() + movie.size(), width, height);
    }
    at += size;
  }
  return false;
}

bool ReadMovieFrameSize(const uint8_t* data, size_t bytes, int& width, int& height) {
  if (!data) return false;
  MemoryBytes memory{data, bytes};
  return ReadMovieFrameSize(ReadMemory, &memory, bytes, width, height);
}
