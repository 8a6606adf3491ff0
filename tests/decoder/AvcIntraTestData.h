// The AVC-Intra streams of tests/decoder/make-data.sh: their FormatIndex,
// their access units and ffmpeg's decode of them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct AvcIntraStream {
  const char* name;
  int formatIndex;
};

// 1080/25p and 720/50p of both classes.
inline const AvcIntraStream AvcIntraStreams[] = {
    {"ai50_1080", 35}, {"ai50_720", 37}, {"ai100_1080", 41}, {"ai100_720", 43}};
// 720/50p of both classes with a plain picture: short slices, quick to decode.
inline const AvcIntraStream PlainAvcIntraStreams[] = {{"ai50_720_plain", 37}, {"ai100_720_plain", 43}};

inline std::string ReadTestDataFile(const std::string& name) {
  std::ifstream file(std::string(ORVA_TEST_DATA) + "/decoder/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing " << name << ": run tools/make-testdata.sh";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// x264 starts every access unit with an access unit delimiter (00 00 00 01 09).
inline std::vector<std::string> ReadAccessUnits(const std::string& name) {
  const std::string stream = ReadTestDataFile(name + ".h264");
  const std::string delimiter("\0\0\0\1\x09", 5);
  std::vector<std::string> units;
  size_t start = stream.find(delimiter);
  while (start != std::string::npos) {
    size_t next = stream.find(delimiter, start + delimiter.size());
    units.push_back(stream.substr(start, next == std::string::npos ? std::string::npos : next - start));
    start = next;
  }
  return units;
}

inline std::string ReadReference(const std::string& name) { return ReadTestDataFile(name + ".yuv"); }
