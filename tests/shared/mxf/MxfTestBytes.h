// Hand-made MXF bytes for the reader's tests, and a stdio file as the walk's
// byte source.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MxfHeaders.h"

// Each call appends to bytes and returns the object, so a packet is chained in file order: key,
// length, value. Nothing compares a length with what follows it, so a test can announce more or
// fewer bytes than it writes.
class MxfBytes {
 public:
  std::vector<uint8_t> bytes;

  MxfBytes& Raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  MxfBytes& Key(const uint8_t key[16]) {
    bytes.insert(bytes.end(), key, key + 16);
    return *this;
  }
  // 0x83 announces three big-endian length bytes: 120000 becomes 83 01 D4 C0. Bits above the low
  // 24 are dropped, so n must stay below 16,777,216.
  MxfBytes& Ber3(uint32_t n) { return Raw({0x83, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}); }
  MxfBytes& Zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  // A set of items (tag, value bytes) under key, with a 0x83 length.
  MxfBytes& Set(const uint8_t key[16], const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& items) {
    // The value is gathered apart because its length has to be written before it.
    std::vector<uint8_t> value;
    for (const auto& [tag, v] : items) {
      // Tag and size take two big-endian bytes each, so an item with a four-byte value occupies
      // eight bytes. A value of 65,536 bytes or more would not fit its size field.
      value.push_back(uint8_t(tag >> 8));
      value.push_back(uint8_t(tag));
      value.push_back(uint8_t(v.size() >> 8));
      value.push_back(uint8_t(v.size()));
      value.insert(value.end(), v.begin(), v.end());
    }
    Key(key).Ber3(uint32_t(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
    return *this;
  }
};

inline std::vector<uint8_t> Be32(uint32_t a) { return {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)}; }
inline std::vector<uint8_t> Be64(uint64_t a) {
  std::vector<uint8_t> v;
  for (int i = 7; i >= 0; --i) v.push_back(uint8_t(a >> (8 * i)));
  return v;
}
// Numerator first, then denominator: 30000 over 1001 gives 00 00 75 30 00 00 03 E9.
inline std::vector<uint8_t> Rational(uint32_t n, uint32_t d) {
  std::vector<uint8_t> v = Be32(n), w = Be32(d);
  v.insert(v.end(), w.begin(), w.end());
  return v;
}

// The first packet of a finished file: a header partition key with its commit byte set.
inline const uint8_t* FinishedPartitionKey() {
  static const uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                  0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
  return key;
}

inline MxfWalkOutcome WalkBytes(const std::vector<uint8_t>& bytes, MxfHeaderValues& values,
                                int64_t* endPosition = nullptr) {
  MxfMemorySource source(bytes.data(), bytes.size());
  MxfWalkOutcome outcome = MxfHeaderWalk(source, values).Run();
  // Asked after the walk has run, so this is where the walk left the source, not the size of the
  // data.
  if (endPosition) *endPosition = source.Tell();
  return outcome;
}

class MxfStdioSource : public MxfByteSource {
 public:
  // A failed open leaves file_ null. Read then gives 0, Tell -1 and SeekTo false, so IsOpen is
  // what tells a missing file from an empty one.
  explicit MxfStdioSource(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
  ~MxfStdioSource() override {
    if (file_) std::fclose(file_);
  }
  bool IsOpen() const { return file_ != nullptr; }
  size_t Read(void* buffer, size_t count) override { return file_ ? std::fread(buffer, 1, count, file_) : 0; }
  int64_t Tell() override {
#ifdef _WIN32
    return file_ ? _ftelli64(file_) : -1;
#else
    return file_ ? ftello(file_) : -1;
#endif
  }
  bool SeekTo(int64_t position) override {
#ifdef _WIN32
    return file_ && _fseeki64(file_, position, SEEK_SET) == 0;
#else
    return file_ && fseeko(file_, position, SEEK_SET) == 0;
#endif
  }

 private:
  std::FILE* file_;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return bytes;
}
