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
Decoded Decode(const std::vector<uint8_t>& dif, int f, int width, int height, int bits, int quality = 1,
               int computer = 0, uint32_t bytes = 0, uint8_t fill = Unwritten) {
  static std::vector<uint8_t> work(DvWorkBufferBytes);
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
    for (int d : {1, 2, 4, 8})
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
      for (int d : {1, 2, 4, 8}) {
        EXPECT_EQ(CountUnwritten(dif, f, display / d, lines / d, bits), 0u) << "bits " << bits << " divisor " << d;
      }
  }
}

TEST(DvFrameDecoder, ReducedPicturesFollowTheFullOne) {
  for (int f : {1, 8, 10}) {
    const std::vector<uint8_t> dif = EncodeTestFrame(f, MakeTestPicture(f, false));
    const int lines = ProxyFormats.Lines[f], width = ProxyFormats.CodedWidth[f];
    // At the coded width no stretch runs: a reduced pixel is near the full picture's pixel there.
    const Decoded full = Decode(dif, f, width, -lines, 24, 0);
    for (int d : {2, 4, 8}) {
      const Decoded part = Decode(dif, f, width / d, -lines / d, 24, 0);
      ASSERT_EQ(part.result, DvDecodeResult::Decoded);
      const size_t fullPitch = full.picture.size() / lines, partPitch = part.picture.size() / (lines / d);
      double error = 0;
      int n = 0;
      for (int y = 0; y < lines / d; ++y)
        for (int x = 0; x < width / d; ++x, ++n) {
          const int a = full.picture[y * d * fullPitch + x * d * 3 + 1], b = part.picture[y * partPitch + x * 3 + 1];
          error += std::abs(a - b);
        }
      EXPECT_LT(error / n, 12.0) << "FormatIndex " << f << " divisor " << d;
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

TEST(DvFrameDecoder, JobsSplitTheSequencesAndSomeAreEmpty) {
  RestoreWorkers restore;
  const std::vector<uint8_t> dif = EncodeTestFrame(1, MakeTestPicture(1, true));
  Decode(dif, 1, 1920, 1080, 24);  // builds the tables first
  WorkerCount = 16;
  ASSERT_EQ(Decode(dif, 1, 1920, 1080, 24).result, DvDecodeResult::Decoded);
  for (int i = 0; i < 16; ++i) {
    const bool empty = HdDecodeJobs[i].lastSequence < HdDecodeJobs[i].firstSequence;
    EXPECT_EQ(empty, i == 0 || i == 2 || i == 5 || i == 8 || i == 10 || i == 13) << "job " << i;
  }
  WorkerCount = 4;
  const std::vector<uint8_t> dv50 = EncodeTestFrame(8, MakeTestPicture(8, true));
  ASSERT_EQ(Decode(dv50, 8, 720, 480, 24).result, DvDecodeResult::Decoded);
  const int expected[4][2] = {{0, 4}, {5, 9}, {10, 14}, {15, 19}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(SdDecodeJobs[i].firstSequence, expected[i][0]);
    EXPECT_EQ(SdDecodeJobs[i].lastSequence, expected[i][1]);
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
