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

// The caller's buffer: the picture, then guard bytes that must stay.
struct PlanarOutput {
  std::vector<uint8_t> bytes;
  size_t picture;
  explicit PlanarOutput(int formatIndex)
      : bytes(AvcIntraPictureBytes(formatIndex) + GuardBytes, Guard), picture(AvcIntraPictureBytes(formatIndex)) {}
  int16_t* data() { return reinterpret_cast<int16_t*>(bytes.data()); }
  bool GuardIntact() const {
    for (size_t i = picture; i < bytes.size(); ++i)
      if (bytes[i] != Guard) return false;
    return true;
  }
  bool Untouched() const {
    for (uint8_t b : bytes)
      if (b != Guard) return false;
    return true;
  }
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
  std::vector<std::string> units;
  std::string reference;
  size_t bytes;
  explicit LoadedStream(const AvcIntraStream& stream)
      : units(ReadAccessUnits(stream.name)),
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
      EXPECT_EQ(std::memcmp(out.bytes.data(), s.Picture(n), s.bytes), 0);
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
      EXPECT_EQ(std::memcmp(next.bytes.data(), s.Picture(2), s.bytes), 0);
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

// Damaged access units by the hundred: bytes flipped, runs overwritten,
// units cut at random points. Each either decodes or fails; none writes
// past the picture, and a good frame afterwards still decodes exactly.
TEST(AvcIntraDecoder, MutatedAccessUnitsNeverWritePastThePicture) {
  constexpr int CasesPerStream = 150;
  for (const AvcIntraStream& stream : {AvcIntraStreams[1], AvcIntraStreams[3]}) {
    SCOPED_TRACE(stream.name);
    const LoadedStream s(stream);
    const std::vector<std::string>& units = s.units;
    ASSERT_EQ(units.size(), 3u);
    std::mt19937 random(1000 + stream.formatIndex);
    int decoded = 0, failed = 0;
    for (int n = 0; n < CasesPerStream; ++n) {
      std::string unit = units[n % 3];
      switch (n % 3) {
        case 0:  // a few bytes flipped anywhere
          for (int k = 1 + int(random() % 8); k > 0; --k) unit[random() % unit.size()] ^= char(1 << (random() % 8));
          break;
        case 1: {  // a run overwritten
          const size_t at = random() % unit.size(), run = std::min<size_t>(1 + random() % 2000, unit.size() - at);
          for (size_t i = 0; i < run; ++i) unit[at + i] = char(random());
          break;
        }
        default:  // cut short
          unit.resize(random() % unit.size());
      }
      PlanarOutput out(stream.formatIndex);
      const int result = Decode(unit, out, stream.formatIndex);
      ASSERT_TRUE(result == AvcIntraPictureWritten || result == AvcIntraFailed) << "case " << n;
      ASSERT_TRUE(out.GuardIntact()) << "case " << n;
      if (result == AvcIntraFailed) {
        ASSERT_TRUE(out.Untouched()) << "case " << n;
        ++failed;
      } else {
        ++decoded;
      }
    }
    TakeCodecMessages();
    EXPECT_GT(failed, 0);
    PlanarOutput next(stream.formatIndex);
    ASSERT_EQ(Decode(units[0], next, stream.formatIndex), AvcIntraPictureWritten);
    EXPECT_EQ(std::memcmp(next.bytes.data(), s.Picture(0), s.bytes), 0);
    std::printf("%s: %d mutated units decoded, %d refused\n", stream.name, decoded, failed);
  }
}
