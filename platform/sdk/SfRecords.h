// Records the host and the plug-in exchange. Their sizes and field offsets
// are the host's; the static_asserts below keep them so on every build.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstddef>
#include <cstdint>

#include "SfSdkApi.h"

// An audio stream's wave format inside a stream-format record. The host's
// inner form is open; this one keeps the byte count in use and the bytes of
// a WAVEFORMATEX with its extra bytes.
struct SFSDK_API _sfwaveformat {
  static constexpr uint32_t StorageBytes = 80;

  uint32_t cbAllowed;  // room the caller granted, at most StorageBytes
  uint32_t cbFormat;   // bytes of the format held (18 + extra size)
  union {
    WAVEFORMATEX wfx;
    uint8_t bytes[StorageBytes];
  };

  // Fills the record from a format; the format is cut to cbMax bytes (and to
  // the storage). Returns the bytes kept.
  uint32_t Init(uint32_t cbMax, const WAVEFORMATEX* format);
  bool operator==(const _sfwaveformat& other) const;
  bool operator!=(const _sfwaveformat& other) const { return !(*this == other); }
};
static_assert(sizeof(_sfwaveformat) == 88, "wave-format record size");

// Copies a WAVEFORMATEX with its extra bytes into at most capacity bytes;
// returns the bytes copied (0 when the format or destination is null).
extern "C" SFSDK_API uint32_t _sfwaveformat_wfxcopyhelper(void* destination, uint32_t capacity,
                                                          const WAVEFORMATEX* format);

constexpr uint32_t SfFourCC(char a, char b, char c, char d) {
  return static_cast<uint8_t>(a) | static_cast<uint8_t>(b) << 8 | static_cast<uint8_t>(c) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
// Compression of 10-bit 4:2:2 frames.
constexpr uint32_t SfCompressionV210 = SfFourCC('v', '2', '1', '0');

// Stream types as the host numbers them.
enum SfStreamType : int32_t { SfStreamAudio = 1, SfStreamVideo = 2 };

// One stream's format (184 bytes).
struct SfStreamFormat {
  uint32_t cbSize;         // 0: the record's size
  int32_t streamType;      // 4
  int64_t length;          // 8: frames or sample frames
  uint8_t reserved16[8];   // 16
  uint32_t detail;         // 24: 64 for video, 32 for audio
  uint8_t reserved28[8];   // 28
  uint32_t formatExtra;    // 36
  double frameRate;        // 40
  double aspect;           // 48
  uint8_t reserved56[32];  // 56
  union {                  // 88
    BITMAPINFOHEADER video;
    _sfwaveformat audio;
    uint8_t bytes[96];
  };
};
static_assert(sizeof(SfStreamFormat) == 184, "stream-format record size");
static_assert(offsetof(SfStreamFormat, length) == 8, "length offset");
static_assert(offsetof(SfStreamFormat, detail) == 24, "detail offset");
static_assert(offsetof(SfStreamFormat, formatExtra) == 36, "format extra offset");
static_assert(offsetof(SfStreamFormat, frameRate) == 40, "frame rate offset");
static_assert(offsetof(SfStreamFormat, aspect) == 48, "aspect offset");
static_assert(offsetof(SfStreamFormat, video) == 88, "video format offset");
static_assert(offsetof(SfStreamFormat, audio) == 88, "audio format offset");
static_assert(offsetof(SfStreamFormat, video) + offsetof(BITMAPINFOHEADER, biCompression) == 104,
              "compression offset");

// One frame's information (168 bytes); the host's request carries its scale
// in the same record.
struct SfFrameInfo {
  int64_t frame;              // 0
  uint8_t reserved8[8];       // 8
  double scale;               // 16
  uint32_t bufferSize;        // 24
  uint32_t zero28;            // 28
  uint32_t detail;            // 32: 64
  uint8_t reserved36[8];      // 36
  uint32_t formatExtra;       // 44
  double frameRate;           // 48
  double aspect;              // 56
  uint8_t reserved64[32];     // 64
  BITMAPINFOHEADER format;    // 96
  uint32_t rowBytes;          // 136: full-width row bytes in 10-bit mode
  uint8_t reserved140[28];    // 140
};
static_assert(sizeof(SfFrameInfo) == 168, "frame-information record size");
static_assert(offsetof(SfFrameInfo, scale) == 16, "scale offset");
static_assert(offsetof(SfFrameInfo, bufferSize) == 24, "buffer size offset");
static_assert(offsetof(SfFrameInfo, detail) == 32, "detail offset");
static_assert(offsetof(SfFrameInfo, formatExtra) == 44, "format extra offset");
static_assert(offsetof(SfFrameInfo, frameRate) == 48, "frame rate offset");
static_assert(offsetof(SfFrameInfo, aspect) == 56, "aspect offset");
static_assert(offsetof(SfFrameInfo, format) == 96, "format offset");
static_assert(offsetof(SfFrameInfo, format) + offsetof(BITMAPINFOHEADER, biWidth) == 100, "width offset");
static_assert(offsetof(SfFrameInfo, format) + offsetof(BITMAPINFOHEADER, biHeight) == 104, "height offset");
static_assert(offsetof(SfFrameInfo, format) + offsetof(BITMAPINFOHEADER, biCompression) == 112,
              "compression offset");
static_assert(offsetof(SfFrameInfo, format) + offsetof(BITMAPINFOHEADER, biSizeImage) == 116,
              "image size offset");
static_assert(offsetof(SfFrameInfo, rowBytes) == 136, "row bytes offset");

static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header size");
static_assert(sizeof(WAVEFORMATEX) == 18, "wave format size");
