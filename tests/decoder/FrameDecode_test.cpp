// The frame decode entry's choices with stand-in decoders: which picture it
// asks the DV decoder for, when it resizes, what it packs, and what it
// refuses.
#include "FrameDecode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "FormatTables.h"
#include "V210Frame.h"
#include "FramePacking.h"

namespace {

// What the stand-in DV decoder was asked, and the flat picture it writes:
// RGB of one colour, or packed 4:2:2 of one colour.
struct DvCall {
  // Copies of what the entry passed: `out` is the picture it asked for, `in` its description of
  // the stored frame. The tests check both against the request.
  FrameFormat out, in;
  // The defaults of -1 are values the tests never expect, so a field left unset would fail its
  // check.
  int yuv = -1, quality = -1, computerRgb = -1;
  // Found by comparing addresses: true when the output pointer is the start of the packed work
  // buffer, false when the picture went somewhere else, such as the host's buffer.
  bool toWorkBuffer = false;
};
std::vector<DvCall> dvCalls;
// Points into the running fixture's `packed` vector. SetUp renews it because that storage ends
// with the fixture while this global lives on.
const uint8_t* packedBuffer = nullptr;
bool dvRefuses = false;
constexpr uint8_t Blue = 10, Green = 20, Red = 30, Luma = 100, Cb = 60, Cr = 200;

// Records the call before it may refuse, so a refused call still counts. The picture depends on
// `out` and `yuv` alone; the frame bytes and the second buffer are not read, which is why Run can
// pass a tiny dummy frame.
bool FakeDv(const FrameFormat& out, uint8_t* output, const FrameFormat& in, const uint8_t*, uint8_t*, int yuv,
            int quality, int computerRgb) {
  dvCalls.push_back({out, in, yuv, quality, computerRgb, output == packedBuffer});
  if (dvRefuses) return false;
  // The height is negative for a top-down picture, so its absolute value counts the rows. The
  // picture is one flat colour and looks the same either way up.
  const size_t pixels = size_t(out.width) * size_t(std::abs(out.height));
  if (yuv) {
    // Four bytes carry two pixels, which share one Cb and one Cr, so the loop runs half as often
    // as there are pixels.
    for (size_t i = 0; i < pixels / 2; ++i) {
      output[4 * i] = Luma, output[4 * i + 1] = Cb, output[4 * i + 2] = Luma, output[4 * i + 3] = Cr;
    }
  } else {
    // As the SD decoders do, 24-bit rows are spaced at a multiple of 4 bytes.
    const int bpp = out.bitCount / 8;
    // For 90 pixels of 3 bytes, 270 becomes (270 + 3) & ~3 = 272, leaving two bytes of padding
    // that the loop below does not write.
    const size_t pitch = (size_t(out.width) * bpp + 3) & ~size_t(3);
    for (int row = 0; row < std::abs(out.height); ++row)
      for (int x = 0; x < out.width; ++x) {
        uint8_t* p = output + row * pitch + size_t(x) * bpp;
        p[0] = Blue, p[1] = Green, p[2] = Red;
        if (bpp == 4) p[3] = 0;
      }
  }
  return true;
}

// The stand-in AVC-Intra decoder: a planar picture of the format's size
// whose samples tell where they are.
int avcCalls = 0;
// Samples run from 64 to 939 and depend only on their index, so a test can call this again to get
// the very planes the entry was given. Formats up to 37 get 4:2:0 chroma, later ones 4:2:2;
// PlanarChromaSamples sizes one of the two chroma planes.
int FakeAvc(const uint8_t*, int16_t* planar, int, int f) {
  ++avcCalls;
  const int w = ProxyFormats.CodedWidth[f], h = ProxyFormats.Lines[f];
  const size_t samples = size_t(w) * h + 2 * PlanarChromaSamples(w, h, f <= 37);
  for (size_t i = 0; i < samples; ++i) planar[i] = int16_t(64 + (i * 11) % 876);
  return 2;
}

class FrameDecodeTest : public ::testing::Test {
 protected:
  // The recorded calls and the refusal switch are globals that survive a test, so they are cleared
  // here; otherwise one test's calls would be counted in the next.
  void SetUp() override {
    dvCalls.clear();
    dvRefuses = false;
    avcCalls = 0;
    packedBuffer = packed.data();
    buffers.planar = planar.data();
    buffers.packed = packed.data();
    decoders.dv = FakeDv;
    decoders.avcIntra = FakeAvc;
  }
  // `read` is a reference because the entry writes the picture's size back into it. The length of
  // `out` is not passed on, so the caller must make it large enough for the picture it requests.
  FrameDecodeStatus Run(int f, FrameFormat file, FrameFormat& read, std::vector<uint8_t>& out, int tenBit,
                        FrameSettings settings = {}) {
    const uint8_t frame[16] = {};
    return DecodeFrameForHost(file, read, frame, out.data(), f, tenBit, settings, buffers, decoders);
  }
  std::vector<uint8_t> planar = std::vector<uint8_t>(FrameWorkBufferBytes);
  std::vector<uint8_t> packed = std::vector<uint8_t>(FrameWorkBufferBytes);
  FrameWorkBuffers buffers;
  FrameDecoders decoders;
};

// A negative `h` asks for a top-down picture. `size` fills sizeImage and stays 0 where a test does
// not care.
FrameFormat Format(int w, int h, int bits, uint32_t size = 0) {
  FrameFormat f;
  f.width = w, f.height = h, f.bitCount = bits, f.sizeImage = size;
  return f;
}

}  // namespace

// One decoder call must write straight to the host's buffer at the requested size, with the file's
// own format passed as `in`. The Quality setting and the expected value are the same number here;
// the next test sets 1 throughout and expects 0 for reduced decodes.
TEST_F(FrameDecodeTest, RgbDecodesStraightIntoTheHostsBufferWhenTheSizeFits) {
  struct Case {
    int f, fileW, fileH, outW, outH, bits;
    int quality;  // the Quality setting, passed on only at full size here
  };
  // 1920 x 1080 of FormatIndex 1 is its display width; 960 x 540 half of it;
  // 640 x 540 half its coded width; 720 x -480 a top-down SD picture.
  const Case cases[] = {{1, 1920, 1080, 1920, 1080, 24, 1}, {1, 1920, 1080, 960, 540, 24, 0},
                        {1, 1920, 1080, 640, 540, 32, 1},   {10, 720, 480, 720, -480, 24, 1},
                        {2, 1280, 720, 160, 90, 24, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f << " " << c.outW << "x" << c.outH);
    dvCalls.clear();
    FrameFormat read = Format(c.outW, c.outH, c.bits);
    // No padding is needed in the size: the row lengths used here, such as 160 * 3 = 480 bytes,
    // are already multiples of 4. That is also why sizeImage can be compared with out.size()
    // below.
    std::vector<uint8_t> out(size_t(c.outW) * std::abs(c.outH) * c.bits / 8);
    FrameSettings settings;
    settings.quality = c.quality;
    settings.useComputerRgb = 1;
    ASSERT_EQ(Run(c.f, Format(c.fileW, c.fileH, 24, 4000), read, out, 0, settings), FrameDecodeStatus::Decoded);
    ASSERT_EQ(dvCalls.size(), 1u);
    EXPECT_FALSE(dvCalls[0].toWorkBuffer);
    EXPECT_EQ(dvCalls[0].out.width, c.outW);
    EXPECT_EQ(dvCalls[0].out.height, c.outH);
    EXPECT_EQ(dvCalls[0].in.width, c.fileW);
    EXPECT_EQ(dvCalls[0].in.sizeImage, 4000u);
    EXPECT_EQ(dvCalls[0].quality, c.quality);
    EXPECT_EQ(dvCalls[0].computerRgb, 1);
    EXPECT_EQ(read.sizeImage, uint32_t(out.size()));
  }
}

// The decode size is the coded size over a divisor taken from the request: 1080 / 270 = 4 turns
// 960 x 720 into 240 x 180. The decoder then writes to the work buffer, and the resize fills the
// host's picture. For a height of -540 the decoder is still asked for +240, so turning the picture
// is left to the resize.
TEST_F(FrameDecodeTest, RgbOfAnotherSizeDecodesAtTheDivisorAndResizes) {
  struct Case {
    int f, fileW, fileH, outW, outH, bits;
    int decodeW, decodeH, quality;
  };
  // A 720 x 480 frame of a 1920 x 1080 movie: decoded at 720 x 480, scaled.
  const Case cases[] = {{10, 1920, 1080, 1920, 1080, 24, 720, 480, 1},
                        {10, 1920, 1080, 960, -540, 24, 360, 240, 0},
                        {2, 1920, 1080, 480, 270, 32, 240, 180, 0},
                        {9, 1440, 1080, 1440, 1080, 32, 720, 576, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f << " " << c.outW << "x" << c.outH << " " << c.bits);
    dvCalls.clear();
    FrameFormat read = Format(c.outW, c.outH, c.bits);
    const int bpp = c.bits / 8;
    // The 32 extra bytes are a guard that must keep 0xEE. Rows have no padding at these widths, so
    // the pixels can be checked as one run.
    std::vector<uint8_t> out(size_t(c.outW) * std::abs(c.outH) * bpp + 32, 0xEE);
    FrameSettings settings;
    settings.quality = 1;
    ASSERT_EQ(Run(c.f, Format(c.fileW, c.fileH, 24), read, out, 0, settings), FrameDecodeStatus::Decoded);
    ASSERT_EQ(dvCalls.size(), 1u);
    EXPECT_TRUE(dvCalls[0].toWorkBuffer);
    EXPECT_EQ(dvCalls[0].out.width, c.decodeW);
    EXPECT_EQ(dvCalls[0].out.height, c.decodeH);
    // The stored frame is described by its coded size, not the file's: 720 x 480 for the first
    // case, though the movie is 1920 x 1080.
    EXPECT_EQ(dvCalls[0].in.width, ProxyFormats.CodedWidth[c.f]);
    EXPECT_EQ(dvCalls[0].in.height, ProxyFormats.Lines[c.f]);
    EXPECT_EQ(dvCalls[0].quality, c.quality);
    // Every pixel of the host's picture is the decoded colour, and nothing past it changed.
    for (size_t i = 0; i < size_t(c.outW) * std::abs(c.outH); ++i)
      ASSERT_TRUE(out[i * bpp] == Blue && out[i * bpp + 1] == Green && out[i * bpp + 2] == Red) << i;
    for (size_t i = size_t(c.outW) * std::abs(c.outH) * bpp; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
}

// Covers both ways to a 90-pixel row: decoded directly, and resized from a work buffer. Both must
// space rows 272 bytes apart, though the pixels take only 270.
TEST_F(FrameDecodeTest, TwentyFourBitRowsKeepTheirPaddingToFourBytes) {
  // SD at an eighth: 90 pixels, rows of 272 bytes for the host as for the decoder.
  for (int outHeight : {60, -60}) {
    FrameFormat read = Format(90, outHeight, 24);
    const size_t pitch = RgbRowBytes(90, 3);
    ASSERT_EQ(pitch, 272u);
    std::vector<uint8_t> out(pitch * 60 + 32, 0xEE);
    ASSERT_EQ(Run(10, Format(720, 480, 24), read, out, 0), FrameDecodeStatus::Decoded);
    EXPECT_FALSE(dvCalls.back().toWorkBuffer);
    for (size_t row = 0; row < 60; ++row)
      for (size_t x = 0; x < 90; ++x) {
        const uint8_t* p = &out[row * pitch + x * 3];
        ASSERT_TRUE(p[0] == Blue && p[1] == Green && p[2] == Red) << x << "," << row;
      }
    for (size_t i = pitch * 60; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
  // Resized to a width of 90 from the decoder's 360: the same rows.
  FrameFormat read = Format(90, 67, 24);
  // The file has 540 lines where the format has 480, and 67 rows are requested, so this picture
  // goes through the resize.
  std::vector<uint8_t> out(RgbRowBytes(90, 3) * 67 + 32, 0xEE);
  ASSERT_EQ(Run(10, Format(720, 540, 24), read, out, 0), FrameDecodeStatus::Decoded);
  EXPECT_TRUE(dvCalls.back().toWorkBuffer);
  // Checking red alone is enough to notice wrong spacing: with rows 270 bytes apart, the byte read
  // for the first pixel of row 1 would be the green of its second pixel.
  for (size_t row = 0; row < 67; ++row)
    for (size_t x = 0; x < 90; ++x) ASSERT_EQ(out[row * 272 + x * 3 + 2], Red) << x << "," << row;
  for (size_t i = size_t(272) * 67; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
}

// v210 is made in two steps: a packed 4:2:2 decode into the work buffer, then PackYuy2ToV210,
// which reverses the rows. The decoder must therefore be asked for a positive height even when the
// host gives -720. Format 10 at 1920 x 1080 is decoded at 720 x 480 and enlarged before packing.
TEST_F(FrameDecodeTest, V210DecodesBottomUpPacksTopDownAndResizesOtherSizes) {
  struct Case {
    int f, w, h;
    bool resize;
  };
  const Case cases[] = {{1, 1920, 1080, false}, {10, 720, 480, false}, {10, 1920, 1080, true}, {2, 1280, -720, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f << " " << c.w << "x" << c.h);
    dvCalls.clear();
    const int rows = std::abs(c.h), pitch = V210RowBytes(c.w);
    FrameFormat read = Format(c.w, c.h, 32, uint32_t(pitch) * rows);
    std::vector<uint8_t> out(size_t(pitch) * rows, 0xEE);
    ASSERT_EQ(Run(c.f, Format(c.w, c.h, 24), read, out, 1), FrameDecodeStatus::Decoded);
    ASSERT_EQ(dvCalls.size(), 1u);
    EXPECT_TRUE(dvCalls[0].toWorkBuffer);
    EXPECT_EQ(dvCalls[0].yuv, 1);
    EXPECT_EQ(dvCalls[0].quality, 1);
    EXPECT_GT(dvCalls[0].out.height, 0) << "bottom-up, so that the packing's turn makes v210 top-down";
    EXPECT_EQ(dvCalls[0].out.width, c.resize ? ProxyFormats.CodedWidth[c.f] : c.w);
    EXPECT_EQ(dvCalls[0].out.height, c.resize ? ProxyFormats.Lines[c.f] : rows);
    // The reference is the flat colour at the host's size, packed by the real function. It also
    // holds for the resized case, since interpolating between equal samples changes nothing.
    std::vector<uint8_t> packedFlat(size_t(c.w) * rows * 2);
    for (size_t i = 0; i < packedFlat.size(); i += 4) {
      packedFlat[i] = Luma, packedFlat[i + 1] = Cb, packedFlat[i + 2] = Luma, packedFlat[i + 3] = Cr;
    }
    std::vector<uint8_t> expected(out.size());
    PackYuy2ToV210(packedFlat.data(), expected.data(), c.w, rows);
    EXPECT_EQ(out, expected);
  }
}

// Each reference picture is built by running the real drawing functions on an unmarked picture, so
// this test pins which marks are drawn and with what arguments, not their shape.
TEST_F(FrameDecodeTest, MarksFollowTheSettings) {
  FrameSettings marks;
  marks.markFrameRed = 1;
  marks.yuvMarkMode = 1;
  // v210: the YUV-10 glyph, then the red border.
  const int pitch = V210RowBytes(720);
  FrameFormat read = Format(720, 480, 32);
  std::vector<uint8_t> out(size_t(pitch) * 480);
  ASSERT_EQ(Run(10, Format(720, 480, 24), read, out, 1, marks), FrameDecodeStatus::Decoded);
  std::vector<uint8_t> expected(out.size()), packedFlat(size_t(720) * 480 * 2);
  for (size_t i = 0; i < packedFlat.size(); i += 4) {
    packedFlat[i] = Luma, packedFlat[i + 1] = Cb, packedFlat[i + 2] = Luma, packedFlat[i + 3] = Cr;
  }
  PackYuy2ToV210(packedFlat.data(), expected.data(), 720, 480);
  // Same order as in the entry: where both marks touch the same bytes, the later one wins.
  DrawYuvMark(expected.data(), 720, 480);
  DrawV210RedBorder(expected.data(), 720, 480);
  EXPECT_EQ(out, expected);
  // RGB: the red border only, at the host's bit count.
  for (int bits : {24, 32}) {
    FrameFormat rgbRead = Format(360, 240, bits);
    std::vector<uint8_t> rgb(size_t(360) * 240 * bits / 8), want;
    ASSERT_EQ(Run(10, Format(720, 480, 24), rgbRead, rgb, 0, marks), FrameDecodeStatus::Decoded);
    // The reference is the same request without the border, which DrawRgbRedBorder then adds.
    marks.markFrameRed = 0;
    want.resize(rgb.size());
    ASSERT_EQ(Run(10, Format(720, 480, 24), rgbRead, want, 0, marks), FrameDecodeStatus::Decoded);
    // Back on for the 32-bit pass; otherwise its first picture would lack the border that the
    // reference gets.
    marks.markFrameRed = 1;
    DrawRgbRedBorder(want.data(), 360, 240, bits);
    EXPECT_EQ(rgb, want);
  }
}

// The planes must reach the packing functions unchanged, with the 4:2:0 flag set and the divisor
// as the step. The DV decoder stays out of it.
TEST_F(FrameDecodeTest, AvcIntraPacksTheAdaptersPlanesAtTheDivisor) {
  const int f = 37, w = 960, h = 720;
  FrameFormat file = Format(w, h, 24, 5000);
  // v210 at the coded size.
  FrameFormat read = Format(w, h, 32);
  std::vector<uint8_t> out(size_t(V210RowBytes(w)) * h), expected(out.size());
  ASSERT_EQ(Run(f, file, read, out, 1), FrameDecodeStatus::Decoded);
  EXPECT_EQ(avcCalls, 1);
  // Writes the same samples into the work buffer again, so the reference does not depend on what
  // the entry left there.
  FakeAvc(nullptr, reinterpret_cast<int16_t*>(planar.data()), 0, f);
  PackPlanarToV210(reinterpret_cast<int16_t*>(planar.data()), expected.data(), w, h, true);
  EXPECT_EQ(out, expected);
  // RGB at a quarter, top-down at 32 bits.
  FrameFormat quarter = Format(w / 4, -h / 4, 32);
  std::vector<uint8_t> rgb(size_t(w / 4) * (h / 4) * 4), bottomUp(size_t(w / 4) * (h / 4) * 3);
  ASSERT_EQ(Run(f, file, quarter, rgb, 0), FrameDecodeStatus::Decoded);
  // The second Run has refilled the planes, so they can be converted directly. The step of 4 gives
  // 240 x 180 from 960 x 720.
  ConvertPlanarToRgb24(reinterpret_cast<int16_t*>(planar.data()), bottomUp.data(), w, h, true, 4);
  // The host's picture is top-down and the reference bottom-up, so row 0 is compared with row 179.
  // Only three bytes are compared, as the 24-bit reference has no fourth.
  for (int y = 0; y < h / 4; ++y)
    for (int x = 0; x < w / 4; ++x)
      ASSERT_EQ(std::memcmp(&rgb[(size_t(y) * (w / 4) + x) * 4], &bottomUp[(size_t(h / 4 - 1 - y) * (w / 4) + x) * 3], 3), 0);
  EXPECT_TRUE(dvCalls.empty());
}

// A refusal must come before either decoder is called and before the output is touched, with a
// status that tells an unknown format from a request that cannot be met.
TEST_F(FrameDecodeTest, RequestsItCannotServeAreRefusedBeforeDecoding) {
  struct Case {
    const char* what;
    int f;
    FrameFormat file, read;
    int tenBit;
    FrameDecodeStatus status;
  };
  const Case cases[] = {
      {"no format", 0, Format(720, 480, 24), Format(720, 480, 24), 0, FrameDecodeStatus::UnknownFormat},
      {"a format number between the families", 20, Format(720, 480, 24), Format(720, 480, 24), 0,
       FrameDecodeStatus::UnknownFormat},
      {"past the table", 44, Format(720, 480, 24), Format(720, 480, 24), 0, FrameDecodeStatus::UnknownFormat},
      {"height 0", 10, Format(720, 480, 24), Format(720, 0, 24), 0, FrameDecodeStatus::UnservableRequest},
      {"taller than the frame", 10, Format(720, 480, 24), Format(720, 960, 24), 0,
       FrameDecodeStatus::UnservableRequest},
      {"16-bit RGB", 10, Format(720, 480, 24), Format(720, 480, 16), 0, FrameDecodeStatus::UnservableRequest},
      {"v210 below the stored size", 10, Format(720, 480, 24), Format(360, 240, 32), 1,
       FrameDecodeStatus::UnservableRequest},
      {"larger than the work buffers", 10, Format(4096, 2160, 24), Format(4096, 2160, 24), 0,
       FrameDecodeStatus::UnservableRequest},
      {"AVC-Intra v210 not at its coded size", 37, Format(1280, 720, 24), Format(1280, 720, 32), 1,
       FrameDecodeStatus::UnservableRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameFormat read = c.read;
    // 64 bytes are enough only because a refused request writes nothing, so a request that gets
    // decoded does not belong in this table.
    std::vector<uint8_t> out(64, 0xEE);
    EXPECT_EQ(Run(c.f, c.file, read, out, c.tenBit), c.status);
    EXPECT_NE(std::string(FrameDecodeStatusText(c.status)), "");
    for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
  }
  // Checked once after the loop: the calls pile up over the cases, so a single one from any case
  // would show.
  EXPECT_TRUE(dvCalls.empty());
  EXPECT_EQ(avcCalls, 0);
}

// The entry must report the decoder's failure and skip the packing and the border; drawing the
// mark anyway would change some of the 0xEE bytes. Runs once for RGB and once for v210.
TEST_F(FrameDecodeTest, ADecoderThatRefusesLeavesTheOutputAndGetsNoMarks) {
  dvRefuses = true;
  FrameSettings marks;
  marks.markFrameRed = 1;
  for (int tenBit : {0, 1}) {
    FrameFormat read = Format(720, 480, tenBit ? 32 : 24);
    std::vector<uint8_t> out(size_t(V210RowBytes(720)) * 480, 0xEE);
    EXPECT_EQ(Run(10, Format(720, 480, 24), read, out, tenBit, marks), FrameDecodeStatus::DecoderFailed);
    for (uint8_t b : out) ASSERT_EQ(b, 0xEE);
  }
}
