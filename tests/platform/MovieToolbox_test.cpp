// The movie toolbox calls the movie reader makes, on generated movies.
#include "MovieToolbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MovieTestData.h"

namespace {

// Codes the sound test expects in the description's dataFormat. Twos samples arrive in the
// opposite byte order to the reference PCM, so that test swaps them before comparing.
constexpr OSType Sowt = 0x736F7774;
constexpr OSType Twos = 0x74776F73;

// Opens a generated movie the way the reader does.
class OpenMovie {
 public:
  // Builds a Pascal string: a length byte, then the characters with no terminator. The length has
  // one byte, so the whole path must stay within 255 bytes.
  explicit OpenMovie(const std::string& name) {
    std::string path = MovieDataPath(name);
    Str255 pascal;
    pascal[0] = uint8_t(path.size());
    std::memcpy(pascal + 1, path.data(), path.size());
    FSSpec spec;
    // Naming a file that does not exist must still succeed here; no-such-file.mov is expected to
    // fail only in OpenMovieFile.
    EXPECT_EQ(FSMakeFSSpec(0, 0, pascal, &spec), noErr);
    // The result is kept rather than asserted, because some tests open files that must be refused.
    openErr = OpenMovieFile(&spec, &ref, fsRdPerm);
    if (openErr == noErr) {
      short resId = 0;
      EXPECT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, newMovieActive, nullptr), noErr);
    }
  }
  // Also runs after a refused open: movie is then still null, so DisposeMovie has to accept null,
  // and a zero ref means there is no file to close.
  ~OpenMovie() {
    DisposeMovie(movie);
    if (ref) CloseMovieFile(ref);
  }
  // Looks at the first matching track only. Without one, the null track goes straight into
  // GetTrackMedia, and TracksByCharacteristic expects null back.
  Media MediaOf(OSType characteristic) {
    return GetTrackMedia(GetMovieIndTrackType(movie, 1, characteristic, movieTrackCharacteristic));
  }

  OSErr openErr = noErr;
  short ref = 0;
  Movie movie = nullptr;
};

TEST(MovieToolbox, VersionQueryAndItsTestingOverride) {
  long version = 0;
  ASSERT_EQ(Gestalt(gestaltQuickTime, &version), noErr);
  EXPECT_GE(version, 0x07000000L);
  SetQuickTimeVersionForTesting(0x06508000);
  EXPECT_EQ(Gestalt(gestaltQuickTime, &version), noErr);
  EXPECT_EQ(version, 0x06508000L);
  // Zero ends the override, so the next query reports the built-in version again and later tests
  // in this process do not inherit the older one.
  SetQuickTimeVersionForTesting(0);
  Gestalt(gestaltQuickTime, &version);
  EXPECT_EQ(version, MovieToolboxVersion);
  EXPECT_EQ(Gestalt(0x41424344, &version), paramErr);
}

TEST(MovieToolbox, HandlesKeepTheirBytesWhenResized) {
  Handle h = NewHandle(4);
  ASSERT_NE(h, nullptr);
  std::memcpy(*h, "abcd", 4);
  // Growing may move the block, so the bytes are reached through *h again after each resize
  // instead of through a saved pointer.
  ASSERT_EQ(SetHandleSize(h, 100000), noErr);
  EXPECT_EQ(GetHandleSize(h), 100000);
  EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
  ASSERT_EQ(SetHandleSize(h, 2), noErr);
  EXPECT_EQ(std::memcmp(*h, "ab", 2), 0);
  EXPECT_EQ(SetHandleSize(h, -1), paramErr);
  DisposeHandle(h);
}

TEST(MovieToolbox, FilesThatAreNoMovies) {
  struct Case {
    const char* name;
    OSErr expected;
  };
  const Case cases[] = {{"notamovie.mov", badFormat},
                        {"headless.mov", badFormat},
                        {"no-such-file.mov", fnfErr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMovie m(c.name);
    EXPECT_EQ(m.openErr, c.expected);
    // The destructor closes any nonzero ref, so a failed open must leave it at zero.
    EXPECT_EQ(m.ref, 0);
  }
}

TEST(MovieToolbox, TracksByCharacteristic) {
  struct Case {
    const char* name;
    bool video;
    bool sound;
  };
  const Case cases[] = {{"dslr1080.mov", true, true},
                        {"r25.mov", true, false},
                        {"audioonly.mov", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMovie m(c.name);
    ASSERT_EQ(m.openErr, noErr);
    EXPECT_EQ(m.MediaOf(VisualMediaCharacteristic) != nullptr, c.video);
    EXPECT_EQ(m.MediaOf(AudioMediaCharacteristic) != nullptr, c.sound);
    // Index 2 asks for a second video track; none of these files has one, so null is right even
    // for the movies with video.
    EXPECT_EQ(GetMovieIndTrackType(m.movie, 2, VisualMediaCharacteristic, movieTrackCharacteristic),
              nullptr);
  }
}

TEST(MovieToolbox, VideoSamplesAtDecodeTimes) {
  std::vector<PacketLine> packets;
  ASSERT_TRUE(ReadPacketList("bframes", &packets)) << "run tools/make-testdata.sh";
  OpenMovie m("bframes.mov");
  ASSERT_EQ(m.openErr, noErr);
  Media video = m.MediaOf(VisualMediaCharacteristic);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(GetMediaTimeScale(video), 30000);
  TimeValue64 first = 0, duration = 0, next = 0;
  // With nextTimeEdgeOK a sample starting exactly at the given time counts, so searching from 0
  // finds 0. Without it, below, the search moves on to the next sample, at 1001.
  GetMediaNextInterestingDecodeTime(video, nextTimeMediaSample | nextTimeEdgeOK, 0, fixed1, &first, &duration);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(duration, 1001);
  GetMediaNextInterestingDecodeTime(video, nextTimeMediaSample, 0, fixed1, &next, nullptr);
  EXPECT_EQ(next, 1001);

  std::vector<uint8_t> data(9216000);
  // Starts empty; GetMediaSample2 sizes it to hold the description, which is read through the same
  // handle under another type.
  Handle descriptionHandle = NewHandle(0);
  auto description = reinterpret_cast<SampleDescriptionHandle>(descriptionHandle);
  TimeValue64 time = 0;
  int64_t firstPts = packets[0].pts;
  // Packets are listed in decode order, so with B-frames the earliest display time need not be in
  // the first line.
  for (const PacketLine& p : packets) firstPts = std::min(firstPts, p.pts);
  for (size_t s = 0; s < packets.size(); ++s) {
    ByteCount size = 0;
    // Values no sample should return, here -1 and below 99 for the flags, reveal an output that
    // was never written.
    TimeValue64 decodeTime = -1, perSample = 0, displayOffset = 0;
    ItemCount count = 0;
    MediaSampleFlags flags = 99;
    ASSERT_EQ(GetMediaSample2(video, data.data(), data.size(), &size, time, &decodeTime, &perSample,
                              &displayOffset, description, nullptr, 1, &count, &flags),
              noErr)
        << "sample " << s;
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(size, ByteCount(packets[s].size));
    EXPECT_EQ(decodeTime, time);
    // FFmpeg's times are shifted by the edit list, so both sides count from the earliest picture.
    // If firstPts were 0, decode time 1001 with offset 2002 would have to match pts 3003.
    EXPECT_EQ(decodeTime + displayOffset, packets[s].pts - firstPts) << "display times start at 0";
    // The flag marks samples that are not sync samples, so a key frame is one where it is clear.
    EXPECT_EQ((flags & mediaSampleNotSync) == 0, packets[s].key) << "sample " << s;
    EXPECT_EQ((*description)->dataFormat, 0x61766331u);
    EXPECT_EQ((*description)->width, 320);
    EXPECT_EQ((*description)->height, 240);
    EXPECT_GT((*description)->configSize, 0) << "the avcC record travels with the description";
    // Stepping by the reported duration makes a wrong one show up at the next sample. After the
    // loop, time is the end of the media, where the next read must give invalidTime.
    time += perSample;
  }
  ByteCount size = 0;
  EXPECT_EQ(GetMediaSample2(video, data.data(), data.size(), &size, time, nullptr, nullptr, nullptr,
                            nullptr, nullptr, 1, nullptr, nullptr),
            invalidTime);
  // A buffer too small for the sample is refused, not overrun.
  EXPECT_EQ(GetMediaSample2(video, data.data(), 10, &size, 0, nullptr, nullptr, nullptr, nullptr,
                            nullptr, 1, nullptr, nullptr),
            paramErr);
  DisposeHandle(descriptionHandle);
}

TEST(MovieToolbox, TruncatedMediaGivesAnErrorNotBytes) {
  OpenMovie m("cut.mov");
  ASSERT_EQ(m.openErr, noErr) << "the movie header comes first and is whole";
  Media video = m.MediaOf(VisualMediaCharacteristic);
  ASSERT_NE(video, nullptr);
  std::vector<uint8_t> data(9216000);
  OSErr last = noErr;
  TimeValue64 time = 0;
  int read = 0;
  while (last == noErr) {
    TimeValue64 perSample = 0;
    ByteCount size = 0;
    last = GetMediaSample2(video, data.data(), data.size(), &size, time, nullptr, &perSample, nullptr,
                           nullptr, nullptr, 1, nullptr, nullptr);
    if (last == noErr) ++read;
    time += perSample;
  }
  // eofErr, not invalidTime: the header still lists the sample, but its bytes lie past the end of
  // the file. At least one sample before the cut must have been read.
  EXPECT_EQ(last, eofErr);
  EXPECT_GT(read, 0);
}

// Sound read the way the reader reads it: up to n sample frames a call, into
// a handle; the bytes are FFmpeg's PCM decode, in the track's byte order.
TEST(MovieToolbox, SoundSamplesMatchFfmpeg) {
  struct Case {
    const char* name;
    OSType format;
    int channels;
  };
  const Case cases[] = {{"dslr1080", Sowt, 2}, {"twos", Twos, 2}, {"mono", Sowt, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pcm;
    ASSERT_TRUE(ReadDataFile(std::string(c.name) + ".pcm", &pcm)) << "run tools/make-testdata.sh";
    OpenMovie m(std::string(c.name) + ".mov");
    ASSERT_EQ(m.openErr, noErr);
    Media sound = m.MediaOf(AudioMediaCharacteristic);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(GetMediaTimeScale(sound), 48000);
    Handle work = NewHandle(0);
    Handle descriptionHandle = NewHandle(0);
    auto description = reinterpret_cast<SampleDescriptionHandle>(descriptionHandle);
    std::vector<uint8_t> got;
    TimeValue time = 0;
    for (;;) {
      long size = 0, count = 0;
      TimeValue sampleTime = 0, perSample = 0;
      OSErr err = GetMediaSample(sound, work, 0, &size, time, &sampleTime, &perSample, description,
                                 nullptr, 1000, &count, nullptr);
      // Time past the last sample is the only normal way out of the loop.
      if (err == invalidTime) break;
      ASSERT_EQ(err, noErr);
      // Two bytes a sample: 1000 stereo frames make 4000 bytes, 1000 mono frames 2000.
      ASSERT_EQ(size, count * c.channels * 2);
      EXPECT_EQ((*description)->dataFormat, c.format);
      EXPECT_EQ((*description)->numChannels, c.channels);
      got.insert(got.end(), *work, *work + size);
      // A call may return fewer than the 1000 frames asked for, so time advances by the count
      // actually delivered.
      time += TimeValue(count * perSample);
    }
    // Swaps the two bytes of each sample, so 12 34 becomes 34 12, the order of the reference file.
    if (c.format == Twos)
      for (size_t i = 0; i + 1 < got.size(); i += 2) std::swap(got[i], got[i + 1]);
    // Checked first, so that lost or repeated sound is reported as a length and not just as
    // differing bytes.
    ASSERT_EQ(got.size(), pcm.size());
    EXPECT_TRUE(got == pcm) << "sound bytes differ from FFmpeg's decode";
    DisposeHandle(work);
    DisposeHandle(descriptionHandle);
  }
}

}  // namespace
