// The sample-table reader: hand-made files that exercise each table, the
// generated movies against FFmpeg's packet lists, and damaged files.
#include "MovieContainer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MovieTestData.h"

using movie::FourCC;
using movie::MovieContainer;
using movie::TrackKind;
using movie::TrackTable;

namespace {

// A tiny box writer for hand-made movies.
class Box {
 public:
  // The size is not known yet, so four zero bytes hold its place at the front. Bytes() fills them
  // in, which relies on the size field staying the first thing in bytes_.
  explicit Box(const char* type) { Put32(0), Raw(type, 4); }
  Box& Put8(uint8_t v) { bytes_.push_back(v); return *this; }
  // The high byte goes first, as the movie format stores its numbers big-endian. Put32 and Put64
  // split their value the same way and end up here, so the byte order is decided in this one
  // place.
  Box& Put16(uint16_t v) { Put8(uint8_t(v >> 8)); return Put8(uint8_t(v)); }
  Box& Put32(uint32_t v) { Put16(uint16_t(v >> 16)); return Put16(uint16_t(v)); }
  Box& Put64(uint64_t v) { Put32(uint32_t(v >> 32)); return Put32(uint32_t(v)); }
  Box& Raw(const void* p, size_t n) {
    bytes_.insert(bytes_.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  Box& Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); return *this; }
  // The child is copied as it stands now, with its size filled in. Anything put into the child
  // afterwards does not reach the parent, so inner boxes must be finished before they are added.
  Box& Add(const Box& child) { return Raw(child.Bytes().data(), child.Bytes().size()); }
  // Patches the size into a copy, so the box itself can still grow and be asked again. The size
  // counts the eight header bytes too: a box with no content, like "wide" below, gives 00 00 00 08
  // and then its type.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b = bytes_;
    uint32_t n = uint32_t(b.size());
    b[0] = uint8_t(n >> 24), b[1] = uint8_t(n >> 16), b[2] = uint8_t(n >> 8), b[3] = uint8_t(n);
    return b;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// One run of a time or composition table: a samples in a row share the value b. A negative
// composition offset is passed as its 32-bit pattern, uint32_t(-10), and written unchanged.
struct Run32 {
  uint32_t a, b;
};

// The contents of one track's tables. Nothing checks that the fields agree with one another, so a
// case can describe six sample times but only three sizes.
struct HandMadeTrack {
  const char* handler;  // "vide" or "soun"
  const char* format;
  std::vector<Run32> times;    // count, delta
  std::vector<Run32> offsets;  // count, offset (composition)
  std::vector<uint32_t> sync;  // one-based; empty = no table
  std::vector<std::vector<uint32_t>> chunkRuns;  // first chunk, samples per chunk, description
  std::vector<uint64_t> chunkOffsets;
  bool co64;
  uint32_t constantSize;
  std::vector<uint32_t> sizes;
  // The default lets the cases without such a box leave this last value out of their initialiser.
  std::vector<uint8_t> entryChild = {};  // a box inside the sample description, when given
};

// Builds the stbl box from the inside out, because Add copies finished children. The tables open
// with a zero version and flags word and then their entry count, except that stsz has the constant
// size between the two.
Box SampleTable(const HandMadeTrack& t) {
  Box stsd("stsd");
  stsd.Put32(0).Put32(1);
  Box entry(t.format);
  entry.Zeros(6).Put16(1);
  if (!std::strcmp(t.handler, "vide")) {
    // With the 8 bytes put before, these fields make the 78 fixed bytes of a video sample entry (8
    // + 16 + 2 + 2 + 50). Boxes inside the entry start right after them, so another length here
    // would misplace entryChild.
    entry.Zeros(16).Put16(320).Put16(240).Zeros(50);
    entry.Raw(t.entryChild.data(), t.entryChild.size());
  } else {
    // Two channels of 16 bits, then the rate in 16.16 fixed point. The unsigned literal matters:
    // 48000 << 16 is 3145728000, too large for a signed 32-bit int.
    entry.Zeros(8).Put16(2).Put16(16).Zeros(4).Put32(48000u << 16);
  }
  stsd.Add(entry);
  Box stts("stts");
  stts.Put32(0).Put32(uint32_t(t.times.size()));
  for (auto& r : t.times) stts.Put32(r.a).Put32(r.b);
  Box stsc("stsc");
  stsc.Put32(0).Put32(uint32_t(t.chunkRuns.size()));
  for (auto& r : t.chunkRuns) stsc.Put32(r[0]).Put32(r[1]).Put32(r[2]);
  Box stco(t.co64 ? "co64" : "stco");
  stco.Put32(0).Put32(uint32_t(t.chunkOffsets.size()));
  for (uint64_t o : t.chunkOffsets) t.co64 ? stco.Put64(o) : stco.Put32(uint32_t(o));
  uint32_t timeCount = 0;
  for (auto& r : t.times) timeCount += r.a;
  Box stsz("stsz");
  // With a constant size no list follows, so the sample count has to come from the time runs.
  // Otherwise the list's own length is written, even where it differs from the time table's count.
  stsz.Put32(0).Put32(t.constantSize).Put32(t.constantSize ? timeCount : uint32_t(t.sizes.size()));
  if (!t.constantSize)
    for (uint32_t s : t.sizes) stsz.Put32(s);
  Box stbl("stbl");
  stbl.Add(stsd).Add(stts).Add(stsc).Add(stco).Add(stsz);
  if (!t.offsets.empty()) {
    Box ctts("ctts");
    ctts.Put32(0).Put32(uint32_t(t.offsets.size()));
    for (auto& r : t.offsets) ctts.Put32(r.a).Put32(r.b);
    stbl.Add(ctts);
  }
  // The table is left out when no sync samples are given, which means that every sample is a sync
  // sample. An stss box with zero entries would say the opposite.
  if (!t.sync.empty()) {
    Box stss("stss");
    stss.Put32(0).Put32(uint32_t(t.sync.size()));
    for (uint32_t s : t.sync) stss.Put32(s);
    stbl.Add(stss);
  }
  return stbl;
}

// Lays the file out as ftyp, wide, mdat, moov. With moov last, the sample data does not move when
// the tables grow: it starts at byte 36 (20 + 8 + 8). The chunk offsets in the cases are counted
// from the start of the file, so they must allow for those 36 bytes.
std::vector<uint8_t> HandMadeMovie(const std::vector<HandMadeTrack>& tracks, uint32_t mdatBytes) {
  Box ftyp("ftyp");
  ftyp.Raw("qt  ", 4).Put32(0).Raw("qt  ", 4);
  Box wide("wide");
  Box mdat("mdat");
  for (uint32_t i = 0; i < mdatBytes; ++i) mdat.Put8(uint8_t(i * 7));
  Box moov("moov");
  for (const auto& t : tracks) {
    Box hdlr("hdlr");
    hdlr.Put32(0).Raw("mhlr", 4).Raw(t.handler, 4).Zeros(12);
    Box mdhd("mdhd");
    // Time scale 600 and duration 1234 are fixed, whatever the sample times add up to. A reader
    // that worked the duration out from the samples would fail the check for 1234.
    mdhd.Put32(0).Put32(0).Put32(0).Put32(600).Put32(1234).Put32(0);
    Box minf("minf");
    minf.Add(SampleTable(t));
    Box mdia("mdia");
    mdia.Add(mdhd).Add(hdlr).Add(minf);
    Box trak("trak");
    trak.Add(mdia);
    moov.Add(trak);
  }
  std::vector<uint8_t> file = ftyp.Bytes();
  for (const Box* b : {&wide, &mdat, &moov}) {
    auto bytes = b->Bytes();
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  return file;
}

struct ExpectedSample {
  uint32_t sample;
  int64_t decodeTime;
  uint32_t duration;
  int32_t displayOffset;
  uint64_t offset;
  uint32_t size;
  bool sync;
};

struct TableCase {
  const char* name;
  HandMadeTrack track;
  std::vector<ExpectedSample> expected;
  uint32_t sampleCount;
};

TEST(MovieContainer, HandMadeTables) {
  // In the second case chunks 1 and 2 hold two samples and chunk 3 holds one. Sample 3 is thus the
  // second in the chunk at 200, after sample 2 with its 5 bytes, at 205. In the third case sample
  // 4 starts at 2 x 10 + 2 x 20 = 60.
  const TableCase cases[] = {
      {"one chunk, constant size, all sync",
       {"vide", "avc1", {{4, 100}}, {}, {}, {{1, 4, 1}}, {100}, false, 10, {}},
       {{0, 0, 100, 0, 100, 10, true}, {3, 300, 100, 0, 130, 10, true}},
       4},
      {"chunk runs and varying sizes, 64-bit offsets",
       {"vide", "avc1", {{5, 10}}, {}, {1, 4}, {{1, 2, 1}, {3, 1, 1}}, {50, 200, 300}, true, 0, {3, 4, 5, 6, 7}},
       {{0, 0, 10, 0, 50, 3, true}, {1, 10, 10, 0, 53, 4, false}, {2, 20, 10, 0, 200, 5, false},
        {3, 30, 10, 0, 205, 6, true}, {4, 40, 10, 0, 300, 7, false}},
       5},
      {"time runs and composition offsets",
       {"vide", "avc1", {{2, 10}, {3, 20}}, {{1, 20}, {2, uint32_t(-10)}, {2, 0}}, {1}, {{1, 5, 1}}, {60}, false, 2, {}},
       {{0, 0, 10, 20, 60, 2, true}, {1, 10, 10, -10, 62, 2, false}, {2, 20, 20, -10, 64, 2, false},
        {4, 60, 20, 0, 68, 2, false}},
       5},
      {"sizes table shorter than the time table",
       {"vide", "avc1", {{6, 10}}, {}, {}, {{1, 6, 1}}, {60}, false, 0, {1, 1, 1}},
       {{2, 20, 10, 0, 62, 1, true}},
       3},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = HandMadeMovie({c.track}, 400);
    MovieContainer movie;
    std::string error;
    ASSERT_TRUE(movie.OpenMemory(file, &error)) << error;
    ASSERT_EQ(movie.Tracks().size(), 1u);
    const TrackTable& t = movie.Tracks()[0];
    EXPECT_EQ(t.kind, TrackKind::Video);
    EXPECT_EQ(t.timeScale, 600u);
    EXPECT_EQ(t.duration, 1234u);
    EXPECT_EQ(t.descriptions[0].width, 320);
    EXPECT_EQ(t.descriptions[0].height, 240);
    EXPECT_EQ(t.SampleCount(), c.sampleCount);
    for (const ExpectedSample& e : c.expected) {
      SCOPED_TRACE(e.sample);
      EXPECT_EQ(t.DecodeTime(e.sample), e.decodeTime);
      EXPECT_EQ(t.Duration(e.sample), e.duration);
      EXPECT_EQ(t.DisplayOffset(e.sample), e.displayOffset);
      EXPECT_EQ(t.Offset(e.sample), e.offset);
      EXPECT_EQ(t.Size(e.sample), e.size);
      EXPECT_EQ(t.IsSync(e.sample), e.sync);
      // A number no case uses, so a lookup that returns true without setting its result is
      // noticed.
      uint32_t found = 99999;
      EXPECT_TRUE(t.SampleAtTime(e.decodeTime, &found));
      EXPECT_EQ(found, e.sample);
      if (e.duration > 1) {
        // The last tick that still belongs to the sample: 399 for one that starts at 300 and lasts
        // 100.
        EXPECT_TRUE(t.SampleAtTime(e.decodeTime + e.duration - 1, &found));
        EXPECT_EQ(found, e.sample) << "time inside the sample's interval";
      }
    }
    uint32_t past;
    int64_t end = t.DecodeTime(c.sampleCount - 1) + t.Duration(c.sampleCount - 1);
    // The wide margin also clears the case whose time table runs on to 60 while its three samples
    // end at 30.
    EXPECT_FALSE(t.SampleAtTime(end + 100000, &past));
    EXPECT_FALSE(t.SampleAtTime(-1, &past));
  }
}

TEST(MovieContainer, SoundDescriptionAndRefusals) {
  // The single chunk run starts at chunk 1 and, being the last, holds for chunk 2 as well. 500
  // samples of 4 bytes fill 100 to 2099, so sample 500 opens the second chunk at 2100.
  HandMadeTrack sound{"soun", "sowt", {{1000, 1}}, {}, {}, {{1, 500, 1}}, {100, 2100}, false, 4, {}};
  std::vector<uint8_t> file = HandMadeMovie({sound}, 4000);
  MovieContainer movie;
  std::string error;
  ASSERT_TRUE(movie.OpenMemory(file, &error)) << error;
  const TrackTable& t = movie.Tracks()[0];
  EXPECT_EQ(t.kind, TrackKind::Sound);
  EXPECT_EQ(t.descriptions[0].format, FourCC('s', 'o', 'w', 't'));
  EXPECT_EQ(t.descriptions[0].channels, 2);
  EXPECT_EQ(t.descriptions[0].bitsPerSample, 16);
  EXPECT_EQ(t.descriptions[0].bytesPerFrame, 4u);
  EXPECT_DOUBLE_EQ(t.descriptions[0].sampleRate, 48000.0);
  EXPECT_EQ(t.Offset(499), 100u + 499 * 4);
  EXPECT_EQ(t.Offset(500), 2100u);
  // The count includes the sample asked about: 498 and 499 are left.
  EXPECT_EQ(t.SamplesLeftInChunk(498), 2u);

  struct Refusal {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Ends exactly where moov would begin: ftyp 20, wide 8, mdat header 8 and its 4000 bytes.
  std::vector<uint8_t> noMovieBox(file.begin(), file.begin() + 20 + 8 + 8 + 4000);
  std::vector<uint8_t> text(200, 'x');
  const Refusal refusals[] = {{"empty", {}}, {"text", text}, {"movie header cut off", noMovieBox}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    MovieContainer bad;
    EXPECT_FALSE(bad.OpenMemory(r.bytes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(bad.Tracks().empty());
  }
}

// Values a damaged file can hold: a descriptor tree nested far deeper than
// any real one (read recursively, it would use up the stack) and time runs
// whose product overflows.
TEST(MovieContainer, DamagedDescriptorsAndTimes) {
  // Written outside in: the level k descriptors from the middle hold 8 bytes
  // each and end in the 7 bytes of a decoder information descriptor.
  const uint32_t levels = 100000, innerBytes = 7, levelBytes = 8;
  std::vector<uint8_t> tree;
  tree.reserve(levels * levelBytes + innerBytes);
  for (uint32_t k = levels; k >= 1; --k) {
    // What follows this level's tag and length: its own 3 bytes, the innermost descriptor and the
    // k - 1 levels between. For k = 1 that is 10, for k = 2 it is 18.
    uint32_t length = 3 + innerBytes + (k - 1) * levelBytes;
    // The length is written in four groups of 7 bits, the top bit saying that another group
    // follows. A length of 10 becomes 80 80 80 0A. The fixed four bytes keep a level at 8 bytes
    // however long its content is.
    const uint8_t level[] = {3, uint8_t(0x80 | (length >> 21)), uint8_t(0x80 | ((length >> 14) & 0x7F)),
                             uint8_t(0x80 | ((length >> 7) & 0x7F)), uint8_t(length & 0x7F), 0, 1, 0};
    tree.insert(tree.end(), level, level + levelBytes);
  }
  const uint8_t inner[] = {5, 0x80, 0x80, 0x80, 2, 0xAB, 0xCD};
  tree.insert(tree.end(), inner, inner + innerBytes);
  Box esds("esds");
  esds.Put32(0).Raw(tree.data(), tree.size());
  HandMadeTrack deep{"vide", "mp4v", {{4, 100}}, {}, {}, {{1, 4, 1}}, {100}, false, 10, {}, esds.Bytes()};
  MovieContainer movie;
  std::string error;
  ASSERT_TRUE(movie.OpenMemory(HandMadeMovie({deep}, 400), &error)) << error;
  // The movie has to open all the same, with the two configuration bytes at the bottom of the tree
  // not picked up.
  EXPECT_TRUE(movie.Tracks()[0].descriptions[0].codecConfig.empty());

  // The product of count and duration is close to 2^64, about twice what a signed 64-bit decode
  // time can hold.
  HandMadeTrack huge{"vide", "avc1", {{0xFFFFFFF0u, 0xFFFFFFF0u}}, {}, {}, {{1, 4, 1}}, {100}, false, 1, {}};
  MovieContainer overflowing;
  EXPECT_FALSE(overflowing.OpenMemory(HandMadeMovie({huge}, 400), &error));
  EXPECT_EQ(error, "sample times overflow");
}

// Every generated movie against FFmpeg's list of its video packets: media
// decode time is FFmpeg's dts less the first one (the edit list's shift).
TEST(MovieContainer, MatchesFfmpegPacketLists) {
  const char* movies[] = {"dslr1080.mov", "hd720p5994.mov", "r23976.mov", "r25.mov", "allintra.mov",
                          "gop30.mov", "bframes.mov", "twos.mov", "mpeg4.mov", "mjpeg.mov",
                          "h264_422_10.mov", "iso.mp4"};
  for (const char* name : movies) {
    SCOPED_TRACE(name);
    std::string base(name);
    base = base.substr(0, base.find('.'));
    std::vector<PacketLine> packets;
    ASSERT_TRUE(ReadPacketList(base, &packets)) << "no packet list: run tools/make-testdata.sh";
    MovieContainer movie;
    std::string error;
    ASSERT_TRUE(movie.Open(MovieDataPath(name).c_str(), &error)) << error;
    const TrackTable* video = nullptr;
    for (const auto& t : movie.Tracks())
      if (t.kind == TrackKind::Video) video = &t;
    ASSERT_NE(video, nullptr);
    // Must hold before the loop, which uses one index for both the packets and the track's
    // samples.
    ASSERT_EQ(video->SampleCount(), packets.size());
    const int64_t shift = packets[0].dts;
    for (uint32_t s = 0; s < packets.size(); ++s) {
      const PacketLine& p = packets[s];
      ASSERT_EQ(video->Offset(s), uint64_t(p.pos)) << "sample " << s;
      ASSERT_EQ(video->Size(s), uint32_t(p.size)) << "sample " << s;
      ASSERT_EQ(video->DecodeTime(s), p.dts - shift) << "sample " << s;
      // The display time is shifted by the first dts, not the first pts. With a first packet of
      // dts -1024 and pts 0, the decode time is 0 and the display offset has to be 1024.
      ASSERT_EQ(video->DecodeTime(s) + video->DisplayOffset(s), p.pts - shift) << "sample " << s;
      ASSERT_EQ(video->Duration(s), uint32_t(p.duration)) << "sample " << s;
      ASSERT_EQ(video->IsSync(s), p.key) << "sample " << s;
    }
  }
}

// Damaged files: cut at many lengths and with bytes changed at random in the
// movie header. Nothing may read outside a buffer (the sanitizers watch) and
// whatever opens must answer every sample query within the file.
TEST(MovieContainer, DamagedFilesNeverReadOutside) {
  std::vector<uint8_t> original;
  ASSERT_TRUE(ReadDataFile("bframes.mov", &original)) << "run tools/make-testdata.sh";
  // A fixed seed makes the same damaged files on each run, so a failing round can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
  size_t opened = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> bytes = original;
    // The first 300 rounds cut the file to a random length, possibly zero. The others keep the
    // length and overwrite up to eight bytes.
    if (round < 300) {
      bytes.resize(size_t(next() % original.size()));
    } else {
      // Changes land in the movie header at the end of the file.
      size_t headerStart = original.size() > 4000 ? original.size() - 4000 : 0;
      int changes = 1 + int(next() % 8);
      for (int k = 0; k < changes; ++k) {
        size_t at = headerStart + next() % (original.size() - headerStart);
        bytes[at] = uint8_t(next() >> 13);
      }
    }
    MovieContainer movie;
    std::string error;
    if (!movie.OpenMemory(bytes, &error)) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    ++opened;
    for (const TrackTable& t : movie.Tracks()) {
      for (uint32_t s = 0; s < t.SampleCount(); ++s) {
        uint32_t found;
        // The answers are dropped here because damaged tables may give any time. What counts is
        // that the lookups stay inside their tables.
        t.SampleAtTime(t.DecodeTime(s), &found);
        t.DisplayOffset(s);
        t.IsSync(s);
        t.DescriptionIndex(s);
        // The index is used to pick from descriptions, so it must be in range even when the chunk
        // table is damaged.
        ASSERT_LT(t.DescriptionIndex(s), t.descriptions.size());
        // A damaged size can be close to 4 GiB. The cap of 1 MiB keeps the allocation small, and
        // the read below asks for no more than the buffer holds.
        std::vector<uint8_t> sample(std::min<uint32_t>(t.Size(s), 1 << 20));
        movie.ReadAt(t.Offset(s), sample.data(), uint32_t(sample.size()));
      }
    }
  }
  // Most single-byte changes leave a readable movie: the loop above really
  // walked sample tables, not only refusals.
  EXPECT_GT(opened, 100u);
}

}  // namespace
