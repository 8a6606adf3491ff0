#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CodecMessageWatch.h"
#include "CodecPlatform.h"
#include "DvFrameDecoder.h"
#include "DvTestFrames.h"
#include "FormatTables.h"

namespace {
constexpr uint8_t Unwritten = 0xA5;
constexpr uint8_t UnwrittenToo = 0x5A;

struct Decoded {
  DvDecodeResult result;
  std::vector<uint8_t> picture;  // exactly the requested size, so that a stray write is caught
};

// Decodes `dif` as a FormatIndex f file asks: a picture of width x height
// (negative: top-down) at `bits` per pixel, or packed 4:2:2 with bits 16.
std::vector<uint8_t>& WorkBuffer() {
  static std::vector<uint8_t> work(DvWorkBufferBytes);
  return work;
}

Decoded Decode(const std::vector<uint8_t>& dif, int f, int width, int height, int bits, int quality = 1,
               int computer = 0, uint32_t bytes = 0, uint8_t fill = Unwritten) {
  std::vector<uint8_t>& work = WorkBuffer();
  DvFrameFormat in, out;
  in.width = ProxyFormats.DisplayWidth[f];
  in.height = ProxyFormats.Lines[f];
  in.sizeImage = bytes ? bytes : static_cast<uint32_t>(dif.size());
  out.width = width;
  out.height = height;
  out.bitCount = bits;
  Decoded d;
  const int rows = std::max(1, height < 0 ? -height : height);
  int pitch = width * bits / 8;
  if (bits == 24) pitch = (pitch + 3) & ~3;
  d.picture.assign(static_cast<size_t>(pitch) * rows, fill);
  d.result = DecodeDvFrame(out, d.picture.data(), in, dif.data(), work.data(), bits == 16, quality, computer);
  return d;
}

// Bytes of the picture that a decode leaves as they were: those that differ
// between two decodes into pictures filled differently beforehand.
size_t CountUnwritten(const std::vector<uint8_t>& dif, int f, int width, int height, int bits) {
  const Decoded a = Decode(dif, f, width, height, bits, 1, 0, 0, Unwritten);
  const Decoded b = Decode(dif, f, width, height, bits, 1, 0, 0, UnwrittenToo);
  size_t n = 0;
  for (size_t i = 0; i < a.picture.size(); ++i) n += a.picture[i] != b.picture[i];
  return n;
}

bool AllUnwritten(const std::vector<uint8_t>& p) {
  for (uint8_t b : p)
    if (b != Unwritten) return false;
  return true;
}

const int AllFormats[] = {1, 2, 3, 4, 7, 8, 9, 10};
}  // namespace

TEST(DvFrameDecoder, DivisorIsTheLeastPowerOfTwoThatFits) {
  EXPECT_EQ(DvScaleDivisor(1080, 1080), 1);
  EXPECT_EQ(DvScaleDivisor(1080, -540), 2);
  EXPECT_EQ(DvScaleDivisor(1080, 270), 4);
  EXPECT_EQ(DvScaleDivisor(1080, 135), 8);
  EXPECT_EQ(DvScaleDivisor(1080, 67), 16);
  EXPECT_EQ(DvScaleDivisor(1080, 1), 16);
  EXPECT_EQ(DvScaleDivisor(480, 0), 1);
}

TEST(DvFrameDecoder, TheFrameNamesItsOwnFormat) {
  for (int f : AllFormats) {
    const std::vector<uint8_t> dif = EncodeTestFrame(f, MakeTestPicture(f, true));
    const int expected = f;
    EXPECT_EQ(DvFrameFormatIndex(dif.data(), ProxyFormats.Lines[f]), expected) << "FormatIndex " << f;
  }
  // At 50 Hz, application type 0 in the header makes the same frame IEC DV's
  // 4:2:0; at 60 Hz IEC DV is 4:1:1 as DVCPRO 25 is.
  for (int f : {9, 10}) {
    std::vector<uint8_t> iec = EncodeTestFrame(f, MakeTestPicture(f, true));
    iec[4] &= 0xF8;
    EXPECT_EQ(DvFrameFormatIndex(iec.data(), ProxyFormats.Lines[f]), f == 9 ? 6 : 10);
  }
  std::vector<uint8_t> noPack(12000, 0);
  EXPECT_EQ(DvFrameFormatIndex(noPack.data(), 1080), 1);
  EXPECT_EQ(DvFrameFormatIndex(noPack.data(), 720), 2);
  EXPECT_EQ(DvFrameFormatIndex(noPack.data(), 480), 8);
}

TEST(DvFrameDecoder, OurFramesDecodeAtCodedSizeCloseToTheSource) {
  for (int f : AllFormats) {
    SCOPED_TRACE("FormatIndex " + std::to_string(f));
    const std::vector<uint8_t> source = MakeTestPicture(f, false);
    const std::vector<uint8_t> dif = EncodeTestFrame(f, source);
    const Decoded d = Decode(dif, f, ProxyFormats.CodedWidth[f], -ProxyFormats.Lines[f], 16);
    ASSERT_EQ(d.result, DvDecodeResult::Decoded);
    EXPECT_EQ(CountUnwritten(dif, f, ProxyFormats.CodedWidth[f], -ProxyFormats.Lines[f], 16), 0u);
    EXPECT_GT(LumaPsnr(source, d.picture), 36.0);
    // Without the bits that blocks lend each other the picture loses detail, never its place.
    const Decoded rough = Decode(dif, f, ProxyFormats.CodedWidth[f], -ProxyFormats.Lines[f], 16, 0);
    EXPECT_GT(LumaPsnr(source, rough.picture), 24.0);
    EXPECT_LE(LumaPsnr(source, rough.picture), LumaPsnr(source, d.picture) + 0.1);
  }
}

TEST(DvFrameDecoder, BothChannelPairsOfA720LineFrameDecode) {
  for (int f : {2, 4}) {
    const std::vector<uint8_t> source = MakeTestPicture(f, false);
    for (bool second : {false, true}) {
      const std::vector<uint8_t> dif = EncodeTestFrame(f, source, second);
      EXPECT_EQ((dif[1] & 0x04) != 0, !second);
      const Decoded d = Decode(dif, f, 960, -720, 16);
      ASSERT_EQ(d.result, DvDecodeResult::Decoded);
      EXPECT_GT(LumaPsnr(source, d.picture), 36.0) << "FormatIndex " << f << " second pair " << second;
    }
  }
}

TEST(DvFrameDecoder, MidGreyIsTheGreyOfEachLumaMappingAtEverySize) {
  for (int f : AllFormats) {
    const std::vector<uint8_t> dif = EncodeTestFrame(f, MakeTestPicture(f, true));
    const int lines = ProxyFormats.Lines[f], display = ProxyFormats.DisplayWidth[f];
    for (int d : {1, 2, 4, 8, 16})
      for (int bits : {24, 32})
        for (int computer : {0, 1}) {
          SCOPED_TRACE("FormatIndex " + std::to_string(f) + " divisor " + std::to_string(d) + " bits " +
                       std::to_string(bits) + " computer " + std::to_string(computer));
          const Decoded out = Decode(dif, f, display / d, lines / d, bits, 1, computer);
          ASSERT_EQ(out.result, DvDecodeResult::Decoded);
          const int grey = computer ? 148 : 129;
          const int bytes = bits / 8;
          const int width = display / d;
          const int pitch = bits == 24 ? (width * 3 + 3) & ~3 : width * 4;
          size_t wrong = 0;
          for (int y = 0; y < lines / d; ++y)
            for (int x = 0; x < width; ++x) {
              const uint8_t* p = &out.picture[static_cast<size_t>(y) * pitch + x * bytes];
              wrong += std::abs(p[0] - grey) > 1 || std::abs(p[1] - grey) > 1 || std::abs(p[2] - grey) > 1 ||
                       (bytes == 4 && p[3] != 0);
            }
          EXPECT_EQ(wrong, 0u);
        }
  }
}

TEST(DvFrameDecoder, BottomUpIsTopDownTurnedOver) {
  for (int f : {1, 2, 8, 10}) {
    const std::vector<uint8_t> dif = EncodeTestFrame(f, MakeTestPicture(f, false));
    const int lines = ProxyFormats.Lines[f], display = ProxyFormats.DisplayWidth[f];
    for (int d : {1, 2}) {
      const Decoded up = Decode(dif, f, display / d, lines / d, 24);
      const Decoded down = Decode(dif, f, display / d, -lines / d, 24);
      const size_t pitch = up.picture.size() / (lines / d);
      for (int y = 0; y < lines / d; ++y)
        ASSERT_EQ(0, std::memcmp(&up.picture[y * pitch], &down.picture[(lines / d - 1 - y) * pitch], pitch))
            << "FormatIndex " << f << " row " << y;
    }
  }
}

TEST(DvFrameDecoder, HdStretchesToTheDisplayWidthInRgbAndYuv) {
  for (int f : {1, 2, 3, 4}) {
    SCOPED_TRACE("FormatIndex " + std::to_string(f));
    const std::vector<uint8_t> source = MakeTestPicture(f, false);
    const std::vector<uint8_t> dif = EncodeTestFrame(f, source);
    const int lines = ProxyFormats.Lines[f], display = ProxyFormats.DisplayWidth[f], coded = ProxyFormats.CodedWidth[f];
    const Decoded yuv = Decode(dif, f, display, -lines, 16);
    ASSERT_EQ(yuv.result, DvDecodeResult::Decoded);
    EXPECT_EQ(CountUnwritten(dif, f, display, -lines, 16), 0u);
    const Decoded codedYuv = Decode(dif, f, coded, -lines, 16);
    // The stretched row keeps the coded row's samples at the matching places.
    const int step = f == 1 ? 3 : 4, from = f == 1 ? 2 : 3;
    for (int y = 0; y < lines; y += 97)
      for (int x = 0; x + from <= coded; x += from * 2)
        ASSERT_EQ(yuv.picture[(static_cast<size_t>(y) * display + x / from * step) * 2],
                  codedYuv.picture[(static_cast<size_t>(y) * coded + x) * 2])
            << "row " << y << " x " << x;
    for (int bits : {24, 32})
      for (int d : {1, 2, 4, 8, 16}) {
        EXPECT_EQ(CountUnwritten(dif, f, display / d, lines / d, bits), 0u) << "bits " << bits << " divisor " << d;
      }
  }
}

// A reduced pixel stands for row y * d of the full picture from column
// x * d: the mean of its first min(d, 4) mapped luma values, with the chroma
// of the first. So it is near the full picture's pixel there, and nearer
// still to the mean of those pixels (which differs only by the chroma of
// the others and by rounding).
TEST(DvFrameDecoder, ReducedPicturesFollowTheFullOne) {
  for (int f : AllFormats) {
    const std::vector<uint8_t> dif = EncodeTestFrame(f, MakeTestPicture(f, false));
    const int lines = ProxyFormats.Lines[f], width = ProxyFormats.CodedWidth[f];
    // At the coded width no stretch runs.
    const Decoded full = Decode(dif, f, width, -lines, 24, 0);
    for (int d : {2, 4, 8, 16}) {
      SCOPED_TRACE("FormatIndex " + std::to_string(f) + " divisor " + std::to_string(d));
      const Decoded part = Decode(dif, f, width / d, -lines / d, 24, 0);
      ASSERT_EQ(part.result, DvDecodeResult::Decoded);
      const size_t fullPitch = full.picture.size() / lines, partPitch = part.picture.size() / (lines / d);
      const int samples = std::min(d, 4);
      double sampledError = 0, meanError = 0;
      int worst = 0, n = 0;
      for (int y = 0; y < lines / d; ++y)
        for (int x = 0; x < width / d; ++x, ++n)
          for (int c = 0; c < 3; ++c) {
            const uint8_t* row = &full.picture[y * d * fullPitch];
            const int b = part.picture[y * partPitch + x * 3 + c];
            int sum = 0;
            for (int i = 0; i < samples; ++i) sum += row[(x * d + i) * 3 + c];
            const int mean = (sum + samples / 2) / samples;
            if (c == 1) sampledError += std::abs(row[x * d * 3 + c] - b);
            meanError += std::abs(mean - b);
            worst = std::max(worst, std::abs(mean - b));
          }
      EXPECT_LT(sampledError / n, 12.0);
      // Measured: at most 0.94 on average and 9 at worst, in every format and at every divisor.
      EXPECT_LT(meanError / (3 * n), 1.25);
      EXPECT_LE(worst, 12);
    }
  }
}

TEST(DvFrameDecoder, BadFramesAndRequestsAreRefusedBeforeAnythingIsWritten) {
  const std::vector<uint8_t> hd = EncodeTestFrame(1, MakeTestPicture(1, true));
  const std::vector<uint8_t> sd = EncodeTestFrame(10, MakeTestPicture(10, true));
  struct Case {
    const char* what;
    const std::vector<uint8_t>* frame;
    int f, width, height, bits;
    uint32_t bytes;
    DvDecodeResult expected;
  };
  const Case cases[] = {
      {"truncated HD frame", &hd, 1, 1920, 1080, 24, 479999, DvDecodeResult::FrameTooShort},
      {"truncated SD frame", &sd, 10, 720, 480, 24, 119920, DvDecodeResult::FrameTooShort},
      {"less than a sequence", &sd, 10, 720, 480, 24, 400, DvDecodeResult::FrameTooShort},
      {"1080-line frame in a 720-line file", &hd, 2, 1280, 720, 24, 0, DvDecodeResult::FormatMismatch},
      {"525-line frame in a 1080-line file", &sd, 1, 1920, 1080, 24, 0, DvDecodeResult::FormatMismatch},
      {"525-line frame in a 625-line file", &sd, 9, 720, 576, 24, 0, DvDecodeResult::FormatMismatch},
      {"16-bit RGB", &hd, 1, 1920, 1080, 15, 0, DvDecodeResult::UnsupportedRequest},
      {"reduced 4:2:2", &hd, 1, 960, 540, 16, 0, DvDecodeResult::UnsupportedRequest},
      {"height 0", &sd, 10, 720, 0, 24, 0, DvDecodeResult::UnsupportedRequest},
  };
  for (const Case& c : cases) {
    const Decoded refused = Decode(*c.frame, c.f, c.width, c.height, c.bits, 1, 0, c.bytes);
    EXPECT_EQ(refused.result, c.expected) << c.what;
    EXPECT_TRUE(AllUnwritten(refused.picture)) << c.what;
    EXPECT_STRNE(DvDecodeResultText(refused.result), "unknown");
  }
}

// Workers take a frame's pieces in turn, however many there are: fewer than
// a pass has sequences, more than a whole frame has, and any count between.
TEST(DvFrameDecoder, AnyNumberOfWorkersGivesTheOneWorkerPicture) {
  RestoreWorkers restore;
  for (int f : AllFormats) {
    const std::vector<uint8_t> dif = EncodeTestFrame(f, MakeTestPicture(f, false));
    const int lines = ProxyFormats.Lines[f], display = ProxyFormats.DisplayWidth[f];
    for (int bits : {24, 16}) {
      WorkerCount = 1;
      const Decoded one = Decode(dif, f, display, -lines, bits);
      ASSERT_EQ(one.result, DvDecodeResult::Decoded);
      for (int workers : {2, 3, 7, 16, MaxWorkers}) {
        WorkerCount = workers;
        // What the last decode left in the work buffer must not stand in for a piece left out.
        std::fill(WorkBuffer().begin(), WorkBuffer().end(), UnwrittenToo);
        const Decoded many = Decode(dif, f, display, -lines, bits);
        EXPECT_EQ(many.result, DvDecodeResult::Decoded);
        EXPECT_TRUE(many.picture == one.picture) << "FormatIndex " << f << ", " << bits << " bits, " << workers
                                                 << " workers";
      }
    }
  }
}

TEST(DvFrameDecoder, OneWorkerDecodesOnTheCallingThreadAndGivesTheSamePicture) {
  RestoreWorkers restore;
  for (int f : {3, 7}) {
    const std::vector<uint8_t> dif = EncodeTestFrame(f, MakeTestPicture(f, false));
    const int lines = ProxyFormats.Lines[f], display = ProxyFormats.DisplayWidth[f];
    WorkerCount = 4;
    const Decoded many = Decode(dif, f, display, lines, 24);
    WorkerCount = 1;
    // SD decodes start no thread at all; the HD stretch keeps its one thread.
    if (f == 7) SetCodecThreadStartLimit(0);
    const Decoded one = Decode(dif, f, display, lines, 24);
    SetCodecThreadStartLimit(-1);
    EXPECT_EQ(one.result, DvDecodeResult::Decoded);
    EXPECT_TRUE(TakeCodecMessages().empty());
    EXPECT_EQ(one.picture, many.picture) << "FormatIndex " << f;
  }
}

// A DVCPRO HD 1080 frame runs its workers five times (four channel passes
// and the stretch); the frames after the first start no thread at all.
TEST(DvFrameDecoder, FramesAfterTheFirstStartNoThread) {
  RestoreWorkers restore;
  const std::vector<uint8_t> dif = EncodeTestFrame(1, MakeTestPicture(1, true));
  const Decoded first = Decode(dif, 1, 1920, 1080, 24);
  WorkerCount = 4;
  CodecMessageWatch watch;
  SetCodecThreadStartLimit(4);
  for (int frame = 0; frame < 3; ++frame) {
    const Decoded d = Decode(dif, 1, 1920, 1080, 24);
    ASSERT_EQ(d.result, DvDecodeResult::Decoded) << "frame " << frame;
    EXPECT_EQ(d.picture, first.picture) << "frame " << frame;
  }
  EXPECT_EQ(CodecThreadsRunning(), 0);
  EXPECT_TRUE(TakeCodecMessages().empty());
}

TEST(DvFrameDecoder, AWorkerThatCannotStartIsReportedAndNoThreadOutlivesTheCall) {
  RestoreWorkers restore;
  const std::vector<uint8_t> dif = EncodeTestFrame(10, MakeTestPicture(10, true));
  Decode(dif, 10, 720, 480, 24);
  WorkerCount = 4;
  CodecMessageWatch watch;
  SetCodecThreadStartLimit(2);
  const Decoded d = Decode(dif, 10, 720, 480, 24);
  EXPECT_EQ(d.result, DvDecodeResult::ThreadFailed);
  EXPECT_EQ(CodecThreadsRunning(), 0);
  watch.ExpectOne("Could not create Decode thread");
}

namespace {
// Our encoder writes frame macroblocks only; this marks every other HD
// macroblock a field macroblock (the DCT mode bit of its first luma block),
// so that both kinds meet in one picture.
std::vector<uint8_t> WithFieldMacroblocks(std::vector<uint8_t> dif, int f) {
  const int sequences = ProxyFormats.FrameBytes[f] / 12000;
  for (int q = 0; q < sequences; ++q)
    for (int b = 0; b < 135; b += 2) dif[DifVideoBlockOffset(q, b) + 5] |= 0x40;
  return dif;
}

// The frames the reduced-size checks run on: every format, the HD ones
// with field and frame macroblocks mixed.
struct TestFrame {
  int f;
  std::vector<uint8_t> dif;
};
std::vector<TestFrame> ReducedSizeFrames() {
  std::vector<TestFrame> frames;
  for (int f : AllFormats) {
    std::vector<uint8_t> dif = EncodeTestFrame(f, MakeTestPicture(f, false));
    frames.push_back({f, f <= 4 ? WithFieldMacroblocks(dif, f) : dif});
  }
  return frames;
}

std::string Describe(const TestFrame& t, int d) {
  return "FormatIndex " + std::to_string(t.f) + " divisor " + std::to_string(d);
}
}  // namespace

// The workers of a decode share one picture, so no two of them may write
// one pixel, whatever the divisor: each DIF sequence (of each channel pass)
// is decoded alone, as one job would, and every pixel of the picture must
// come from exactly one of them.
TEST(DvFrameDecoder, EveryPixelOfEveryPictureSizeComesFromOneSequence) {
  InitHdCodecTables();
  InitSdCodecTables();
  for (const TestFrame& t : ReducedSizeFrames()) {
    const int f = t.f;
    const bool hd = f <= 4;
    for (int d : {1, 2, 4, 8, 16}) {
      SCOPED_TRACE(Describe(t, d));
      // 32-bit pixels at the coded width (no stretch): a written pixel has alpha 0, the fill has 0xFF.
      const int width = ProxyFormats.CodedWidth[f] / d, height = ProxyFormats.Lines[f] / d;
      std::vector<uint8_t> picture(size_t{4} * width * height);
      std::vector<int> writers(size_t{1} * width * height, 0);
      struct Unit {
        int pass, sequence;
      };
      std::vector<Unit> units;
      if (hd) {
        const int firstPass = f == 2 || f == 4 ? ((t.dif[1] & 0x04) ? 0 : 2) : 0;
        for (int p = firstPass; p < firstPass + (f == 2 || f == 4 ? 2 : 4); ++p)
          for (int s = 0; s < HdDifSequenceTable[f]; ++s) units.push_back({p, s});
        if (f == 3) units.push_back({0, 11});
      } else {
        for (int s = 0; s < SdDifSequenceTable[f]; ++s) units.push_back({0, s});
      }
      for (const Unit& u : units) {
        std::fill(picture.begin(), picture.end(), uint8_t{0xFF});
        if (hd) {
          HdDecoderStates[0].SetJob(0, d, 0, 32, 1);
          HdDecoderStates[0].DecodeSegments(t.dif.data(), u.pass, u.sequence, u.sequence, f, picture.data(), height,
                                            width, 32, 0, 0);
        } else {
          SdDecoderStates[0].SetJob(0, d, 32, 1);
          SdDecoderStates[0].DecodeSegments(t.dif.data(), u.sequence, u.sequence, f, picture.data(), height, width,
                                            32, 0, 0);
        }
        for (size_t i = 0; i < writers.size(); ++i) writers[i] += picture[4 * i + 3] == 0;
      }
      size_t unwritten = 0, shared = 0, firstShared = writers.size();
      for (size_t i = 0; i < writers.size(); ++i) {
        unwritten += writers[i] == 0;
        if (writers[i] > 1 && shared++ == 0) firstShared = i;
      }
      EXPECT_EQ(unwritten, 0u);
      EXPECT_EQ(shared, 0u) << "the first at line " << firstShared / width << " x " << firstShared % width;
    }
  }
}

// However the workers' threads run, the picture is the one a single worker
// makes: the same frames decoded again and again with the most workers
// (most often at d = 16, where two macroblock rows meet on one line).
TEST(DvFrameDecoder, ReducedPicturesDoNotDependOnTheWorkers) {
  RestoreWorkers restore;
  for (const TestFrame& t : ReducedSizeFrames()) {
    const int lines = ProxyFormats.Lines[t.f], coded = ProxyFormats.CodedWidth[t.f],
              display = ProxyFormats.DisplayWidth[t.f];
    for (int d : {2, 4, 8, 16}) {
      SCOPED_TRACE(Describe(t, d));
      // At the display width HD pictures are stretched as well (1920 x 1080 at d = 16: 120 x 67).
      std::vector<int> widths = {coded / d};
      if (d == 16 && display != coded) widths.push_back(display / d);
      for (int width : widths) {
        WorkerCount = 1;
        const Decoded one = Decode(t.dif, t.f, width, lines / d, 24);
        ASSERT_EQ(one.result, DvDecodeResult::Decoded);
        WorkerCount = MaxWorkers;
        int differing = 0;
        for (int run = 0; run < (d == 16 ? 6 : 1); ++run)
          differing += Decode(t.dif, t.f, width, lines / d, 24).picture != one.picture;
        EXPECT_EQ(differing, 0) << "width " << width;
      }
    }
  }
}
