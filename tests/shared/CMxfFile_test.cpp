// CMxfFile on real files: the placeholder, a finished file left open on its
// essence, files it cannot use, a file another process holds for writing,
// and the four audio slots.
#include <gtest/gtest.h>
#include <windows.h>

#include "CMxfFile.h"
#include "FormatTables.h"
#include "LogCapture.h"
#include "MxfTestBytes.h"
#include "SharedTestText.h"
#include "TestFiles.h"

namespace {
const uint8_t PlaceholderBytes[18] = {0x06, 0x0E, 0x00, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D,
                                      0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00, 0x01, 0x00};

// Built from the iterator pair, so zero bytes inside the data are kept.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A finished DVCPRO HD 720p file of three frames whose essence starts at `essenceAt`.
std::vector<uint8_t> FinishedFile(size_t essenceAt) {
  // The result is a header partition, the descriptor set, a second partition that serves as
  // padding, and the essence. The padding is sized to put the first essence byte, not its key, at
  // essenceAt.
  MxfBytes b;
  b.Key(FinishedPartitionKey()).Ber3(0x10).Zeros(0x10);
  b.Set(MxfCdciDescriptorKey,
        {{0x3001, Rational(60000, 1001)},
         {0x3002, Be64(3)},
         {0x3201, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x07, 0x00}}});
  // 20 is the padding partition's own key (16) and length (4); 24 is the essence key (16) and its
  // 8 length bytes. The subtraction is unsigned, so essenceAt must be at least 44 past the bytes
  // written so far or the fill wraps to a huge number.
  const size_t fill = essenceAt - b.bytes.size() - 20 - 24;
  b.Key(FinishedPartitionKey()).Ber3(static_cast<uint32_t>(fill)).Zeros(fill);
  // The size less the fill and the 20 header bytes is where the second partition's key begins; the
  // byte changed is the one at index 13 of that key.
  b.bytes[b.bytes.size() - fill - 20 + 13] = 0x03;  // a body partition: not a header
  // The length is 0x87 followed by seven bytes; 0x0AFC80 is 720000, three frames of 240000 bytes.
  b.Key(MxfDvEssenceKey).Raw({0x87, 0, 0, 0, 0, 0x0A, 0xFC, 0x80});
  b.Zeros(3 * 240000);
  return b.bytes;
}

std::vector<uint8_t> AudioFile() {
  MxfBytes b;
  b.Key(FinishedPartitionKey()).Ber3(0x10).Zeros(0x10);
  b.Set(MxfAes3DescriptorKey, {{0x3001, Rational(48000, 1)}, {0x3002, Be64(100)}, {0x3D01, Be32(24)}});
  // The length 0x012C is 300: 100 samples of 24 bits, 3 bytes each.
  b.Key(MxfSoundEssenceKey).Raw({0x83, 0, 0x01, 0x2C}).Zeros(300);
  return b.bytes;
}

Text Write(const TempFolder& folder, const wchar_t* name, const std::vector<uint8_t>& bytes) {
  WriteWholeFile(folder.Path() + name, AsText(bytes));
  return FromWide(folder.Path() + name);
}

// Tells whether somebody still holds the file, since Windows refuses to delete a file that is open
// without delete sharing. A true result has really deleted it, so this has to be the last use of
// that path.
bool Deletable(const Text& path) { return DeleteFile(path.c_str()) != 0; }
}  // namespace

TEST(CMxfFile, PlaceholderIsUnfinishedAndLeftClosed) {
  TempFolder folder;
  const Text path = Write(folder, L"clip.mxf", std::vector<uint8_t>(PlaceholderBytes, PlaceholderBytes + 18));
  CMxfFile mxf;
  // The unfinished file is still reported as video; only IsComplete tells it from a finished one,
  // and the format and duration keep their zero values.
  EXPECT_EQ(mxf.ReadHeaders(path.c_str(), QelFileRead | QelFileWrite), MxfVideo);
  EXPECT_FALSE(mxf.IsComplete());
  EXPECT_FALSE(mxf.VideoFile().IsOpen());
  EXPECT_EQ(mxf.GetFormatIndex(), 0);
  EXPECT_EQ(mxf.GetDuration(), 0u);
  EXPECT_TRUE(Deletable(path));
}

TEST(CMxfFile, FinishedFileIsLeftOpenOnItsEssence) {
  TempFolder folder;
  const Text path = Write(folder, L"done.mxf", FinishedFile(32768));
  CMxfFile mxf;
  ASSERT_TRUE(mxf.Open(path.c_str()));
  EXPECT_TRUE(mxf.IsComplete());
  EXPECT_TRUE(mxf.VideoFile().IsOpen());
  EXPECT_EQ(mxf.VideoFile().Tell(), 32768);
  EXPECT_EQ(mxf.GetVideoEssencePosition(), 32768);
  EXPECT_EQ(mxf.GetFormatIndex(), 2);
  EXPECT_EQ(mxf.GetDuration(), 3u);
  EXPECT_EQ(mxf.GetFirstFrameBytes(), 240000);
  EXPECT_FLOAT_EQ(mxf.GetFrameRate(), 59.94006f);
  EXPECT_EQ(mxf.Values().height, 720);
  // DVCPRO HD stores a 1280-pixel 720p line as 960 samples, so the coded width is less than the
  // picture's.
  EXPECT_EQ(mxf.Values().codedWidth, 960);
  EXPECT_EQ(Text(mxf.GetPath()), path);
  // Open for reading only: others may read, nobody may write meanwhile.
  EXPECT_FALSE(Deletable(path));
  mxf.Close();
  EXPECT_FALSE(mxf.VideoFile().IsOpen());
  EXPECT_TRUE(Deletable(path));

  // Another writer's file, essence elsewhere: the position says where.
  const Text other = Write(folder, L"other.mxf", FinishedFile(6000));
  // The same object is opened again after Close, so the position has to come from the new file and
  // not remain at 32768.
  ASSERT_TRUE(mxf.Open(other.c_str()));
  EXPECT_EQ(mxf.GetVideoEssencePosition(), 6000);
  EXPECT_EQ(mxf.VideoFile().Tell(), 6000);
  int64_t offset = 0;
  int size = 0;
  // A frame's place is the essence start plus the index times the frame size: frame 2 lies at 6000
  // + 480000 = 486000. Indexes count from 0, so 3 is already past the end of three frames.
  ASSERT_TRUE(mxf.GetFramePlace(2, offset, size));
  EXPECT_EQ(offset, 6000 + 2 * 240000);
  EXPECT_EQ(size, 240000);
  EXPECT_FALSE(mxf.GetFramePlace(3, offset, size));
}

TEST(CMxfFile, FileStillHeldForWritingOpensWithTheSharingFlags) {
  TempFolder folder;
  const Text path = Write(folder, L"making.mxf", FinishedFile(32768));
  HANDLE writer = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  CMxfFile shared, readOnly;
  // A second open succeeds only if its sharing mode admits the access already granted. The writer
  // has write access, so the reader must share writing as well.
  EXPECT_EQ(shared.ReadHeaders(path.c_str(), QelFileRead | QelFileWrite), MxfVideo);
  EXPECT_TRUE(shared.VideoFile().IsOpen());
  // Read-only sharing would deny the writer that already holds the file.
  EXPECT_EQ(readOnly.ReadHeaders(path.c_str(), QelFileRead), MxfNoEssence);
  CloseHandle(writer);
}

TEST(CMxfFile, UnusableFilesFailCleanlyAndStayAsTheyWere) {
  TempFolder folder;
  ScopedLogFile log(L"4", L"2");
  std::vector<uint8_t> finished = FinishedFile(32768);
  struct Case {
    const wchar_t* name;
    std::vector<uint8_t> bytes;
    const char* logged;
  };
  // The cut file ends inside the padding: with the essence at 32768 its key would start at 32744,
  // and only 32700 bytes are left. The headers are whole, but there is no essence to stand on.
  const Case cases[] = {
      {L"empty.mxf", {}, nullptr},
      {L"cut.mxf", std::vector<uint8_t>(finished.begin(), finished.begin() + 32700), nullptr},
      {L"riff.mxf", std::vector<uint8_t>(32, 'R'), "Invalid KLV key found "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const Text path = Write(folder, c.name, c.bytes);
    CMxfFile mxf;
    EXPECT_FALSE(mxf.Open(path.c_str()));
    EXPECT_FALSE(mxf.VideoFile().IsOpen());
    std::string after;
    ASSERT_TRUE(ReadWholeFile(Wide(path), &after));
    // Comparing the whole contents shows that a failed open neither truncates nor extends the
    // file, the empty one included.
    EXPECT_EQ(after, AsText(c.bytes));
    if (c.logged) EXPECT_NE(log.Contents().find(c.logged), std::string::npos);
  }
  CMxfFile missing;
  const Text nowhere = FromWide(folder.Path() + L"missing.mxf");
  EXPECT_EQ(missing.ReadHeaders(nowhere.c_str(), QelFileRead), MxfNoEssence);
  EXPECT_NE(log.Contents().find("Unable to open " + Narrow(Wide(nowhere)) + " (2l,0)"), std::string::npos)
      << log.Contents();
}

TEST(CMxfFile, FourAudioSlotsAndNoFifth) {
  TempFolder folder;
  CMxfFile mxf;
  Text paths[5];
  // Each ReadHeaders call on an audio file takes the next free slot and leaves the video file
  // closed. The fifth finds no slot and reports no essence, although its bytes equal those of the
  // other four.
  for (int i = 0; i < 5; ++i) {
    paths[i] = Write(folder, (L"a" + std::to_wstring(i) + L".mxf").c_str(), AudioFile());
    EXPECT_EQ(mxf.ReadHeaders(paths[i].c_str(), QelFileRead), i < 4 ? MxfAudio : MxfNoEssence) << i;
    EXPECT_FALSE(mxf.VideoFile().IsOpen());
  }
  EXPECT_EQ(mxf.AudioFileCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(mxf.AudioFile(i).IsOpen()) << i;
  // 24 bits per sample in the descriptor make 3 bytes.
  EXPECT_EQ(mxf.Values().audioBytesPerSample, 3);
  EXPECT_TRUE(Deletable(paths[4]));  // the refused fifth is not held
  mxf.CloseAudioFiles();
  EXPECT_EQ(mxf.AudioFileCount(), 0);
  // Deleting succeeds only if CloseAudioFiles has closed the handles themselves, not just reset
  // the count.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Deletable(paths[i])) << i;
}
