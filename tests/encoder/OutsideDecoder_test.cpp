// Our frames through an outside decoder: the system's ffmpeg must recognise
// each format, decode without complaint and give back the picture at least
// about as well as its own dvvideo encoder does on the same picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "CodecRuntime.h"
#include "DvEncoder.h"
#include "FormatTables.h"
#include "OutsideTools.h"
#include "RawPicture.h"

namespace {
struct Profile {
  int f;
  const char* size;
  const char* pixelFormat;
  const char* rate;
};
const Profile Profiles[] = {
    {1, "1280x1080", "yuv422p", "30000/1001"}, {2, "960x720", "yuv422p", "60000/1001"},
    {3, "1440x1080", "yuv422p", "25/1"},       {4, "960x720", "yuv422p", "50/1"},
    {10, "720x480", "yuv411p", "30000/1001"},  {5, "720x480", "yuv411p", "30000/1001"},
    {9, "720x576", "yuv411p", "25/1"},         {8, "720x480", "yuv422p", "30000/1001"},
    {7, "720x576", "yuv422p", "25/1"},
};

// How far (dB) our picture may lie below ffmpeg's own encoder's, luma and all
// planes, measured with a little slack. Camera pictures hold 0.5 dB in HD. The
// fixed-point transform (truncated row coefficients, DC quartered toward zero)
// caps very smooth pictures near 55-60 dB where ffmpeg reaches 60-67, and the
// SD classification and search code luma about 3 dB coarser than ffmpeg's
// rate-distortion search.
struct Floor {
  const char* picture;
  double hdLuma, hdAll, sdLuma, sdAll;
};
const Floor Floors[] = {
    {"camera0", 0.5, 0.5, 3.5, 3.3}, {"camera5", 0.5, 0.6, 3.5, 3.3}, {"black", 0.0, 0.0, 0.0, 0.0},
    {"white", 0.0, 0.0, 0.0, 0.0},   {"ramp", 6.0, 6.0, 4.3, 4.3},    {"bars", 6.5, 6.2, 5.8, 4.3},
    {"noise", 0.6, 0.6, 1.3, 1.8},   {"pattern", 0.5, 0.8, 4.6, 1.6},
};

// ffmpeg's probe of a lone frame cannot size the DV audio streams it finds and
// says so; that is about its audio probing, not our video.
std::string WithoutAudioProbeNotes(const std::string& text) {
  std::string kept, line;
  for (char c : text) {
    line.push_back(c);
    if (c != '\n') continue;
    if (line.find("[pcm_s16le @") == std::string::npos || line.find("channels not set") == std::string::npos) kept += line;
    line.clear();
  }
  return kept + line;
}

bool Load(const std::string& file, int width, int height, PlanarPicture& picture) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return false;
  const bool ok = ReadPlanarPicture(in, width, height, picture);
  std::fclose(in);
  return ok;
}

bool WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

std::string DataFile(const std::string& picture, const std::string& size) {
  return std::string(ORVA_TEST_DATA) + "/encoder/" + picture + "_" + size + ".yuv";
}

struct Scores {
  double oursLuma, oursAll, theirsLuma, theirsAll;
};
}  // namespace

TEST(OutsideDecoder, FfmpegDecodesEveryFormatWithinTheFloor) {
  TempFolder temp;
  std::map<int, std::vector<Scores>> results;
  for (const Profile& p : Profiles) {
    int width = 0, height = 0;
    std::sscanf(p.size, "%dx%d", &width, &height);
    for (const Floor& floor : Floors) {
      const char* name = floor.picture;
      SCOPED_TRACE(std::string("format ") + std::to_string(p.f) + " picture " + name);
      PlanarPicture source, ours, theirs;
      const std::string file = DataFile(name, p.size);
      ASSERT_TRUE(Load(file, width, height, source)) << "missing " << file << ": run tools/make-testdata.sh";
      std::vector<uint8_t> packed, stretch, dif(ProxyFormats.FrameBytes[p.f]);
      PackYuv422(source, packed);
      stretch.resize(packed.size());
      // A lone 720p frame must carry the first channel pair: that is where a
      // raw DV reader finds the stream's header.
      HdPairCounter = 0;
      if (p.f <= 4)
        EncodeHdFrame(dif.data(), stretch.data(), packed.data(), width, -height, 1, 0, p.f, 0, 2, 0, 1);
      else
        EncodeSdFrame(dif.data(), nullptr, packed.data(), width, -height, 1, 0, p.f, 0, 2, 0, 1);
      const std::string dv = temp.path + "/ours.dv", decoded = temp.path + "/ours.yuv";
      ASSERT_TRUE(WriteFile(dv, dif));

      const std::string probe = WithoutAudioProbeNotes(RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                    "stream=codec_name,width,height,pix_fmt,r_frame_rate -of csv=p=0 '" + dv + "'"));
      EXPECT_EQ(probe, std::string("dvvideo,") + std::to_string(width) + "," + std::to_string(height) + "," +
                           p.pixelFormat + "," + p.rate + "\n");
      const std::string errors = WithoutAudioProbeNotes(
          RunCommand("ffmpeg -nostdin -v error -y -i '" + dv + "' -f rawvideo -pix_fmt yuv422p '" + decoded + "'"));
      EXPECT_EQ(errors, "") << "ffmpeg reported errors";
      ASSERT_TRUE(Load(decoded, width, height, ours));

      const std::string theirsDv = temp.path + "/theirs.dv", theirsYuv = temp.path + "/theirs.yuv";
      RunCommand("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv422p -s " + std::string(p.size) + " -r " + p.rate +
          " -i '" + file + "' -pix_fmt " + p.pixelFormat + " -c:v dvvideo -f dv '" + theirsDv + "'");
      RunCommand("ffmpeg -nostdin -v error -y -i '" + theirsDv + "' -f rawvideo -pix_fmt yuv422p '" + theirsYuv + "'");
      ASSERT_TRUE(Load(theirsYuv, width, height, theirs)) << "ffmpeg's own encoder made no " << p.size << " frame";

      Scores s{Psnr(source, ours, width, height, true), Psnr(source, ours, width, height, false),
               Psnr(source, theirs, width, height, true), Psnr(source, theirs, width, height, false)};
      std::printf("FormatIndex %2d %-8s luma %6.2f dB (ffmpeg %6.2f)  all planes %6.2f dB (ffmpeg %6.2f)\n", p.f, name,
                  s.oursLuma, s.theirsLuma, s.oursAll, s.theirsAll);
      const bool hd = p.f <= 4;
      EXPECT_GE(s.oursLuma, s.theirsLuma - (hd ? floor.hdLuma : floor.sdLuma));
      EXPECT_GE(s.oursAll, s.theirsAll - (hd ? floor.hdAll : floor.sdAll));
      results[p.f].push_back(s);
    }
  }
  for (const Profile& p : Profiles) {
    double ours = 0, theirs = 0;
    for (const Scores& s : results[p.f]) {
      ours += s.oursAll;
      theirs += s.theirsAll;
    }
    const double n = results[p.f].empty() ? 1 : results[p.f].size();
    std::printf("FormatIndex %2d average all planes %6.2f dB, ffmpeg %6.2f dB\n", p.f, ours / n, theirs / n);
    // The average over these pictures stays within the same measured distance.
    EXPECT_GE(ours / n, theirs / n - (p.f <= 4 ? 2.0 : 2.3)) << "format " << p.f;
  }
}

// A stream of successive frames (720p alternating channel pairs, stretched
// display-width pictures) decodes frame by frame, each frame close to its
// picture reduced to the coded width.
TEST(OutsideDecoder, StreamsOfSeveralFrames) {
  TempFolder temp;
  struct Case {
    int f, width, height;
    const char* size;
  };
  for (Case c : {Case{2, 1280, 720, "1280x720"}, Case{1, 1920, 1080, "1920x1080"}, Case{8, 720, 480, "720x480"}}) {
    SCOPED_TRACE(c.f);
    const int coded = ProxyFormats.CodedWidth[c.f];
    HdPairCounter = 0;
    std::vector<uint8_t> stream;
    std::vector<PlanarPicture> expected;
    for (const char* name : {"camera0", "camera5", "bars"}) {
      PlanarPicture source;
      ASSERT_TRUE(Load(DataFile(name, c.size), c.width, c.height, source));
      std::vector<uint8_t> packed, stretch, dif(ProxyFormats.FrameBytes[c.f]);
      PackYuv422(source, packed);
      stretch.resize(packed.size());
      if (c.f <= 4)
        EncodeHdFrame(dif.data(), stretch.data(), packed.data(), c.width, -c.height, 1, 0, c.f, 0, 2, 0, 1);
      else
        EncodeSdFrame(dif.data(), nullptr, packed.data(), c.width, -c.height, 1, 0, c.f, 0, 2, 0, 1);
      stream.insert(stream.end(), dif.begin(), dif.end());
      std::vector<uint8_t> reduced(static_cast<size_t>(coded) * c.height * 2);
      for (int row = 0; row < c.height; ++row) {
        const uint8_t* from = packed.data() + static_cast<size_t>(row) * c.width * 2;
        uint8_t* to = reduced.data() + static_cast<size_t>(row) * coded * 2;
        if (coded == c.width)
          std::copy(from, from + coded * 2, to);
        else
          ShrinkRowYuv(to, from, coded, c.f);
      }
      expected.emplace_back();
      UnpackYuv422(reduced.data(), coded, c.height, expected.back());
    }
    const std::string dv = temp.path + "/stream.dv", decoded = temp.path + "/stream.yuv";
    ASSERT_TRUE(WriteFile(dv, stream));
    EXPECT_EQ(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                         "-of csv=p=0 '" + dv + "'"),
              "3\n");
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i '" + dv + "' -f rawvideo -pix_fmt yuv422p '" + decoded + "'"), "");
    std::FILE* in = std::fopen(decoded.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
      PlanarPicture picture;
      ASSERT_TRUE(ReadPlanarPicture(in, coded, c.height, picture)) << "frame " << frame;
      const double psnr = Psnr(expected[frame], picture, coded, c.height, false);
      std::printf("FormatIndex %d stream frame %d: %.2f dB\n", c.f, frame, psnr);
      EXPECT_GE(psnr, 45.0) << "frame " << frame;
    }
    std::fclose(in);
  }
}
