// The decompression session: each sample handed in gives its own picture at
// the callback, whatever the order, and what it cannot do it refuses.
#include "DecompressionSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MovieReaderTestSupport.h"
#include "MovieToolbox.h"

namespace {

struct Picture {
  int calls = 0;
  bool got = false;
  std::vector<uint8_t> pixels;  // as pixel type 2 (Y0, Cb, Y1, Cr), for the references
  size_t width = 0, height = 0;
  // Non-zero: the rows are copied in this format into `copied` (width x 2
  // bytes a row, rows copyStride apart), after the base address was asked
  // for when baseFirst; copyResult is the copy's answer.
  OSType copyFormat = 0;
  bool baseFirst = false;
  size_t copyStride = 0;
  std::vector<uint8_t> copied;
  OSStatus copyResult = noErr;
};

void Track(void* refCon, OSStatus, uint32_t, CVPixelBufferRef buffer, TimeValue64, void*) {
  auto* p = static_cast<Picture*>(refCon);
  ++p->calls;
  p->got = buffer != nullptr;
  if (!buffer) return;
  if (p->copyFormat) {
    if (p->baseFirst) CVPixelBufferGetBaseAddress(buffer);
    p->copyResult =
        CVPixelBufferCopyRowsInFormat(buffer, p->copyFormat, p->copied.data(), p->copyStride, p->copied.size());
    return;
  }
  CVPixelBufferLockBaseAddress(buffer, 0);
  p->width = CVPixelBufferGetWidth(buffer);
  p->height = CVPixelBufferGetHeight(buffer);
  const uint8_t* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  p->pixels.resize(p->width * p->height * 2);
  for (size_t y = 0; y < p->height; ++y)
    for (size_t i = 0; i < p->width * 2; i += 2) {
      const uint8_t* q = base + y * CVPixelBufferGetBytesPerRow(buffer) + i;
      p->pixels[y * p->width * 2 + i] = q[1];
      p->pixels[y * p->width * 2 + i + 1] = q[0];
    }
  CVPixelBufferUnlockBaseAddress(buffer, 0);
}

class MovieSamples {
 public:
  explicit MovieSamples(const std::string& name) {
    std::string path = MovieDataPath(name);
    Str255 pascal;
    pascal[0] = uint8_t(path.size());
    std::memcpy(pascal + 1, path.data(), path.size());
    FSSpec spec;
    FSMakeFSSpec(0, 0, pascal, &spec);
    if (OpenMovieFile(&spec, &ref_, fsRdPerm) != noErr) return;
    short id = 0;
    NewMovieFromFile(&movie_, ref_, &id, nullptr, newMovieActive, nullptr);
    media = GetTrackMedia(GetMovieIndTrackType(movie_, 1, VisualMediaCharacteristic, movieTrackCharacteristic));
    description = reinterpret_cast<SampleDescriptionHandle>(NewHandle(0));
    data.resize(9216000);
  }
  ~MovieSamples() {
    DisposeHandle(reinterpret_cast<Handle>(description));
    DisposeMovie(movie_);
    if (ref_) CloseMovieFile(ref_);
  }
  // Sample n in decode order; false past the end.
  bool Read(int n, ByteCount* size, ICMFrameTimeRecord* time) {
    TimeValue64 t = 0, d = 0, decodeTime = 0, offset = 0;
    for (int k = 0;; ++k) {
      if (GetMediaSample2(media, data.data(), data.size(), size, t, &decodeTime, &d, &offset, description, nullptr,
                          1, nullptr, nullptr) != noErr)
        return false;
      if (k == n) break;
      t += d;
    }
    *time = ICMFrameTimeRecord{decodeTime + offset, GetMediaTimeScale(media), fixed1, d, decodeTime,
                               icmFrameTimeDecodeImmediately};
    return true;
  }

  Media media = nullptr;
  SampleDescriptionHandle description = nullptr;
  std::vector<uint8_t> data;

 private:
  short ref_ = 0;
  Movie movie_ = nullptr;
};

// decodeThreads < 0: no options at all.
OSStatus MakeSession(MovieSamples& m, int width, int height, OSType format, Picture* picture,
                     ICMDecompressionSessionRef* session, int decodeThreads = -1) {
  PixelBufferAttributesRef attributes = PixelBufferAttributesCreate();
  PixelBufferAttributesSetNumber(attributes, kCVPixelBufferWidthKey, width);
  PixelBufferAttributesSetNumber(attributes, kCVPixelBufferHeightKey, height);
  PixelBufferAttributesSetNumber(attributes, kCVPixelBufferPixelFormatTypeKey, int32_t(format));
  ICMDecompressionSessionOptionsRef options = nullptr;
  if (decodeThreads >= 0) {
    ICMDecompressionSessionOptionsCreate(nullptr, &options);
    const uint32_t threads = uint32_t(decodeThreads);
    EXPECT_EQ(ICMDecompressionSessionOptionsSetProperty(options, kICMImageDescriptionPropertyClass,
                                                        kOrvaDecompressionSessionPropertyID_DecodeThreads, 4,
                                                        &threads),
              noErr);
  }
  ICMDecompressionTrackingCallbackRecord callback{Track, picture};
  OSStatus made = ICMDecompressionSessionCreate(nullptr, m.description, options, attributes, &callback, session);
  ICMDecompressionSessionOptionsRelease(options);
  PixelBufferAttributesRelease(attributes);
  return made;
}

// Samples handed in any order, a fresh session starting at a sample that is
// no sync sample included: each call gives that sample's picture.
// The same with any number of decoder threads. With 16, a jump to a sample
// near the end gives its picture only when the decoder is drained, among more
// pictures than the session keeps.
TEST(DecompressionSession, EachSampleGivesItsOwnPicture) {
  struct Case {
    const char* name;
    std::vector<int> samples;  // decode order numbers
    int decodeThreads;  // -1: no options
  };
  const Case cases[] = {{"r25.mov", {5, 6, 7, 2, 20, 13}, -1},
                        {"bframes.mov", {4, 1, 2, 3, 30, 0, 47, 13}, -1},
                        {"bframes.mov", {4, 1, 2, 3, 30, 0, 47, 13}, 1},
                        {"bframes.mov", {0, 1, 2, 3, 4, 5, 30, 31, 32, 13, 14}, 16},
                        {"r25.mov", {0, 1, 2, 3, 20, 21, 2}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", decoder threads " + std::to_string(c.decodeThreads));
    std::vector<uint8_t> yuv, expected;
    ReferenceFormat format;
    ASSERT_TRUE(ReadDataFile(Base(c.name) + ".yuv", &yuv) && ReferenceFormatOf(Base(c.name), &format));
    MovieSamples m(c.name);
    ASSERT_NE(m.media, nullptr);
    ByteCount size;
    ICMFrameTimeRecord time;
    ASSERT_TRUE(m.Read(0, &size, &time));
    Picture picture;
    ICMDecompressionSessionRef session = nullptr;
    ASSERT_EQ(MakeSession(m, 320, 240, k2vuyPixelFormat, &picture, &session, c.decodeThreads), noErr);
    if (c.decodeThreads > 0) {
      EXPECT_EQ(LastSessionDecodeThreadsForTesting(), c.decodeThreads);
    }
    for (int n : c.samples) {
      ASSERT_TRUE(m.Read(n, &size, &time)) << "sample " << n;
      picture.calls = 0;
      ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, m.data.data(), size, &time, nullptr), noErr);
      EXPECT_EQ(picture.calls, 1) << "sample " << n;
      ASSERT_TRUE(picture.got) << "sample " << n;
      EXPECT_EQ(picture.width, 320u);
      EXPECT_EQ(picture.height, 240u);
      const int shown = int(time.value / time.duration);  // display times start at 0
      ASSERT_TRUE(ReferenceYuyv(yuv, format, 320, 240, shown, &expected));
      EXPECT_TRUE(picture.pixels == expected) << "sample " << n << " (shown as frame " << shown << ")";
    }
    ICMDecompressionSessionRelease(session);
  }
}

// The rows copied straight from the decoder's picture, or from the pixels
// packed when the base address was asked for, in either order: 'yuvs' is
// pixel type 2 itself, '2vuy' the same with each unit swapped.
TEST(DecompressionSession, RowsCopiedInEitherOrder) {
  struct Case {
    const char* name;
    OSType format;
    bool baseFirst;
  };
  const Case cases[] = {{"bframes.mov", kYUVSPixelFormat, false}, {"bframes.mov", kYUVSPixelFormat, true},
                        {"h264_422_10.mov", kYUVSPixelFormat, false}, {"mjpeg.mov", kYUVSPixelFormat, false},
                        {"mjpeg.mov", kYUVSPixelFormat, true}, {"r25.mov", k2vuyPixelFormat, false},
                        {"r25.mov", k2vuyPixelFormat, true}};
  const size_t w = 320, h = 240, stride = w * 2 + 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.format == kYUVSPixelFormat ? ", yuvs" : ", 2vuy") +
                 (c.baseFirst ? ", packed first" : ""));
    std::vector<uint8_t> yuv, expected;
    ReferenceFormat format;
    ASSERT_TRUE(ReadDataFile(Base(c.name) + ".yuv", &yuv) && ReferenceFormatOf(Base(c.name), &format));
    MovieSamples m(c.name);
    ASSERT_NE(m.media, nullptr);
    ByteCount size;
    ICMFrameTimeRecord time;
    ASSERT_TRUE(m.Read(0, &size, &time));
    Picture picture;
    picture.copyFormat = c.format;
    picture.baseFirst = c.baseFirst;
    picture.copyStride = stride;
    ICMDecompressionSessionRef session = nullptr;
    ASSERT_EQ(MakeSession(m, int(w), int(h), k2vuyPixelFormat, &picture, &session), noErr);
    for (int n : {0, 3, 1, 2}) {
      ASSERT_TRUE(m.Read(n, &size, &time)) << "sample " << n;
      picture.copied.assign(stride * (h - 1) + w * 2, 0xA5);
      ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, m.data.data(), size, &time, nullptr), noErr);
      ASSERT_EQ(picture.copyResult, noErr) << "sample " << n;
      const int shown = int(time.value / time.duration);
      ASSERT_TRUE(ReferenceYuyv(yuv, format, int(w), int(h), shown, &expected));
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w * 2; ++x) {
          const uint8_t want = expected[y * w * 2 + (c.format == kYUVSPixelFormat ? x : x ^ 1)];
          ASSERT_EQ(picture.copied[y * stride + x], want) << "sample " << n << ", row " << y << ", byte " << x;
        }
      for (size_t y = 0; y + 1 < h; ++y)
        ASSERT_EQ(picture.copied[y * stride + w * 2], 0xA5) << "row " << y << " written past its end";
    }
    ICMDecompressionSessionRelease(session);
  }
}

TEST(DecompressionSession, Refusals) {
  MovieSamples m("r25.mov");
  ByteCount size;
  ICMFrameTimeRecord time;
  ASSERT_TRUE(m.Read(0, &size, &time));
  Picture picture;
  ICMDecompressionSessionRef session = nullptr;
  EXPECT_EQ(MakeSession(m, 320, 240, 0x42475241 /* 'BGRA' */, &picture, &session), paramErr);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(MakeSession(m, 0, 240, k2vuyPixelFormat, &picture, &session), paramErr);
  // A codec the toolbox does not decode.
  (*m.description)->dataFormat = 0x68766331;  // 'hvc1'
  EXPECT_EQ(MakeSession(m, 320, 240, k2vuyPixelFormat, &picture, &session), noCodecErr);
  (*m.description)->dataFormat = 0x61766331;
  // Options the session does not know, or more decoder threads than it gives.
  ICMDecompressionSessionOptionsRef options = nullptr;
  ASSERT_EQ(ICMDecompressionSessionOptionsCreate(nullptr, &options), noErr);
  const uint32_t tooMany = 17, some = 4;
  EXPECT_EQ(ICMDecompressionSessionOptionsSetProperty(options, kICMImageDescriptionPropertyClass,
                                                      kOrvaDecompressionSessionPropertyID_DecodeThreads, 4, &tooMany),
            paramErr);
  EXPECT_EQ(ICMDecompressionSessionOptionsSetProperty(options, kICMImageDescriptionPropertyClass,
                                                      kOrvaDecompressionSessionPropertyID_DecodeThreads, 2, &some),
            paramErr);
  EXPECT_EQ(ICMDecompressionSessionOptionsSetProperty(options, kICMImageDescriptionPropertyClass, 0x78787878, 4, &some),
            paramErr);
  ICMDecompressionSessionOptionsRelease(options);
  // Rows in a format the copy does not know, or that do not fit, are not
  // copied: nothing is written.
  struct Copy {
    const char* why;
    OSType format;
    size_t stride, bytes;
  };
  const Copy copies[] = {{"'BGRA' rows", 0x42475241, 640, 640 * 240},
                         {"rows closer than their bytes", kYUVSPixelFormat, 638, 640 * 240},
                         {"one byte short", kYUVSPixelFormat, 640, 640 * 240 - 1}};
  for (const Copy& c : copies) {
    SCOPED_TRACE(c.why);
    Picture copying;
    copying.copyFormat = c.format;
    copying.copyStride = c.stride;
    copying.copied.assign(c.bytes, 0xA5);
    ASSERT_EQ(MakeSession(m, 320, 240, k2vuyPixelFormat, &copying, &session), noErr);
    ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, m.data.data(), size, &time, nullptr), noErr);
    EXPECT_EQ(copying.copyResult, paramErr);
    EXPECT_EQ(std::count(copying.copied.begin(), copying.copied.end(), 0xA5), ptrdiff_t(c.bytes));
    ICMDecompressionSessionRelease(session);
  }
  // A picture of another size than asked for is not handed out.
  ASSERT_EQ(MakeSession(m, 640, 480, k2vuyPixelFormat, &picture, &session), noErr);
  ASSERT_EQ(ICMDecompressionSessionDecodeFrame(session, m.data.data(), size, &time, nullptr), noErr);
  EXPECT_EQ(picture.calls, 1);
  EXPECT_FALSE(picture.got);
  ICMDecompressionSessionRelease(session);
}

}  // namespace
