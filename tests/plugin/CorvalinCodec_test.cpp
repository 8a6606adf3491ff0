// The frame decode entry as the Real-Time back end calls it, in the plug-in's
// own code: AVC-Intra access units of x264 (tests/decoder/make-data.sh)
// against ffmpeg's decode of them, at every size and layout the host asks
// for, with the marks; the error picture; one frame at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AvcIntraDecoder.h"
#include "AvcIntraTestData.h"
#include "BoxWatcher.h"
#include "CodecPlatform.h"
#include "CorvalinCodec.h"
#include "FormatTables.h"
#include "FrameDecode.h"
#include "V210Frame.h"
#include "FramePacking.h"
#include "RegistryScope.h"
#include "RegistryValues.h"

namespace {

// Each test calls GetFrame with real frames and compares the host's buffer with a picture built
// beside it. For AVC-Intra that picture comes from stored planes run through the conversion and
// mark-drawing helpers, and for DV from a direct call of DecodeFrameForHost. Settings travel
// through the registry, so a test writes them before the call they should affect. Many output
// buffers start as 0xEE, which exposes both pixels left unwritten and bytes written past the end.
const wchar_t* const SettingsKey = L"SOFTWARE\\TALVEX\\Orva";

// Fields not set here stay 0. A negative height asks for a top-down picture, a positive one for
// bottom-up. The RGB tests pass 0 as sizeImage for the picture they request, so a size found there
// afterwards came from the call.
BITMAPINFOHEADER Header(int width, int height, int bits, DWORD sizeImage) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = WORD(bits);
  h.biSizeImage = sizeImage;
  return h;
}

// Tests change settings between two calls on the same codec, so they pass only if the new value
// takes effect without building a new codec.
void SetSetting(const wchar_t* name, int value) { WriteRegistryInt(name, value, SettingsKey); }

// One AVC-Intra frame: its access unit and ffmpeg's planes of it.
struct AvcFrame {
  int formatIndex;
  // The coded size, which can be narrower than the display width the host asks for.
  int width, lines;
  std::string unit;
  // 16-bit samples of one picture. It stays empty, as unit does, when the frame could not be
  // loaded.
  std::vector<int16_t> planes;
};

// Returns a frame with an empty unit when the test data is absent or too short, so callers must
// assert on unit before using planes.
AvcFrame LoadAvcFrame(const AvcIntraStream& stream, size_t n) {
  AvcFrame f;
  f.formatIndex = stream.formatIndex;
  f.width = ProxyFormats.CodedWidth[f.formatIndex];
  f.lines = ProxyFormats.Lines[f.formatIndex];
  std::vector<std::string> units = ReadAccessUnits(stream.name);
  std::string reference = ReadReference(stream.name);
  const size_t bytes = AvcIntraPictureBytes(f.formatIndex);
  // Both files must reach frame n: for n = 1 that means at least two access units and two whole
  // pictures of reference data.
  if (units.size() > n && reference.size() >= (n + 1) * bytes) {
    f.unit = units[n];
    f.planes.resize(bytes / 2);
    // Reference pictures lie back to back, so picture n starts at n * bytes. The vector holds
    // bytes / 2 elements because each sample takes two bytes.
    std::memcpy(f.planes.data(), reference.data() + n * bytes, bytes);
  }
  return f;
}

// ffmpeg's planes converted by the entry's own rules: bottom-up 24-bit RGB
// at the divisor, the reference the host's picture is compared with.
std::vector<uint8_t> ReferenceRgb(const AvcFrame& f, int divisor) {
  // Rows are sized without padding. That agrees with rows aligned to 4 bytes as long as the scaled
  // width is a multiple of 4: 1440 / 8 = 180 pixels gives 540 bytes, already aligned.
  std::vector<uint8_t> rgb(size_t(f.width / divisor) * (f.lines / divisor) * 3);
  ConvertPlanarToRgb24(f.planes.data(), rgb.data(), f.width, f.lines, IsAvcIntra420(f.formatIndex), divisor);
  return rgb;
}

// The file header carries the coded size and the access unit's byte count. The read header goes in
// as the request and comes back with its biSizeImage filled in. The caller must size out for the
// requested layout, since its length is not passed on.
bool Decode(CorvalinCodec& codec, const AvcFrame& f, BITMAPINFOHEADER& read, std::vector<uint8_t>& out, int tenBit) {
  BITMAPINFOHEADER file = Header(f.width, f.lines, 24, DWORD(f.unit.size()));
  return codec.GetFrame(file, read, reinterpret_cast<const uint8_t*>(f.unit.data()), out.data(), f.formatIndex,
                        tenBit);
}

const uint8_t* RgbPixel(const std::vector<uint8_t>& picture, int width, int rows, int bpp, bool topDown, int x,
                        int lineFromTop) {
  const int row = topDown ? lineFromTop : rows - 1 - lineFromTop;
  return picture.data() + (size_t(row) * width + x) * bpp;
}

// Members are destroyed in reverse order, so the codec goes first and the registry scope last.
class CorvalinCodecTest : public ::testing::Test {
 protected:
  RegistryScope registry{{HKEY_CURRENT_USER, SettingsKey}};
  ScopedBoxes boxes;
  CorvalinCodec codec;
};

}  // namespace

TEST_F(CorvalinCodecTest, AvcIntraRgbAtEveryPreviewSizeAndLayoutMatchesFfmpegsPlanes) {
  for (const AvcIntraStream& stream : {AvcIntraStreams[1], AvcIntraStreams[2]}) {
    SCOPED_TRACE(stream.name);
    AvcFrame f = LoadAvcFrame(stream, 1);
    ASSERT_FALSE(f.unit.empty());
    for (int divisor : {1, 2, 4, 8}) {
      std::vector<uint8_t> reference = ReferenceRgb(f, divisor);
      // The request uses the coded width, not the display width, so this test covers scaling and
      // layout without any horizontal stretch.
      const int w = f.width / divisor, rows = f.lines / divisor;
      for (int bits : {24, 32})
        for (bool topDown : {false, true}) {
          SCOPED_TRACE(testing::Message() << "divisor " << divisor << ", " << bits << " bits, "
                                          << (topDown ? "top-down" : "bottom-up"));
          const int bpp = bits / 8;
          BITMAPINFOHEADER read = Header(w, topDown ? -rows : rows, bits, 0);
          // The 64 extra bytes are a guard zone, checked after the picture to catch writes past
          // its end.
          std::vector<uint8_t> out(size_t(w) * rows * bpp + 64, 0xEE);
          ASSERT_TRUE(Decode(codec, f, read, out, 0));
          // The size must come out positive for top-down requests too, although their height is
          // negative.
          EXPECT_EQ(read.biSizeImage, DWORD(w * rows * bpp));
          for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) {
              const uint8_t* got = RgbPixel(out, w, rows, bpp, topDown, x, y);
              const uint8_t* want = RgbPixel(reference, w, rows, 3, false, x, y);
              // Only the three colour bytes are compared; the fourth byte of a 32-bit pixel is not
              // checked. The reference is bottom-up 24-bit whatever layout was requested.
              ASSERT_EQ(std::memcmp(got, want, 3), 0) << "pixel " << x << " line " << y;
            }
          for (size_t i = size_t(w) * rows * bpp; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "past the picture";
        }
    }
  }
}

// AVC-Intra 50 codes 1440 of 1080-line pictures' 1920 pixels and 960 of
// 720-line pictures' 1280: the host's picture of the display width is
// ffmpeg's picture stretched edge to edge (each pixel the coded pixel under
// it, as the DV path's resize takes them), no band left as it was.
TEST_F(CorvalinCodecTest, AvcIntra50PicturesAreStretchedToTheHostsWidth) {
  for (const AvcIntraStream& stream : {AvcIntraStreams[0], AvcIntraStreams[1]}) {
    SCOPED_TRACE(stream.name);
    AvcFrame f = LoadAvcFrame(stream, 1);
    ASSERT_FALSE(f.unit.empty());
    const int display = ProxyFormats.DisplayWidth[f.formatIndex];
    // Without a coded width below the display width there would be nothing to stretch, and the
    // test would prove nothing.
    ASSERT_LT(f.width, display);
    for (int divisor : {1, 2, 4})
      for (bool topDown : {false, true}) {
        SCOPED_TRACE(testing::Message() << "divisor " << divisor << (topDown ? ", top-down" : ", bottom-up"));
        const std::vector<uint8_t> reference = ReferenceRgb(f, divisor);
        const int coded = f.width / divisor, w = display / divisor, rows = f.lines / divisor;
        // Rounds each row up to a multiple of 4 bytes: 5 pixels take 15 bytes and get a pitch of
        // 16. The host's rows and the reference's differ in width, so each has its own pitch.
        const size_t pitch = (size_t(w) * 3 + 3) / 4 * 4, codedPitch = (size_t(coded) * 3 + 3) / 4 * 4;
        BITMAPINFOHEADER read = Header(w, topDown ? -rows : rows, 24, 0);
        std::vector<uint8_t> out(pitch * rows + 64, 0xEE);
        ASSERT_TRUE(Decode(codec, f, read, out, 0));
        int differing = 0, stale = 0;
        for (int line = 0; line < rows; ++line) {
          const uint8_t* got = out.data() + size_t(topDown ? line : rows - 1 - line) * pitch;
          // The reference is bottom-up in both layouts, so its row is always counted from the end;
          // only the host's row depends on topDown.
          const uint8_t* want = reference.data() + size_t(rows - 1 - line) * codedPitch;
          for (int x = 0; x < w; ++x) {
            const uint8_t* p = got + size_t(x) * 3;
            // Counts pixels that still hold the fill value in all three bytes, which is how a band
            // left unpainted at an edge would show.
            stale += p[0] == 0xEE && p[1] == 0xEE && p[2] == 0xEE;
            // The integer division rounds down to the coded pixel. With 960 coded and 1280 shown,
            // x = 5 gives 3.75 and takes pixel 3, and the last x, 1279, takes pixel 959.
            differing += std::memcmp(p, want + size_t(x * coded / w) * 3, 3) != 0;
          }
        }
        EXPECT_EQ(0, stale) << "pixels left as they were";
        EXPECT_EQ(0, differing) << "pixels unlike ffmpeg's picture stretched";
        for (size_t i = pitch * rows; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "past the picture";
      }
  }
}

TEST_F(CorvalinCodecTest, AvcIntraV210CarriesFfmpegsSamplesAndTheMarks) {
  for (const AvcIntraStream& stream : AvcIntraStreams) {
    SCOPED_TRACE(stream.name);
    AvcFrame f = LoadAvcFrame(stream, 0);
    ASSERT_FALSE(f.unit.empty());
    const int pitch = V210RowBytes(f.width);
    const size_t bytes = size_t(pitch) * f.lines;
    std::vector<uint8_t> plain(bytes), marked(bytes);
    // Both marks are switched off explicitly, so the plain picture does not depend on what the
    // registry held before.
    SetSetting(L"MarkFrameRed", 0);
    SetSetting(L"YuvMarkMode", 0);
    BITMAPINFOHEADER read = Header(f.width, f.lines, 32, DWORD(bytes));
    ASSERT_TRUE(Decode(codec, f, read, plain, 1));
    std::vector<uint8_t> expected(bytes);
    PackPlanarToV210(f.planes.data(), expected.data(), f.width, f.lines, IsAvcIntra420(f.formatIndex));
    // Whole buffers are compared, row padding included. Both start as zeros, so padding that
    // neither side writes still matches.
    ASSERT_EQ(plain, expected);

    SetSetting(L"MarkFrameRed", 1);
    SetSetting(L"YuvMarkMode", 1);
    ASSERT_TRUE(Decode(codec, f, read, marked, 1));
    DrawYuvMark(expected.data(), f.width, f.lines);
    // Drawn after the YUV mark on the same buffer, so where the two overlap the border is what
    // remains.
    DrawV210RedBorder(expected.data(), f.width, f.lines);
    EXPECT_EQ(marked, expected);
    // The marks change the picture where they are drawn and nowhere else.
    size_t changed = 0;
    for (size_t i = 0; i < bytes; ++i) changed += marked[i] != plain[i];
    EXPECT_GT(changed, 0u);
    // Between the first and the last group of a row, below the top band,
    // above the bottom band and outside the glyph's lines.
    const size_t lastGroup = size_t(f.width - 1) / 6 * 16;
    for (int y = 2; y < f.lines - 2; ++y) {
      if (y >= 39 && y <= 48) continue;
      const size_t row = size_t(y) * pitch;
      // Starts after the first 16-byte group and stops before the last, because the border's sides
      // may change those two.
      ASSERT_EQ(std::memcmp(&marked[row + 16], &plain[row + 16], lastGroup - 16), 0) << "line " << y;
    }
  }
}

TEST_F(CorvalinCodecTest, RgbRedBorderFollowsTheSettingAndTheYuvMarkDoesNot) {
  AvcFrame f = LoadAvcFrame(AvcIntraStreams[1], 0);
  ASSERT_FALSE(f.unit.empty());
  const int w = f.width / 2, rows = f.lines / 2;
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    const int bpp = bits / 8;
    std::vector<uint8_t> plain(size_t(w) * rows * bpp), marked(plain.size());
    BITMAPINFOHEADER read = Header(w, rows, bits, 0);
    SetSetting(L"MarkFrameRed", 0);
    // Stays on for both decodes, so the red border setting is the only difference between plain
    // and marked.
    SetSetting(L"YuvMarkMode", 1);
    ASSERT_TRUE(Decode(codec, f, read, plain, 0));
    SetSetting(L"MarkFrameRed", 1);
    ASSERT_TRUE(Decode(codec, f, read, marked, 0));
    std::vector<uint8_t> expected = plain;
    DrawRgbRedBorder(expected.data(), w, rows, bits);
    EXPECT_EQ(marked, expected);
    // Guards against a border helper that draws nothing, which would let the comparison above pass
    // on two equal pictures.
    EXPECT_NE(marked, plain);
    // YuvMarkMode left RGB alone: the plain picture is the reference's.
    std::vector<uint8_t> reference = ReferenceRgb(f, 2);
    for (int i = 0; i < w * rows; ++i) ASSERT_EQ(std::memcmp(&plain[size_t(i) * bpp], &reference[size_t(i) * 3], 3), 0);
  }
}

TEST_F(CorvalinCodecTest, FailuresPaintTheErrorPicture) {
  AvcFrame f = LoadAvcFrame(AvcIntraStreams[1], 0);
  ASSERT_FALSE(f.unit.empty());
  const int w = 480, rows = 360;
  // A picture painted in black with text in colour 1 (red byte 1).
  auto isErrorPicture = [&](const std::vector<uint8_t>& out) {
    size_t text = 0;
    for (size_t i = 0; i < size_t(w) * rows; ++i) {
      const uint8_t* p = &out[i * 3];
      if (p[0] != 0 || p[1] != 0 || (p[2] != 0 && p[2] != 1)) return false;
      text += p[2] == 1;
    }
    return text > 100;
  };
  struct Case {
    const char* what;
    int formatIndex;
    std::string unit;
  };
  const Case cases[] = {
      {"unknown format", 20, f.unit},
      {"no format", 0, f.unit},
      {"damaged access unit", f.formatIndex, f.unit.substr(0, f.unit.size() / 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(size_t(w) * rows * 3 + 64, 0xEE);
    BITMAPINFOHEADER file = Header(f.width, f.lines, 24, DWORD(c.unit.size()));
    BITMAPINFOHEADER read = Header(w, rows, 24, 0);
    // In RGB the call reports success even though decoding failed, because the buffer now holds a
    // picture to show.
    EXPECT_TRUE(codec.GetFrame(file, read, reinterpret_cast<const uint8_t*>(c.unit.data()), out.data(),
                               c.formatIndex, 0));
    EXPECT_TRUE(isErrorPicture(out));
    for (size_t i = size_t(w) * rows * 3; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "past the picture";
  }
  // In v210 the error picture is not painted (its RGB rows would not fit):
  // the host is told the frame failed, and its buffer is left alone.
  for (const Case& c : cases)
    for (int bits : {24, 32}) {
      SCOPED_TRACE(testing::Message() << c.what << ", v210, " << bits << " bits");
      const int pitch = V210RowBytes(f.width);
      std::vector<uint8_t> v210(size_t(pitch) * f.lines + 64, 0xEE);
      BITMAPINFOHEADER file = Header(f.width, f.lines, 24, DWORD(c.unit.size()));
      BITMAPINFOHEADER read = Header(f.width, f.lines, bits, 0);
      EXPECT_FALSE(codec.GetFrame(file, read, reinterpret_cast<const uint8_t*>(c.unit.data()), v210.data(),
                                  c.formatIndex, 1));
      for (uint8_t b : v210) ASSERT_EQ(b, 0xEE);
    }
  TakeCodecMessages();

  // Work buffers that cannot be had, both or only the second: the memory
  // text, and a later call that gets them decodes again.
  for (int granted : {0, 1}) {
    SCOPED_TRACE(std::to_string(granted) + " of the two buffers granted");
    // Only EXPECT checks stand between this limit and the -1 that lifts it, so a failed check
    // cannot leave the limit in force for later tests.
    LimitFrameBufferAllocationsForTest(granted);
    std::vector<uint8_t> out(size_t(w) * rows * 3, 0xEE);
    BITMAPINFOHEADER file = Header(f.width, f.lines, 24, DWORD(f.unit.size()));
    BITMAPINFOHEADER read = Header(w, rows, 24, 0);
    EXPECT_TRUE(codec.GetFrame(file, read, reinterpret_cast<const uint8_t*>(f.unit.data()), out.data(),
                               f.formatIndex, 0));
    EXPECT_TRUE(isErrorPicture(out));
    EXPECT_EQ(read.biSizeImage, DWORD(w * rows * 3));
    LimitFrameBufferAllocationsForTest(-1);
    read = Header(f.width / 2, f.lines / 2, 24, 0);
    std::vector<uint8_t> good(size_t(f.width / 2) * (f.lines / 2) * 3);
    // Uses the same codec that just failed. On the second pass a good decode has already happened,
    // yet an error picture is expected again, so the buffers must be requested anew.
    EXPECT_TRUE(Decode(codec, f, read, good, 0));
    EXPECT_EQ(good, ReferenceRgb(f, 2));
  }
}

TEST_F(CorvalinCodecTest, ThreadsDecodeOneFrameAtATime) {
  // Four host threads on two formats at once: every picture comes out whole,
  // so the decoder's state was never shared between two frames.
  std::vector<AvcFrame> frames = {LoadAvcFrame(AvcIntraStreams[1], 0), LoadAvcFrame(AvcIntraStreams[3], 2)};
  for (const AvcFrame& f : frames) ASSERT_FALSE(f.unit.empty());
  // Made before the threads start and only read by them, so they need no lock.
  std::vector<std::vector<uint8_t>> references = {ReferenceRgb(frames[0], 4), ReferenceRgb(frames[1], 4)};
  int failures = 0;
  std::vector<std::thread> threads;
  // One slot per thread: each writes only its own element, and the slots are summed after the
  // joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own codec, so any clash would have to come from state shared between
      // codec objects.
      CorvalinCodec own;
      // Threads 0 and 2 decode the first frame, 1 and 3 the second, so both formats are in work
      // side by side.
      const AvcFrame& f = frames[t % 2];
      for (int i = 0; i < 5; ++i) {
        BITMAPINFOHEADER read = Header(f.width / 4, f.lines / 4, 24, 0);
        std::vector<uint8_t> out(references[t % 2].size());
        if (!Decode(own, f, read, out, 0) || out != references[t % 2]) ++wrong[t];
      }
    });
  for (std::thread& t : threads) t.join();
  for (int w : wrong) failures += w;
  EXPECT_EQ(failures, 0);
}

TEST_F(CorvalinCodecTest, DvFramesFollowTheRegistrySettingsOnEveryFrame) {
  // ffmpeg's DV frames (tests/decoder/make-data.sh) through GetFrame give
  // the entry's picture for the settings in the registry at that moment.
  struct Profile {
    const char* name;
    int formatIndex;
  };
  // These work buffers serve only the direct DecodeFrameForHost calls that make the expected
  // pictures.
  std::vector<uint8_t> planar(FrameWorkBufferBytes), packed(FrameWorkBufferBytes);
  FrameWorkBuffers buffers;
  buffers.planar = planar.data();
  buffers.packed = packed.data();
  FrameDecoders decoders;
  decoders.dv = DecodeDvFrameForEntry;
  for (const Profile& p : {Profile{"hd1080i60", 1}, Profile{"dv25ntsc", 10}}) {
    SCOPED_TRACE(p.name);
    std::string frame = ReadTestDataFile(std::string("mandel_") + p.name + ".dv");
    ASSERT_GE(frame.size(), size_t(ProxyFormats.FrameBytes[p.formatIndex]));
    // The file may hold more than one frame; this keeps exactly the first, as the size in the file
    // header must describe one frame.
    frame.resize(size_t(ProxyFormats.FrameBytes[p.formatIndex]));
    const int w = ProxyFormats.DisplayWidth[p.formatIndex], rows = ProxyFormats.Lines[p.formatIndex];
    struct Request {
      int width, height, bits, tenBit;
    };
    // Full size bottom-up, half size top-down and v210. The minus applies before the division, so
    // 1080 rows give -540.
    const Request requests[] = {{w, rows, 24, 0}, {w / 2, -rows / 2, 32, 0}, {w, rows, 32, 1}};
    for (const Request& r : requests)
      for (int marks : {0, 1})
        for (int quality : {0, 1}) {
          SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << "x" << r.bits << " v210 " << r.tenBit
                                          << " marks " << marks << " quality " << quality);
          // Written before every call on one codec, so a value remembered from an earlier round
          // would give the wrong picture.
          SetSetting(L"MarkFrameRed", marks);
          SetSetting(L"YuvMarkMode", marks);
          SetSetting(L"Quality", quality);
          // A v210 buffer is sized by the file's line count, an RGB one by the requested height
          // without its sign.
          const size_t bytes = r.tenBit ? size_t(V210RowBytes(r.width)) * rows
                                        : RgbRowBytes(r.width, r.bits / 8) * size_t(std::abs(r.height));
          // Both buffers start with the same fill, so a byte that only one of the two paths writes
          // shows up as a difference unless it happens to be 0xEE.
          std::vector<uint8_t> out(bytes, 0xEE), expected(bytes, 0xEE);
          BITMAPINFOHEADER file = Header(w, rows, 24, DWORD(frame.size()));
          BITMAPINFOHEADER read = Header(r.width, r.height, r.bits, 0);
          ASSERT_TRUE(codec.GetFrame(file, read, reinterpret_cast<const uint8_t*>(frame.data()), out.data(),
                                     p.formatIndex, r.tenBit));
          FrameFormat fileFormat, readFormat;
          fileFormat.width = w, fileFormat.height = rows, fileFormat.bitCount = 24;
          fileFormat.sizeImage = uint32_t(frame.size());
          readFormat.width = r.width, readFormat.height = r.height, readFormat.bitCount = r.bits;
          // Must repeat the values just written to the registry; the final comparison then shows
          // that GetFrame passed those settings on.
          FrameSettings settings;
          settings.quality = quality;
          settings.markFrameRed = marks;
          settings.yuvMarkMode = marks;
          ASSERT_EQ(DecodeFrameForHost(fileFormat, readFormat, reinterpret_cast<const uint8_t*>(frame.data()),
                                       expected.data(), p.formatIndex, r.tenBit, settings, buffers, decoders),
                    FrameDecodeStatus::Decoded);
          EXPECT_EQ(out, expected);
        }
  }
}
