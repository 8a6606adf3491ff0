// The whole frame decode entry on DV frames of ffmpeg's dvvideo encoder, as
// the host asks for them (RGB 24 and 32 bit at full, half, quarter and
// eighth size, bottom-up and top-down; v210 at full size), against
// ffmpeg's own decode of the same frames taken through the same rules:
// the colour arithmetic, chroma handling, sharpening and coded-to-display
// stretch of the DV decoders, the packing and the resizers. The two DV
// decoders differ only in their inverse transforms' rounding and in the
// reduced reconstruction at the smaller sizes, so the pictures are held to
// a PSNR floor rather than to equality.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FormatTables.h"
#include "V210Frame.h"
#include "FrameDecode.h"
#include "FramePacking.h"

namespace {

std::string ReadDecoderData(const std::string& name) {
  std::ifstream file(std::string(ORVA_TEST_DATA) + "/decoder/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing " << name << ": run tools/make-testdata.sh";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct DvProfile {
  const char* name;  // as tests/decoder/make-data.sh names the frames
  int formatIndex;
};
const DvProfile Profiles[] = {{"hd1080i60", 1}, {"hd720p60", 2}, {"hd1080i50", 3}, {"hd720p50", 4},
                              {"dvcpro50pal", 7}, {"dvcpro50ntsc", 8}, {"dvcpro25pal", 9}, {"dv25ntsc", 10}};

bool IsHd(int f) { return f >= 1 && f <= 4; }

// ffmpeg's decode of a frame at the coded size, in the profile's chroma layout.
struct Decoded {
  int f = 0, width = 0, lines = 0, chromaWidth = 0;
  std::vector<uint8_t> y, cb, cr;
  std::string frame;  // the DIF frame itself
  int Y(int x, int line) const { return y[size_t(line) * width + x]; }
  // Cb and Cr centred on zero, for pixel x.
  int Cb(int x, int line) const { return cb[size_t(line) * chromaWidth + x * chromaWidth / width] - 128; }
  int Cr(int x, int line) const { return cr[size_t(line) * chromaWidth + x * chromaWidth / width] - 128; }
};

Decoded Load(const std::string& picture, const DvProfile& p) {
  Decoded d;
  d.f = p.formatIndex;
  d.width = ProxyFormats.CodedWidth[d.f];
  d.lines = ProxyFormats.Lines[d.f];
  d.chromaWidth = d.f >= 9 ? d.width / 4 : d.width / 2;
  const std::string base = picture + "_" + p.name;
  d.frame = ReadDecoderData(base + ".dv");
  const std::string planes = ReadDecoderData(base + ".ff.yuv");
  const size_t luma = size_t(d.width) * d.lines, chroma = size_t(d.chromaWidth) * d.lines;
  if (planes.size() < luma + 2 * chroma || d.frame.size() < size_t(ProxyFormats.FrameBytes[d.f])) return Decoded();
  d.frame.resize(size_t(ProxyFormats.FrameBytes[d.f]));
  d.y.assign(planes.begin(), planes.begin() + luma);
  d.cb.assign(planes.begin() + luma, planes.begin() + luma + chroma);
  d.cr.assign(planes.begin() + luma + chroma, planes.begin() + luma + 2 * chroma);
  return d;
}

inline int Sat16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
inline int Wrap16(int v) { return int16_t(uint16_t(v)); }
inline uint8_t Clamp8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Luma as the put steps map it for RGB (UseComputerRGB 0).
int MappedLuma(int y) { return ((29 * (y - 128) + 16) >> 5) + 112; }

// One RGB pixel from mapped luma and centred chroma: the put steps add with
// saturation, the planar intermediate's conversion with wrap-around.
void Rgb(int ym, int cr, int cb, bool wrap, uint8_t* o) {
  auto add = [wrap](int a, int b) { return wrap ? Wrap16(a + b) : Sat16(a + b); };
  const int l = 74 * ym;
  o[0] = Clamp8(add(l, Wrap16(129 * cb)) >> 6);
  o[1] = Clamp8(add(add(l, Wrap16(-52 * cr)), Wrap16(-25 * cb)) >> 6);
  o[2] = Clamp8(add(l, Wrap16(102 * cr)) >> 6);
}

// A row of 3-byte pixels.
using Row = std::vector<uint8_t>;

// Row `line` at the coded width divided by d, as the put step converts it.
Row ReducedRgbRow(const Decoded& d, int line, int divisor) {
  const int pixels = d.width / divisor;
  Row row(size_t(pixels) * 3);
  for (int x = 0; x < pixels; ++x) {
    // The reduced reconstruction stands for the whole cell of d x d pixels.
    int y = 0, cr = 0, cb = 0;
    for (int j = 0; j < divisor; ++j)
      for (int i = 0; i < divisor; ++i) {
        y += d.Y(x * divisor + i, line * divisor + j);
        cr += d.Cr(x * divisor + i, line * divisor + j);
        cb += d.Cb(x * divisor + i, line * divisor + j);
      }
    const int n = divisor * divisor;
    Rgb(MappedLuma((y + n / 2) / n), cr / n, cb / n, false, &row[size_t(x) * 3]);
  }
  return row;
}

// Full-size HD row through the planar intermediate: interpolated chroma,
// then the sharpening prepass.
Row PlanarRgbRow(const Decoded& d, int line) {
  const int w = d.width;
  Row row(size_t(w) * 3);
  for (int x = 0; x < w; ++x) {
    const int i = x / 2, next = std::min(i + 1, w / 2 - 1);
    int cr = d.Cr(2 * i, line), cb = d.Cb(2 * i, line);
    if (x & 1) {
      cr = (cr + d.Cr(2 * next, line)) >> 1;
      cb = (cb + d.Cb(2 * next, line)) >> 1;
    }
    Rgb(MappedLuma(d.Y(x, line)), cr, cb, true, &row[size_t(x) * 3]);
  }
  Row sharp = row;
  for (int x = 1; x < w - 1; ++x)
    for (int c = 0; c < 3; ++c)
      sharp[size_t(x) * 3 + c] =
          Clamp8((18 * row[size_t(x) * 3 + c] - row[size_t(x - 1) * 3 + c] - row[size_t(x + 1) * 3 + c]) >> 4);
  return sharp;
}

// Coded to display width: 2 to 3 for FormatIndex 1, 3 to 4 otherwise.
Row StretchRow(const Row& in, int f) {
  const int pixels = int(in.size() / 3);
  auto px = [&](int x, int c) { return int(in[size_t(std::clamp(x, 0, pixels - 1)) * 3 + c]); };
  Row out;
  if (f == 1) {
    for (int g = 0; 2 * g < pixels; ++g)
      for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
          const int p0 = px(2 * g, c), p1 = px(2 * g + 1, c);
          const int v = k == 0 ? (11 * px(2 * g - 1, c) + 53 * p0) >> 6
                        : k == 1 ? (p0 + p1 + 1) >> 1
                                 : (11 * px(2 * g + 2, c) + 53 * p1) >> 6;
          out.push_back(Clamp8(v));
        }
  } else {
    for (int g = 0; 3 * g < pixels; ++g)
      for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c) {
          const int p0 = px(3 * g, c), p1 = px(3 * g + 1, c), p2 = px(3 * g + 2, c);
          const int v = k == 0   ? (7 * p0 + px(3 * g - 1, c)) >> 3
                        : k == 1 ? (3 * p0 + 5 * p1) >> 3
                        : k == 2 ? (3 * p2 + 5 * p1) >> 3
                                 : (7 * p2 + px(3 * g + 3, c)) >> 3;
          out.push_back(Clamp8(v));
        }
  }
  return out;
}

// The host's RGB picture as the rules make it from ffmpeg's decode, at the
// divisor, as 3-byte rows top first (display width for HD).
std::vector<Row> ReferenceRgb(const Decoded& d, int divisor) {
  std::vector<Row> rows;
  for (int line = 0; line < d.lines / divisor; ++line) {
    if (!IsHd(d.f)) {
      rows.push_back(ReducedRgbRow(d, line, divisor));
    } else {
      rows.push_back(StretchRow(divisor == 1 ? PlanarRgbRow(d, line) : ReducedRgbRow(d, line, divisor), d.f));
    }
  }
  return rows;
}

// Packed 4:2:2 rows (Y0 Cb Y1 Cr) top first, display width for HD.
std::vector<Row> ReferencePacked(const Decoded& d) {
  std::vector<Row> rows;
  for (int line = 0; line < d.lines; ++line) {
    Row row(size_t(d.width) * 2);
    for (int x = 0; x < d.width; x += 2) {
      row[size_t(x) * 2] = uint8_t(d.Y(x, line));
      row[size_t(x) * 2 + 1] = uint8_t(d.Cb(x, line) + 128);
      row[size_t(x) * 2 + 2] = uint8_t(d.Y(x + 1, line));
      row[size_t(x) * 2 + 3] = uint8_t(d.Cr(x, line) + 128);
    }
    if (IsHd(d.f)) {
      Row out;
      if (d.f == 1) {
        for (size_t g = 0; g + 8 <= row.size(); g += 8) {
          const uint8_t* s = &row[g];
          const uint8_t o[12] = {s[0], s[1], uint8_t((s[0] + s[2] + 1) >> 1), s[3], s[2], s[1], s[4], s[7],
                                 uint8_t((s[4] + s[6] + 1) >> 1), s[5], s[6], s[7]};
          out.insert(out.end(), o, o + 12);
        }
      } else {
        auto avg = [](int a, int b) { return uint8_t((a + b + 1) >> 1); };
        for (size_t g = 0; g + 12 <= row.size(); g += 12) {
          const uint8_t* s = &row[g];
          const uint8_t o[16] = {s[0], s[1], avg(s[0], s[2]), s[3], avg(s[2], s[4]), avg(s[1], s[5]), s[4],
                                 avg(s[3], s[7]), s[6], avg(s[5], s[9]), avg(s[6], s[8]), avg(s[7], s[11]),
                                 avg(s[8], s[10]), s[9], s[10], s[11]};
          out.insert(out.end(), o, o + 16);
        }
      }
      row = out;
    }
    rows.push_back(row);
  }
  return rows;
}

double Psnr(double squaredError, size_t count) {
  if (count == 0) return 0;
  const double mse = squaredError / double(count);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class DvEntryTest : public ::testing::Test {
 protected:
  FrameDecodeStatus Run(const Decoded& d, int fileW, int fileH, FrameFormat& read, std::vector<uint8_t>& out,
                        int tenBit, FrameSettings settings = {}) {
    FrameFormat file;
    file.width = fileW;
    file.height = fileH;
    file.bitCount = 24;
    file.sizeImage = uint32_t(d.frame.size());
    FrameWorkBuffers buffers;
    buffers.planar = planar.data();
    buffers.packed = packed.data();
    FrameDecoders decoders;
    decoders.dv = DecodeDvFrameForEntry;
    return DecodeFrameForHost(file, read, reinterpret_cast<const uint8_t*>(d.frame.data()), out.data(), d.f, tenBit,
                              settings, buffers, decoders);
  }
  std::vector<uint8_t> planar = std::vector<uint8_t>(FrameWorkBufferBytes);
  std::vector<uint8_t> packed = std::vector<uint8_t>(FrameWorkBufferBytes);
};

FrameFormat Request(int w, int h, int bits) {
  FrameFormat f;
  f.width = w;
  f.height = h;
  f.bitCount = bits;
  return f;
}

// Floors measured on these frames, with a margin: ours against ffmpeg's
// decode through the same rules. Full size holds the two decoders'
// rounding only; the reduced sizes add our decoders' reduced reconstruction.
constexpr double FullSizeFloorDb = 45.0;
constexpr double ReducedFloorDb = 22.0;

}  // namespace

TEST_F(DvEntryTest, RgbAtEveryPreviewSizeAndLayoutMatchesFfmpegsDecode) {
  for (const char* picture : {"mandel", "pattern"})
    for (const DvProfile& p : Profiles) {
      SCOPED_TRACE(std::string(picture) + " " + p.name);
      const Decoded d = Load(picture, p);
      ASSERT_FALSE(d.y.empty());
      const int display = ProxyFormats.DisplayWidth[d.f];
      for (int divisor : {1, 2, 4, 8}) {
        const std::vector<Row> reference = ReferenceRgb(d, divisor);
        const int w = display / divisor, rows = d.lines / divisor;
        for (int bits : {24, 32})
          for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << "divisor " << divisor << ", " << bits << " bits"
                                            << (topDown ? ", top-down" : ", bottom-up"));
            const int bpp = bits / 8;
            FrameFormat read = Request(w, topDown ? -rows : rows, bits);
            const size_t pitch = RgbRowBytes(w, bpp);
            std::vector<uint8_t> out(pitch * rows + 64, 0xEE);
            FrameSettings quality;
            quality.quality = 1;
            ASSERT_EQ(Run(d, display, d.lines, read, out, 0, quality), FrameDecodeStatus::Decoded);
            double squared = 0;
            size_t count = 0;
            for (int line = 0; line < rows; ++line) {
              const uint8_t* got = out.data() + size_t(topDown ? line : rows - 1 - line) * pitch;
              const Row& want = reference[size_t(line)];
              ASSERT_GE(want.size(), size_t(w) * 3);
              for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                  const double e = double(got[size_t(x) * bpp + c]) - want[size_t(x) * 3 + c];
                  squared += e * e;
                  ++count;
                }
              if (bpp == 4) {
                for (int x = 0; x < w; ++x) ASSERT_EQ(got[size_t(x) * 4 + 3], 0);
              }
            }
            const double psnr = Psnr(squared, count);
            EXPECT_GE(psnr, divisor == 1 ? FullSizeFloorDb : ReducedFloorDb);
            if (bits == 24 && !topDown) std::printf("%s %s divisor %d: %.2f dB\n", picture, p.name, divisor, psnr);
            for (size_t i = pitch * rows; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
          }
      }
    }
}

TEST_F(DvEntryTest, V210AtFullSizeMatchesFfmpegsDecode) {
  for (const char* picture : {"mandel", "pattern"})
    for (const DvProfile& p : Profiles) {
      SCOPED_TRACE(std::string(picture) + " " + p.name);
      const Decoded d = Load(picture, p);
      ASSERT_FALSE(d.y.empty());
      const int w = ProxyFormats.DisplayWidth[d.f], rows = d.lines, pitch = V210RowBytes(w);
      std::vector<Row> reference = ReferencePacked(d);
      // The packing turns rows over: hand it the reference bottom-up.
      std::vector<uint8_t> bottomUp;
      for (int line = rows - 1; line >= 0; --line)
        bottomUp.insert(bottomUp.end(), reference[size_t(line)].begin(), reference[size_t(line)].end());
      ASSERT_EQ(bottomUp.size(), size_t(w) * 2 * rows);
      std::vector<uint8_t> want(size_t(pitch) * rows), out(size_t(pitch) * rows, 0xEE);
      PackYuy2ToV210(bottomUp.data(), want.data(), w, rows);
      FrameFormat read = Request(w, rows, 32);
      ASSERT_EQ(Run(d, w, rows, read, out, 1), FrameDecodeStatus::Decoded);
      double squared = 0;
      size_t count = 0;
      for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        uint32_t a, b;
        std::memcpy(&a, &out[i], 4);
        std::memcpy(&b, &want[i], 4);
        for (int s = 0; s < 30; s += 10) {
          const double e = (double((a >> s) & 0x3FF) - double((b >> s) & 0x3FF)) / 4;
          squared += e * e;
          ++count;
        }
      }
      const double psnr = Psnr(squared, count);
      std::printf("%s %s v210: %.2f dB\n", picture, p.name, psnr);
      EXPECT_GE(psnr, FullSizeFloorDb);
    }
}

TEST_F(DvEntryTest, SdFramesOfALargerMovieAreResizedToTheRequest) {
  // A 720 x 480 Real-Time frame of a 1920 x 1080 movie: decoded at the
  // divisor, then scaled to the host's size (RGB by nearest neighbour, v210
  // linearly).
  const Decoded d = Load("pattern", Profiles[7]);
  ASSERT_FALSE(d.y.empty());
  for (int divisor : {1, 2, 4, 8}) {
    SCOPED_TRACE(divisor);
    const int w = 1920 / divisor, rows = 1080 / divisor;
    const std::vector<Row> reduced = ReferenceRgb(d, divisor);
    // Bottom-up, rows padded to 4 bytes as the decoders leave them.
    std::vector<uint8_t> source;
    for (auto it = reduced.rbegin(); it != reduced.rend(); ++it) {
      source.insert(source.end(), it->begin(), it->end());
      source.resize((source.size() + 3) & ~size_t(3));
    }
    std::vector<uint8_t> want(RgbRowBytes(w, 3) * rows), out(want.size());
    ScaleRgb24Frame(want.data(), source.data(), w, rows, d.width / divisor, d.lines / divisor);
    FrameFormat read = Request(w, rows, 24);
    ASSERT_EQ(Run(d, 1920, 1080, read, out, 0), FrameDecodeStatus::Decoded);
    double squared = 0;
    for (size_t i = 0; i < out.size(); ++i) squared += (double(out[i]) - want[i]) * (double(out[i]) - want[i]);
    EXPECT_GE(Psnr(squared, out.size()), divisor == 1 ? FullSizeFloorDb : ReducedFloorDb);
    std::printf("dv25ntsc in a 1920 x 1080 movie, divisor %d: %.2f dB\n", divisor, Psnr(squared, out.size()));
  }
  const int pitch = V210RowBytes(1920);
  std::vector<uint8_t> v210(size_t(pitch) * 1080);
  FrameFormat read = Request(1920, 1080, 32);
  ASSERT_EQ(Run(d, 1920, 1080, read, v210, 1), FrameDecodeStatus::Decoded);
  std::vector<Row> packedRows = ReferencePacked(d);
  std::vector<uint8_t> bottomUp(size_t(1920) * 1080 * 2);
  for (int line = 0; line < d.lines; ++line)
    std::memcpy(&bottomUp[size_t(d.lines - 1 - line) * d.width * 2], packedRows[size_t(line)].data(),
                size_t(d.width) * 2);
  ScaleYuy2Frame(bottomUp.data(), bottomUp.data(), 1920, 1080, d.f);
  std::vector<uint8_t> want(v210.size());
  PackYuy2ToV210(bottomUp.data(), want.data(), 1920, 1080);
  double squared = 0;
  size_t count = 0;
  for (size_t i = 0; i + 4 <= v210.size(); i += 4) {
    uint32_t a, b;
    std::memcpy(&a, &v210[i], 4);
    std::memcpy(&b, &want[i], 4);
    for (int s = 0; s < 30; s += 10) {
      const double e = (double((a >> s) & 0x3FF) - double((b >> s) & 0x3FF)) / 4;
      squared += e * e;
      ++count;
    }
  }
  EXPECT_GE(Psnr(squared, count), FullSizeFloorDb);
}

TEST_F(DvEntryTest, MarksChangeOnlyTheirPixels) {
  for (const DvProfile& p : {Profiles[0], Profiles[7]}) {
    SCOPED_TRACE(p.name);
    const Decoded d = Load("mandel", p);
    ASSERT_FALSE(d.y.empty());
    const int w = ProxyFormats.DisplayWidth[d.f], rows = d.lines;
    FrameSettings marks;
    marks.markFrameRed = 1;
    marks.yuvMarkMode = 1;
    // RGB: the one-pixel red frame over the unmarked picture.
    for (int bits : {24, 32}) {
      const int bpp = bits / 8;
      FrameFormat read = Request(w / 2, rows / 2, bits);
      std::vector<uint8_t> plain(RgbRowBytes(w / 2, bpp) * (rows / 2)), marked(plain.size());
      ASSERT_EQ(Run(d, w, rows, read, plain, 0), FrameDecodeStatus::Decoded);
      ASSERT_EQ(Run(d, w, rows, read, marked, 0, marks), FrameDecodeStatus::Decoded);
      DrawRgbRedBorder(plain.data(), w / 2, rows / 2, bits);
      EXPECT_EQ(marked, plain);
    }
    // v210: the YUV-10 glyph and the red border over the unmarked picture.
    const int pitch = V210RowBytes(w);
    FrameFormat read = Request(w, rows, 32);
    std::vector<uint8_t> plain(size_t(pitch) * rows), marked(plain.size());
    ASSERT_EQ(Run(d, w, rows, read, plain, 1), FrameDecodeStatus::Decoded);
    ASSERT_EQ(Run(d, w, rows, read, marked, 1, marks), FrameDecodeStatus::Decoded);
    DrawYuvMark(plain.data(), w, rows);
    DrawV210RedBorder(plain.data(), w, rows);
    EXPECT_EQ(marked, plain);
  }
}
