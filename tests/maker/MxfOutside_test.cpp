// Real-Time files through the outside tools, and the outside tools' files
// through our reader. Our files carry frames of our own DV encoder; ffprobe,
// ffmpeg and mediainfo are Debian's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CodecRuntime.h"
#include "DvEncoder.h"
#include "FormatTables.h"
#include "MxfFiles.h"
#include "MxfHeaders.h"
#include "MxfTestBytes.h"
#include "MxfWriter.h"
#include "OutsideTools.h"
#include "RawPicture.h"

namespace {
std::string DataFile(const std::string& picture, int width, int height) {
  return std::string(ORVA_TEST_DATA) + "/encoder/" + picture + "_" + std::to_string(width) + "x" +
         std::to_string(height) + ".yuv";
}

bool Load(const std::string& file, int width, int height, PlanarPicture& picture) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return false;
  const bool ok = ReadPlanarPicture(in, width, height, picture);
  std::fclose(in);
  return ok;
}

struct Format {
  int f;
  uint32_t num, den;
  const char* name;
  const char* fieldOrder;  // as ffprobe reports it
  // mediainfo's commercial name of the DV profile; it names none for 525-line
  // DVCPRO, whose 4:1:1 frames look like consumer DV, and tells that one by its labels.
  const char* profile;
};

// Every format the maker writes (1, 2, 3 and 10), at the rates it picks, and
// the other two DVCPRO HD and DVCPRO 25 rates of the same family.
const Format Formats[] = {
    {1, 30000, 1001, "DVCPRO HD 1080i 59.94", "tt", "DVCPRO HD"},
    {3, 25, 1, "DVCPRO HD 1080i 50", "tt", "DVCPRO HD"},
    {2, 60000, 1001, "DVCPRO HD 720p 59.94", "progressive", "DVCPRO HD"},
    {2, 30000, 1001, "DVCPRO HD 720p at 29.97", "progressive", "DVCPRO HD"},
    {4, 50, 1, "DVCPRO HD 720p 50", "progressive", "DVCPRO HD"},
    {10, 30000, 1001, "DVCPRO 480i 59.94", "bb", ""},
    {9, 25, 1, "DVCPRO 576i 50", "bb", "DVCPRO"},
};
constexpr uint32_t FrameCount = 6;
const char* const Pictures[] = {"camera0", "camera5", "pattern"};

// Writes one Real-Time file of FrameCount frames; the pictures it coded come back in `sources`.
bool WriteRealTimeFile(const Format& fmt, const std::string& path, std::vector<PlanarPicture>& sources,
                       int pairOffset) {
  const int f = fmt.f, width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
  const bool interlaced = f != 2 && f != 4;
  auto writer = std::make_unique<MxfWriter>();
  const int fd = OpenForWriting(path);
  if (fd < 0) return false;
  const std::string digits(64, '0');
  bool ok = writer->WriteHeader(fd, ProxyFormats.FrameBytes[f], width, interlaced ? lines / 2 : lines, interlaced, 10,
                                2, 1, f, 16, 9, "0001AA", FrameCount, fmt.num, fmt.den, 0, digits.c_str());
  // The encoder's pair counter may run ahead of the writer's pair: the writer
  // must then move the segments where the stamped channels expect them.
  HdPairCounter = pairOffset;
  std::vector<uint8_t> dif(static_cast<size_t>(ProxyFormats.FrameBytes[f])), packed, stretch;
  for (uint32_t j = 0; j < FrameCount; ++j) {
    PlanarPicture picture;
    if (!Load(DataFile(Pictures[j % 3], width, lines), width, lines, picture)) return false;
    PackYuv422(picture, packed);
    stretch.resize(packed.size());
    if (f <= 4)
      EncodeHdFrame(dif.data(), stretch.data(), packed.data(), width, -lines, 1, 0, f, int(j), 2, 0, 1);
    else
      EncodeSdFrame(dif.data(), nullptr, packed.data(), width, -lines, 1, 0, f, int(j), 2, 0, 1);
    ok = writer->WriteFrame(fd, dif.data(), f, int(dif.size())) && ok;
    sources.push_back(std::move(picture));
  }
  ok = writer->WriteFooter(fd, ProxyFormats.FrameBytes[f], fmt.num, fmt.den, f) && ok;
  ok = writer->Commit(fd) && ok;
  return writer->Close(fd) && ok;
}
}  // namespace

TEST(MxfOutside, OurFilesThroughFfprobeFfmpegAndMediainfo) {
  ScratchFolder folder;
  for (const Format& fmt : Formats) {
    for (int pairOffset : {0, 1}) {
      if (pairOffset && fmt.f != 2 && fmt.f != 4) continue;
      SCOPED_TRACE(std::string(fmt.name) + (pairOffset ? ", encoder one pair ahead" : ""));
      const int f = fmt.f, width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
      const std::string file = folder.File("rt.mxf"), decoded = folder.File("rt.yuv");
      std::vector<PlanarPicture> sources;
      ASSERT_TRUE(WriteRealTimeFile(fmt, file, sources, pairOffset)) << "run tools/make-testdata.sh";

      const std::string rate = std::to_string(fmt.num) + "/" + std::to_string(fmt.den);
      // One OP-Atom file whose one picture stream is DV. The material package's
      // four sound tracks show as data streams: they name the
      // separate audio files of the format, which a Real-Time file never has.
      EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format=format_name,nb_streams:format_tags=operational_pattern_ul"
                        " -of default=nw=1 '" + file + "'"),
                "nb_streams=5\nformat_name=mxf\nTAG:operational_pattern_ul=060e2b34.04010102.0d010201.10020000\n");
      EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file + "'"),
                "video\ndata\ndata\ndata\ndata\n");
      EXPECT_EQ(RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=codec_name,width,height,"
                        "field_order,r_frame_rate,nb_read_frames -of default=nw=1 '" + file + "'"),
                "codec_name=dvvideo\nwidth=" + std::to_string(width) + "\nheight=" + std::to_string(lines) +
                    "\nfield_order=" + fmt.fieldOrder + "\nr_frame_rate=" + rate + "\nnb_read_frames=" +
                    std::to_string(FrameCount) + "\n");

      const std::string errors = (
          RunCommand("ffmpeg -nostdin -v error -y -i '" + file + "' -f rawvideo -pix_fmt yuv422p '" + decoded + "'"));
      EXPECT_EQ(errors, "") << "ffmpeg reported errors";
      std::FILE* in = std::fopen(decoded.c_str(), "rb");
      ASSERT_TRUE(in);
      double worst = 1000;
      for (uint32_t j = 0; j < FrameCount; ++j) {
        PlanarPicture frame;
        ASSERT_TRUE(ReadPlanarPicture(in, width, lines, frame)) << "frame " << j;
        worst = std::min(worst, Psnr(sources[j], frame, width, lines, false));
      }
      PlanarPicture extra;
      EXPECT_FALSE(ReadPlanarPicture(in, width, lines, extra)) << "more frames than written";
      std::fclose(in);
      std::printf("%-26s %s worst frame %.2f dB\n", fmt.name, pairOffset ? "(pair moved)" : "            ", worst);
      // Segments in the wrong place or a wrong channel decode to garbage far below this.
      EXPECT_GT(worst, 30.0);

      const std::string general = RunCommand("mediainfo --Inform='General;%Format%|%Format_Profile%' '" + file + "'");
      const std::string video = RunCommand(
          "mediainfo --Inform='Video;%Format%|%Format_Commercial_IfAny%|%CodecID%|%Width%|%Height%|%FrameRate%|%ScanType%'"
          " '" + file + "'");
      std::printf("  mediainfo: %s  %s", general.c_str(), video.c_str());
      EXPECT_EQ(general, "MXF|OP-Atom\n");
      const MxfFormatLabel& label = DvMxfLabels[f];
      char codecId[64];
      std::snprintf(codecId, sizeof codecId, "0D0103010202%02X02-0401020202%02X%02X00", label.containerZz,
                    label.pictureXx, label.pictureYy);
      char frameRate[16];
      std::snprintf(frameRate, sizeof frameRate, "%.3f", double(fmt.num) / fmt.den);
      EXPECT_EQ(video, std::string("DV|") + fmt.profile + "|" + codecId + "|" + std::to_string(width) + "|" +
                           std::to_string(lines) + "|" + frameRate + "|" + (fmt.f == 2 || fmt.f == 4 ? "Progressive" : "Interlaced") +
                           "\n");
    }
  }
}

namespace {
struct ForeignFile {
  const char* name;
  const char* encode;  // ffmpeg arguments between the input and the muxer
  const char* size;
  const char* rate;
  uint8_t theirKey[4];  // bytes 12 to 15 of ffmpeg's essence element key
  uint8_t ourKey[4];    // the same element under the key our reader knows
  int formatIndex;      // from the picture label, which the walk reads
  bool avc;
};

// ffmpeg's OP-Atom muxer: DV-family frames, and AVC-Intra 100 through
// Debian's libx264.
const ForeignFile ForeignFiles[] = {
    {"DVCPRO HD 1080i", "-pix_fmt yuv422p -c:v dvvideo", "1280x1080", "30000/1001", {0x18, 0x01, 0x01, 0x00},
     {0x18, 0x01, 0x02, 0x01}, 1, false},
    {"DVCPRO HD 720p", "-pix_fmt yuv422p -c:v dvvideo", "960x720", "60000/1001", {0x18, 0x01, 0x01, 0x00},
     {0x18, 0x01, 0x02, 0x01}, 2, false},
    {"DVCPRO 480i", "-pix_fmt yuv411p -c:v dvvideo", "720x480", "30000/1001", {0x18, 0x01, 0x01, 0x00},
     {0x18, 0x01, 0x02, 0x01}, 10, false},
    {"DV 576i", "-pix_fmt yuv420p -c:v dvvideo", "720x576", "25", {0x18, 0x01, 0x01, 0x00},
     {0x18, 0x01, 0x02, 0x01}, 6, false},
    {"AVC-Intra 100 1080", "-pix_fmt yuv422p10le -c:v libx264 -x264opts avcintra-class=100", "1920x1080",
     "30000/1001", {0x15, 0x01, 0x05, 0x00}, {0x15, 0x01, 0x06, 0x01}, 40, true},
};
constexpr int ForeignFrames = 5;

// Offset of the first essence element whose key ends with `tail`; 0 when none.
size_t FindEssenceKey(const std::vector<uint8_t>& file, const uint8_t tail[4]) {
  uint8_t key[16];
  std::memcpy(key, MxfDvEssenceKey, 12);
  std::memcpy(key + 12, tail, 4);
  for (size_t at = 0; at + 16 <= file.size(); ++at)
    if (std::memcmp(&file[at], key, 16) == 0) return at;
  return 0;
}

// Offset of item `tag` inside the first set under `key`; 0 when none.
size_t FindItem(const std::vector<uint8_t>& file, const uint8_t key[16], uint16_t tag) {
  for (size_t at = 0; at + 20 <= file.size(); ++at) {
    if (std::memcmp(&file[at], key, 16) != 0 || file[at + 16] != 0x83) continue;
    const size_t end = at + 20 + (size_t(file[at + 17]) << 16 | size_t(file[at + 18]) << 8 | file[at + 19]);
    for (size_t i = at + 20; i + 4 <= end && end <= file.size();) {
      if ((file[i] << 8 | file[i + 1]) == tag) return i;
      i += 4 + (file[i + 2] << 8 | file[i + 3]);
    }
    return 0;
  }
  return 0;
}
}  // namespace

TEST(MxfOutside, FfmpegFilesAreReadAsFarAsOurKeysReachAndNeverFromAWrongOffset) {
  ScratchFolder folder;
  for (const ForeignFile& c : ForeignFiles) {
    SCOPED_TRACE(c.name);
    const std::string file = folder.File("theirs.mxf"), essence = folder.File("theirs.bin");
    const std::string made = RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::string(c.size) +
                                     ":rate=" + c.rate + " -frames:v " + std::to_string(ForeignFrames) + " " +
                                     c.encode + " -f mxf_opatom '" + file + "'");
    RunCommand("ffmpeg -nostdin -v error -y -i '" + file + "' -c:v copy -f rawvideo '" + essence + "'");
    std::vector<uint8_t> bytes = ReadFileBytes(file);
    ASSERT_FALSE(bytes.empty()) << "ffmpeg made no file: " << made;
    const std::vector<uint8_t> frames = ReadFileBytes(essence);
    ASSERT_FALSE(frames.empty());
    const size_t keyAt = FindEssenceKey(bytes, c.theirKey);
    ASSERT_NE(keyAt, 0u) << "ffmpeg's essence key changed";
    const size_t start = keyAt + 16 + 1 + (bytes[keyAt + 16] & 0x7F);
    EXPECT_NE(start, 32768u);
    std::printf("%-20s essence key ends %02X %02X %02X %02X at %zu, essence at %zu\n", c.name, c.theirKey[0],
                c.theirKey[1], c.theirKey[2], c.theirKey[3], keyAt, start);

    // As written: the walk reads the descriptor, finds no essence under its
    // keys and refuses the file.
    MxfHeaderValues v;
    MxfWalkOutcome out = WalkBytes(bytes, v);
    EXPECT_EQ(out.result, MxfNoEssence);
    EXPECT_FALSE(out.essenceFound);
    EXPECT_FALSE(out.unfinished);
    EXPECT_FALSE(out.invalidKey);
    EXPECT_TRUE(v.complete);
    EXPECT_EQ(v.formatIndex, c.formatIndex);
    // ffmpeg's descriptor has no container duration (its sequences carry it).
    EXPECT_EQ(v.videoDuration, 0u);

    // Under the key we know, the essence is found where it really starts, not
    // at 32,768, and its bytes there are the frames ffmpeg reads. Still no
    // frame size can be known (no duration before the essence, and ffmpeg's
    // index segment follows it), so the file is refused rather than read
    // frame by frame from a guess.
    std::memcpy(&bytes[keyAt + 12], c.ourKey, 4);
    MxfHeaderValues w;
    out = WalkBytes(bytes, w);
    EXPECT_TRUE(out.essenceFound);
    EXPECT_TRUE(out.unsized);
    EXPECT_EQ(out.result, MxfNoEssence);
    EXPECT_EQ(w.videoEssencePosition, int64_t(start));
    EXPECT_EQ(w.videoEssenceLength, int64_t(frames.size()));
    ASSERT_GE(bytes.size(), start + frames.size());
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), bytes.begin() + int64_t(start)));
    EXPECT_EQ(w.firstFrameBytes, 0);

    // With a container duration in its descriptor the DV file would be read,
    // from its own essence start and at its true frame size.
    if (!c.avc) {
      const size_t at = FindItem(bytes, MxfCdciDescriptorKey, 0x3006);
      ASSERT_NE(at, 0u) << "ffmpeg's descriptor changed";
      // Its 4-byte linked track id item becomes a container duration of 4 bytes.
      bytes[at] = 0x30, bytes[at + 1] = 0x02;
      bytes[at + 4] = bytes[at + 5] = bytes[at + 6] = 0, bytes[at + 7] = ForeignFrames;
      MxfHeaderValues d;
      out = WalkBytes(bytes, d);
      EXPECT_EQ(out.result, MxfVideo);
      EXPECT_EQ(d.videoEssencePosition, int64_t(start));
      EXPECT_EQ(d.firstFrameBytes, ProxyFormats.FrameBytes[c.formatIndex]);
      EXPECT_EQ(size_t(d.firstFrameBytes) * ForeignFrames, frames.size());
      for (uint64_t k = 0; k < ForeignFrames; ++k) {
        int64_t offset = 0;
        int size = 0;
        ASSERT_TRUE(MxfFramePlace(d, k, offset, size));
        EXPECT_TRUE(std::equal(bytes.begin() + offset, bytes.begin() + offset + size, frames.begin() + int64_t(k) * size))
            << "frame " << k;
      }
    }
  }
}
