// Generated sample movies (tests/platform/make-data.sh) and FFmpeg's own
// view of them, for the movie toolbox and reader tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A generated file as a path this build's file calls accept; wine shows the
// Linux file system as drive Z:.
inline std::string MovieDataPath(const std::string& name) {
#ifdef _WIN32
  return "Z:" ORVA_TEST_DATA "/movie/" + name;
#else
  return ORVA_TEST_DATA "/movie/" + name;
#endif
}

inline bool ReadDataFile(const std::string& name, std::vector<uint8_t>* bytes) {
  std::FILE* f = std::fopen(MovieDataPath(name).c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

// One line of FFmpeg's packet list: times as FFmpeg shows them (after the
// edit list), position, size and key flag.
struct PacketLine {
  int64_t pts, dts, duration, size, pos;
  bool key;
};

inline bool ReadPacketList(const std::string& base, std::vector<PacketLine>* lines) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFile(base + ".packets", &bytes)) return false;
  std::string text(bytes.begin(), bytes.end());
  lines->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    PacketLine p{};
    char flags[8] = {};
    long long pts, dts, duration, size, pos;
    if (std::sscanf(line.c_str(), "%lld,%lld,%lld,%lld,%lld,%7s", &pts, &dts, &duration, &size, &pos,
                    flags) == 6) {
      p = PacketLine{pts, dts, duration, size, pos, flags[0] == 'K'};
      lines->push_back(p);
    }
  }
  return !lines->empty();
}
