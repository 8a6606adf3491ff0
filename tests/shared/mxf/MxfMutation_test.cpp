// Damaged Real-Time files: a small finished file cut short at many lengths and
// mutated byte by byte with fixed seeds. The walk must end cleanly every
// time, and whenever it answers video its essence position must be the first
// byte after an essence element's key and length in that very file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "FormatTables.h"
#include "MxfFiles.h"
#include "MxfHeaders.h"
#include "MxfTestBytes.h"
#include "MxfWriter.h"


namespace {
// One DV25 frame: a finished file of 32,768 + 120,000 + 224 bytes.
std::vector<uint8_t> SmallFinishedFile() {
  ScratchFolder folder;
  const std::string path = folder.File("small.mxf");
  const int fd = OpenForWriting(path);
  EXPECT_GE(fd, 0);
  auto writer = std::make_unique<MxfWriter>();
  const std::string digits(64, '0');
  EXPECT_TRUE(writer->WriteHeader(fd, 120000, 720, 240, 1, 10, 2, 1, 10, 16, 9, "0001AA", 1, 30000, 1001, 0,
                                  digits.c_str()));
  std::vector<uint8_t> frame(120000, 0x1F);
  EXPECT_TRUE(writer->WriteFrame(fd, frame.data(), 10, 120000));
  EXPECT_TRUE(writer->WriteFooter(fd, 120000, 30000, 1001, 10));
  EXPECT_TRUE(writer->Commit(fd));
  writer->Close(fd);
  return ReadFileBytes(path);
}

bool IsEssenceKey(const uint8_t* key) {
  return std::memcmp(key, MxfDvEssenceKey, 16) == 0 || std::memcmp(key, MxfAvcEssenceKey, 16) == 0 ||
         std::memcmp(key, MxfSoundEssenceKey, 16) == 0;
}

// The essence position follows an essence key and a BER length that ends there.
bool EssenceStartsAfterItsKey(const std::vector<uint8_t>& file, int64_t position) {
  for (int lengthBytes = 1; lengthBytes <= 17; ++lengthBytes) {
    const int64_t key = position - lengthBytes - 16;
    if (key < 0) break;
    const uint8_t first = file[static_cast<size_t>(key + 16)];
    const int announced = first < 0x80 ? 1 : 1 + (first & 0x7F);
    if (announced == lengthBytes && IsEssenceKey(&file[static_cast<size_t>(key)])) return true;
  }
  return false;
}

void CheckWalk(const std::vector<uint8_t>& file, const std::string& what) {
  MxfHeaderValues v;
  int64_t end = 0;
  const MxfWalkOutcome out = WalkBytes(file, v, &end);
  ASSERT_TRUE(out.result == MxfNoEssence || out.result == MxfVideo || out.result == MxfAudio) << what;
  if (out.unfinished) {
    ASSERT_EQ(out.result, MxfVideo) << what;
    ASSERT_FALSE(v.complete) << what;
    return;
  }
  ASSERT_EQ(out.essenceFound, out.result != MxfNoEssence || out.unsized) << what;
  if (out.result == MxfVideo || out.unsized) {
    ASSERT_TRUE(EssenceStartsAfterItsKey(file, v.videoEssencePosition)) << what;
    ASSERT_EQ(end, v.videoEssencePosition) << what;
  }
  ASSERT_GE(v.formatIndex, 0) << what;
  ASSERT_LT(v.formatIndex, FormatIndexCount) << what;
  if (out.result == MxfVideo) {
    ASSERT_GT(v.firstFrameBytes, 0) << what;
  }
}
}  // namespace

TEST(MxfMutation, TruncatedFilesEndCleanly) {
  const std::vector<uint8_t> file = SmallFinishedFile();
  ASSERT_EQ(file.size(), 32768u + 120000 + 224);
  for (size_t length = 0; length <= 32800; length += (length < 200 ? 1 : 61)) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    CheckWalk(cut, "cut at " + std::to_string(length));
    MxfHeaderValues v;
    const MxfWalkOutcome out = WalkBytes(cut, v);
    // Before the essence element's length is whole, there is no essence.
    if (length < 32768) {
      EXPECT_EQ(out.result, MxfNoEssence) << length;
    }
  }
  MxfHeaderValues v;
  EXPECT_EQ(WalkBytes(file, v).result, MxfVideo);
}

TEST(MxfMutation, MutatedFilesEndCleanlyAndNeverPointElsewhere) {
  const std::vector<uint8_t> original = SmallFinishedFile();
  const std::vector<uint8_t> start(original.begin(), original.begin() + 32768 + 1000);
  int video = 0, none = 0;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> file = start;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int c = 0; c < changes; ++c) {
      // Mostly where the walk looks: keys, lengths and the metadata.
      const size_t at = random() % 4 == 0 ? random() % file.size() : random() % 6000;
      switch (random() % 4) {
        case 0: file[at] = static_cast<uint8_t>(random()); break;
        case 1: file[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 2: file[at] = 0xFF; break;
        default: file[at] = 0x00; break;
      }
    }
    if (random() % 5 == 0) file.resize(random() % file.size());
    CheckWalk(file, "seed " + std::to_string(seed));
    MxfHeaderValues v;
    const int result = WalkBytes(file, v).result;
    video += result == MxfVideo;
    none += result == MxfNoEssence;
  }
  // Both ends are reached: damage the walk passes over, and damage it refuses.
  EXPECT_GT(video, 100);
  EXPECT_GT(none, 100);
}
