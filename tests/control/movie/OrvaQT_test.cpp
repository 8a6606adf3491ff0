// The movie reader on generated camera movies: header values, decoded
// frames against FFmpeg's decode, the group cache, sound, the source file
// object and the reader's message boxes.
#include "OrvaQT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "COrvaFile.h"
#include "DecompressionSession.h"
#include "FrameConversions.h"
#include "MovieReaders.h"
#include "MovieReaderTestSupport.h"
#include "RegistryScope.h"
#include "TestFiles.h"

namespace {

// Four characters packed into one number, the first in the highest byte: 0x61 is the a of avc1.
constexpr uint32_t Avc1 = 0x61766331, Mp4v = 0x6D703476, Jpeg = 0x6A706567;
const wchar_t OrvaKey[] = L"SOFTWARE\\TALVEX\\Orva";

std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// One generated movie and what its header read must report; gopWarning also says whether a message
// box has to appear.
struct HeaderCase {
  const char* name;
  int width, height;
  float frameRate;
  uint32_t codec;
  int codecIndex;
  int channels;  // 0 = no sound track
  int gop;
  bool gopWarning;
};

// The codec index depends on more than the codec: H.264 gives 64 for the 1920x1080 movie and 65
// for the smaller ones. A group of 15 passes without a warning, while the 30 of gop30.mov brings
// one.
const HeaderCase HeaderCases[] = {
    {"dslr1080.mov", 1920, 1080, 29.97003f, Avc1, 64, 2, 15, false},
    {"hd720p5994.mov", 1280, 720, 60000.0f / 1001.0f, Avc1, 65, 2, 12, false},
    {"r23976.mov", 320, 240, 23.976025f, Avc1, 65, 0, 12, false},
    {"r24.mov", 320, 240, 24.0f, Avc1, 65, 0, 12, false},
    {"r25.mov", 320, 240, 25.0f, Avc1, 65, 0, 12, false},
    {"allintra.mov", 320, 240, 29.97003f, Avc1, 65, 0, 1, false},
    {"gop30.mov", 320, 240, 29.97003f, Avc1, 65, 0, 30, true},
    {"bframes.mov", 320, 240, 29.97003f, Avc1, 65, 0, 12, false},
    {"short.mov", 320, 240, 25.0f, Avc1, 65, 0, 8, true},  // one group shorter than 15 frames
    {"twos.mov", 320, 240, 25.0f, Avc1, 65, 2, 12, false},
    {"mono.mov", 320, 240, 25.0f, Avc1, 65, 1, 12, false},
    {"mpeg4.mov", 320, 240, 25.0f, Mp4v, 66, 0, 12, false},
    {"mjpeg.mov", 320, 240, 25.0f, Jpeg, 67, 0, 1, false},
    {"h264_422_10.mov", 320, 240, 25.0f, Avc1, 65, 0, 12, false},
    {"iso.mp4", 320, 240, 25.0f, Avc1, 65, 0, 12, false},
};

TEST(OrvaQT, HeaderValues) {
  for (const HeaderCase& c : HeaderCases) {
    SCOPED_TRACE(c.name);
    std::vector<PacketLine> packets;
    ASSERT_TRUE(ReadPacketList(Base(c.name), &packets)) << "run tools/make-testdata.sh";
    // Made before the reader so that boxes shown during the header read are recorded.
    ScopedBoxes boxes;
    OrvaQT reader;
    ASSERT_EQ(reader.ReadHeaders(MovieDataPath(c.name).c_str()), 1);
    const QTHeaderInfo& h = reader.HeaderInfo();
    EXPECT_EQ(h.frameCount, int64_t(packets.size()));
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    // An exact comparison of floats: the reader must arrive at the same rounded value, not at a
    // close one.
    EXPECT_EQ(h.frameRate, c.frameRate);
    EXPECT_EQ(h.codecType, c.codec);
    EXPECT_EQ(h.codecIndex, c.codecIndex);
    EXPECT_EQ(h.unusedOne, 1.0f);
    EXPECT_EQ(h.widthAgain, c.width);
    EXPECT_EQ(h.unused100000, 100000);
    EXPECT_EQ(h.unusedOneAgain, 1.0f);
    for (uint8_t b : h.reserved) ASSERT_EQ(b, 0);
    EXPECT_EQ(reader.GopLength(), c.gop);
    if (c.channels) {
      std::vector<uint8_t> pcm;
      ASSERT_TRUE(ReadDataFile(Base(c.name) + ".pcm", &pcm));
      // The reference holds 16-bit samples, so a stereo frame is 4 bytes and a mono frame 2.
      EXPECT_EQ(h.audioSampleFrames, int64_t(pcm.size() / (2 * c.channels)));
      EXPECT_EQ(h.audioChannels, c.channels);
    } else {
      // A movie without sound still reports two channels, and the 48000 checked below, with no
      // sample frames.
      EXPECT_EQ(h.audioSampleFrames, 0);
      EXPECT_EQ(h.audioChannels, 2);
    }
    EXPECT_EQ(h.audioSampleRate, 48000.0f);
    std::vector<BoxRecord> seen = boxes.Take();
    if (c.gopWarning) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].text, Wide(QTGopWarningText));
      EXPECT_EQ(seen[0].caption, L"Talvex Orva");
    } else {
      // The message reads seen[0], which is there whenever it is needed: gtest builds the text
      // only if the check fails.
      EXPECT_TRUE(seen.empty()) << "unexpected box: " << std::string(seen[0].text.begin(), seen[0].text.end());
    }
    reader.Close();
  }
}

TEST(OrvaQT, SoundTheReaderCannotUse) {
  struct Case {
    const char* name;
    int64_t sampleFrames;
    int channels;
  };
  // The two cases fail differently. The 24-bit sound looks like no sound track at all, with 0
  // frames and the usual 2 channels; the three-channel sound keeps its frame count but reports 0
  // channels.
  const Case cases[] = {{"sound24.mov", 0, 2},       // 24-bit: neither 'twos' nor 'sowt'
                        {"sound3ch.mov", 24000, 0}};  // 'sowt' with 6-byte frames
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrvaQT reader;
    ASSERT_EQ(reader.ReadHeaders(MovieDataPath(c.name).c_str()), 1);
    EXPECT_EQ(reader.HeaderInfo().audioSampleFrames, c.sampleFrames);
    EXPECT_EQ(reader.HeaderInfo().audioChannels, c.channels);
    EXPECT_EQ(reader.HeaderInfo().audioSampleRate, 48000.0f);
  }
}

// Damaged compressed data: whatever the decoder makes of it, every request
// answers within the frame and nothing is written past the buffer.
TEST(OrvaQT, DamagedSamplesDecodeSafely) {
  std::vector<uint8_t> original;
  ASSERT_TRUE(ReadDataFile("bframes.mov", &original));
  std::vector<PacketLine> packets;
  ASSERT_TRUE(ReadPacketList("bframes", &packets));
  TempFolder folder;
  // A fixed seed gives the same damage on each run, so a failure can be repeated. The
  // multiplication wraps in 32 bits, which unsigned arithmetic permits.
  uint32_t seed = 99;
  auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    // Each variant starts from the whole file, so damage does not add up. Variants 0, 1 and 2 make
    // 6, 26 and 46 changes in each sample. The offset starts at 8, which leaves a sample's first 8
    // bytes alone and needs samples longer than that.
    std::vector<uint8_t> bytes = original;
    // Scramble bytes inside the samples only, so the tables stay whole.
    for (const PacketLine& p : packets)
      for (int k = 0; k < 6 + variant * 20; ++k) bytes[size_t(p.pos) + 8 + next() % (p.size - 8)] = uint8_t(next() >> 11);
    std::string path = folder.PathA() + "damaged-" + std::to_string(variant) + ".mov";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    {
      ScopedBoxes boxes;
      OrvaQT reader;
      ASSERT_EQ(reader.ReadHeaders(path.c_str()), 1);
      std::vector<uint8_t> frame(320 * 240 * 2 + 64, 0xA5);
      // Goes forwards and backwards across groups, so damaged samples are met by plain reading on
      // as well as by decoding a group again.
      const int order[] = {0, 1, 2, 5, 30, 11, 47, 12};
      for (int n : order) {
        int bytesOut = 0;
        int result = reader.GetFrame(frame.data(), n, QTPixelYuyv, 320, 240, 320, 240, &bytesOut, 0);
        // Either no frame or a complete one of 153600 bytes; a partial count would be an error.
        EXPECT_TRUE(result == 0 || result == 320 * 240 * 2) << "frame " << n << ": " << result;
        for (size_t i = 320 * 240 * 2; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0xA5) << "frame " << n;
      }
      reader.Close();
      // Taken without a check, since a frame that fails may well have shown a box.
      boxes.Take();
    }
  }
}

TEST(OrvaQT, GopWarningOncePerHeaderRead) {
  ScopedBoxes boxes;
  OrvaQT reader;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(reader.ReadHeaders(MovieDataPath("gop30.mov").c_str()), 1);
  // Take also empties the list, which lets the last check of this test see only what the frame
  // request adds.
  std::vector<BoxRecord> seen = boxes.Take();
  EXPECT_EQ(seen.size(), 2u) << "one warning for each of the two header reads";
  std::vector<uint8_t> frame(320 * 240 * 2);
  int bytes = 0;
  // Frame 45 lies in the middle of the second group, so the decoder has to start at frame 30 and
  // work up to it.
  EXPECT_EQ(reader.GetFrame(frame.data(), 45, QTPixelYuyv, 320, 240, 320, 240, &bytes, 0), 320 * 240 * 2)
      << "the movie decodes after the warning";
  EXPECT_TRUE(boxes.Take().empty());
}

TEST(OrvaQT, RefusedFiles) {
  struct Case {
    const char* name;
    std::string path;
    const wchar_t* box;  // null: no box
  };
  std::string longPath = MovieDataPath(std::string(260, 'x') + ".mov");
  // Must outlive the table below, which keeps a bare pointer into it.
  const std::wstring gopWarning = Wide(QTGopWarningText);
  // The file with the overlong group shows the same text as gop30.mov does, yet here the header
  // read fails. The files that cannot be opened as movies are refused without a box.
  const Case cases[] = {{"no video", MovieDataPath("audioonly.mov"), L"No Video in Movie"},
                        {"no second sync sample in the first 60", MovieDataPath("longgop.mov"), gopWarning.c_str()},
                        {"not a movie", MovieDataPath("notamovie.mov"), nullptr},
                        {"movie header lost", MovieDataPath("headless.mov"), nullptr},
                        {"missing file", MovieDataPath("missing.mov"), nullptr},
                        {"path over 255 characters", longPath, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedBoxes boxes;
    OrvaQT reader;
    EXPECT_EQ(reader.ReadHeaders(c.path.c_str()), 0);
    std::vector<BoxRecord> seen = boxes.Take();
    if (c.box) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].text, c.box);
      EXPECT_EQ(seen[0].caption, L"Talvex Orva");
    } else {
      EXPECT_TRUE(seen.empty());
    }
  }
}

// Every frame, decoded in order, against FFmpeg's own decode: exact where
// the codec is bit-exact, else within 50 dB.
TEST(OrvaQT, FramesMatchFfmpeg) {
  struct Case {
    const char* name;
    bool exact;
  };
  // The MPEG-4 and Motion JPEG movies are not compared bit by bit, as decoders may round
  // differently there.
  const Case cases[] = {{"dslr1080.mov", true},  {"hd720p5994.mov", true},   {"bframes.mov", true},
                        {"allintra.mov", true},  {"h264_422_10.mov", true},  {"iso.mp4", true},
                        {"mpeg4.mov", false},    {"mjpeg.mov", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> yuv;
    ReferenceFormat format;
    ASSERT_TRUE(ReadDataFile(Base(c.name) + ".yuv", &yuv) && ReferenceFormatOf(Base(c.name), &format))
        << "run tools/make-testdata.sh";
    OrvaQT reader;
    ASSERT_EQ(reader.ReadHeaders(MovieDataPath(c.name).c_str()), 1);
    const int w = reader.HeaderInfo().width, h = reader.HeaderInfo().height;
    const int frames = int(reader.HeaderInfo().frameCount);
    std::vector<uint8_t> got(size_t(w) * h * 2), expected;
    for (int n = 0; n < frames; ++n) {
      int bytes = 0;
      ASSERT_EQ(reader.GetFrame(got.data(), n, QTPixelYuyv, w, h, w, h, &bytes, 0), w * h * 2) << "frame " << n;
      EXPECT_EQ(bytes, w * h * 2);
      ASSERT_TRUE(ReferenceYuyv(yuv, format, w, h, n, &expected)) << "frame " << n;
      if (c.exact) {
        // A failure prints the PSNR, which tells a small rounding difference from a wrong picture.
        ASSERT_TRUE(got == expected) << "frame " << n << " differs; PSNR " << Psnr(got, expected);
      } else {
        // 50 dB allows a mean squared error of about 0.65 for each byte. Equal pictures count as
        // 1000 and pass too.
        ASSERT_GT(Psnr(got, expected), 50.0) << "frame " << n;
      }
    }
    reader.Close();
  }
}

TEST(OrvaQT, RandomAccessThroughTheGroupCache) {
  std::vector<uint8_t> yuv;
  ReferenceFormat format;
  ASSERT_TRUE(ReadDataFile("dslr1080.yuv", &yuv) && ReferenceFormatOf("dslr1080", &format));
  OrvaQT reader;
  ASSERT_EQ(reader.ReadHeaders(MovieDataPath("dslr1080.mov").c_str()), 1);
  const int w = 1920, h = 1080;
  std::vector<uint8_t> got(size_t(w) * h * 2), expected;
  struct Step {
    int frame;
    uint64_t samplesDecoded;
    const char* why;
  };
  // The groups are frames 0 to 14 and 15 to 29, and the cache holds one group at a time. Going
  // from 4 back to 1 costs nothing, whereas 20 starts the other group and decodes 15 to 20, six
  // samples. Frame 5 afterwards costs 0 to 5 again, because that step threw the first group out.
  // The steps build on each other, so moving one changes the counts of those behind it.
  const Step steps[] = {{3, 3, "ahead of the cached first frame: frames 1 to 3"},
                        {4, 1, "the next frame: one sample"},
                        {1, 0, "an earlier frame of the group: a cache hit"},
                        {20, 6, "another group: from its first frame (15)"},
                        {16, 0, "back inside that group: a hit"},
                        {22, 2, "ahead in the group: only the frames not cached"},
                        {5, 6, "back to the first group: decoded again from its start"},
                        {29, 15, "the last frame: the whole last group"}};
  int first = 0;
  // Puts frame 0 into the cache and makes the session; the counts of the first step rely on it.
  ASSERT_EQ(reader.GetFrame(got.data(), 0, QTPixelYuyv, w, h, w, h, &first, 0), w * h * 2);
  const uint64_t sessions = SessionsMadeForTesting();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    // The counter runs on for the whole process, so each step looks at the difference.
    uint64_t before = SessionDecodeCallsForTesting();
    int bytes = 0;
    ASSERT_EQ(reader.GetFrame(got.data(), s.frame, QTPixelYuyv, w, h, w, h, &bytes, 0), w * h * 2);
    EXPECT_EQ(SessionDecodeCallsForTesting() - before, s.samplesDecoded) << "frame " << s.frame;
    ASSERT_TRUE(ReferenceYuyv(yuv, format, w, h, s.frame, &expected));
    EXPECT_TRUE(got == expected) << "frame " << s.frame << " differs from sequential decoding";
  }
  EXPECT_EQ(SessionsMadeForTesting(), sessions) << "one movie, one decompression session";
}

// A sample that gives no picture: its slot answers no later request, and
// the frames after it still come.
TEST(OrvaQT, ASampleWithoutAPictureIsNotCachedAndStopsNothing) {
  std::vector<uint8_t> bytes, yuv;
  ReferenceFormat format;
  ASSERT_TRUE(ReadDataFile("r25.mov", &bytes));
  ASSERT_TRUE(ReadDataFile("r25.yuv", &yuv) && ReferenceFormatOf("r25", &format));
  std::vector<PacketLine> packets;
  ASSERT_TRUE(ReadPacketList("r25", &packets));
  // Frame 12, the first of the second group, is asked for below and has to exist.
  ASSERT_GT(packets.size(), 13u);
  // Frame 3 (no B-frames: decode order is display order) loses every byte.
  const PacketLine& lost = packets[3];
  // Just the sample's bytes are cleared. The tables stay as they were, so the header read succeeds
  // and the loss shows only when frame 3 is decoded.
  std::fill(bytes.begin() + lost.pos, bytes.begin() + lost.pos + lost.size, 0);
  TempFolder folder;
  const std::string path = folder.PathA() + "lost-sample.mov";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  const int w = 320, h = 240;
  std::vector<uint8_t> got(size_t(w) * h * 2), expected;
  ScopedBoxes boxes;
  OrvaQT reader;
  ASSERT_EQ(reader.ReadHeaders(path.c_str()), 1);
  int count = 0;
  // The lost sample gives 0 and not the picture of a neighbour.
  EXPECT_EQ(0, reader.GetFrame(got.data(), 3, QTPixelYuyv, w, h, w, h, &count, 0)) << "a frame without a picture";
  EXPECT_EQ(w * h * 2, reader.GetFrame(got.data(), 12, QTPixelYuyv, w, h, w, h, &count, 0))
      << "the next group stopped by the lost sample";
  ASSERT_TRUE(ReferenceYuyv(yuv, format, w, h, 12, &expected));
  EXPECT_TRUE(got == expected);
  {
    // Another movie: a session of its own, and only the cache's first slot.
    OrvaQT other;
    // Plain readers share one cache, so this reader takes it over. It fills the first slot alone;
    // what the others held before must not be taken for pictures of r25 afterwards.
    ASSERT_EQ(other.ReadHeaders(MovieDataPath("allintra.mov").c_str()), 1);
    ASSERT_GT(other.GetFrame(got.data(), 0, QTPixelYuyv, w, h, w, h, &count, 0), 0);
    other.Close();
  }
  std::fill(got.begin(), got.end(), 0xA5);
  EXPECT_EQ(0, reader.GetFrame(got.data(), 3, QTPixelYuyv, w, h, w, h, &count, 0))
      << "the lost sample's slot answered with another picture";
  // Frame 2 stands before the lost sample in the same group and must still come out right after
  // the cache changed hands.
  ASSERT_EQ(w * h * 2, reader.GetFrame(got.data(), 2, QTPixelYuyv, w, h, w, h, &count, 0));
  ASSERT_TRUE(ReferenceYuyv(yuv, format, w, h, 2, &expected));
  EXPECT_TRUE(got == expected);
  reader.Close();
}

// A jump back to a group whose pictures the session has let go decodes
// that group again from its sync sample, without reading on ahead first.
TEST(OrvaQT, JumpBackDecodesTheGroupAgainAtOnce) {
  OrvaQT reader;
  ASSERT_EQ(reader.ReadHeaders(MovieDataPath("camera1080.mov").c_str()), 1);
  const int w = reader.HeaderInfo().width, h = reader.HeaderInfo().height;
  std::vector<uint8_t> first(size_t(w) * h * 2), again(first.size());
  int bytes = 0;
  ASSERT_GT(reader.GetFrame(first.data(), 0, QTPixelYuyv, w, h, w, h, &bytes, 0), 0);
  // Reads far enough that the session no longer holds the pictures of the first group.
  for (int n = 1; n < 60; ++n) ASSERT_GT(reader.GetFrame(again.data(), n, QTPixelYuyv, w, h, w, h, &bytes, 0), 0);
  // Counts samples handed to the decoder, not frames returned; the difference after the jump shows
  // whether the reader went on ahead before turning back.
  const uint64_t before = SessionSamplesFedForTesting();
  ASSERT_GT(reader.GetFrame(again.data(), 0, QTPixelYuyv, w, h, w, h, &bytes, 0), 0);
  // The sync sample, and what the decoder's frame threads (at most 16) and
  // its reordering hold back; reading on ahead first cost 64 more.
  EXPECT_LE(SessionSamplesFedForTesting() - before, 24u);
  // Decoding the group anew must give the very bytes of the first time.
  EXPECT_TRUE(again == first);
}

// Frames asked out of order give what sequential decoding gives, also where
// B-frames make display order differ from decode order.
TEST(OrvaQT, OutOfOrderFramesMatchFfmpeg) {
  struct Case {
    const char* name;
    std::vector<int> frames;
  };
  // The lists cross group borders in both directions. With groups of 12, bframes.mov goes from the
  // second group (17) to the first (5) and the third (30), then one frame back inside it (29). In
  // gop30.mov, 29 and 30 lie on either side of a border.
  const Case cases[] = {{"bframes.mov", {17, 5, 30, 29, 2, 40, 13, 12, 47, 0, 1, 3}},
                        {"short.mov", {7, 0, 3}},
                        {"gop30.mov", {45, 31, 59, 0, 29, 30, 64}},
                        {"allintra.mov", {9, 3, 14, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> yuv, expected, got(320 * 240 * 2);
    ReferenceFormat format;
    ASSERT_TRUE(ReadDataFile(Base(c.name) + ".yuv", &yuv) && ReferenceFormatOf(Base(c.name), &format));
    OrvaQT reader;
    ScopedBoxes boxes;  // gop30's warning
    ASSERT_EQ(reader.ReadHeaders(MovieDataPath(c.name).c_str()), 1);
    for (int n : c.frames) {
      // Guards the table: a frame past the end would fail for a reason this test is not about.
      ASSERT_LT(n, reader.HeaderInfo().frameCount);
      int bytes = 0;
      ASSERT_EQ(reader.GetFrame(got.data(), n, QTPixelYuyv, 320, 240, 320, 240, &bytes, 0), 320 * 240 * 2)
          << "frame " << n;
      ASSERT_TRUE(ReferenceYuyv(yuv, format, 320, 240, n, &expected));
      EXPECT_TRUE(got == expected) << "frame " << n << " differs; PSNR " << Psnr(got, expected);
    }
  }
}

// The maker's reader packs the picture of a whole YUYV frame straight into
// the caller's frame; the bytes are the plain reader's, which packs into its
// cache and converts from there. Its cache answers later requests of other
// kinds as the plain reader's does: a frame given out is decoded again, not
// read from a slot that never held its picture.
TEST(OrvaQT, TheMakersReaderGivesThePlainReadersBytes) {
  // One request. Both readers get the same sequence, since what a request returns can depend on
  // what the earlier ones left in the cache.
  struct Step {
    int frame, pixelType;
    bool half = false;  // half the width and height: not a whole frame
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const int Yuyv = QTPixelYuyv, V210 = QTPixelV210, Bgr = QTPixelBgrBottomUp;
  // The sequences go back to frames that were already given out: the same frame twice, then as
  // another pixel type, at half size or after a later frame. Those are the requests where a cache
  // slot without a picture could be taken for a full one.
  const Case cases[] = {
      {"dslr1080.mov", {{0, Yuyv}, {1, Yuyv}, {2, Yuyv}, {2, V210}, {3, Yuyv}, {3, Yuyv}, {1, Yuyv}, {16, Yuyv},
                        {17, Yuyv}, {17, Yuyv, true}, {18, Bgr, true}, {18, Yuyv}, {4, Yuyv}}},
      {"bframes.mov", {{0, Yuyv}, {1, Yuyv}, {2, Yuyv}, {3, Yuyv}, {3, V210}, {2, Yuyv}, {5, Yuyv}, {4, Yuyv},
                       {17, Yuyv}, {13, Yuyv}, {13, Bgr}, {12, Yuyv}, {40, Yuyv}, {47, Yuyv}}},
      {"h264_422_10.mov", {{0, Yuyv}, {1, Yuyv}, {1, V210}, {7, Yuyv}, {11, Yuyv}}},
      {"mjpeg.mov", {{0, Yuyv}, {1, Yuyv}, {1, Yuyv, true}, {5, Yuyv}}},
      {"gop30.mov", {{28, Yuyv}, {29, Yuyv}, {30, Yuyv}, {31, Yuyv}, {29, V210}, {29, Yuyv}}},
      {"allintra.mov", {{0, Yuyv}, {1, Yuyv}, {1, Bgr}, {1, Yuyv}, {9, Yuyv}}}};
  RegistryScope scope({{HKEY_CURRENT_USER, OrvaKey}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedBoxes boxes;  // gop30's warning
    // The two readers keep separate caches, so neither can answer from pictures the other has
    // decoded.
    OrvaQT plain;
    OrvaQTProxyCreation maker;
    ASSERT_EQ(plain.ReadHeaders(MovieDataPath(c.name).c_str()), 1);
    ASSERT_EQ(maker.ReadHeaders(MovieDataPath(c.name).c_str()), 1);
    const int w = plain.HeaderInfo().width, h = plain.HeaderInfo().height;
    for (const Step& s : c.steps) {
      SCOPED_TRACE("frame " + std::to_string(s.frame) + ", pixel type " + std::to_string(s.pixelType) +
                   (s.half ? ", half size" : ""));
      const int cw = s.half ? w / 2 : w, ch = s.half ? h / 2 : h;
      // Four bytes a pixel hold the largest kind here, BGR with three. Both buffers start with the
      // same filler and are compared whole, so a byte written behind the frame by just one reader
      // shows as well.
      std::vector<uint8_t> got(size_t(w) * h * 4, 0xA5), expected(got.size(), 0xA5);
      int gotBytes = 0, expectedBytes = 0;
      const int result = maker.GetFrame(got.data(), s.frame, s.pixelType, cw, ch, w, h, &gotBytes, 0);
      ASSERT_GT(result, 0);
      EXPECT_EQ(result, plain.GetFrame(expected.data(), s.frame, s.pixelType, cw, ch, w, h, &expectedBytes, 0));
      EXPECT_EQ(gotBytes, expectedBytes);
      ASSERT_TRUE(got == expected);
    }
    maker.Close();
    plain.Close();
  }
}

TEST(OrvaQT, ReadersWithOtherMoviesAndTheMakersOwnCache) {
  struct Use {
    const char* name;
    bool maker;
    int frame;
  };
  // The movie r25.mov comes up three times, and each use needs a new session: the first time it is
  // new, the second goes through the maker's reader, and by the third the plain readers have moved
  // on to other movies.
  const Use uses[] = {{"r25.mov", false, 5},  {"mpeg4.mov", false, 5}, {"r25.mov", true, 7},
                      {"r24.mov", false, 13}, {"r25.mov", false, 6},   {"mjpeg.mov", true, 3}};
  for (const Use& u : uses) {
    SCOPED_TRACE(u.name);
    std::vector<uint8_t> yuv, expected, got(320 * 240 * 2);
    ReferenceFormat format;
    ASSERT_TRUE(ReadDataFile(Base(u.name) + ".yuv", &yuv) && ReferenceFormatOf(Base(u.name), &format));
    std::unique_ptr<OrvaQT> reader(u.maker ? new OrvaQTProxyCreation() : new OrvaQT());
    ASSERT_EQ(reader->ReadHeaders(MovieDataPath(u.name).c_str()), 1);
    int bytes = 0;
    // Read after the headers and before the frame, so the one session counted is made by GetFrame.
    const uint64_t sessions = SessionsMadeForTesting();
    ASSERT_GT(reader->GetFrame(got.data(), u.frame, QTPixelYuyv, 320, 240, 320, 240, &bytes, 0), 0);
    EXPECT_EQ(SessionsMadeForTesting(), sessions + 1) << "another movie gets a session of its own";
    // The maker's session: twice as many decoder threads as processors, at
    // most 16; a plain reader's: the decoder's own choice, one more than the
    // processors.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const int processors = int(system.dwNumberOfProcessors);
    // Motion JPEG is decoded on one thread whatever is asked.
    if (std::string(u.name) == "mjpeg.mov") {
      EXPECT_EQ(LastSessionDecodeThreadsForTesting(), 1);
    } else if (u.maker) {
      // With 4 processors this is 8 threads, and 5 for a plain reader. With 12 the maker's is
      // capped at 16 while the plain one gets 13.
      EXPECT_EQ(LastSessionDecodeThreadsForTesting(), std::min(2 * processors, 16));
    } else if (processors > 1) {
      EXPECT_EQ(LastSessionDecodeThreadsForTesting(), std::min(processors + 1, 16));
    }
    ASSERT_TRUE(ReferenceYuyv(yuv, format, 320, 240, u.frame, &expected));
    // One limit serves these movies alike, because the MPEG-4 and Motion JPEG ones do not match
    // bit by bit.
    EXPECT_GT(Psnr(got, expected), 50.0) << "frame " << u.frame;
    reader->Close();
  }
  OrvaQT plain;
  OrvaQTProxyCreation maker;
  // The decode state is the cache itself, compared by address: the maker's reader has another one
  // than the plain readers.
  EXPECT_NE(plain.GetDecodeState(), maker.GetDecodeState());
  OrvaQT other;
  EXPECT_EQ(plain.GetDecodeState(), other.GetDecodeState()) << "plain readers share one cache";
}

TEST(OrvaQT, FramePastTheEndFails) {
  ScopedBoxes boxes;
  OrvaQT reader;
  ASSERT_EQ(reader.ReadHeaders(MovieDataPath("r25.mov").c_str()), 1);
  std::vector<uint8_t> frame(320 * 240 * 2);
  // A value no frame would give, so that an untouched count can be told from one set to 0.
  int bytes = -7;
  EXPECT_EQ(reader.GetFrame(frame.data(), 25, QTPixelYuyv, 320, 240, 320, 240, &bytes, 0), 0);
  EXPECT_EQ(bytes, -7) << "no byte count on failure";
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, L"MyGetMediaSample return false");
  EXPECT_EQ(seen[0].caption, L"Talvex Orva");
}

// The cut file holds the first frames of r25.mov (the same encode): those
// decode as there; a frame whose group runs into the cut fails, and the
// samples read before the cut are not taken later for decoded frames.
TEST(OrvaQT, TruncatedMovieDecodesWhatIsThere) {
  std::vector<uint8_t> yuv, expected;
  ReferenceFormat format;
  ASSERT_TRUE(ReadDataFile("r25.yuv", &yuv) && ReferenceFormatOf("r25", &format));
  ScopedBoxes boxes;
  OrvaQT reader;
  ASSERT_EQ(reader.ReadHeaders(MovieDataPath("cut.mov").c_str()), 1);
  std::vector<uint8_t> frame(320 * 240 * 2);
  int bytes = 0;
  // The header still names frames whose data is cut off, so counting by it reaches into the
  // missing part.
  const int last = int(reader.HeaderInfo().frameCount) - 1;
  // A first frame, then the second group's last: the cut lies inside that
  // group, so it cannot be made.
  EXPECT_EQ(reader.GetFrame(frame.data(), 0, QTPixelYuyv, 320, 240, 320, 240, &bytes, 0), 320 * 240 * 2);
  // Frame 23 ends the group 12 to 23. The samples before the cut are read before the request
  // fails, and the loop below then asks for those very frames.
  EXPECT_EQ(reader.GetFrame(frame.data(), 23, QTPixelYuyv, 320, 240, 320, 240, &bytes, 0), 0);
  // The group that runs into the cut first, then the whole group before it.
  std::vector<int> order;
  // If last is 24, the order is 12 to 24 and then 0 to 11. The damaged group is thus asked for
  // while the failed attempt above is still fresh.
  for (int n = last / 12 * 12 - 12; n <= last; ++n) order.push_back(n);
  for (int n = 0; n < last / 12 * 12 - 12; ++n) order.push_back(n);
  int decoded = 0, failed = 0;
  for (int n : order) {
    // A failure is fine for frames behind the cut; a frame that does come must equal the reference
    // exactly.
    if (reader.GetFrame(frame.data(), n, QTPixelYuyv, 320, 240, 320, 240, &bytes, 0) == 0) {
      ++failed;
      continue;
    }
    ASSERT_TRUE(ReferenceYuyv(yuv, format, 320, 240, n, &expected));
    EXPECT_TRUE(frame == expected) << "frame " << n;
    ++decoded;
  }
  EXPECT_GT(decoded, 0);
  EXPECT_GT(failed, 0);
  std::vector<BoxRecord> seen = boxes.Take();
  // The extra box belongs to frame 23, which failed before the loop began to count.
  ASSERT_EQ(seen.size(), size_t(failed) + 1) << "one box for each failed frame";
  EXPECT_EQ(seen[0].text, L"MyGetMediaSample return false");
}

TEST(OrvaQT, PixelTypesThroughGetFrame) {
  RegistryScope scope({{HKEY_CURRENT_USER, OrvaKey}});
  OrvaQT reader;
  ASSERT_EQ(reader.ReadHeaders(MovieDataPath("dslr1080.mov").c_str()), 1);
  const int w = 1920, h = 1080;
  std::vector<uint8_t> yuyv(size_t(w) * h * 2), twoVuy(yuyv.size());
  int bytes = 0;
  ASSERT_EQ(reader.GetFrame(yuyv.data(), 7, QTPixelYuyv, w, h, w, h, &bytes, 0), w * h * 2);
  // Swapping the two bytes of each pixel back gives the '2vuy' layout the conversion functions
  // take, so the expected pictures need no second decoder.
  for (size_t i = 0; i < yuyv.size(); i += 2) twoVuy[i] = yuyv[i + 1], twoVuy[i + 1] = yuyv[i];

  struct Case {
    const char* name;
    int pixelType, convWidth, convHeight, markMode, computerRgb;
    int expectedBytes;
  };
  // Byte counts by hand: v210 takes 5120 a line for 1920 pixels, BGR three a pixel, so 5760 in
  // full, 960 x 3 = 2880 at half and 240 x 3 = 720 at an eighth. Negative heights give the same
  // positive counts. Height 360 would need decimation 3 and is refused with 0.
  const Case cases[] = {{"v210", 1, w, h, 0, 0, 5120 * h},
                        {"v210 marked", 1, w, -h, 1, 0, 5120 * h},
                        {"BGR full size", 3, w, h, 0, 0, 5760 * h},
                        {"BGR half, computer RGB", 3, w / 2, -h / 2, 0, 1, 2880 * (h / 2)},
                        {"BGR eighth", 3, w / 8, h / 8, 0, 0, 720 * (h / 8)},
                        {"BGR decimation 3 refused", 3, w / 3, h / 3, 0, 0, 0},
                        {"BGR taller than the source refused", 3, w, h * 2, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before each request while one reader stays open, so the setting must take effect
    // without reading the headers again.
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"UseComputerRGB", std::to_wstring(c.computerRgb)));
    std::vector<uint8_t> got(size_t(w) * h * 4, 0xA5), expected(got.size(), 0xA5);
    int result = reader.GetFrame(got.data(), 7, c.pixelType, c.convWidth, c.convHeight, w, h, &bytes, c.markMode);
    EXPECT_EQ(result, c.expectedBytes);
    int made = c.pixelType == 1 ? ConvertToV210(twoVuy.data(), c.convWidth, c.convHeight, expected.data(), c.markMode)
                                : ConvertToBgr(twoVuy.data(), w, h, c.convHeight, expected.data(), c.computerRgb != 0);
    EXPECT_EQ(made, c.expectedBytes);
    // For the refused cases both buffers still hold their filler, so this also proves that nothing
    // was written.
    EXPECT_TRUE(got == expected) << "GetFrame's conversion differs from the decoded frame's";
  }
}

TEST(OrvaQT, SoundMatchesFfmpeg) {
  struct Case {
    const char* name;
    int channels;
    long start;
    int frames;
  };
  // Start positions count sample frames and may lie before the sound or run past its end; the read
  // succeeds in each case and fills the gap with silence.
  const Case cases[] = {{"dslr1080.mov", 2, 1000, 2000},
                        {"twos.mov", 2, 0, 48000},
                        {"mono.mov", 1, 47000, 1000},
                        {"hd720p5994.mov", 2, 23000, 3000},  // 2000 frames past the end
                        {"twos.mov", 2, -100, 200},          // silence before the start, then the sound
                        {"mono.mov", 1, -300, 200}};         // silence only
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pcm;
    ASSERT_TRUE(ReadDataFile(Base(c.name) + ".pcm", &pcm));
    OrvaQT reader;
    ASSERT_EQ(reader.ReadHeaders(MovieDataPath(c.name).c_str()), 1);
    EXPECT_EQ(reader.AudioSampleDuration(), 1);
    ASSERT_TRUE(reader.SetAudioTrackPointers(c.start));
    const size_t frameBytes = size_t(c.channels) * 2;
    std::vector<uint8_t> got(size_t(c.frames) * frameBytes + 8, 0xA5);
    unsigned int bytes = 0;
    ASSERT_TRUE(reader.ReadAudioTracks(c.frames, c.channels, got.data(), &bytes));
    // The count covers the frames asked for, silence included.
    EXPECT_EQ(bytes, unsigned(c.frames * frameBytes));
    std::vector<uint8_t> expected(size_t(c.frames) * frameBytes, 0);
    // Start -100 with 200 frames gives 100 silent ones, 400 bytes in stereo. Start -300 is clamped
    // to the 200 frames asked for, so nothing is left to copy.
    const size_t silent = size_t(std::clamp(-c.start, 0L, long(c.frames))) * frameBytes;
    const size_t from = size_t(std::max(c.start, 0L)) * frameBytes;
    // Copies what fits and what the reference still has. For hd720p5994.mov that is 1000 of 3000
    // frames, 4000 bytes; the rest of expected stays zero.
    const size_t have = std::min(expected.size() - silent, pcm.size() - from);
    std::memcpy(expected.data() + silent, pcm.data() + from, have);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << "sound bytes differ";
    // The first byte behind the sound must still hold the filler.
    EXPECT_EQ(got[expected.size()], 0xA5) << "written past the frames asked for";
  }
  // Without a sound track the frames asked for are silence, not what the
  // buffer held before.
  OrvaQT silent;
  ASSERT_EQ(silent.ReadHeaders(MovieDataPath("camera1080.mov").c_str()), 1);
  std::vector<uint8_t> got(400 + 8, 0xA5);
  unsigned int bytes = 0;
  ASSERT_TRUE(silent.ReadAudioTracks(100, 2, got.data(), &bytes));
  EXPECT_EQ(bytes, 400u);
  // 100 frames x 2 channels x 2 bytes, each one overwritten with zero.
  EXPECT_EQ(std::count(got.begin(), got.begin() + 400, 0), 400);
  EXPECT_EQ(got[400], 0xA5);
}

TEST(COrvaFile, OpenLaterAndHeaderAccessors) {
  RegistryScope scope({{HKEY_CURRENT_USER, OrvaKey}});
  // Made without a path, so the movie comes with Open.
  COrvaFile file(MakeQuickTimeReader);
  ASSERT_TRUE(file.Open(MovieDataPath("dslr1080.mov").c_str()));
  EXPECT_EQ(file.GetWidth(), 1920);
  EXPECT_EQ(file.GetHeight(), 1080);
  EXPECT_EQ(file.GetFrameRate(), 29.97003f);
  EXPECT_EQ(file.GetFrameCount(), 30);
  EXPECT_EQ(file.GetFormatIndex(), 0);
  EXPECT_FALSE(file.Open(MovieDataPath("notamovie.mov").c_str()));
  // The failed Open leaves the format index as it was.
  EXPECT_EQ(file.GetFormatIndex(), 0);

  // The last flag chooses the maker's reader, which the casts below confirm; the flag before it
  // asks for a client, and Open then fails.
  COrvaFile maker(MakeQuickTimeReader, MovieDataPath("r25.mov").c_str(), false, true);
  ASSERT_TRUE(maker.ReadHeaders(nullptr) == 1) << "the path given at construction";
  EXPECT_NE(dynamic_cast<OrvaQTProxyCreation*>(maker.Reader()), nullptr);
  EXPECT_EQ(dynamic_cast<OrvaQTProxyCreation*>(file.Reader()), nullptr);
  COrvaFile client(MakeQuickTimeReader, nullptr, true, false);
  EXPECT_FALSE(client.Open(MovieDataPath("r25.mov").c_str())) << "no client in the control program";
}

// The mark mode is read on every frame.
TEST(COrvaFile, PicksUpYuvMarkModeBetweenFrames) {
  RegistryScope scope({{HKEY_CURRENT_USER, OrvaKey}});
  COrvaFile file(MakeQuickTimeReader, MovieDataPath("dslr1080.mov").c_str());
  ASSERT_TRUE(file.Open(MovieDataPath("dslr1080.mov").c_str()));
  const int w = 1920, h = 1080, rowBytes = V210RowBytes(w);
  auto lumaAt = [&](const std::vector<uint8_t>& v, int line, int pixel) {
    // Where the luma of a group's six pixels lies. Pixel 40 is the fifth of group 6: word 3, shift
    // 0, so byte 6 x 16 + 12 = 108 of the row. Pixel 41 sits in the same word, 20 bits higher.
    static const int word[6] = {0, 1, 1, 2, 3, 3}, shift[6] = {10, 0, 20, 10, 0, 20};
    const uint8_t* p = v.data() + size_t(line) * rowBytes + (pixel / 6) * 16 + word[pixel % 6] * 4;
    uint32_t w32 = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
    return (w32 >> shift[pixel % 6]) & 0x3FF;
  };
  std::vector<uint8_t> plain(size_t(rowBytes) * h), marked(plain.size());
  // The same frame is asked for three times, so the mark mode is the one thing that can change the
  // bytes.
  ASSERT_TRUE(file.GetFrame(plain.data(), 2, QTPixelV210, w, h));
  EXPECT_EQ(file.LastFrameBytes(), rowBytes * h);
  // Changed while the movie is open; the next GetFrame has to notice without another Open.
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"YuvMarkMode", L"1"));
  ASSERT_TRUE(file.GetFrame(marked.data(), 2, QTPixelV210, w, h));
  EXPECT_EQ(lumaAt(marked, 40, 40), 0u) << "the glyph's first cell";
  EXPECT_EQ(lumaAt(marked, 39, 41), 1023u) << "the second pass, one line up and one pixel right";
  EXPECT_NE(lumaAt(plain, 40, 40), 0u);
  EXPECT_NE(plain, marked);
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, OrvaKey, L"YuvMarkMode", L"0"));
  std::vector<uint8_t> again(plain.size());
  ASSERT_TRUE(file.GetFrame(again.data(), 2, QTPixelV210, w, h));
  // The mark went into the output and not into the cached picture, or it would still show here.
  EXPECT_EQ(again, plain);
}

}  // namespace
