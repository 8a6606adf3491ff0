/*
 * Runs whole pictures through the HD and SD frame entries and checks the bytes that come out:
 * which parts of a frame are written, what the block headers say, and that equal input gives equal
 * output. The entries carry state between calls in globals: the 720p pair counter, the timecode,
 * the worker count and the contexts' last quantisers. A test that compares two encodes therefore
 * puts back whatever part of that state matters before the second one.
 */
#include "DvEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CodecMessageWatch.h"
#include "CodecPlatform.h"
#include "CodecRuntime.h"
#include "DifFraming.h"
#include "DvEncoderContext.h"
#include "EncoderTestSupport.h"
#include "FormatTables.h"

namespace {
constexpr uint8_t Unwritten = 0xCC;

struct Entries : ::testing::Test {
  static void SetUpTestSuite() {
    // The first call of each entry builds its tables (and sets the worker count).
    std::vector<uint8_t> dif(ProxyFormats.FrameBytes[2]), picture = FlatPicture(960, 720, 16, 128, 128), stretch;
    EncodeHdFrame(dif.data(), nullptr, picture.data(), 960, -720, 1, 0, 2, 0, 2, 0, 0);
    std::vector<uint8_t> sd(ProxyFormats.FrameBytes[10]), sdPicture = FlatPicture(720, 480, 16, 128, 128);
    EncodeSdFrame(sd.data(), nullptr, sdPicture.data(), 720, -480, 1, 0, 10, 0, 2, 0, 1);
  }
  // Only the timecode is set again before each test. The pair counter and the contexts keep what
  // earlier tests left, so a test that depends on them sets them itself.
  void SetUp() override { SetDifTimecode(1, 0, 0, 0, 0); }

  // Every context's quantiser search back at its first frame's start.
  static void ResetContexts() {
    for (EncoderHd& c : EncoderHdPool)
      for (int& q : c.lastQuantiser) q = 1;
    for (Encoder50& c : Encoder50Pool)
      for (int& q : c.lastQuantiser) q = 15;
  }

  // A successful call moves shared state on: the timecode advances, and formats 2 and 4 also step
  // HdPairCounter. The stretch buffer is as large as the picture, enough for a display-width
  // picture reduced to the coded width.
  static std::vector<uint8_t> Encode(int f, const std::vector<uint8_t>& picture, int width, int height, int search,
                                     int mirror = 0, uint8_t fill = Unwritten) {
    std::vector<uint8_t> dif(ProxyFormats.FrameBytes[f], fill), stretch(picture.size());
    if (f <= 4)
      EncodeHdFrame(dif.data(), stretch.data(), picture.data(), width, height, 1, 0, f, 0, 2, mirror, search);
    else
      EncodeSdFrame(dif.data(), nullptr, picture.data(), width, height, 1, 0, f, 0, 2, mirror, search);
    return dif;
  }
  // Encodes into buffers filled two ways: bytes the encoder leaves alone differ.
  static std::vector<bool> Untouched(int f, const std::vector<uint8_t>& picture, int width, int height) {
    // The pair counter and the timecode are put back between the runs, since either would change
    // header bytes and make written bytes look untouched. Search is off because the HD search
    // would start from what the first run left. For the caller the two runs count as a single
    // frame.
    const int pair = HdPairCounter;
    const DifTimecodeDigits time = DifTimecode;
    std::vector<uint8_t> a = Encode(f, picture, width, height, 0, 0, 0xCC);
    HdPairCounter = pair;
    DifTimecode = time;
    std::vector<uint8_t> b = Encode(f, picture, width, height, 0, 0, 0x33);
    std::vector<bool> untouched(a.size());
    // 0x33 is 0xCC with each bit inverted, so a byte differs as soon as a single bit of it was
    // left alone.
    for (size_t i = 0; i < a.size(); ++i) untouched[i] = a[i] != b[i];
    return untouched;
  }
  static size_t CountUntouched(const std::vector<bool>& untouched, size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; ++i) n += untouched[i];
    return n;
  }
  static int FrameCount() {
    const DifTimecodeDigits& t = DifTimecode;
    return t.framesTens * 10 + t.framesUnits;
  }
};
}  // namespace

TEST_F(Entries, EveryByteOfTheFrameIsWritten) {
  for (int f : {1, 3, 5, 7, 8, 9, 10}) {
    SCOPED_TRACE(f);
    const int width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
    std::vector<uint8_t> dif = Encode(f, NoisePicture(width, lines, 3), width, -lines, 0);
    std::vector<bool> untouched = Untouched(f, NoisePicture(width, lines, 3), width, -lines);
    if (f == 3) {
      // Channels 1-3 carry no video in their twelfth sequence, yet get its other blocks.
      for (int c = 1; c < 4; ++c) {
        // A channel has 12 sequences of 12000 bytes, so for channel 1 this is 144000 + 132000 =
        // 276000, the start of its twelfth.
        const size_t s = c * 144000 + 11 * 12000;
        EXPECT_EQ(dif[s], 0x1F);
        EXPECT_EQ(CountUntouched(untouched, s, s + 480), 0u);
        // A sequence is 150 blocks of 80 bytes. 135 stay as they were, which leaves 15 written
        // blocks, the six at the front among them.
        EXPECT_EQ(CountUntouched(untouched, s, s + 12000), 135u * 80);
      }
      // Offset 560 lies seven blocks in and is the first video block, which channel 0 has even in
      // its twelfth sequence.
      EXPECT_EQ(dif[11 * 12000 + 560], 0x9F);
      EXPECT_EQ(CountUntouched(untouched, 0, 144000), 0u);
    } else {
      EXPECT_EQ(CountUntouched(untouched, 0, untouched.size()), 0u);
    }
  }
}

TEST_F(Entries, SevenTwentyLinesAlternateChannelPairs) {
  std::vector<uint8_t> picture = NoisePicture(960, 720, 4);
  for (int f : {2, 4}) {
    SCOPED_TRACE(f);
    const int stride = f == 4 ? 144000 : 120000;
    for (int frame = 0; frame < 3; ++frame) {
      // Read before the encode, which steps the counter. An odd count selects the second pair,
      // whose low header nibbles are 0x3 and 0xB in place of 0x7 and 0xF.
      const bool second = HdPairCounter & 1;
      std::vector<uint8_t> dif = Encode(f, picture, 960, -720, 1);
      EXPECT_EQ(dif[1] & 0x0F, second ? 0x3 : 0x7) << "frame " << frame;
      EXPECT_EQ(dif[stride + 1] & 0x0F, second ? 0xB : 0xF) << "frame " << frame;
      EXPECT_EQ(dif[560 + 1] & 0x0F, second ? 0x3 : 0x7);
      if (f == 4) {
        // Ten sequences in a channel of 144,000 bytes: the last two are never written.
        std::vector<bool> untouched = Untouched(f, picture, 960, -720);
        // Untouched steps the counter once more, so these ranges are checked on the other pair
        // than the header bytes above. 144000 - 120000 = 24000 bytes are two sequences of 12000.
        EXPECT_EQ(CountUntouched(untouched, 120000, 144000), 24000u);
        EXPECT_EQ(CountUntouched(untouched, 264000, 288000), 24000u);
        EXPECT_EQ(CountUntouched(untouched, 0, 120000), 0u);
        EXPECT_EQ(CountUntouched(untouched, 144000, 264000), 0u);
      }
    }
  }
}

TEST_F(Entries, DvcproFiftyChannelsAndHeaders) {
  std::vector<uint8_t> dif = Encode(7, NoisePicture(720, 576, 6), 720, -576, 1);
  for (int s = 0; s < 12; ++s) {
    EXPECT_EQ(dif[s * 12000], 0x1F);
    // The high nibble counts the sequence and the low one tells the channel: the last sequence has
    // 11 * 16 + 7 = 0xB7 here and 0xBF in the second channel, 144000 bytes further on.
    EXPECT_EQ(dif[s * 12000 + 1], s * 16 + 7);
    EXPECT_EQ(dif[144000 + s * 12000 + 1], s * 16 + 0xF);
  }
  EXPECT_EQ(dif[144000 + 560 + 1] & 0x0F, 0xF);
  EXPECT_EQ(dif[400 + 48 + 3], 0xE4);
}

TEST_F(Entries, TimecodeIsWrittenThenAdvanced) {
  SetDifTimecode(1, 2, 3, 4, 0);
  std::vector<uint8_t> dif = Encode(10, FlatPicture(720, 480, 100, 128, 128), 720, -480, 1);
  EXPECT_EQ(dif[80 + 3 + 3], 0x13);
  // The frame carries the time as it was before the call, frame 4, while the counter has already
  // gone on to 5.
  EXPECT_EQ(dif[80 + 3 + 4], 0x04);
  EXPECT_EQ(dif[80 + 3 + 7], 0x01);
  EXPECT_EQ(FrameCount(), 5);
  // FormatIndex 6 is never framed, but its call still counts a frame.
  std::vector<bool> nothing = Untouched(6, FlatPicture(720, 576, 100, 128, 128), 720, -576);
  EXPECT_EQ(CountUntouched(nothing, 0, nothing.size()), nothing.size());
  // Untouched encodes twice but puts the timecode back in between, so the count goes from 5 to 6
  // and not to 7.
  EXPECT_EQ(FrameCount(), 6);
}

TEST_F(Entries, DisplayWidthPicturesAreShrunkFirst) {
  struct Case {
    int f, display, lines;
  };
  for (Case c : {Case{1, 1920, 1080}, Case{2, 1280, 720}}) {
    SCOPED_TRACE(c.f);
    const int coded = ProxyFormats.CodedWidth[c.f];
    std::vector<uint8_t> wide = NoisePicture(c.display, c.lines, 8), narrow(static_cast<size_t>(coded) * c.lines * 2);
    for (int row = 0; row < c.lines; ++row)
      ShrinkRowYuv(narrow.data() + static_cast<size_t>(row) * coded * 2, wide.data() + static_cast<size_t>(row) * c.display * 2,
                   coded, c.f);
    // Both encodes must carry the same channel pair and timecode, or the headers would differ
    // whatever the pixels do. The fixed quantiser keeps the first encode from influencing the
    // second.
    const int pair = HdPairCounter;
    SetDifTimecode(0, 0, 0, 0, 0);
    std::vector<uint8_t> a = Encode(c.f, wide, c.display, -c.lines, 0);
    HdPairCounter = pair;
    SetDifTimecode(0, 0, 0, 0, 0);
    std::vector<uint8_t> b = Encode(c.f, narrow, coded, -c.lines, 0);
    EXPECT_TRUE(a == b);
  }
}

TEST_F(Entries, MirrorSwapsTheRowOrder) {
  std::vector<uint8_t> picture = NoisePicture(720, 480, 10);
  auto encode = [&](int height, int mirror) {
    SetDifTimecode(0, 0, 0, 0, 0);
    return Encode(8, picture, 720, height, 1, mirror);
  };
  // Changing the sign of the height and setting the mirror flag each reverse the rows, so together
  // they cancel.
  EXPECT_TRUE(encode(-480, 0) == encode(480, 1));
  EXPECT_TRUE(encode(480, 0) == encode(-480, 1));
  // This needs a picture whose rows differ; a flat one would encode the same either way up.
  EXPECT_FALSE(encode(-480, 0) == encode(480, 0));
}

// The same picture gives the same bytes whatever the number of workers. The
// DVCPRO HD search starts from each worker's last quantisers, so HD is
// compared with the fixed quantiser.
TEST_F(Entries, SameBytesWithAnyWorkerCount) {
  struct Case {
    int f, search;
  };
  for (Case c : {Case{10, 1}, Case{9, 1}, Case{8, 1}, Case{7, 1}, Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{4, 0}}) {
    SCOPED_TRACE(c.f);
    const int width = ProxyFormats.CodedWidth[c.f], lines = ProxyFormats.Lines[c.f];
    std::vector<uint8_t> picture = NoisePicture(width, lines, 11);
    std::vector<uint8_t> first;
    for (int workers : {1, 2, 3, 8, 32}) {
      WorkerScope scope(workers);
      // Formats 2 and 4 take their channel pair from this counter, so without the reset every
      // other run would code the other pair.
      HdPairCounter = 0;
      SetDifTimecode(0, 0, 0, 0, 0);
      std::vector<uint8_t> dif = Encode(c.f, picture, width, -lines, c.search);
      EXPECT_EQ(CodecThreadsRunning(), 0);
      if (first.empty())
        first = dif;
      else
        EXPECT_TRUE(dif == first) << workers << " workers";
    }
  }
}

TEST_F(Entries, ThreadsThatCannotStartAreReported) {
  struct Case {
    int f, workers, starts;
  };
  // The limit is below what each case needs: format 2 starts a thread even for one worker, and
  // format 10 with four workers fails when only three may start.
  for (Case c : {Case{1, 4, 2}, Case{2, 1, 0}, Case{10, 4, 3}}) {
    SCOPED_TRACE(c.f);
    WorkerScope scope(c.workers);
    CodecMessageWatch messages;
    SetCodecThreadStartLimit(c.starts);
    const int width = ProxyFormats.CodedWidth[c.f], lines = ProxyFormats.Lines[c.f];
    const int before = FrameCount();
    std::vector<uint8_t> dif = Encode(c.f, FlatPicture(width, lines, 50, 128, 128), width, -lines, 1);
    SetCodecThreadStartLimit(-1);
    EXPECT_EQ(CodecThreadsRunning(), 0);
    messages.ExpectOne("Could not create Encode process");
    EXPECT_EQ(dif[0], Unwritten) << "no header blocks after a failed pass";
    EXPECT_EQ(FrameCount(), before) << "the timecode does not advance";
  }
  // The SD entry codes on the calling thread when there is one worker.
  WorkerScope scope(1);
  SetCodecThreadStartLimit(0);
  std::vector<uint8_t> dif = Encode(10, FlatPicture(720, 480, 50, 128, 128), 720, -480, 1);
  // Each WorkerScope in the loop emptied the message queue on leaving, so a message found here
  // could only come from this encode.
  EXPECT_TRUE(TakeCodecMessages().empty());
  EXPECT_EQ(dif[0], 0x1F);
}

TEST_F(Entries, MissingBuffersAndForeignFormatsWriteNothing) {
  std::vector<uint8_t> picture = FlatPicture(1920, 1080, 60, 128, 128);
  std::vector<uint8_t> dif(ProxyFormats.FrameBytes[3], Unwritten);
  const int before = FrameCount();
  EncodeHdFrame(dif.data(), nullptr, picture.data(), 1920, -1080, 1, 0, 1, 0, 2, 0, 1);  // needs the stretch buffer
  // 1280 is already the coded width of format 1, so the null picture is what stops this call.
  EncodeHdFrame(dif.data(), dif.data(), nullptr, 1280, -1080, 1, 0, 1, 0, 2, 0, 1);
  EncodeHdFrame(dif.data(), nullptr, picture.data(), 720, -480, 1, 0, 10, 0, 2, 0, 1);
  EncodeSdFrame(dif.data(), nullptr, picture.data(), 720, -480, 1, 0, 3, 0, 2, 0, 1);
  EncodeSdFrame(nullptr, nullptr, picture.data(), 720, -480, 1, 0, 10, 0, 2, 0, 1);
  for (uint8_t b : dif) ASSERT_EQ(b, Unwritten);
  EXPECT_EQ(FrameCount(), before);
}

// A frame coded in shares, each context given its share of every frame in
// frame order, has the entries' bytes: also the DVCPRO HD search, whose
// start is each context's last quantisers, and the 720p channel pairs.
TEST_F(Entries, SharesInFrameOrderGiveTheEntriesBytes) {
  constexpr int Frames = 3;
  for (int f : {1, 2, 3, 4, 7, 8, 9, 10}) {
    SCOPED_TRACE(f);
    PrepareEncoderTables(f);
    const int width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
    for (int workers : {1, 3, 8}) {
      SCOPED_TRACE(workers);
      WorkerScope scope(workers);
      std::vector<std::vector<uint8_t>> pictures;
      // Bottom-up and top-down pictures, one of them with little detail, so
      // that the search moves the quantisers both ways from frame to frame.
      for (int i = 0; i < Frames; ++i) pictures.push_back(NoisePicture(width, lines, 30 + i, i == 1 ? 6 : 128));
      const int heights[Frames] = {lines, -lines, lines};

      ResetContexts();
      // The odd start makes the 720p frames go second, first, second pair. The time below stands
      // in second 59 at frame 28, two short of 30, so that advancing it has to carry.
      HdPairCounter = 1;
      SetDifTimecode(0, 0, 59, 28, 0);
      std::vector<std::vector<uint8_t>> entries;
      for (int i = 0; i < Frames; ++i) entries.push_back(Encode(f, pictures[i], width, heights[i], 1));
      const int pairsAfter = HdPairCounter;
      const DifTimecodeDigits timeAfter = DifTimecode;

      ResetContexts();
      HdPairCounter = 1;
      SetDifTimecode(0, 0, 59, 28, 0);
      for (int i = 0; i < Frames; ++i) {
        std::vector<uint8_t> dif(ProxyFormats.FrameBytes[f], Unwritten);
        // Steps the counter as the HD entry does: starting at 1, the three frames get pairs 1, 0,
        // 1 and the counter ends at 4. Other formats leave it alone and use 0.
        const int pair = (f == 2 || f == 4) ? HdPairCounter++ & 1 : 0;
        WriteEncodedFrameHeaders(dif.data(), f, pair, DifTimecode);
        // The shares go in any order between contexts: only each context's own order counts.
        for (int share = workers - 1; share >= 0; --share) {
          // A context gets the share of its own index in each frame, so its last quantisers come
          // from the same part of the picture as in the entry's run.
          if (f <= 4)
            EncodeHdFrameShare(EncoderHdPool[share], dif.data(), pictures[i].data(), width, heights[i], 1, f, pair,
                               share, workers, 2, 1);
          else
            EncodeSdFrameShare(Encoder50Pool[share], dif.data(), pictures[i].data(), width, heights[i], 1, f,
                               share, workers, 2, 1);
        }
        AdvanceEncodedFrameTimecode(f);
        EXPECT_TRUE(dif == entries[i]) << "frame " << i;
      }
      if (f == 2 || f == 4) {
        EXPECT_EQ(HdPairCounter, pairsAfter);
      }
      EXPECT_EQ(0, std::memcmp(&DifTimecode, &timeAfter, sizeof timeAfter));
    }
  }
}

// A segment reads only coefficients it has written itself: whatever an
// earlier segment left in a context's store, the frame's bytes are the same.
TEST_F(Entries, LeftoverCoefficientsDoNotReachTheFrame) {
  // An ASSERT inside a lambda leaves only the lambda, so the test itself goes on after a missing
  // store.
  auto soil = [](DvEncoderContext& c, int blocks, uint32_t seed) {
    ASSERT_NE(c.coefficients, nullptr) << "the first frame allocated it";
    for (int i = 0; i < SegmentMacroblocks * blocks * 64; ++i)
      c.coefficients[i] = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
  };
  for (int f : {1, 2, 7, 8, 9, 10}) {
    SCOPED_TRACE(f);
    const int width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
    WorkerScope scope(3);
    const std::vector<uint8_t> picture = NoisePicture(width, lines, 44, 40);
    ResetContexts();
    HdPairCounter = 0;
    SetDifTimecode(0, 0, 0, 0, 0);
    // Gives the reference bytes and also makes the contexts allocate their stores, which the
    // filling below needs.
    const std::vector<uint8_t> clean = Encode(f, picture, width, -lines, 1);
    for (int w = 0; w < 3; ++w) {
      if (f <= 4)
        soil(EncoderHdPool[w], HdBlocksPerMacroblock, 5u + w);
      else
        soil(Encoder50Pool[w], SdBlocksPerMacroblock, 5u + w);
    }
    ResetContexts();
    HdPairCounter = 0;
    SetDifTimecode(0, 0, 0, 0, 0);
    EXPECT_TRUE(Encode(f, picture, width, -lines, 1) == clean);
  }
}
