// Movies that the bridge's test server makes up from their path: every
// header field, frame byte and sound sample follows from the path and the
// frame or sample number, so the client's side can tell which movie and
// which frame it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FrameRows.h"
#include "QTHeaderInfo.h"

constexpr int PatternWidth = 64, PatternHeight = 48, PatternFrames = 100;
constexpr int PatternChannels = 2;
// A frame as the client asks for it: 24-bit BGR, bottom-up, full size.
constexpr size_t PatternFrameBytes = static_cast<size_t>(BgrRowBytes(PatternWidth)) * PatternHeight;

inline uint32_t PatternSeed(const char* path) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* c = path; *c; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
  return hash;
}

inline uint32_t PatternMix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ x >> 16;
}

inline uint8_t PatternByte(uint32_t seed, int frame, size_t index) {
  return static_cast<uint8_t>(PatternMix(seed ^ PatternMix(static_cast<uint32_t>(frame) * 0x9E3779B1u +
                                                           static_cast<uint32_t>(index))));
}

inline int16_t PatternSample(uint32_t seed, int64_t sampleFrame, int channel) {
  return static_cast<int16_t>(PatternMix(seed + static_cast<uint32_t>(sampleFrame * PatternChannels + channel)));
}

inline QTHeaderInfo PatternHeader(const char* path) {
  QTHeaderInfo header;
  std::memset(&header, 0, sizeof header);
  header.frameCount = PatternFrames;
  // Headers of two movies differ too.
  header.audioSampleFrames = 48000 * 4 + (PatternSeed(path) & 0xFFF);
  header.audioSampleRate = 48000.0f;
  header.audioChannels = PatternChannels;
  header.width = header.widthAgain = PatternWidth;
  header.height = PatternHeight;
  header.frameRate = 25.0f;
  header.unusedOne = header.unusedOneAgain = 1.0f;
  header.unused100000 = QTHeaderConstant100000;
  header.codecType = 0x61766331;  // 'avc1'
  header.codecIndex = QTCodecAvcOther;
  return header;
}
