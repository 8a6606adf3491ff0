// The decompression session of the movie toolbox: made from a sample
// description, it decodes one compressed sample per call and hands the
// sample's picture to a tracking callback as a '2vuy' pixel buffer.
#pragma once

#include "MovieToolbox.h"

constexpr OSType kICMImageDescriptionPropertyClass = 0x6964736F;  // 'idso'
constexpr OSType kICMDecompressionSessionPropertyID_Accuracy = 0x61637572;  // 'acur'
constexpr OSType kICMDecompressionSessionPropertyID_FieldMode = 0x6669656C;  // 'fiel'
// Ours, not the toolbox's: how many pictures the decoder works on at once
// (its frame threads), 0 (the default) for one per processor and one more.
// The pictures are the same whatever the number; more keeps more
// processors busy for a caller that asks for frame after frame and does
// work of its own between them, at the cost of memory and of a longer wait
// for the first picture after a jump.
constexpr OSType kOrvaDecompressionSessionPropertyID_DecodeThreads = 0x74687264;  // 'thrd'
constexpr OSType k2vuyPixelFormat = 0x32767579;  // '2vuy': Cb, Y0, Cr, Y1
constexpr OSType kYUVSPixelFormat = 0x79757673;  // 'yuvs': Y0, Cb, Y1, Cr
constexpr uint32_t codecHighQuality = 768;
constexpr uint32_t icmFrameTimeDecodeImmediately = 16;

struct ICMDecompressionSessionOptionsRecord;
typedef ICMDecompressionSessionOptionsRecord* ICMDecompressionSessionOptionsRef;
OSStatus ICMDecompressionSessionOptionsCreate(void* allocator, ICMDecompressionSessionOptionsRef* options);
OSStatus ICMDecompressionSessionOptionsSetProperty(ICMDecompressionSessionOptionsRef options,
                                                   OSType propClass, OSType propID,
                                                   ByteCount propValueSize, const void* propValue);
void ICMDecompressionSessionOptionsRelease(ICMDecompressionSessionOptionsRef options);

// The pixel-buffer attribute dictionary: "Width", "Height", "PixelFormatType".
struct PixelBufferAttributesRecord;
typedef PixelBufferAttributesRecord* PixelBufferAttributesRef;
extern const char* const kCVPixelBufferWidthKey;
extern const char* const kCVPixelBufferHeightKey;
extern const char* const kCVPixelBufferPixelFormatTypeKey;
PixelBufferAttributesRef PixelBufferAttributesCreate();
void PixelBufferAttributesSetNumber(PixelBufferAttributesRef attributes, const char* key, int32_t value);
void PixelBufferAttributesRelease(PixelBufferAttributesRef attributes);

struct CVPixelBufferRecord;
typedef CVPixelBufferRecord* CVPixelBufferRef;
OSStatus CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer, uint32_t flags);
OSStatus CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer, uint32_t flags);
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer);
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer);
size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer);
// Writes the picture's rows (width x 2 bytes each) into the caller's memory,
// rows destinationRowBytes apart, straight from the decoder's picture: one
// pass where reading the base address and copying would be two. paramErr,
// with nothing written, when the rows do not fit destinationBytes.
OSStatus CVPixelBufferCopyRows(CVPixelBufferRef buffer, uint8_t* destination, size_t destinationRowBytes,
                               size_t destinationBytes);
// The same with the rows in pixelFormat: k2vuyPixelFormat (as above) or
// kYUVSPixelFormat, the '2vuy' bytes with each two-byte unit swapped, also
// in one pass. paramErr, with nothing written, for any other format.
OSStatus CVPixelBufferCopyRowsInFormat(CVPixelBufferRef buffer, OSType pixelFormat, uint8_t* destination,
                                       size_t destinationRowBytes, size_t destinationBytes);

typedef void (*ICMDecompressionTrackingCallback)(void* decompressionTrackingRefCon, OSStatus result,
                                                 uint32_t decompressionTrackingFlags,
                                                 CVPixelBufferRef pixelBuffer,
                                                 TimeValue64 displayTime,
                                                 void* sourceFrameTrackingRefCon);
struct ICMDecompressionTrackingCallbackRecord {
  ICMDecompressionTrackingCallback decompressionTrackingCallback;
  void* decompressionTrackingRefCon;
};

struct ICMFrameTimeRecord {
  TimeValue64 value;  // display time
  TimeScale scale;
  Fixed rate;
  TimeValue64 duration;
  TimeValue64 decodeTime;
  uint32_t flags;
};

struct ICMDecompressionSessionRecord;
typedef ICMDecompressionSessionRecord* ICMDecompressionSessionRef;
OSStatus ICMDecompressionSessionCreate(void* allocator, SampleDescriptionHandle desc,
                                       ICMDecompressionSessionOptionsRef options,
                                       PixelBufferAttributesRef pixelBufferAttributes,
                                       const ICMDecompressionTrackingCallbackRecord* trackingCallback,
                                       ICMDecompressionSessionRef* session);
// Decodes one sample; the callback runs for this sample's picture before the
// call returns (with a null buffer when the sample gives none).
OSStatus ICMDecompressionSessionDecodeFrame(ICMDecompressionSessionRef session, const uint8_t* data,
                                            ByteCount dataSize, const ICMFrameTimeRecord* frameTime,
                                            void* sourceFrameRefCon);
void ICMDecompressionSessionRelease(ICMDecompressionSessionRef session);

// Samples handed to sessions and sessions made since the process started:
// lets tests see how much a frame request decoded.
uint64_t SessionDecodeCallsForTesting();
uint64_t SessionsMadeForTesting();
// Samples handed to the decoder itself, read-ahead and decoding again
// included.
uint64_t SessionSamplesFedForTesting();
// The decoder threads of the session made last (0: none made yet).
int LastSessionDecodeThreadsForTesting();
