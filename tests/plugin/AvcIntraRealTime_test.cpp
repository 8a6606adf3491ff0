// AVC-Intra Real-Time files played through the loaded plug-in the way the
// host plays them. The files are OP-Atom MXF under the keys our reader
// knows: the Real-Time writer's own header, re-labelled for AVC-Intra, with
// x264's AVC-Intra access units as the essence. As P2 cameras lay them out,
// the parameter sets travel in the first frame only, so the first frame has
// a size of its own and no later frame decodes without it: the plug-in must
// decode frame 0 first whenever the decoder last served another format.
// Every frame is compared with ffmpeg's decode of the same access unit
// (tests/plugin/make-data.sh) converted by the frame decoder's own rules,
// byte for byte: both decodes are libavcodec's H.264 decoder from the same
// FFmpeg sources with the loop filter left out, which is bit-exact, and the
// conversion to the host's RGB or v210 is the decoder's own function applied
// to ffmpeg's planes, so any difference is a fault of the road between.
// DV files of other programs take the same road: ffmpeg's dvvideo frames in
// an OP-Atom file as a P2 camera lays it out (the clip-wrapped DV essence
// key, the essence at 32,768, the descriptor's container duration) play
// against ffmpeg's decode of the same frames, the right way up.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AvcIntraDecoder.h"
#include "BoxWatcher.h"
#include "FakeServer.h"
#include "FormatTables.h"
#include "FramePacking.h"
#include "FrameRows.h"
#include "MxfHeaders.h"
#include "MxfWriter.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "RegistryScope.h"
#include "TestFiles.h"

namespace {

const wchar_t SettingsKey[] = L"SOFTWARE\\TALVEX\\Orva";
constexpr size_t PluginFrameBuffer = 576000;  // the plug-in's buffer of one compressed frame

// A stream of make-data.sh and how a Real-Time file labels it.
struct AvcStream {
  const char* name;
  int formatIndex;
  uint8_t labelFamily;  // byte 14 of the picture coding label: 0x21 class 50, 0x31 class 100
  uint8_t labelCode;    // byte 15: 4 is 1080/25p, 9 is 720/50p
  uint32_t rate;        // frames a second
};
const AvcStream Ai100At1080 = {"rt_ai100_1080", 41, 0x31, 4, 25};
const AvcStream Ai50At720 = {"rt_ai50_720", 37, 0x21, 9, 50};

std::string ReadData(const std::string& name) {
  std::ifstream file(std::string(ORVA_TEST_DATA) + "/plugin/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing " << name << ": run tools/make-testdata.sh";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Where NAL unit k begins, its start code included (3 or 4 bytes).
std::vector<size_t> NalStarts(const std::string& unit) {
  std::vector<size_t> starts;
  const std::string code("\0\0\1", 3);
  for (size_t i = unit.find(code); i != std::string::npos; i = unit.find(code, i + 3))
    starts.push_back(i > 0 && unit[i - 1] == 0 ? i - 1 : i);
  return starts;
}

int NalType(const std::string& unit, size_t start) {
  const size_t header = unit[start + 2] == 1 ? start + 3 : start + 4;
  return header < unit.size() ? unit[header] & 0x1F : -1;
}

// The access unit without its sequence and picture parameter sets; they are
// appended to sets.
std::string WithoutParameterSets(const std::string& unit, std::string* sets) {
  const std::vector<size_t> starts = NalStarts(unit);
  std::string rest;
  size_t kept = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    const int type = NalType(unit, starts[k]);
    if (type != 7 && type != 8) continue;
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : unit.size();
    rest.append(unit, kept, starts[k] - kept);
    sets->append(unit, starts[k], end - starts[k]);
    kept = end;
  }
  rest.append(unit, kept, std::string::npos);
  return rest;
}

// A stream as a Real-Time file carries it: frame 0 whole, later frames
// without the parameter sets (which x264 repeats, identical, in each), and
// ffmpeg's planes of every frame.
struct LoadedStream {
  AvcStream stream;
  std::vector<std::string> frames;
  std::string planes;
  size_t pictureBytes = 0;
  int width = 0, lines = 0;

  explicit LoadedStream(const AvcStream& s) : stream(s) {
    width = ProxyFormats.CodedWidth[s.formatIndex];
    lines = ProxyFormats.Lines[s.formatIndex];
    pictureBytes = AvcIntraPictureBytes(s.formatIndex);
    const std::string bytes = ReadData(std::string(s.name) + ".h264");
    planes = ReadData(std::string(s.name) + ".yuv");
    // x264 starts every access unit with a delimiter (00 00 00 01 09).
    const std::string delimiter("\0\0\0\1\x09", 5);
    std::string firstSets;
    for (size_t at = bytes.find(delimiter); at != std::string::npos;) {
      const size_t next = bytes.find(delimiter, at + delimiter.size());
      const std::string unit = bytes.substr(at, next == std::string::npos ? std::string::npos : next - at);
      std::string sets;
      const std::string rest = WithoutParameterSets(unit, &sets);
      EXPECT_FALSE(sets.empty()) << "x264 sends the parameter sets with every access unit";
      if (frames.empty()) {
        firstSets = sets;
        frames.push_back(unit);
      } else {
        EXPECT_EQ(firstSets, sets) << "the sets left out are frame 0's";
        frames.push_back(rest);
      }
      at = next;
    }
  }
  size_t Count() const { return frames.size(); }
  uint32_t LaterBytes() const { return static_cast<uint32_t>(frames[1].size()); }
  const int16_t* Planes(size_t n) const { return reinterpret_cast<const int16_t*>(planes.data() + n * pictureBytes); }
  // ffmpeg's picture n converted by the frame decoder's rules: bottom-up
  // B, G, R rows, every divisor-th sample of every divisor-th line.
  std::vector<uint8_t> Rgb(size_t n, int divisor) const {
    std::vector<uint8_t> rgb(size_t(width / divisor) * (lines / divisor) * 3);
    ConvertPlanarToRgb24(Planes(n), rgb.data(), width, lines, IsAvcIntra420(stream.formatIndex), divisor);
    return rgb;
  }
};

// ---- The file ----

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { MxfWriter::WriteU32(&b[at], v); }
void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v) { MxfWriter::WriteU64(&b[at], v); }

size_t Find(const std::vector<uint8_t>& b, const uint8_t* pattern, size_t count, size_t from = 0) {
  for (size_t at = from; at + count <= b.size(); ++at)
    if (std::memcmp(&b[at], pattern, count) == 0) return at;
  return std::string::npos;
}

// Offset of the value of item tag in the local set whose key lies at set.
size_t ItemValue(const std::vector<uint8_t>& b, size_t set, uint16_t tag) {
  const size_t length = size_t(b[set + 17]) << 16 | size_t(b[set + 18]) << 8 | b[set + 19];
  for (size_t at = set + 20; at + 4 <= set + 20 + length;) {
    if ((b[at] << 8 | b[at + 1]) == tag) return at + 4;
    at += 4 + (b[at + 2] << 8 | b[at + 3]);
  }
  ADD_FAILURE() << "no item " << std::hex << tag << " in the set at " << std::dec << set;
  return 0;
}

struct FileShape {
  size_t frames = 0;          // frames the header promises; 0 for all the stream has
  uint32_t firstBytes = 0;    // frame 0 padded with zero bytes to this size; 0 keeps its own
  int64_t cutAt = -1;         // the file ends here (its essence cut short); -1 for whole
};

// The bytes the Real-Time writer leaves in a scratch file when `write` is
// given the file's descriptor and a writer (which writes through it); empty
// when the file cannot be made.
template <typename Write>
std::vector<uint8_t> WrittenThroughWriter(Write write) {
  TempFolder scratch;
  const std::wstring path = scratch.Path() + L"writer.mxf";
  int fd = -1;
  EXPECT_EQ(0, _wsopen_s(&fd, path.c_str(), _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY, _SH_DENYNO,
                         _S_IREAD | _S_IWRITE));
  if (fd < 0) return {};
  auto writer = std::make_unique<MxfWriter>();
  write(fd, *writer);
  EXPECT_TRUE(writer->Close(fd));
  std::string written;
  EXPECT_TRUE(ReadWholeFile(path, &written));
  return std::vector<uint8_t>(written.begin(), written.end());
}

// An AVC-Intra Real-Time file. The writer's header for a DV format is
// re-labelled: MPEG descriptor with the AVC-Intra picture coding label,
// the AVC essence container and element key, and two index segments, one
// for frame 0 and one for every later frame. Committed (byte 2).
std::vector<uint8_t> ComposeFile(const LoadedStream& s, const FileShape& shape) {
  const size_t n = shape.frames ? shape.frames : s.Count();
  std::string first = s.frames[0];
  if (shape.firstBytes) first.resize(shape.firstBytes, '\0');
  const uint32_t firstBytes = static_cast<uint32_t>(first.size()), laterBytes = s.LaterBytes();
  const uint64_t essenceBytes = firstBytes + uint64_t(n - 1) * laterBytes;

  // The writer writes its header and footer through a file descriptor.
  const int dv = 1;  // the header is laid out for 1080-line DVCPRO HD, then re-labelled
  std::vector<uint8_t> b = WrittenThroughWriter([&](int fd, MxfWriter& writer) {
    EXPECT_TRUE(writer.WriteHeader(fd, ProxyFormats.FrameBytes[dv], 1920, 540, 1, 10, 2, 1, dv, 16, 9, "0001AA",
                                   static_cast<uint32_t>(n), s.stream.rate, 1, 0, "0"));
    EXPECT_EQ(_write(fd, first.data(), firstBytes), int(firstBytes));
    for (size_t k = 1; k < n; ++k) {
      const std::string& frame = s.frames[k % s.Count()];
      EXPECT_EQ(_write(fd, frame.data(), laterBytes), int(laterBytes));
    }
    EXPECT_TRUE(writer.WriteFooter(fd, ProxyFormats.FrameBytes[dv], s.stream.rate, 1, dv));
  });
  if (b.size() != MxfHeaderBytes + essenceBytes + MxfFooterBytes) {
    ADD_FAILURE() << "the writer wrote " << b.size() << " bytes";
    return {};
  }

  // Every mention of the DV essence container names the AVC one (clip-wrapped AVC byte stream).
  const uint8_t dvContainer[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                   0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, DvMxfLabels[dv].containerZz, 0x02};
  const uint8_t avcContainer[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                    0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x02};
  int containers = 0;
  for (size_t at = Find(b, dvContainer, 16); at != std::string::npos; at = Find(b, dvContainer, 16, at + 16), ++containers)
    std::memcpy(&b[at], avcContainer, 16);
  EXPECT_EQ(containers, 5) << "three partition packs, the preface and the descriptor";

  // The picture descriptor.
  const size_t descriptor = Find(b, MxfCdciDescriptorKey, 16);
  EXPECT_LT(descriptor, size_t(MxfHeaderBytes));
  if (descriptor >= MxfHeaderBytes) return {};
  std::memcpy(&b[descriptor], MxfMpegDescriptorKey, 16);
  const uint8_t label[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x04, 0x01,
                             0x02, 0x02, 0x01, 0x32, s.stream.labelFamily, s.stream.labelCode};
  std::memcpy(&b[ItemValue(b, descriptor, 0x3201)], label, 16);
  PutU32(b, ItemValue(b, descriptor, 0x3203), uint32_t(s.width));
  PutU32(b, ItemValue(b, descriptor, 0x3202), uint32_t(s.lines));
  b[ItemValue(b, descriptor, 0x320C)] = 0;  // full frames
  PutU32(b, ItemValue(b, descriptor, 0x3308), IsAvcIntra420(s.stream.formatIndex) ? 2 : 1);

  // The file package's track number is the element key's last four bytes.
  const uint8_t dvTrack[8] = {0x48, 0x04, 0x00, 0x04, 0x18, 0x01, 0x02, 0x01};
  const size_t track = Find(b, dvTrack, 8);
  EXPECT_NE(track, std::string::npos);
  if (track == std::string::npos) return {};
  PutU32(b, track + 4, 0x15010601);

  // Index: frame 0 at its size, then the later frames at theirs. The second
  // segment takes the first 100 bytes of the fill that follows the first.
  const size_t index = MxfIndexSegmentOffset, segmentBytes = MxfFillOffset - MxfIndexSegmentOffset;
  EXPECT_EQ(0, std::memcmp(&b[index], MxfIndexSegmentKey, 16));
  uint8_t fillKey[16];
  std::memcpy(fillKey, &b[MxfFillOffset], 16);
  PutU64(b, ItemValue(b, index, 0x3F0D), 1);
  PutU32(b, ItemValue(b, index, 0x3F05), firstBytes);
  std::memcpy(&b[MxfFillOffset], &b[index], segmentBytes);
  const size_t later = MxfFillOffset;
  b[ItemValue(b, later, 0x3C0A) + 15] ^= 0xFF;  // its own instance UID
  PutU64(b, ItemValue(b, later, 0x3F0C), 1);
  PutU64(b, ItemValue(b, later, 0x3F0D), n - 1);
  PutU32(b, ItemValue(b, later, 0x3F05), laterBytes);
  const size_t fill = later + segmentBytes;
  std::memcpy(&b[fill], fillKey, 16);
  const uint32_t fillBytes = uint32_t(MxfBodyPartitionOffset - fill - 20);
  b[fill + 16] = 0x83;
  b[fill + 17] = uint8_t(fillBytes >> 16), b[fill + 18] = uint8_t(fillBytes >> 8), b[fill + 19] = uint8_t(fillBytes);

  // The essence element, and the footer's index segment for the later frames.
  std::memcpy(&b[MxfEssenceKeyOffset], MxfAvcEssenceKey, 16);
  MxfWriter::WriteBerLength8(&b[MxfEssenceKeyOffset + 16], essenceBytes);
  const size_t footerIndex = Find(b, MxfIndexSegmentKey, 16, MxfHeaderBytes + essenceBytes);
  EXPECT_NE(footerIndex, std::string::npos);
  if (footerIndex == std::string::npos) return {};
  PutU64(b, ItemValue(b, footerIndex, 0x3F0C), 1);
  PutU64(b, ItemValue(b, footerIndex, 0x3F0D), n - 1);
  PutU32(b, ItemValue(b, footerIndex, 0x3F05), laterBytes);

  b[MxfCommitOffset] = MxfCommitByte;
  if (shape.cutAt >= 0) b.resize(size_t(shape.cutAt));
  return b;
}

// Where frame k of a composed file starts.
int64_t FrameOffset(const LoadedStream& s, size_t k, uint32_t firstBytes = 0) {
  const uint32_t first = firstBytes ? firstBytes : uint32_t(s.frames[0].size());
  return k == 0 ? MxfHeaderBytes : MxfHeaderBytes + first + int64_t(k - 1) * s.LaterBytes();
}

// ---- DV files of other programs ----

// ffmpeg's frames of one DV profile (tests/decoder/make-data.sh) and ffmpeg's
// decode of them.
struct DvProfile {
  const char* name;
  int formatIndex;
  uint32_t rateNumerator, rateDenominator;
};
const DvProfile DvProfiles[] = {
    {"hd1080i60", 1, 30000, 1001}, {"hd1080i50", 3, 25, 1},      {"hd720p60", 2, 60000, 1001},
    {"dv25ntsc", 10, 30000, 1001}, {"dvcpro50ntsc", 8, 30000, 1001},
};
// Two pictures, neither alike top and bottom: testsrc2 and a zoom into the
// Mandelbrot set away from its axis.
const char* const DvPictures[] = {"pattern", "mandel"};

std::string ReadDecoderData(const std::string& name) {
  std::ifstream file(std::string(ORVA_TEST_DATA) + "/decoder/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing " << name << ": run tools/make-testdata.sh";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct DvFrames {
  DvProfile profile;
  std::vector<std::string> frames;  // one DIF frame a picture
  std::vector<std::string> luma;    // ffmpeg's Y plane of each, coded width x lines
  int coded = 0, lines = 0;

  explicit DvFrames(const DvProfile& p) : profile(p) {
    coded = ProxyFormats.CodedWidth[p.formatIndex];
    lines = ProxyFormats.Lines[p.formatIndex];
    for (const char* picture : DvPictures) {
      const std::string base = std::string(picture) + "_" + p.name;
      std::string dv = ReadDecoderData(base + ".dv");
      dv.resize(size_t(ProxyFormats.FrameBytes[p.formatIndex]));
      frames.push_back(dv);
      luma.push_back(ReadDecoderData(base + ".ff.yuv").substr(0, size_t(coded) * lines));
    }
  }
  // ffmpeg's luma of frame k over the area of pixel (x, line) of a w x rows picture.
  double Luma(size_t k, int x, int line, int w, int rows) const {
    const int x0 = x * coded / w, x1 = std::max(x0 + 1, (x + 1) * coded / w);
    const int y0 = line * lines / rows, y1 = std::max(y0 + 1, (line + 1) * lines / rows);
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int i = x0; i < x1; ++i) sum += uint8_t(luma[k][size_t(y) * coded + size_t(i)]);
    return sum / ((x1 - x0) * (y1 - y0));
  }
};

// An OP-Atom file as P2 cameras write DV: the Real-Time writer's header for
// the format (which is that layout) with the frames as they came, committed.
std::vector<uint8_t> ComposeDvFile(const DvFrames& d) {
  const int f = d.profile.formatIndex;
  const int interlaced = DvFormatRows[f].progressive ? 0 : 1;
  const int bytes = ProxyFormats.FrameBytes[f];
  std::vector<uint8_t> b = WrittenThroughWriter([&](int fd, MxfWriter& writer) {
    EXPECT_TRUE(writer.WriteHeader(fd, bytes, ProxyFormats.DisplayWidth[f], d.lines / (interlaced + 1), interlaced,
                                   10, 2, 1, f, 16, 9, "0001AA", uint32_t(d.frames.size()), d.profile.rateNumerator,
                                   d.profile.rateDenominator, 0, "0"));
    for (const std::string& frame : d.frames) EXPECT_EQ(_write(fd, frame.data(), unsigned(bytes)), bytes);
    EXPECT_TRUE(writer.WriteFooter(fd, bytes, d.profile.rateNumerator, d.profile.rateDenominator, f));
  });
  if (b.size() < MxfHeaderBytes + d.frames.size() * size_t(bytes)) {
    ADD_FAILURE() << "the writer wrote " << b.size() << " bytes";
    return {};
  }
  EXPECT_EQ(0, std::memcmp(&b[MxfEssenceKeyOffset], MxfDvEssenceKey, 16)) << "the clip-wrapped DV essence key";
  EXPECT_EQ(0, std::memcmp(&b[MxfHeaderBytes], d.frames[0].data(), d.frames[0].size())) << "frame 0 at 32,768";
  b[MxfCommitOffset] = MxfCommitByte;
  return b;
}

// A host picture's luma against ffmpeg's, as it stands and turned over. The
// host's RGB maps luma as its setting says, so each comparison first takes
// the best gain and offset between the two (a least-squares line): what is
// left is the picture's difference.
struct Orientation {
  double upright = 0, flipped = 0;
};
struct LineFit {
  double n = 0, x = 0, y = 0, xx = 0, xy = 0, yy = 0;
  void Add(double a, double b) { n += 1, x += a, y += b, xx += a * a, xy += a * b, yy += b * b; }
  double Psnr() const {
    const double sxx = xx - x * x / n, sxy = xy - x * y / n, syy = yy - y * y / n;
    const double residual = sxx > 0 ? syy - sxy * sxy / sxx : syy;
    return residual <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / residual);
  }
};
template <class LumaAt>
Orientation Compare(const DvFrames& d, size_t k, int w, int rows, LumaAt lumaAt) {
  LineFit upright, flipped;
  for (int line = 0; line < rows; ++line)
    for (int x = 0; x < w; ++x) {
      const double got = lumaAt(x, line);
      upright.Add(d.Luma(k, x, line, w, rows), got);
      flipped.Add(d.Luma(k, x, rows - 1 - line, w, rows), got);
    }
  return {upright.Psnr(), flipped.Psnr()};
}

// ---- Through the plug-in ----

class AvcIntraRealTime : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Host().Module());
    Set(L"UseProxy", L"1");
    Set(L"ManualControl", L"1");
    Set(L"Quality", L"0");  // frames from the Real-Time file
    ASSERT_TRUE(CreateDirectoryW((folder.Path() + L"ORVA").c_str(), nullptr));
    server.header = FakeMovieHeader();
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(S_OK, Host().CreateFileClass(&fileClass));
  }
  void TearDown() override {
    if (fileClass) fileClass->Release();
    server.Stop();
  }
  void Set(const wchar_t* name, const wchar_t* value) {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, name, value));
  }
  // A camera movie of the stream's size named name, and its Real-Time file
  // with these bytes; the movie opened in m.
  void Open(HostMovie& m, const std::wstring& name, const LoadedStream& s, const std::vector<uint8_t>& file) {
    ASSERT_FALSE(file.empty());
    const std::wstring movie = folder.Path() + name + L".mov";
    ASSERT_TRUE(WriteWholeFile(movie, std::string("\0\0\0\x18" "ftypqt  \0\0\0\0", 16)));
    ASSERT_TRUE(WriteWholeFile(folder.Path() + L"ORVA\\" + name + L".mxf", std::string(file.begin(), file.end())));
    server.header.width = s.width;
    server.header.height = s.lines;
    server.header.frameCount = int64_t(s.Count());
    server.header.frameRate = float(s.stream.rate);
    ASSERT_EQ(S_OK, m.Open(fileClass, movie));
  }
  // A camera movie of the DV format's display size named name, and its
  // Real-Time file of ffmpeg's frames; opened in m.
  void OpenDv(HostMovie& m, const std::wstring& name, const DvFrames& d) {
    const std::vector<uint8_t> file = ComposeDvFile(d);
    ASSERT_FALSE(file.empty());
    const std::wstring movie = folder.Path() + name + L".mov";
    ASSERT_TRUE(WriteWholeFile(movie, std::string("\0\0\0\x18" "ftypqt  \0\0\0\0", 16)));
    ASSERT_TRUE(WriteWholeFile(folder.Path() + L"ORVA\\" + name + L".mxf", std::string(file.begin(), file.end())));
    server.header.width = ProxyFormats.DisplayWidth[d.profile.formatIndex];
    server.header.height = d.lines;
    server.header.frameCount = int64_t(d.frames.size());
    server.header.frameRate = float(d.profile.rateNumerator) / float(d.profile.rateDenominator);
    ASSERT_EQ(S_OK, m.Open(fileClass, movie));
  }
  // Frame k of a DV file at scale in RGB: ffmpeg's picture the right way up.
  void ExpectDvFrame(HostMovie& m, const DvFrames& d, size_t k, double scale) {
    SCOPED_TRACE(std::string(d.profile.name) + " frame " + std::to_string(k) + " scale " + std::to_string(scale));
    const int divisor = int(1 / scale + 0.5);
    const int w = ProxyFormats.DisplayWidth[d.profile.formatIndex] / divisor, rows = d.lines / divisor;
    const size_t pitch = (size_t(w) * 3 + 3) / 4 * 4;
    HostMemoryToken token(pitch * rows + 4096);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    ASSERT_EQ(S_OK, m.GetFrame(LONGLONG(k), scale, &token, &info, &bytes));
    ASSERT_EQ(w, info.format.biWidth);
    ASSERT_EQ(rows, info.format.biHeight) << "a positive height: bottom-up rows";
    const uint8_t* picture = token.Buffer().data();
    const Orientation o = Compare(d, k, w, rows, [&](int x, int line) {
      const uint8_t* p = picture + size_t(rows - 1 - line) * pitch + size_t(x) * 3;  // B, G, R
      return 16 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255;
    });
    std::printf("%-13s frame %zu RGB at 1/%d: upright %.1f dB, turned over %.1f dB\n", d.profile.name, k, divisor,
                o.upright, o.flipped);
    EXPECT_GT(o.upright, 33.0);
    EXPECT_GT(o.upright, o.flipped + 8.0) << "the picture is upside down";
  }
  // Frame k of a DV file in the ten-bit mode: v210 rows top-down at full size.
  void ExpectDvV210Frame(HostMovie& m, const DvFrames& d, size_t k) {
    SCOPED_TRACE(std::string(d.profile.name) + " v210 frame " + std::to_string(k));
    const int w = ProxyFormats.DisplayWidth[d.profile.formatIndex], rows = d.lines;
    const size_t pitch = size_t(V210RowBytes(w));
    HostMemoryToken token(pitch * rows);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    ASSERT_EQ(S_OK, m.GetFrame(LONGLONG(k), 1.0, &token, &info, &bytes));
    const uint8_t* picture = token.Buffer().data();
    const Orientation o = Compare(d, k, w, rows, [&](int x, int line) {
      // Six pixels in four words: Y0 in bits 10-19 of word 0, Y1 in 0-9 and
      // Y2 in 20-29 of word 1, Y3 in 10-19 of word 2, Y4 and Y5 in word 3.
      static const int word[6] = {0, 1, 1, 2, 3, 3}, shift[6] = {10, 0, 20, 10, 0, 20};
      uint32_t v;
      std::memcpy(&v, picture + size_t(line) * pitch + size_t(x / 6) * 16 + size_t(word[x % 6]) * 4, 4);
      return double((v >> shift[x % 6]) & 0x3FF) / 4;
    });
    std::printf("%-13s frame %zu v210: upright %.1f dB, turned over %.1f dB\n", d.profile.name, k, o.upright,
                o.flipped);
    EXPECT_GT(o.upright, 33.0);
    EXPECT_GT(o.upright, o.flipped + 8.0) << "the picture is upside down";
  }

  // Frame k at scale: S_OK and exactly ffmpeg's picture, with the frame's own compressed size.
  void ExpectFrame(HostMovie& m, const LoadedStream& s, size_t k, double scale = 1.0) {
    SCOPED_TRACE(std::string(s.stream.name) + " frame " + std::to_string(k) + " scale " + std::to_string(scale));
    const int divisor = int(1 / scale + 0.5);
    const int w = s.width / divisor, rows = s.lines / divisor;
    const size_t pitch = (size_t(w) * 3 + 3) / 4 * 4;
    HostMemoryToken token(pitch * rows + 4096);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    ASSERT_EQ(S_OK, m.GetFrame(LONGLONG(k), scale, &token, &info, &bytes));
    EXPECT_EQ(k == 0 ? s.frames[0].size() : s.LaterBytes(), bytes) << "the frame's compressed size";
    ASSERT_EQ(w, info.format.biWidth);
    ASSERT_EQ(rows, info.format.biHeight);
    // The host's rows are bottom-up, as the reference's.
    const std::vector<uint8_t> reference = s.Rgb(k, divisor);
    int differing = 0;
    for (int y = 0; y < rows && differing < 5; ++y) {
      const uint8_t* got = token.Buffer().data() + size_t(y) * pitch;
      const uint8_t* want = reference.data() + size_t(y) * pitch;
      if (std::memcmp(got, want, size_t(w) * 3) != 0) {
        ++differing;
        ADD_FAILURE() << "line " << y << " differs from ffmpeg's";
      }
    }
  }
  // Frame k in the ten-bit mode: v210 rows at full size, ffmpeg's samples.
  void ExpectV210Frame(HostMovie& m, const LoadedStream& s, size_t k) {
    SCOPED_TRACE(std::string(s.stream.name) + " v210 frame " + std::to_string(k));
    const size_t bytes = size_t(V210RowBytes(s.width)) * s.lines;
    HostMemoryToken token(bytes);
    SfFrameInfo info = {};
    DWORD compressed = 0;
    ASSERT_EQ(S_OK, m.GetFrame(LONGLONG(k), 1.0, &token, &info, &compressed));
    EXPECT_EQ(k == 0 ? s.frames[0].size() : s.LaterBytes(), compressed);
    std::vector<uint8_t> expected(bytes);
    PackPlanarToV210(s.Planes(k), expected.data(), s.width, s.lines, IsAvcIntra420(s.stream.formatIndex));
    EXPECT_TRUE(expected == token.Buffer()) << "the v210 picture differs from ffmpeg's samples";
  }
  // Frame k is refused: no picture for the host.
  void ExpectRefused(HostMovie& m, const LoadedStream& s, size_t k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    HostMemoryToken token(size_t(s.width) * s.lines * 3 + 4096);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    EXPECT_EQ(S_FALSE, m.GetFrame(LONGLONG(k), 1.0, &token, &info, &bytes));
    EXPECT_TRUE(PluginMutexFree());
  }

  RegistryScope scope{{HKEY_CURRENT_USER, SettingsKey}};
  TempFolder folder;
  FakeServer server;
  ISfReadFileClass* fileClass = nullptr;
};

// What makes the decoder's priming visible: a later frame of these files does
// not decode on a decoder that has not seen frame 0, and does once it has.
TEST(AvcIntraRealTimeFiles, LaterFramesNeedTheFirstFramesParameterSets) {
  for (const AvcStream& stream : {Ai100At1080, Ai50At720}) {
    SCOPED_TRACE(stream.name);
    const LoadedStream s(stream);
    ASSERT_EQ(6u, s.Count());
    ASSERT_EQ(6 * s.pictureBytes, s.planes.size());
    EXPECT_LT(s.LaterBytes(), s.frames[0].size());
    EXPECT_LE(s.frames[0].size(), PluginFrameBuffer);
    std::vector<int16_t> picture(s.pictureBytes / 2);
    const std::string& later = s.frames[3];
    AvcIntraClose();
    ScopedBoxes boxes;
    EXPECT_EQ(AvcIntraFailed, DecodeAvcIntraFrame(reinterpret_cast<const uint8_t*>(later.data()), picture.data(),
                                                  int(later.size()), stream.formatIndex));
    boxes.Take();
    const std::string& first = s.frames[0];
    ASSERT_EQ(AvcIntraPictureWritten, DecodeAvcIntraFrame(reinterpret_cast<const uint8_t*>(first.data()),
                                                          picture.data(), int(first.size()), stream.formatIndex));
    ASSERT_EQ(AvcIntraPictureWritten, DecodeAvcIntraFrame(reinterpret_cast<const uint8_t*>(later.data()),
                                                          picture.data(), int(later.size()), stream.formatIndex));
    EXPECT_EQ(0, std::memcmp(picture.data(), s.Planes(3), s.pictureBytes));
  }
}

// The composed file as the reader's own header walk sees it.
TEST(AvcIntraRealTimeFiles, TheHeaderWalkReadsTheComposedFile) {
  for (const AvcStream& stream : {Ai100At1080, Ai50At720}) {
    SCOPED_TRACE(stream.name);
    const LoadedStream s(stream);
    ASSERT_EQ(6u, s.Count());
    const std::vector<uint8_t> file = ComposeFile(s, {});
    ASSERT_FALSE(file.empty());
    MxfMemorySource source(file.data(), file.size());
    MxfHeaderValues v;
    const MxfWalkOutcome out = MxfHeaderWalk(source, v).Run();
    EXPECT_EQ(MxfVideo, out.result);
    EXPECT_TRUE(v.complete);
    EXPECT_EQ(stream.formatIndex, v.formatIndex);
    EXPECT_EQ(int(s.frames[0].size()), v.firstFrameBytes);
    EXPECT_EQ(int(s.LaterBytes()), v.laterFrameBytes);
    EXPECT_EQ(6u, v.videoDuration);
    EXPECT_EQ(MxfHeaderBytes, v.videoEssencePosition);
    EXPECT_EQ(float(stream.rate), v.videoEditRate);
    for (size_t k = 0; k < s.Count(); ++k) {
      int64_t offset = 0;
      int size = 0;
      ASSERT_TRUE(MxfFramePlace(v, k, offset, size));
      EXPECT_EQ(FrameOffset(s, k), offset);
      EXPECT_EQ(0, std::memcmp(&file[size_t(offset)], s.frames[k].data(), s.frames[k].size())) << "frame " << k;
    }
  }
}

TEST_F(AvcIntraRealTime, FramesInAnyOrderAreFfmpegsPicturesAndTheDecoderIsPrimedForEachFormat) {
  const LoadedStream ai100(Ai100At1080), ai50(Ai50At720);
  ASSERT_EQ(6u, ai100.Count());
  ASSERT_EQ(6u, ai50.Count());
  HostMovie first, second;
  Open(first, L"ai100", ai100, ComposeFile(ai100, {}));
  // Frame 0 with its own size, the next frames after it, a later one, back to 0.
  for (size_t k : {0, 1, 2, 5, 0, 3}) ExpectFrame(first, ai100, k);
  ExpectFrame(first, ai100, 4, 0.5);

  // Another format in the same process: its first frame asked is a later one,
  // which decodes only if the decoder saw this file's frame 0 first.
  Open(second, L"ai50", ai50, ComposeFile(ai50, {}));
  for (size_t k : {4, 1, 0, 5}) ExpectFrame(second, ai50, k);
  ExpectFrame(second, ai50, 2, 0.25);
  // And back to the first file, again by a later frame.
  for (size_t k : {3, 0}) ExpectFrame(first, ai100, k);
  ExpectFrame(second, ai50, 3);
  first.Close();
  second.Close();

  // The ten-bit mode, chosen before the open, gets the same frames as v210.
  Set(L"Yuv10BitMode", L"1");
  HostMovie tenBit;
  Open(tenBit, L"ai100v210", ai100, ComposeFile(ai100, {}));
  for (size_t k : {2, 0}) ExpectV210Frame(tenBit, ai100, k);
}

TEST_F(AvcIntraRealTime, FilesWhoseFramesCannotBeReadAreRefusedCleanly) {
  const LoadedStream s(Ai100At1080);
  ASSERT_EQ(6u, s.Count());
  ScopedBoxes boxes;
  const uint32_t tooLarge = uint32_t(PluginFrameBuffer + 4096);
  const struct {
    const char* what;
    FileShape shape;
    std::vector<size_t> good, refused;  // in the order asked
  } cases[] = {
      {"first frame larger than the buffer", {0, tooLarge, -1}, {}, {0, 1, 4, 0}},
      {"cut inside frame 0", {0, 0, FrameOffset(s, 0) + 1000}, {}, {3, 0}},
      {"cut inside frame 3", {0, 0, FrameOffset(s, 3) + 1000}, {0, 1, 2}, {3, 5, 4}},
      {"cut after frame 2", {0, 0, FrameOffset(s, 3)}, {2, 0}, {3}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostMovie m;
    Open(m, L"cut" + std::to_wstring(n++), s, ComposeFile(s, c.shape));
    for (size_t k : c.good) ExpectFrame(m, s, k);
    for (size_t k : c.refused) ExpectRefused(m, s, k);
    // What could be read still plays after the refusals.
    for (size_t k : c.good) ExpectFrame(m, s, k);
    m.Close();
  }
  EXPECT_TRUE(boxes.Take().empty()) << "a file that cannot be read is no decoder error";
  // And a whole file of the same format plays in the same process afterwards.
  HostMovie whole;
  Open(whole, L"whole", s, ComposeFile(s, {}));
  for (size_t k : {5, 0, 1}) ExpectFrame(whole, s, k);
}

// ffmpeg's DV frames in a camera's OP-Atom file play the right way up at
// every preview size and in the ten-bit mode.
TEST_F(AvcIntraRealTime, DvFilesOfOtherProgramsPlayTheRightWayUp) {
  int n = 0;
  for (const DvProfile& p : DvProfiles) {
    const DvFrames d(p);
    ASSERT_EQ(2u, d.frames.size());
    HostMovie m;
    OpenDv(m, L"dv" + std::to_wstring(n++), d);
    for (size_t k : {1, 0})
      for (double scale : {1.0, 0.5, 0.25}) ExpectDvFrame(m, d, k, scale);
    m.Close();
  }
  Set(L"Yuv10BitMode", L"1");
  for (const DvProfile& p : DvProfiles) {
    const DvFrames d(p);
    HostMovie m;
    OpenDv(m, L"dv" + std::to_wstring(n++), d);
    for (size_t k : {0, 1}) ExpectDvV210Frame(m, d, k);
    m.Close();
  }
}

}  // namespace
