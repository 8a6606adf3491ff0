/*
 * Fills the non-video blocks of a DIF sequence and keeps the timecode they carry.
 * GetDifFormatConstants turns a format number into a few constants, and WriteDifSequenceHeaders
 * lays header, subcode, VAUX and audio blocks around the video blocks, which it leaves alone. The
 * digits in DifTimecode are set directly or from a frame number, stepped by AdvanceDifTimecode,
 * and read by the short overload and by StampDifTimecode, which rewrites only the timecode packs
 * of a frame already framed. No lock is taken, so calls that change the digits must not overlap
 * calls that read them.
 */
#include "DifFraming.h"

#include <cstring>

#include "FormatTables.h"

DifTimecodeDigits DifTimecode = {};

namespace {
constexpr uint8_t HeaderSection = 0x1F, SubcodeSection = 0x3F, VauxSection = 0x5F, AudioSection = 0x7F;
constexpr int SubcodeSyncBlocks = 6;
constexpr int VauxPacksPerBlock = 15;
constexpr int AudioBlocks = 9;
constexpr uint8_t TimecodePack = 0x13, BinaryGroupPack = 0x14;

void WriteIds(uint8_t* block, uint8_t section, uint8_t id1, int number) {
  block[0] = section;
  block[1] = id1;
  block[2] = static_cast<uint8_t>(number);
}

// Each digit pair is packed as two nibbles, so 23 frames become 0x23. Bit 6 of the frames byte
// carries the drop-frame flag, which leaves room for a tens digit of at most 3.
void WriteTimecodePack(uint8_t* pack, const DifTimecodeDigits& t) {
  pack[0] = TimecodePack;
  pack[1] = static_cast<uint8_t>((t.dropFrame ? 0x40 : 0) + t.framesTens * 16 + t.framesUnits);
  pack[2] = static_cast<uint8_t>(t.secondsTens * 16 + t.secondsUnits);
  pack[3] = static_cast<uint8_t>(t.minutesTens * 16 + t.minutesUnits);
  pack[4] = static_cast<uint8_t>(t.hoursTens * 16 + t.hoursUnits);
}
}  // namespace

// Format 6 and numbers outside 1-10 return false and leave c unset, so the result must be checked
// before c is used.
bool GetDifFormatConstants(int f, DifFormatConstants& c) {
  switch (f) {
    case 1: c = {true, 0, 5, 0x14}; return true;
    case 2: c = {true, 0, 5, 0x18}; return true;
    case 3: c = {true, 1, 6, 0x14}; return true;
    case 4: c = {true, 1, 5, 0x18}; return true;
    case 5: c = {false, 0, 5, 0x00}; return true;
    case 7: c = {false, 1, 6, 0x04}; return true;
    case 8: c = {false, 0, 5, 0x04}; return true;
    case 9: c = {false, 1, 6, 0x00}; return true;
    case 10: c = {false, 0, 5, 0x00}; return true;
    default: return false;
  }
}

// Channel 1 of sequence 2 gives 2*16 + 3*4 + 3 = 0x2F. The mask keeps the table index within 0-3.
uint8_t DifId1Hd(int sequence, int channel) {
  static const int channelCode[4] = {1, 3, 0, 2};
  return static_cast<uint8_t>(sequence * 16 + channelCode[channel & 3] * 4 + 3);
}

uint8_t DifId1Sd(int sequence, int channel) { return static_cast<uint8_t>(sequence * 16 + channel * 8 + 7); }

void WriteDifSequenceHeaders(uint8_t* frame, int channel, int sequence, int formatIndex) {
  WriteDifSequenceHeaders(frame, channel, sequence, formatIndex, DifTimecode);
}

void WriteDifSequenceHeaders(uint8_t* frame, int channel, int sequence, int formatIndex,
                             const DifTimecodeDigits& timecode) {
  DifFormatConstants c;
  if (!GetDifFormatConstants(formatIndex, c)) return;
  // The sequence offset counts from the start of the channel's data, so for a later channel the
  // caller passes a pointer already moved to it.
  uint8_t* s = frame + static_cast<size_t>(sequence) * DifSequenceBytes;
  const uint8_t id1 = c.hdIds ? DifId1Hd(sequence, channel) : DifId1Sd(sequence, channel);
  const bool odd = sequence % 2 == 1;

  uint8_t* header = s;
  WriteIds(header, HeaderSection, id1, 0);
  header[3] = static_cast<uint8_t>(c.dsf * 0x80 + 0x3F);
  header[4] = 0xF9;
  header[5] = header[6] = header[7] = 0x79;
  std::memset(header + 8, 0xFF, DifBlockBytes - 8);

  // Sequences below the limit set the top bit of each sync block's first byte: with a limit of 5,
  // sequences 0-4 have it and sequence 5 does not.
  const int fr = sequence < c.firstHalfLimit ? 1 : 0;
  for (int b = 0; b < 2; ++b) {
    uint8_t* block = s + DifBlockBytes * (1 + b);
    WriteIds(block, SubcodeSection, id1, b);
    for (int j = 0; j < SubcodeSyncBlocks; ++j) {
      // k runs 0-11 over both subcode blocks. A sync block is 3 bytes plus a 5-byte pack, so six
      // of them fill bytes 3-50 and the padding starts at 51.
      const int k = b * SubcodeSyncBlocks + j;
      uint8_t* sync = block + 3 + 8 * j;
      sync[0] = static_cast<uint8_t>(fr * 0x80 + ((k == 0 || k == 6 || k == 11) ? 0x1F : 0x7F));
      sync[1] = static_cast<uint8_t>(0xF0 + k);
      sync[2] = 0xFF;
      if (k == 4 || k == 10) {
        const uint8_t group[5] = {BinaryGroupPack, 0, 0, 0, 0};
        std::memcpy(sync + 3, group, 5);
      } else {
        WriteTimecodePack(sync + 3, timecode);
      }
    }
    std::memset(block + 51, 0xFF, DifBlockBytes - 51);
  }

  // Packs are numbered 0-44 across the three VAUX blocks. In even sequences pack 39 is pack 9 of
  // block 2 (15*2 + 9); in odd ones the two packs open block 0.
  const int sourcePack = odd ? 0 : 39, controlPack = odd ? 1 : 40;
  for (int b = 0; b < 3; ++b) {
    uint8_t* block = s + DifBlockBytes * (3 + b);
    WriteIds(block, VauxSection, id1, b);
    for (int j = 0; j < VauxPacksPerBlock; ++j) {
      const int w = VauxPacksPerBlock * b + j;
      uint8_t* pack = block + 3 + 5 * j;
      if (w == sourcePack) {
        const uint8_t vs[5] = {0x60, 0xFF, 0xFF, static_cast<uint8_t>(0xC0 + c.dsf * 0x20 + c.stype), 0x7F};
        std::memcpy(pack, vs, 5);
      } else if (w == controlPack) {
        const uint8_t vsc[5] = {0x61, 0x3F, 0xCA, 0xFC, 0xFF};
        std::memcpy(pack, vsc, 5);
      } else {
        std::memset(pack, 0xFF, 5);
      }
    }
    block[78] = block[79] = 0xFF;
  }

  // Audio blocks always carry the HD form of ID1.
  const uint8_t audioId1 = DifId1Hd(sequence, channel);
  const int audioSource = odd ? 0 : 3, audioControl = odd ? 1 : 4;
  for (int a = 0; a < AudioBlocks; ++a) {
    // 480 bytes skip the six 80-byte blocks written above; the step of 1280 is 16 blocks, one
    // audio block and the 15 left untouched after it.
    uint8_t* block = s + 480 + 1280 * a;
    WriteIds(block, AudioSection, audioId1, a);
    uint8_t* pack = block + 3;
    if (a == audioSource) {
      const uint8_t as[5] = {0x50, static_cast<uint8_t>(c.dsf ? 0x58 : 0x54), 0x10,
                             static_cast<uint8_t>(0xC3 + c.dsf * 0x20), 0xC0};
      std::memcpy(pack, as, 5);
    } else if (a == audioControl) {
      const uint8_t asc[5] = {0x51, 0x3C, 0xCF, 0xF8, 0xFF};
      std::memcpy(pack, asc, 5);
    } else {
      std::memset(pack, 0xFF, 5);
    }
    std::memset(block + 8, 0, DifBlockBytes - 8);
  }
}

void SetDifTimecode(int hours, int minutes, int seconds, int frames, int dropFlag) {
  DifTimecode = {hours / 10, hours % 10, minutes / 10, minutes % 10, seconds / 10, seconds % 10,
                 frames / 10, frames % 10, dropFlag};
}

void StampDifTimecode(int formatIndex, int dropFlag, uint8_t* frame) {
  if (formatIndex < 0 || formatIndex >= FormatIndexCount) return;
  const DifTimecodeDigits& t = DifTimecode;
  const int sequences = ProxyFormats.FrameBytes[formatIndex] / DifSequenceBytes;
  for (int q = 0; q < sequences; ++q)
    for (int b = 0; b < 2; ++b) {
      uint8_t* block = frame + static_cast<size_t>(q) * DifSequenceBytes + DifBlockBytes * (1 + b);
      for (int j = 0; j < SubcodeSyncBlocks; ++j) {
        uint8_t* pack = block + 3 + 8 * j + 3;
        if (pack[0] != TimecodePack) continue;
        // New digits replace the low bits, while bit 7, and bit 6 of the hours, stay as found. The
        // drop flag comes from the argument, not from DifTimecode.
        pack[1] = static_cast<uint8_t>((pack[1] & 0x80) | (dropFlag ? 0x40 : 0) | (t.framesTens * 16 + t.framesUnits));
        pack[2] = static_cast<uint8_t>((pack[2] & 0x80) | (t.secondsTens * 16 + t.secondsUnits));
        pack[3] = static_cast<uint8_t>((pack[3] & 0x80) | (t.minutesTens * 16 + t.minutesUnits));
        pack[4] = static_cast<uint8_t>((pack[4] & 0xC0) | (t.hoursTens * 16 + t.hoursUnits));
      }
    }
}

int DifTimecodeFramesPerSecond(int formatIndex, int rate) {
  switch (formatIndex) {
    case 3: case 4: case 7: case 9: return 25;
    case 1: case 2: case 5: case 8: return rate == 24 ? 24 : 30;
    default: return 30;
  }
}

void SetDifTimecodeForFrame(int formatIndex, int rate, uint32_t frame) {
  // Two successive frames of a pair share one count: frame 101 gives 50, which at 25 frames per
  // second is 2 seconds and 0 frames.
  const uint32_t count = DvFormatRowOf(formatIndex).channelPairs == 1 ? frame / 2 : frame;
  const uint32_t fps = static_cast<uint32_t>(DifTimecodeFramesPerSecond(formatIndex, rate));
  const uint32_t seconds = count / fps;
  // The hours wrap at 24 as AdvanceDifTimecode wraps them.
  SetDifTimecode(static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60),
                 static_cast<int>(seconds % 60), static_cast<int>(count % fps), 0);
}

void AdvanceDifTimecode(int formatIndex, int rate) {
  const int fps = DifTimecodeFramesPerSecond(formatIndex, rate);
  DifTimecodeDigits& t = DifTimecode;
  auto step = [](int& tens, int& units) {
    if (++units > 9) {
      units = 0;
      ++tens;
    }
  };
  step(t.framesTens, t.framesUnits);
  // A carry goes on only when a field reaches its limit: at 25 per second, frame 24 steps to 25,
  // is cleared and moves the seconds on. No frame numbers are skipped, whatever dropFrame holds.
  if (t.framesTens * 10 + t.framesUnits < fps) return;
  t.framesTens = t.framesUnits = 0;
  step(t.secondsTens, t.secondsUnits);
  if (t.secondsTens * 10 + t.secondsUnits < 60) return;
  t.secondsTens = t.secondsUnits = 0;
  step(t.minutesTens, t.minutesUnits);
  if (t.minutesTens * 10 + t.minutesUnits < 60) return;
  t.minutesTens = t.minutesUnits = 0;
  step(t.hoursTens, t.hoursUnits);
  if (t.hoursTens * 10 + t.hoursUnits < 24) return;
  t.hoursTens = t.hoursUnits = 0;
}
