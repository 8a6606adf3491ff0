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
#include "RawPicture.h"

namespace {
std::string RunTool(const std::string& command) {
  std::string output;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "cannot run " + command;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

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
      EXPECT_EQ(RunTool("ffprobe -v error -show_entries format=format_name,nb_streams:format_tags=operational_pattern_ul"
                        " -of default=nw=1 '" + file + "'"),
                "nb_streams=5\nformat_name=mxf\nTAG:operational_pattern_ul=060e2b34.04010102.0d010201.10020000\n");
      EXPECT_EQ(RunTool("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file + "'"),
                "video\ndata\ndata\ndata\ndata\n");
      EXPECT_EQ(RunTool("ffprobe -v error -count_frames -select_streams v -show_entries stream=codec_name,width,height,"
                        "field_order,r_frame_rate,nb_read_frames -of default=nw=1 '" + file + "'"),
                "codec_name=dvvideo\nwidth=" + std::to_string(width) + "\nheight=" + std::to_string(lines) +
                    "\nfield_order=" + fmt.fieldOrder + "\nr_frame_rate=" + rate + "\nnb_read_frames=" +
                    std::to_string(FrameCount) + "\n");

      const std::string errors = (
          RunTool("ffmpeg -nostdin -v error -y -i '" + file + "' -f rawvideo -pix_fmt yuv422p '" + decoded + "'"));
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

      const std::string general = RunTool("mediainfo --Inform='General;%Format%|%Format_Profile%' '" + file + "'");
      const std::string video = RunTool(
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
