// Damaged frames: random bytes of the video blocks changed, frames cut short,
// headers and VS packs overwritten. The decoder must return every time and
// write only inside the picture it was given (the sanitizers of the native
// build watch every access). Fixed seeds, so a failure can be replayed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "DvCodeTables.h"
#include "DvFrameDecoder.h"
#include "DvTestFrames.h"
#include "FormatTables.h"

namespace {
struct Family {
  const char* name;
  int f;
};
const Family Families[] = {{"DV25 4:1:1", 10}, {"DVCPRO 25 625/50", 9}, {"DVCPRO50", 8},
                           {"DVCPRO HD 1080", 1}, {"DVCPRO HD 1080 50 Hz", 3}, {"DVCPRO HD 720", 2}};
constexpr int CasesPerFamily = 2500;

// A byte of one of the video blocks that the kernel decodes for this sequence.
int RandomVideoByte(std::mt19937& random, int f, int channel, int sequence) {
  const int j = static_cast<int>(random() % 5), k = static_cast<int>(random() % 27);
  const int index = f <= 4 ? HdTableIndex(channel, sequence, j, k)
                           : SdTableIndex(SdShuffleColumn[j],
                                          (sequence + (f == 7 || f == 8 ? Dv50ShuffleRow : Dv25ShuffleRow)[j]) %
                                              SdDifSequenceTable[f],
                                          k);
  return DifAddressTableFor(f)[index].offset + static_cast<int>(random() % DifBlockBytes);
}
}  // namespace

TEST(DvMutation, DamagedSequencesDecodeWithinThePicture) {
  for (const Family& family : Families) {
    SCOPED_TRACE(family.name);
    const int f = family.f;
    const std::vector<uint8_t> good = EncodeTestFrame(f, MakeTestPicture(f, false));
    std::mt19937 random(1234u + static_cast<unsigned>(f));
    const bool hd = f <= 4;
    const int sequences = hd ? HdDifSequenceTable[f] : SdDifSequenceTable[f];
    const int channels = f == 1 || f == 3 ? 4 : 2;
    const int lines = ProxyFormats.Lines[f], width = ProxyFormats.CodedWidth[f];
    std::vector<uint8_t> frame;
    CoefficientStore store;
    // One picture per output kind, exactly the size the kernel is told.
    std::vector<uint8_t> rgb24(static_cast<size_t>((width * 3 + 3) & ~3) * lines), rgb32(size_t{4} * width * lines),
        yuv(size_t{2} * width * lines), planar(size_t{3} * ProxyFormats.DisplayWidth[f] * lines);
    InitHdCodecTables();
    InitSdCodecTables();
    for (int c = 0; c < CasesPerFamily; ++c) {
      frame = good;
      const int sequence = static_cast<int>(random() % sequences);
      const int channel = hd ? static_cast<int>(random() % channels) : 0;
      const int edits = 1 + static_cast<int>(random() % 24);
      for (int e = 0; e < edits; ++e) {
        const int at = RandomVideoByte(random, f, channel, sequence);
        if (at < static_cast<int>(frame.size())) frame[at] = static_cast<uint8_t>(random());
      }
      DvKernelJob job{};
      job.frame = frame.data();
      job.frameBytes = static_cast<int>(frame.size());  // exactly the frame: a read past it is caught
      job.store = &store;
      job.addresses = DifAddressTableFor(f);
      job.formatIndex = f;
      job.hdWeights[0] = f == 2 ? 2 : 0;
      job.hdWeights[1] = f == 2 ? 3 : 1;
      job.map = MacroblockMapFor(f);
      job.height = lines;
      job.width = width;
      job.bitsPerPixel = 24;
      job.divisor = 1;
      job.bottomUp = static_cast<int>(random() % 2);
      job.channelPass = channel;
      job.firstSequence = job.lastSequence = sequence;
      job.quality = 1;
      job.useComputerRgb = static_cast<int>(random() % 2);
      int64_t dc = 0;
      job.dcTotal = &dc;
      switch (c % 4) {
        case 0: job.output = rgb24.data(); break;
        case 1: job.output = rgb32.data(); job.bitsPerPixel = 32; break;
        case 2: job.output = yuv.data(); job.yuv = 1; break;
        default:
          if (hd) {
            job.output = planar.data();
            job.planar = 1;
            job.width = ProxyFormats.DisplayWidth[f];
          } else {
            job.output = rgb24.data();
            job.divisor = 2 << (random() % 4);
            job.quality = 0;
          }
      }
      if (hd)
        DecodeHdVideoSegments(job);
      else
        DecodeSdVideoSegments(job);
    }
  }
}

TEST(DvMutation, DamagedWholeFramesThroughTheDriver) {
  std::vector<uint8_t> work(DvWorkBufferBytes);
  for (const Family& family : Families) {
    SCOPED_TRACE(family.name);
    const int f = family.f;
    const std::vector<uint8_t> good = EncodeTestFrame(f, MakeTestPicture(f, false));
    std::mt19937 random(99u + static_cast<unsigned>(f));
    for (int c = 0; c < 40; ++c) {
      std::vector<uint8_t> frame = good;
      // Overwrite the VS pack now and then: the frame then claims another format.
      if (c % 5 == 0) frame[451] = static_cast<uint8_t>(random());
      if (c % 7 == 0) frame[1] = static_cast<uint8_t>(random());
      for (int e = 0; e < 200; ++e) frame[random() % frame.size()] = static_cast<uint8_t>(random());
      // Every so often the frame is cut short: the buffer holds only what it says.
      const size_t bytes = c % 3 == 0 ? random() % frame.size() : frame.size();
      std::vector<uint8_t> data(frame.begin(), frame.begin() + static_cast<long>(bytes));
      const int d = 1 << (random() % 5);
      const int bits = c % 2 ? 24 : 32;
      const int lines = ProxyFormats.Lines[f], width = ProxyFormats.DisplayWidth[f] / d;
      std::vector<uint8_t> picture(static_cast<size_t>(width) * 4 * (lines / d) + 4);
      DvFrameFormat in, out;
      in.width = ProxyFormats.DisplayWidth[f];
      in.height = lines;
      in.sizeImage = static_cast<uint32_t>(bytes);
      out.width = width;
      out.height = (c % 4 ? 1 : -1) * (lines / d);
      out.bitCount = bits;
      if (data.empty()) {
        data.push_back(0);
        in.sizeImage = 0;
      }
      const DvDecodeResult r = DecodeDvFrame(out, picture.data(), in, data.data(), work.data(), 0, 1, 0);
      // A frame is decoded only when the bytes given hold the whole frame of the format it claims.
      const int claimed = bytes >= size_t{DifSequenceBytes} ? DvFrameFormatIndex(data.data(), lines) : f;
      if (bytes < static_cast<size_t>(ProxyFormats.FrameBytes[claimed])) {
        EXPECT_NE(r, DvDecodeResult::Decoded);
      }
    }
  }
}
