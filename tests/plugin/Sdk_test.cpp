// The SDK layer's support pieces: wave-format records, audio helpers,
// memory-token mappings and the allocator.
#include <gtest/gtest.h>

#include <cstring>

#include "SfAlloc.h"
#include "SfAudio.h"
#include "SfMemoryToken.h"
#include "SfRecords.h"

namespace {

// A block is channels * 2 bytes because the samples are 16 bits wide: Pcm(2, 48000) has blocks of
// 4 bytes and 192000 bytes a second. cbSize stays 0, so the format is exactly the 18 bytes of a
// WAVEFORMATEX with nothing after it.
WAVEFORMATEX Pcm(WORD channels, DWORD rate) {
  WAVEFORMATEX w = {};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = channels;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = 16;
  w.nBlockAlign = static_cast<WORD>(channels * 2);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  return w;
}

TEST(SfWaveFormat, InitKeepsTheFormatBytesAndCompares) {
  WAVEFORMATEX stereo = Pcm(2, 48000);
  _sfwaveformat a, b;
  // The room of 32 bytes is more than the format needs, so Init takes all 18 and returns the same
  // count that it leaves in cbFormat.
  EXPECT_EQ(18u, a.Init(32, &stereo));
  EXPECT_EQ(18u, a.cbFormat);
  EXPECT_EQ(0, std::memcmp(&a.wfx, &stereo, sizeof stereo));
  b.Init(32, &stereo);
  EXPECT_TRUE(a == b);

  struct Case {
    const char* what;
    WAVEFORMATEX other;
  } cases[] = {{"channels", Pcm(1, 48000)}, {"rate", Pcm(2, 44100)}};
  for (const auto& c : cases) {
    _sfwaveformat other;
    other.Init(32, &c.other);
    EXPECT_FALSE(a == other) << c.what;
    EXPECT_TRUE(a != other) << c.what;
  }
}

TEST(SfWaveFormat, InitCutsToTheRoomGivenAndToItsStorage) {
  WAVEFORMATEX stereo = Pcm(2, 48000);
  _sfwaveformat small;
  // Here the room is the limit: 10 bytes of the 18 are taken, and the return value says so.
  EXPECT_EQ(10u, small.Init(10, &stereo));
  unsigned char big[200] = {};
  // The header stands at the start of a larger buffer so that the 150 extra bytes named by cbSize
  // are really there to read: 18 + 150 = 168 of the 200.
  auto* extended = reinterpret_cast<WAVEFORMATEX*>(big);
  *extended = Pcm(2, 48000);
  extended->wFormatTag = 0xFFFE;
  extended->cbSize = 150;  // more than the record can hold
  _sfwaveformat cut;
  // Both the room (1000) and the format (168) exceed the record, so its own storage sets the
  // length.
  EXPECT_EQ(_sfwaveformat::StorageBytes, cut.Init(1000, extended));
  EXPECT_EQ(0u, _sfwaveformat_wfxcopyhelper(nullptr, 10, &stereo));
  EXPECT_EQ(0u, _sfwaveformat_wfxcopyhelper(big, 10, nullptr));
}

TEST(SfAudio, ConvertsBetweenCellsBytesAndTime) {
  WAVEFORMATEX stereo = Pcm(2, 48000), mute = Pcm(2, 0);
  struct Case {
    const WAVEFORMATEX* format;
    int64_t cells, bytes, time;
  } cases[] = {
      {&stereo, 48000, 192000, 10000000},
      {&stereo, 1, 4, 208},              // 208.33 truncated
      {&stereo, 48000LL * 3600 * 30, 48000LL * 3600 * 30 * 4, 10000000LL * 3600 * 30},
      {&mute, 100, 400, 0},
  };
  // Thirty hours are 5184000000 cells, past the range of 32 bits, so each step has to be done in
  // 64. A rate of 0 still converts to bytes, but its time is 0 instead of a division by zero.
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes, SfAudio_CellsToBytes(c.format, c.cells)) << c.cells;
    EXPECT_EQ(c.time, SfAudio_CellsToTime(c.format, c.cells)) << c.cells;
    EXPECT_EQ(c.cells, SfAudio_BytesToCells(c.format, c.bytes)) << c.cells;
  }
  // The way back from time is checked on a whole second: the 208 units of a single cell amount to
  // only 0.998 of a cell.
  EXPECT_EQ(48000, SfAudio_TimeToCells(&stereo, 10000000));
  EXPECT_EQ(0, SfAudio_TimeToCells(&mute, 10000000));
  EXPECT_EQ(0, SfAudio_BytesToCells(nullptr, 100));
  EXPECT_EQ(4u, SfAudio_CellSize(&stereo));
}

class TestToken : public ISfMemoryToken {
 public:
  explicit TestToken(bool fail) : fail_(fail) {}
  STDMETHOD(Map)(void** address, uint64_t* bytes) override {
    ++maps;
    // The outputs stay untouched on failure, so the null pointer and zero size seen later come
    // from the mapping object itself.
    if (fail_) return E_FAIL;
    *address = buffer;
    *bytes = sizeof buffer;
    return S_OK;
  }
  STDMETHOD(Unmap)() override {
    ++unmaps;
    return S_OK;
  }
  unsigned char buffer[64] = {};
  int maps = 0, unmaps = 0;

 private:
  bool fail_;
};

TEST(SfMemoryToken, MappingLastsAsLongAsTheObject) {
  TestToken good(false), bad(true);
  {
    // The inner scope ends the mapping's life: no Unmap while it exists, exactly one after its
    // destructor has run.
    CMappingOfSfMemoryToken mapping(&good);
    EXPECT_EQ(good.buffer, mapping.Pointer());
    EXPECT_EQ(64u, mapping.Size());
    EXPECT_EQ(0, good.unmaps);
  }
  EXPECT_EQ(1, good.maps);
  EXPECT_EQ(1, good.unmaps);
  {
    CMappingOfSfMemoryToken mapping(&bad);
    EXPECT_EQ(nullptr, mapping.Pointer());
    EXPECT_EQ(0u, mapping.Size());
  }
  EXPECT_EQ(0, bad.unmaps) << "a failed mapping is not unmapped";
  CMappingOfSfMemoryToken none(nullptr);
  EXPECT_EQ(nullptr, none.Pointer());
}

TEST(SfAlloc, BlocksAreZeroFilled) {
  // 540 is the size of a template block's fixed part; the other sizes lie far below and above it.
  for (size_t size : {size_t(1), size_t(540), size_t(100000)}) {
    auto* block = static_cast<unsigned char*>(SfMemAlloc(size));
    ASSERT_NE(nullptr, block);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(0, block[i]) << "byte " << i << " of " << size;
    SfMemFree(block);
  }
}

}  // namespace
