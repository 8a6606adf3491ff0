// The AVC-Intra adapter against ffmpeg's own decode of x264's AVC-Intra 50
// and 100 streams (tests/decoder/make-data.sh), frame by frame, and on
// access units cut short or filled with noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AvcIntraDecoder.h"
#include "AvcIntraTestData.h"
#include "BoxWatcher.h"
#include "CodecPlatform.h"

namespace {

constexpr uint8_t Guard = 0xA5;
constexpr size_t GuardBytes = 4096;

bool AllGuard(const uint8_t* begin, const uint8_t* end) {
  return std::find_if(begin, end, [](uint8_t b) { return b != Guard; }) == end;
}

// The caller's buffer: guard bytes, the picture, guard bytes. Only the
// picture may change.
struct PlanarOutput {
  std::vector<uint8_t> bytes;
  size_t picture;
  explicit PlanarOutput(int formatIndex)
      : bytes(GuardBytes + AvcIntraPictureBytes(formatIndex) + GuardBytes, Guard),
        picture(AvcIntraPictureBytes(formatIndex)) {}
  const uint8_t* Picture() const { return bytes.data() + GuardBytes; }
  int16_t* data() { return reinterpret_cast<int16_t*>(bytes.data() + GuardBytes); }
  bool GuardIntact() const {
    return AllGuard(bytes.data(), Picture()) && AllGuard(Picture() + picture, bytes.data() + bytes.size());
  }
  bool Untouched() const { return AllGuard(bytes.data(), bytes.data() + bytes.size()); }
  void Reset() { std::fill(bytes.begin(), bytes.end(), Guard); }
};

int Decode(const std::string& unit, PlanarOutput& out, int formatIndex) {
  return DecodeAvcIntraFrame(reinterpret_cast<const uint8_t*>(unit.data()), out.data(), int(unit.size()),
                             formatIndex);
}

// Messages of the adapter since the last call; every box it showed bears
// the adapter's caption.
std::vector<std::string> TakeAdapterMessages(ScopedBoxes& boxes) {
  std::vector<std::string> messages = TakeCodecMessages();
  if (!messages.empty()) {
    EXPECT_TRUE(boxes.WaitFor(messages.size()));
  }
  for (const BoxRecord& box : boxes.Take()) EXPECT_EQ(box.caption, L"Corvalin AVC-Intra Decoder");
  return messages;
}

// Where the access unit's last slice NAL unit begins (x264 pads the unit
// after it, so cutting the unit's end alone may cut only padding).
size_t LastSliceStart(const std::string& unit) {
  size_t last = 0;
  for (size_t i = unit.find(std::string("\0\0\1", 3)); i != std::string::npos;
       i = unit.find(std::string("\0\0\1", 3), i + 3)) {
    const int type = i + 3 < unit.size() ? unit[i + 3] & 0x1F : 0;
    if (type == 1 || type == 5) last = i;
  }
  return last;
}

// A stream's access units, ffmpeg's planes of them and one picture's size.
struct LoadedStream {
  const char* name;
  std::vector<std::string> units;
  std::string reference;
  size_t bytes;
  explicit LoadedStream(const AvcIntraStream& stream)
      : name(stream.name),
        units(ReadAccessUnits(stream.name)),
        reference(ReadReference(stream.name)),
        bytes(AvcIntraPictureBytes(stream.formatIndex)) {}
  const char* Picture(size_t n) const { return reference.data() + n * bytes; }
};

}  // namespace

TEST(AvcIntraDecoder, PlanesEqualFfmpegsDecodeFrameByFrame) {
  for (const AvcIntraStream& stream : AvcIntraStreams) {
    SCOPED_TRACE(stream.name);
    const LoadedStream s(stream);
    ASSERT_EQ(s.units.size(), 3u);
    ASSERT_EQ(s.reference.size(), 3 * s.bytes);
    for (size_t n = 0; n < s.units.size(); ++n) {
      SCOPED_TRACE("frame " + std::to_string(n));
      PlanarOutput out(stream.formatIndex);
      ASSERT_EQ(Decode(s.units[n], out, stream.formatIndex), AvcIntraPictureWritten);
      EXPECT_EQ(std::memcmp(out.Picture(), s.Picture(n), s.bytes), 0);
      EXPECT_TRUE(out.GuardIntact());
    }
  }
}

TEST(AvcIntraDecoder, StartsOncePerFormatAndAgainOnEverySwitch) {
  std::vector<std::string> ai50 = ReadAccessUnits("ai50_720"), ai100 = ReadAccessUnits("ai100_720");
  ASSERT_FALSE(ai50.empty());
  ASSERT_FALSE(ai100.empty());
  PlanarOutput out50(37), out100(43);
  // Whatever ran before: the first frame of 37 after 43 starts exactly once.
  ASSERT_EQ(Decode(ai100[0], out100, 43), AvcIntraPictureWritten);
  const int before = AvcIntraDecoderStarts();
  for (const std::string& unit : ai50) ASSERT_EQ(Decode(unit, out50, 37), AvcIntraPictureWritten);
  EXPECT_EQ(AvcIntraDecoderStarts(), before + 1);
  ASSERT_EQ(Decode(ai100[1], out100, 43), AvcIntraPictureWritten);
  ASSERT_EQ(Decode(ai100[2], out100, 43), AvcIntraPictureWritten);
  EXPECT_EQ(AvcIntraDecoderStarts(), before + 2);
  ASSERT_EQ(Decode(ai50[0], out50, 37), AvcIntraPictureWritten);
  EXPECT_EQ(AvcIntraDecoderStarts(), before + 3);
  EXPECT_TRUE(out50.GuardIntact());
  EXPECT_TRUE(out100.GuardIntact());
}

TEST(AvcIntraDecoder, DamagedAccessUnitsFailCleanlyAndTheNextFrameDecodes) {
  ScopedBoxes boxes;
  TakeCodecMessages();
  for (const AvcIntraStream& stream : AvcIntraStreams) {
    SCOPED_TRACE(stream.name);
    const LoadedStream s(stream);
    ASSERT_EQ(s.units.size(), 3u);
    const std::string& good = s.units[1];
    std::mt19937 random(stream.formatIndex);
    auto noise = [&](std::string unit, size_t from) {
      for (size_t i = from; i < unit.size(); ++i) unit[i] = char(random());
      return unit;
    };
    struct Damage {
      const char* what;
      std::string unit;
    };
    const Damage damaged[] = {
        {"cut to its headers", good.substr(0, 1200)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"last slice cut short", good.substr(0, LastSliceStart(good) + 300)},
        {"noise throughout", noise(good, 0)},
        {"noise after the headers", noise(good, 1200)},
        {"noise in its second half", noise(good, good.size() / 2)},
        {"empty", std::string()},
    };
    for (const Damage& d : damaged) {
      SCOPED_TRACE(d.what);
      PlanarOutput out(stream.formatIndex);
      EXPECT_EQ(Decode(d.unit, out, stream.formatIndex), AvcIntraFailed);
      EXPECT_TRUE(out.Untouched());
      for (const std::string& message : TakeAdapterMessages(boxes)) EXPECT_FALSE(message.empty());
      // The next good frame does not depend on the abandoned one.
      PlanarOutput next(stream.formatIndex);
      ASSERT_EQ(Decode(s.units[2], next, stream.formatIndex), AvcIntraPictureWritten);
      EXPECT_EQ(std::memcmp(next.Picture(), s.Picture(2), s.bytes), 0);
    }
  }
}

TEST(AvcIntraDecoder, APictureOfAnotherFormatIsRefusedWithAMessage) {
  ScopedBoxes boxes;
  TakeCodecMessages();
  std::vector<std::string> ai100 = ReadAccessUnits("ai100_1080"), ai50 = ReadAccessUnits("ai50_720");
  ASSERT_FALSE(ai100.empty());
  ASSERT_FALSE(ai50.empty());
  struct Case {
    const std::string& unit;
    int formatIndex;  // the file's, which the picture does not match
  };
  const Case cases[] = {{ai100[0], 35}, {ai100[0], 42}, {ai50[0], 43}, {ai50[0], 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formatIndex);
    PlanarOutput out(c.formatIndex);
    EXPECT_EQ(Decode(c.unit, out, c.formatIndex), AvcIntraFailed);
    EXPECT_TRUE(out.Untouched());
    std::vector<std::string> messages = TakeAdapterMessages(boxes);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("The AVC-Intra frame is not of its file's format: ", 0), 0u) << messages[0];
  }
}

TEST(AvcIntraDecoder, FormatsOutsideAvcIntraAreRefusedWithoutStarting) {
  std::vector<std::string> units = ReadAccessUnits("ai50_720");
  ASSERT_FALSE(units.empty());
  const int starts = AvcIntraDecoderStarts();
  for (int formatIndex : {0, 1, 10, 31, 44, 0x60}) {
    PlanarOutput out(37);
    EXPECT_EQ(Decode(units[0], out, formatIndex), AvcIntraFailed);
    EXPECT_TRUE(out.Untouched());
  }
  EXPECT_EQ(AvcIntraDecoderStarts(), starts);
}

namespace {

// Records the adapter's messages without showing them for as long as it lives.
struct QuietMessages {
  QuietMessages() { SetCodecMessagesShown(false); }
  ~QuietMessages() {
    SetCodecMessagesShown(true);
    TakeCodecMessages();
  }
};

// The NAL units of an access unit: where each starts (its type byte) and
// where its meaningful bytes end, before the zero bytes and zero words that
// x264 pads it with.
struct NalUnit {
  size_t begin, end;
  int type;
};
std::vector<NalUnit> NalUnits(const std::string& unit) {
  std::vector<NalUnit> nals;
  const std::string start("\0\0\1", 3);
  for (size_t i = unit.find(start); i != std::string::npos;) {
    const size_t next = unit.find(start, i + 3);
    size_t end = next == std::string::npos ? unit.size() : next;
    while (end > i + 4 && (unit[end - 1] == 0 || (unit[end - 1] == 3 && unit[end - 2] == 0 && unit[end - 3] == 0)))
      end -= unit[end - 1] == 0 ? 1 : 3;
    nals.push_back({i + 3, end, unit[i + 3] & 0x1F});
    i = next;
  }
  return nals;
}

// What a family's mutations start from: its units, ffmpeg's pictures of
// them, and per unit the byte ranges worth damaging.
struct MutationSource {
  LoadedStream stream;
  int formatIndex;
  int cases;
  std::vector<size_t> meaningfulEnd;                               // the end of the last slice's own bytes
  std::vector<std::vector<std::pair<size_t, size_t>>> headerSpots;  // parameter sets and slice headers
  MutationSource(const AvcIntraStream& s, int caseCount)
      : stream(s), formatIndex(s.formatIndex), cases(caseCount) {
    for (const std::string& unit : stream.units) {
      size_t end = 0;
      std::vector<std::pair<size_t, size_t>> spots;
      for (const NalUnit& nal : NalUnits(unit)) {
        if (nal.type == 7 || nal.type == 8) spots.emplace_back(nal.begin, nal.end);
        if (nal.type == 1 || nal.type == 5) {
          spots.emplace_back(nal.begin, std::min(nal.end, nal.begin + 8));
          end = nal.end;
        }
      }
      meaningfulEnd.push_back(end);
      headerSpots.push_back(spots);
    }
  }
};

}  // namespace

// Damaged access units by the thousand for each family, 4:2:0 (AVC-Intra 50)
// and 4:2:2 (AVC-Intra 100), on the smallest picture each has (720 lines):
// mostly units of a plain picture, whose slices are short, and a hundred of
// the noisy one, whose slices are full. Bits are flipped
// anywhere, among the meaningful bytes, or in the parameter sets and slice
// headers; runs are overwritten with noise or taken out; the tail is filled
// with noise; units are cut short, some with bits flipped as well. Fixed
// seeds, so a failure can be replayed. Each unit decodes or fails; none
// writes outside the picture, a failed one writes nothing, and a good frame
// decodes exactly every so often in between. The failures' messages are
// recorded, not shown: thousands of boxes would take minutes.
TEST(AvcIntraDecoder, MutatedAccessUnitsNeverWritePastThePicture) {
  constexpr int GoodFrameEvery = 500;
  enum Kind { FlipAnywhere, FlipMeaningful, FlipHeaders, NoiseRun, NoiseTail, CutShort, CutAndFlip, RunTakenOut, Kinds };
  static const char* const KindNames[Kinds] = {"bits flipped anywhere", "bits flipped",  "header bits flipped",
                                               "noise run",             "noise tail",    "cut short",
                                               "cut and flipped",       "run taken out"};
  ScopedBoxes boxes;
  QuietMessages quiet;
  // 1,600 and 1,300 cases, some 30 s under wine: a unit damaged inside its
  // slices takes 6 to 12 ms there (libavcodec conceals the rest of the
  // picture before the adapter refuses it), a noisy one twice that.
  const MutationSource sources[] = {{PlainAvcIntraStreams[0], 1500}, {AvcIntraStreams[1], 100},
                                    {PlainAvcIntraStreams[1], 1200}, {AvcIntraStreams[3], 100}};
  for (const MutationSource& source : sources) {
    const LoadedStream& s = source.stream;
    SCOPED_TRACE(s.name);
    ASSERT_EQ(s.units.size(), 3u);
    std::mt19937 random(1000 + source.formatIndex + source.cases);
    auto below = [&](size_t n) { return n ? size_t(random()) % n : 0; };
    auto flipBits = [&](std::string& unit, size_t from, size_t to, int count) {
      for (int k = 0; k < count && from < to; ++k) unit[from + below(to - from)] ^= char(1 << (random() % 8));
    };
    int decoded[Kinds] = {}, failed[Kinds] = {};
    PlanarOutput out(source.formatIndex);
    for (int n = 0; n < source.cases; ++n) {
      const size_t u = size_t(n) % 3;
      std::string unit = s.units[u];
      const size_t meaningful = source.meaningfulEnd[u];
      const Kind kind = Kind(n % Kinds);
      switch (kind) {
        case FlipAnywhere: flipBits(unit, 0, unit.size(), 1 + int(random() % 8)); break;
        case FlipMeaningful: flipBits(unit, 0, meaningful, 1 + int(random() % 8)); break;
        case FlipHeaders: {
          const auto& spots = source.headerSpots[u];
          for (int k = 1 + int(random() % 3); k > 0 && !spots.empty(); --k) {
            const auto& spot = spots[below(spots.size())];
            flipBits(unit, spot.first, spot.second, 1);
          }
          break;
        }
        case NoiseRun: {
          const size_t at = below(meaningful), run = std::min<size_t>(1 + random() % 2000, unit.size() - at);
          for (size_t i = 0; i < run; ++i) unit[at + i] = char(random());
          break;
        }
        case NoiseTail:
          for (size_t i = below(meaningful); i < unit.size(); ++i) unit[i] = char(random());
          break;
        case CutShort: unit.resize(below(meaningful + 64)); break;
        case CutAndFlip:
          unit.resize(below(meaningful));
          flipBits(unit, 0, unit.size(), 1 + int(random() % 4));
          break;
        case RunTakenOut: {
          const size_t at = below(meaningful);
          unit.erase(at, 1 + below(std::min<size_t>(4000, unit.size() - at)));
          break;
        }
        case Kinds: break;
      }
      const int result = Decode(unit, out, source.formatIndex);
      ASSERT_TRUE(result == AvcIntraPictureWritten || result == AvcIntraFailed) << "case " << n;
      ASSERT_TRUE(out.GuardIntact()) << "case " << n << ", " << KindNames[kind];
      if (result == AvcIntraFailed) {
        ASSERT_TRUE(out.Untouched()) << "case " << n << ", " << KindNames[kind];
        ++failed[kind];
      } else {
        ++decoded[kind];
        out.Reset();
      }
      if ((n + 1) % GoodFrameEvery == 0 || n + 1 == source.cases) {
        ASSERT_EQ(Decode(s.units[u], out, source.formatIndex), AvcIntraPictureWritten) << "after case " << n;
        ASSERT_EQ(std::memcmp(out.Picture(), s.Picture(u), s.bytes), 0) << "after case " << n;
        ASSERT_TRUE(out.GuardIntact());
        out.Reset();
      }
    }
    int allDecoded = 0, allFailed = 0;
    for (int k = 0; k < Kinds; ++k) {
      std::printf("%s, %s: %d decoded, %d refused\n", s.name, KindNames[k], decoded[k], failed[k]);
      allDecoded += decoded[k];
      allFailed += failed[k];
    }
    // Both roads are taken: damage that still decodes, and damage that is refused.
    EXPECT_GT(allDecoded, 0);
    EXPECT_GT(allFailed, source.cases / 2);
    EXPECT_LE(TakeCodecMessages().size(), size_t(allFailed));
  }
  // Recorded, never shown.
  EXPECT_TRUE(boxes.Take().empty());
}


// A frame whose sequence parameter set is damaged can still decode (many
// of its bits only describe the stream); its sets are kept for a decoder
// started again after a failed frame. Sets the decoder then refuses must
// not stop the frames after it: each byte of the set with a bit flipped,
// then a unit without a picture (the decoder starts again), then a good
// frame, which decodes exactly.
TEST(AvcIntraDecoder, ADamagedParameterSetThatStillDecodedDoesNotStopLaterFrames) {
  QuietMessages quiet;
  const AvcIntraStream& stream = PlainAvcIntraStreams[0];
  const LoadedStream s(stream);
  ASSERT_EQ(s.units.size(), 3u);
  const std::vector<NalUnit> nals = NalUnits(s.units[0]);
  const auto sps = std::find_if(nals.begin(), nals.end(), [](const NalUnit& n) { return n.type == 7; });
  ASSERT_NE(sps, nals.end());
  const std::string noPicture = s.units[0].substr(0, sps->end);
  PlanarOutput out(stream.formatIndex);
  int decodedWithDamage = 0;
  for (size_t at = sps->begin + 1; at < sps->end; ++at) {
    SCOPED_TRACE("byte " + std::to_string(at - sps->begin) + " of the set");
    std::string damaged = s.units[0];
    damaged[at] ^= 1;
    if (Decode(damaged, out, stream.formatIndex) == AvcIntraPictureWritten) ++decodedWithDamage;
    out.Reset();
    ASSERT_EQ(Decode(noPicture, out, stream.formatIndex), AvcIntraFailed);
    ASSERT_EQ(Decode(s.units[1], out, stream.formatIndex), AvcIntraPictureWritten);
    ASSERT_EQ(std::memcmp(out.Picture(), s.Picture(1), s.bytes), 0);
    ASSERT_TRUE(out.GuardIntact());
    out.Reset();
  }
  EXPECT_GT(decodedWithDamage, 0);
}
