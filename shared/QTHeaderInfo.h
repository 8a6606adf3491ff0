// The record of a movie's headers that a movie reader fills. It is also a
// wire record: the decoding server copies it byte for byte into the shared
// block, so its layout is fixed for every build, 32- and 64-bit alike.
#pragma once

#include <cstddef>
#include <cstdint>

// Codec index of the header (field codecIndex).
enum QTCodecIndex : int32_t {
  QTCodecAvc1080 = 64,   // 'avc1' with height 1080
  QTCodecAvcOther = 65,  // 'avc1' with another height
  QTCodecMp4v = 66,      // 'mp4v'
  QTCodecOther = 67,     // any other codec
};

constexpr float QTNoSoundRate = 48000.0f;
constexpr int32_t QTNoSoundChannels = 2;
constexpr int32_t QTHeaderConstant100000 = 100000;

#pragma pack(push, 4)
// A movie reader decodes into slots of this size: its control program and
// the Real-Time maker refuse movies whose pictures (two bytes a pixel) would
// not fit.
constexpr long QTSlotBytes = 9216000;  // 1920 x 1200 x 4

constexpr bool QTFrameFitsSlot(long long width, long long height) {
  return width > 0 && height > 0 && width * 2 * height <= QTSlotBytes;
}

struct QTHeaderInfo {
  int64_t frameCount;         // video media duration / duration of one video sample
  int64_t audioSampleFrames;  // sound media duration in its own units; 0 without usable sound
  float audioSampleRate;      // 48000.0 without sound
  int32_t audioChannels;      // 2 for 4-byte sample frames, 1 for 2-byte ones, 0 otherwise
  int32_t width;
  int32_t height;
  float frameRate;
  float unusedOne;            // always 1.0
  int32_t widthAgain;         // the width once more
  int32_t unused100000;       // always 100000
  float unusedOneAgain;       // always 1.0
  uint32_t codecType;         // four-character code of the video sample description
  int32_t codecIndex;         // QTCodecIndex
  uint8_t reserved[260];      // zero
};
#pragma pack(pop)

static_assert(sizeof(QTHeaderInfo) == 320, "QTHeaderInfo is a 320-byte wire record");
static_assert(offsetof(QTHeaderInfo, frameCount) == 0, "layout");
static_assert(offsetof(QTHeaderInfo, audioSampleFrames) == 8, "layout");
static_assert(offsetof(QTHeaderInfo, audioSampleRate) == 16, "layout");
static_assert(offsetof(QTHeaderInfo, audioChannels) == 20, "layout");
static_assert(offsetof(QTHeaderInfo, width) == 24, "layout");
static_assert(offsetof(QTHeaderInfo, height) == 28, "layout");
static_assert(offsetof(QTHeaderInfo, frameRate) == 32, "layout");
static_assert(offsetof(QTHeaderInfo, unusedOne) == 36, "layout");
static_assert(offsetof(QTHeaderInfo, widthAgain) == 40, "layout");
static_assert(offsetof(QTHeaderInfo, unused100000) == 44, "layout");
static_assert(offsetof(QTHeaderInfo, unusedOneAgain) == 48, "layout");
static_assert(offsetof(QTHeaderInfo, codecType) == 52, "layout");
static_assert(offsetof(QTHeaderInfo, codecIndex) == 56, "layout");
static_assert(offsetof(QTHeaderInfo, reserved) == 60, "layout");
static_assert(sizeof(float) == 4, "32-bit floats on the wire");
