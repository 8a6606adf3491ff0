// Frames of outside encoders and the judgement of outside decoders: ffmpeg's
// dvvideo frames of every DV profile decode with our decoder about as well as
// with ffmpeg's own decoder, measured against the source picture; our
// encoder's frames decode alike in both; GStreamer's dvdec (libdv) agrees
// with us on the 25 Mbit/s formats it knows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "DvFrameDecoder.h"
#include "DvTestFrames.h"
#include "FormatTables.h"
#include "OutsideTools.h"

namespace {
// The layout decides the size of the Cb and Cr planes and which of our 4:2:2 samples FromPacked
// keeps.
enum class Chroma { C411, C420, C422 };

// The name is part of the test data's file names, f indexes the ProxyFormats tables, and chroma is
// the layout of the raw planes ffmpeg gives for this profile.
struct Profile {
  const char* name;
  int f;
  Chroma chroma;
};
const Profile Profiles[] = {
    {"dv25ntsc", 10, Chroma::C411},    {"dvcpro25pal", 9, Chroma::C411},  {"dv25pal", 6, Chroma::C420},
    {"dvcpro50ntsc", 8, Chroma::C422},
    {"dvcpro50pal", 7, Chroma::C422},  {"hd1080i60", 1, Chroma::C422},    {"hd1080i50", 3, Chroma::C422},
    {"hd720p60", 2, Chroma::C422},     {"hd720p50", 4, Chroma::C422},
};
const char* const Pictures[] = {"mandel", "pattern"};

// How far (dB) our decode of ffmpeg's frames may lie below ffmpeg's own, each
// plane against the source. HD holds 0.5 dB. In SD the fixed-point inverse
// transform and the 16-bit dequantisation our decoder is built on cost up to
// 0.9 dB of luma on these near-lossless (52-54 dB) pictures: the mean error
// is a fraction of a level, spread over the blocks' corners.
double Margin(int f, int plane) { return f <= 4 ? 0.5 : plane == 0 ? 1.0 : 0.5; }

// One picture as three separate planes of 8-bit samples, rows following each other without
// padding. Two pictures can be compared sample by sample only when both were laid out for the same
// Chroma.
struct Planes {
  int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
  std::vector<uint8_t> y, cb, cr;
};

// A width of 720 gives 180 chroma samples in 4:1:1 and 360 in the other two layouts.
int ChromaWidth(int width, Chroma c) { return c == Chroma::C411 ? width / 4 : width / 2; }
int ChromaHeight(int height, Chroma c) { return c == Chroma::C420 ? height / 2 : height; }

// Reads one raw planar frame. The plane sizes come from the arguments and not from the file, so a
// missing or short file gives false, while bytes after the first frame stay unread.
bool LoadPlanes(const std::string& file, int width, int height, Chroma c, Planes& p) {
  p.width = width;
  p.height = height;
  p.chromaWidth = ChromaWidth(width, c);
  p.chromaHeight = ChromaHeight(height, c);
  p.y.resize(static_cast<size_t>(width) * height);
  p.cb.resize(static_cast<size_t>(p.chromaWidth) * p.chromaHeight);
  p.cr.resize(p.cb.size());
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return false;
  // The file holds Y, Cb, Cr in this order, and && keeps the reads in sequence; a short read ends
  // the chain.
  const bool ok = std::fread(p.y.data(), 1, p.y.size(), in) == p.y.size() &&
                  std::fread(p.cb.data(), 1, p.cb.size(), in) == p.cb.size() &&
                  std::fread(p.cr.data(), 1, p.cr.size(), in) == p.cr.size();
  std::fclose(in);
  return ok;
}

// The caller sizes the vector beforehand, and that size is the number of bytes that must be there.
bool LoadBytes(const std::string& file, std::vector<uint8_t>& bytes) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return false;
  const bool ok = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
  std::fclose(in);
  return ok;
}

bool SaveBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // The close comes first in the expression so that it also happens after a short write. Its
  // result counts because buffered bytes may be written only at that point.
  return std::fclose(out) == 0 && ok;
}

// Our packed 4:2:2 decode in the profile's chroma layout: a 4:1:1 sample
// serves four pixels, so every other 4:2:2 sample is the decoded one; a
// 4:2:0 chroma row serves two lines, so every other row's is.
Planes FromPacked(const std::vector<uint8_t>& packed, int width, int height, Chroma c) {
  Planes p;
  p.width = width;
  p.height = height;
  p.chromaWidth = ChromaWidth(width, c);
  p.chromaHeight = ChromaHeight(height, c);
  // For 4:1:1, i = 1 reads Cb from byte 9 and Cr from byte 11 of the row, the pair of pixels 4 and
  // 5.
  const int step = c == Chroma::C411 ? 2 : 1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &packed[static_cast<size_t>(y) * width * 2];
    for (int x = 0; x < width; ++x) p.y.push_back(row[2 * x]);
    // The luma of this line is already stored; only the chroma of odd lines is left out.
    if (c == Chroma::C420 && y % 2) continue;
    for (int i = 0; i < p.chromaWidth; ++i) {
      p.cb.push_back(row[4 * i * step + 1]);
      p.cr.push_back(row[4 * i * step + 3]);
    }
  }
  return p;
}

// Peak signal-to-noise ratio in dB from the mean squared difference. The loop runs over a, so b
// needs at least as many samples. An error of one level in each sample gives 10 * log10(65025),
// about 48.1 dB.
double PlanePsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double error = 0;
  for (size_t i = 0; i < a.size(); ++i) error += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
  // Equal planes would divide by zero; 99 dB stands for them and stays a finite number for the
  // comparisons.
  return error == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / error);
}

const std::vector<uint8_t>& Plane(const Planes& p, int i) { return i == 0 ? p.y : i == 1 ? p.cb : p.cr; }

// For example mandel_dv25ntsc.dv in the decoder folder of the test data.
std::string DataFile(const std::string& picture, const Profile& p, const char* kind) {
  return std::string(ORVA_TEST_DATA) + "/decoder/" + picture + "_" + p.name + "." + kind;
}

// Decodes one frame to packed 4:2:2. The output asks for the coded width although the input states
// the display width, so pictures are compared on coded samples. A failed decode is recorded by
// EXPECT_EQ, but the buffer is still returned and the test goes on.
std::vector<uint8_t> DecodeCoded(const std::vector<uint8_t>& dif, int f) {
  static std::vector<uint8_t> work(DvWorkBufferBytes);
  const int width = ProxyFormats.CodedWidth[f], lines = ProxyFormats.Lines[f];
  DvFrameFormat in, out;
  in.width = ProxyFormats.DisplayWidth[f];
  in.height = lines;
  in.sizeImage = static_cast<uint32_t>(dif.size());
  out.width = width;
  // The negative height asks for the top line first, which is the row order of the planar files.
  out.height = -lines;
  out.bitCount = 16;
  std::vector<uint8_t> packed(static_cast<size_t>(width) * lines * 2);
  EXPECT_EQ(DecodeDvFrame(out, packed.data(), in, dif.data(), work.data(), 1, 1, 0), DvDecodeResult::Decoded);
  return packed;
}

const char* FfmpegFormat(Chroma c) {
  return c == Chroma::C411 ? "yuv411p" : c == Chroma::C420 ? "yuv420p" : "yuv422p";
}
}  // namespace

// Three files belong to each picture and profile: ffmpeg's DV frame, the source planes and
// ffmpeg's decode of that frame. The source has the profile's own chroma layout, so all three
// planes can be measured against it.
TEST(OutsideFrames, FfmpegFramesDecodeAsWellAsFfmpegDecodesThem) {
  for (const Profile& p : Profiles)
    for (const char* picture : Pictures) {
      SCOPED_TRACE(std::string(p.name) + " " + picture);
      const int width = ProxyFormats.CodedWidth[p.f], lines = ProxyFormats.Lines[p.f];
      std::vector<uint8_t> dif(ProxyFormats.FrameBytes[p.f]);
      Planes source, theirs;
      ASSERT_TRUE(LoadBytes(DataFile(picture, p, "dv"), dif)) << "run tools/make-testdata.sh";
      ASSERT_TRUE(LoadPlanes(DataFile(picture, p, "src.yuv"), width, lines, p.chroma, source));
      ASSERT_TRUE(LoadPlanes(DataFile(picture, p, "ff.yuv"), width, lines, p.chroma, theirs));
      // The format must also be recognised from the frame's bytes and its line count, not just be
      // assumed from the table.
      EXPECT_EQ(DvFrameFormatIndex(dif.data(), lines), p.f);
      const Planes ours = FromPacked(DecodeCoded(dif, p.f), width, lines, p.chroma);
      double o[3], t[3];
      for (int i = 0; i < 3; ++i) {
        o[i] = PlanePsnr(Plane(source, i), Plane(ours, i));
        t[i] = PlanePsnr(Plane(source, i), Plane(theirs, i));
        // The bar moves with ffmpeg's result: if it reaches 53.0 dB of luma on an SD frame, ours
        // needs 52.0 dB.
        EXPECT_GE(o[i], t[i] - Margin(p.f, i)) << "plane " << i;
      }
      std::printf("%-12s %-7s FormatIndex %2d  ours Y %.2f Cb %.2f Cr %.2f dB   ffmpeg Y %.2f Cb %.2f Cr %.2f dB\n",
                  p.name, picture, p.f, o[0], o[1], o[2], t[0], t[1], t[2]);
    }
}

// Needs ffmpeg at run time, because the frames are encoded here and not taken from the test data.
TEST(OutsideFrames, OurEncodersFramesDecodeAlikeInFfmpegAndOurs) {
  TempFolder temp;
  for (const Profile& p : Profiles) {
    if (p.chroma == Chroma::C420) continue;  // our encoder makes no 4:2:0 frames
    SCOPED_TRACE(p.name);
    const int width = ProxyFormats.CodedWidth[p.f], lines = ProxyFormats.Lines[p.f];
    std::vector<uint8_t> source422(static_cast<size_t>(width) * lines * 2);
    Planes planar;
    // The encoder takes packed 4:2:2, so this source is 4:2:2 even for the 4:1:1 profiles.
    ASSERT_TRUE(LoadPlanes(DataFile("mandel", p, "src422.yuv"), width, lines, Chroma::C422, planar));
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* d = &source422[(static_cast<size_t>(y) * width + x) * 2];
        d[0] = planar.y[static_cast<size_t>(y) * width + x];
        // Even pixels carry Cb and odd ones Cr: pixel 5 puts Cr sample 2 into byte 11 of its row.
        d[1] = (x % 2 ? planar.cr : planar.cb)[static_cast<size_t>(y) * width / 2 + x / 2];
      }
    const std::vector<uint8_t> dif = EncodeTestFrame(p.f, source422);
    const std::string dv = temp.path + "/ours.dv", decoded = temp.path + "/ffmpeg.yuv";
    ASSERT_TRUE(SaveBytes(dv, dif));
    // The output keeps the profile's own chroma layout, so no chroma resampling gets into the
    // comparison. The -y lets each profile overwrite the files of the one before.
    RunCommand("ffmpeg -nostdin -loglevel fatal -y -f dv -i '" + dv + "' -pix_fmt " + FfmpegFormat(p.chroma) +
               " -f rawvideo '" + decoded + "'");
    Planes theirs;
    ASSERT_TRUE(LoadPlanes(decoded, width, lines, p.chroma, theirs)) << "ffmpeg decoded nothing";
    const Planes ours = FromPacked(DecodeCoded(dif, p.f), width, lines, p.chroma);
    const double agree[3] = {PlanePsnr(theirs.y, ours.y), PlanePsnr(theirs.cb, ours.cb), PlanePsnr(theirs.cr, ours.cr)};
    // Only luma is held against the source: planar has 4:2:2 chroma, whose planes are larger than
    // those of a 4:1:1 decode.
    const double lumaOurs = PlanePsnr(planar.y, ours.y), lumaTheirs = PlanePsnr(planar.y, theirs.y);
    std::printf("%-12s our encoder: ours vs ffmpeg Y %.2f Cb %.2f Cr %.2f dB; luma vs source ours %.2f ffmpeg %.2f\n",
                p.name, agree[0], agree[1], agree[2], lumaOurs, lumaTheirs);
    EXPECT_GE(lumaOurs, lumaTheirs - Margin(p.f, 0));
    // 42 dB is a mean squared error of about 4.1, or some two levels per sample.
    for (double a : agree) EXPECT_GT(a, 42.0);
  }
}

TEST(OutsideFrames, GstreamerAgreesOnTheTwentyFiveMegabitFormats) {
  TempFolder temp;
  for (const Profile& p : Profiles) {
    // This check also leaves out dv25pal, which is 4:2:0, so dv25ntsc and dvcpro25pal remain.
    if (p.chroma != Chroma::C411) continue;  // libdv decodes no DVCPRO50 or DVCPRO HD
    SCOPED_TRACE(p.name);
    const int width = ProxyFormats.CodedWidth[p.f], lines = ProxyFormats.Lines[p.f];
    std::vector<uint8_t> ffmpegFrame(ProxyFormats.FrameBytes[p.f]);
    ASSERT_TRUE(LoadBytes(DataFile("mandel", p, "dv"), ffmpegFrame));
    Planes source;
    ASSERT_TRUE(LoadPlanes(DataFile("mandel", p, "src422.yuv"), width, lines, Chroma::C422, source));
    std::vector<uint8_t> packed(static_cast<size_t>(width) * lines * 2);
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < width; ++x) {
        packed[(static_cast<size_t>(y) * width + x) * 2] = source.y[static_cast<size_t>(y) * width + x];
        packed[(static_cast<size_t>(y) * width + x) * 2 + 1] =
            (x % 2 ? source.cr : source.cb)[static_cast<size_t>(y) * width / 2 + x / 2];
      }
    const std::vector<uint8_t> ourFrame = EncodeTestFrame(p.f, packed);
    // Both decoders get a frame from each encoder, so a disagreement on just one of them points to
    // that encoder's stream.
    const std::vector<uint8_t>* frames[] = {&ffmpegFrame, &ourFrame};
    for (const std::vector<uint8_t>* frame : frames) {
      const std::string dv = temp.path + "/in.dv", decoded = temp.path + "/gst.yuv";
      ASSERT_TRUE(SaveBytes(dv, *frame));
      // Y42B is planar 4:2:2, so dvdec's picture is loaded, and ours is unpacked, as C422 whatever
      // the profile's layout is.
      RunCommand("gst-launch-1.0 -q filesrc location='" + dv +
                 "' ! dvdemux ! dvdec ! videoconvert ! video/x-raw,format=Y42B ! filesink location='" + decoded + "'");
      Planes theirs;
      ASSERT_TRUE(LoadPlanes(decoded, width, lines, Chroma::C422, theirs)) << "dvdec decoded nothing";
      const Planes ours = FromPacked(DecodeCoded(*frame, p.f), width, lines, Chroma::C422);
      const double luma = PlanePsnr(theirs.y, ours.y), cb = PlanePsnr(theirs.cb, ours.cb), cr = PlanePsnr(theirs.cr, ours.cr);
      const double oursVsSource = PlanePsnr(source.y, ours.y), theirsVsSource = PlanePsnr(source.y, theirs.y);
      std::printf("%-12s %s frame: ours vs dvdec Y %.2f Cb %.2f Cr %.2f dB; luma vs source ours %.2f dvdec %.2f\n",
                  p.name, frame == &ourFrame ? "our" : "ffmpeg's", luma, cb, cr, oursVsSource, theirsVsSource);
      EXPECT_GT(luma, 42.0);
      EXPECT_GT(cb, 40.0);
      EXPECT_GT(cr, 40.0);
      // The allowance is 0.5 dB here, tighter than the 1.0 dB Margin would give for SD luma.
      EXPECT_GE(oursVsSource, theirsVsSource - 0.5);
    }
  }
}
