/*
 * Writes DV video as an MXF OP-Atom file: a header of fixed size with metadata and index, the
 * frames, a footer, and last a single commit byte. The calls must run WriteHeader, WriteFrame once
 * per frame, WriteFooter, Commit and Close, because frames and footer go to the descriptor's
 * current position. WriteHeader needs the frame count in advance and records the format and file
 * offsets the later calls rely on. The footer's offset is not known until the frames are out, so
 * WriteFooter patches it into both earlier partitions. A failed step sets failed_, which makes
 * Commit refuse until the next WriteHeader.
 */
#include "MxfWriter.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#ifdef _WIN32
#include <io.h>
// The 64-bit seek is needed because _lseek takes a 32-bit offset and cannot go past 2 GB.
#define ORVA_LSEEK _lseeki64
#define ORVA_WRITE(fd, data, n) _write(fd, data, static_cast<unsigned>(n))
#define ORVA_CLOSE _close
#define ORVA_FLUSH _commit
#else
#include <unistd.h>
#define ORVA_LSEEK lseek
#define ORVA_WRITE(fd, data, n) write(fd, data, n)
#define ORVA_CLOSE close
#define ORVA_FLUSH fsync
#endif

#include "DifFraming.h"
#include "FormatTables.h"

namespace {
// clang-format off
const uint8_t HeaderPartitionKey[16] = {0x06, 0x0E, 0x00, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
// Body and footer keys differ in byte 13 alone: 3 for the body, 4 for the footer.
const uint8_t BodyPartitionKey[16] =   {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04, 0x00};
const uint8_t FooterPartitionKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04, 0x00};
const uint8_t OpAtomLabel[16] =        {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x02, 0x01, 0x10, 0x02, 0x00, 0x00};
const uint8_t PrimerKey[16] =          {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
const uint8_t IndexSegmentKey[16] =    {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
const uint8_t FillKey[16] =            {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
const uint8_t DvEssenceKey[16] =       {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02, 0x01};
const uint8_t GenerationUid[16] =      {0x89, 0x3E, 0x6C, 0x52, 0xD4, 0x65, 0x4C, 0x78, 0xBA, 0xBB, 0x8B, 0x2D, 0x28, 0xB6, 0x48, 0x44};
const uint8_t ProductUid[16] =         {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x09, 0x0E, 0x0E, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01};
// The three data definitions differ in bytes 11 and 12 only: 1, 1 for timecode, 2, 1 for picture
// and 2, 2 for sound.
const uint8_t TimecodeDataDef[16] =    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
const uint8_t PictureDataDef[16] =     {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00};
const uint8_t SoundDataDef[16] =       {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00};
// WriteHeader copies this and sets byte 14 from the format's label; in PictureCodingBase it sets
// bytes 13 and 14 the same way.
const uint8_t EssenceContainerBase[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x00, 0x02};
const uint8_t PictureCodingBase[16] =  {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00};

// Maps a two-byte local tag, as used by the Item calls, to its full 16-byte label; a reader needs
// the mapping to understand the sets.
struct PrimerEntry {
  uint16_t tag;
  uint8_t ul[16];
};
const PrimerEntry Primer[] = {
#include "MxfPrimer.inc"
};
// clang-format on
constexpr int PrimerCount = sizeof Primer / sizeof Primer[0];
// The header's parts sit at fixed offsets, so the pack's size must not drift: 20 bytes of key and
// length, 8 of counts and 91 times 18 make 1666.
static_assert(PrimerCount == 91, "the primer pack lists 91 tags");

// Set keys differ in byte 14 only.
enum SetKind : uint8_t {
  Preface = 0x2F, Identification = 0x30, ContentStorage = 0x18, EssenceContainerData = 0x23,
  MaterialPackage = 0x36, SourcePackage = 0x37, Track = 0x3B, Sequence = 0x0F, TimecodeComponent = 0x14,
  SourceClip = 0x11, CdciDescriptor = 0x28,
};

// Appends big-endian items to a buffer; sets patch their length at the end.
class Out {
 public:
  // Writes into the caller's buffer without a bounds check, so the buffer must hold everything
  // that is appended.
  explicit Out(uint8_t* at) : at_(at) {}
  uint8_t* At() const { return at_; }
  void U8(uint8_t v) { *at_++ = v; }
  void U16(uint16_t v) { at_ = MxfWriter::WriteU16(at_, v); }
  void U32(uint32_t v) { at_ = MxfWriter::WriteU32(at_, v); }
  void U64(uint64_t v) { at_ = MxfWriter::WriteU64(at_, v); }
  void Bytes(const uint8_t* b, size_t n) {
    std::memcpy(at_, b, n);
    at_ += n;
  }
  void Zero(size_t n) {
    std::memset(at_, 0, n);
    at_ += n;
  }
  // A length in long BER form, in four bytes whatever the value: 104 becomes 83 00 00 68. The
  // constant width lets EndSet overwrite it in place; values must fit 24 bits.
  void Ber3(uint32_t n) {
    U8(0x83);
    U8(static_cast<uint8_t>(n >> 16));
    U8(static_cast<uint8_t>(n >> 8));
    U8(static_cast<uint8_t>(n));
  }
  void BeginSet(SetKind kind) {
    uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, kind, 0x00};
    BeginKlv(key);
  }
  // Remembers where the length field lies and fills it with zero until EndSet. There is one such
  // position, so sets cannot be nested: each must be ended before the next begins.
  void BeginKlv(const uint8_t key[16]) {
    Bytes(key, 16);
    set_ = at_;
    Ber3(0);
  }
  void EndSet() {
    // The 4 is the length field itself, which the KLV length leaves out.
    const uint32_t length = static_cast<uint32_t>(at_ - set_ - 4);
    uint8_t* keep = at_;
    at_ = set_;
    Ber3(length);
    at_ = keep;
  }
  void Item(uint16_t tag, uint16_t length) {
    U16(tag);
    U16(length);
  }
  void ItemBytes(uint16_t tag, const uint8_t* b, uint16_t n) {
    Item(tag, n);
    Bytes(b, n);
  }
  void ItemU8(uint16_t tag, uint8_t v) { Item(tag, 1), U8(v); }
  void ItemU16(uint16_t tag, uint16_t v) { Item(tag, 2), U16(v); }
  void ItemU32(uint16_t tag, uint32_t v) { Item(tag, 4), U32(v); }
  void ItemU64(uint16_t tag, uint64_t v) { Item(tag, 8), U64(v); }
  void ItemRational(uint16_t tag, uint32_t n, uint32_t d) { Item(tag, 8), U32(n), U32(d); }
  // A batch is a count, the item size and the items, so two UIDs take 8 + 32 = 40 bytes. The
  // length field has 16 bits, which limits count to 4095.
  void ItemBatch(uint16_t tag, const uint8_t* const* uids, uint32_t count) {
    Item(tag, static_cast<uint16_t>(8 + 16 * count));
    U32(count);
    U32(16);
    for (uint32_t i = 0; i < count; ++i) Bytes(uids[i], 16);
  }
  // UTF-16 big-endian text, zero bytes to `bytes`.
  void ItemText(uint16_t tag, const char* text, uint16_t bytes) {
    Item(tag, bytes);
    Text(text, bytes);
  }
  // Each input byte becomes one 16-bit unit. Text that is too long is cut at the field's end;
  // "2.0" in 8 bytes gives 6 bytes of text and 2 of zero. A text that fills the field gets no
  // terminating zero.
  void Text(const char* text, uint16_t bytes) {
    uint8_t* end = at_ + bytes;
    for (const char* c = text; *c && at_ + 2 <= end; ++c) U16(static_cast<uint8_t>(*c));
    Zero(static_cast<size_t>(end - at_));
  }
  // Fills the eight bytes its callers announce with Item(tag, 8). The last byte is the fraction of
  // a second, which MxfTimestamp does not carry.
  void Timestamp(const MxfTimestamp& t) {
    U16(static_cast<uint16_t>(t.year));
    U8(static_cast<uint8_t>(t.month));
    U8(static_cast<uint8_t>(t.day));
    U8(static_cast<uint8_t>(t.hour));
    U8(static_cast<uint8_t>(t.minute));
    U8(static_cast<uint8_t>(t.second));
    U8(0);
  }

 private:
  uint8_t* at_;
  uint8_t* set_ = nullptr;
};

// The offsets count from the start of the MXF data, not from the start of the descriptor's file.
// Initializers list the members by position, so their order matters.
struct PartitionFields {
  const uint8_t* key;
  uint64_t self, previous, footer, headerBytes, indexBytes;
  uint32_t indexSid, bodySid;
};

void WritePartition(Out& o, const PartitionFields& p, const uint8_t essenceContainer[16]) {
  o.Bytes(p.key, 16);
  // The fields below add up to this: 8 bytes of version and alignment, 40 of offsets and sizes, 16
  // of stream numbers and body offset, 16 for the operational pattern, and 24 for a batch of one
  // container label.
  o.Ber3(104);
  o.U16(1);
  o.U16(2);
  o.U32(1);
  o.U64(p.self);
  o.U64(p.previous);
  o.U64(p.footer);
  o.U64(p.headerBytes);
  o.U64(p.indexBytes);
  o.U32(p.indexSid);
  o.U64(0);
  o.U32(p.bodySid);
  o.Bytes(OpAtomLabel, 16);
  o.U32(1);
  o.U32(16);
  o.Bytes(essenceContainer, 16);
}

// Takes 100 bytes: 20 of key and length and 80 of items. WriteFooter states that number in its
// partition pack, so adding an item here means changing it there.
void WriteIndexSegment(Out& o, const uint8_t uid[16], uint32_t rateNumerator, uint32_t rateDenominator,
                       uint32_t editUnitBytes) {
  o.BeginKlv(IndexSegmentKey);
  o.ItemBytes(0x3C0A, uid, 16);
  o.ItemRational(0x3F0B, rateNumerator, rateDenominator);
  o.ItemU64(0x3F0C, 0);
  o.ItemU64(0x3F0D, 0);
  // As every frame has the same size, frame n starts at n times this value and no table of entries
  // is needed. The next two items are the index and body stream numbers, 1 and 2, which must match
  // the partition packs and the EssenceContainerData set.
  o.ItemU32(0x3F05, editUnitBytes);
  o.ItemU32(0x3F06, 1);
  o.ItemU32(0x3F07, 2);
  o.EndSet();
}

void WriteTrack(Out& o, const uint8_t* uid, uint32_t id, uint32_t number, uint32_t rateNumerator,
                uint32_t rateDenominator, const uint8_t* sequence) {
  o.BeginSet(Track);
  o.ItemBytes(0x3C0A, uid, 16);
  o.ItemU32(0x4801, id);
  o.ItemU32(0x4804, number);
  o.ItemRational(0x4B01, rateNumerator, rateDenominator);
  o.ItemU64(0x4B02, 0);
  o.ItemBytes(0x4803, sequence, 16);
  o.EndSet();
}

void WriteSequence(Out& o, const uint8_t* uid, const uint8_t* dataDefinition, uint64_t duration,
                   const uint8_t* component) {
  o.BeginSet(Sequence);
  o.ItemBytes(0x3C0A, uid, 16);
  o.ItemBytes(0x0201, dataDefinition, 16);
  o.ItemU64(0x0202, duration);
  // A sequence here holds exactly one component, so its duration and that of the component must be
  // equal; callers pass the same value to both.
  o.ItemBatch(0x1001, &component, 1);
  o.EndSet();
}

void WriteSourceClip(Out& o, const uint8_t* uid, const uint8_t* dataDefinition, uint64_t duration,
                     const uint8_t* packageUmid, uint32_t trackId) {
  o.BeginSet(SourceClip);
  o.ItemBytes(0x3C0A, uid, 16);
  o.ItemBytes(0x0201, dataDefinition, 16);
  o.ItemU64(0x1201, 0);
  o.ItemU64(0x0202, duration);
  o.ItemBytes(0x1101, packageUmid, 32);
  o.ItemU32(0x1102, trackId);
  o.EndSet();
}

// A write may take only part of the data, so the loop goes on from where it stopped. A result of
// zero or less ends it as a failure, which also prevents an endless loop.
bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const auto n = ORVA_WRITE(fd, data, count);
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

MxfTimestamp UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
#ifdef _WIN32
  gmtime_s(&t, &now);
#else
  gmtime_r(&now, &t);
#endif
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// Guards the format tables: it must be tested before f is used as an index.
bool IsDvFormat(int f) { return f >= 1 && f <= 10; }

// Byte offset of video segment s within its channel.
size_t SegmentOffset(int s) {
  // A DIF sequence has 150 blocks and 27 video segments of 5 blocks. The first video block is
  // number 7, and an audio block follows every 15 video blocks, which m / 3 skips. Segment 30
  // gives q = 1 and m = 3, so block 150 + 15 + 1 + 7 = 173.
  const int q = s / 27, m = s % 27;
  return static_cast<size_t>(DifBlockBytes) * (150 * q + 5 * m + m / 3 + 7);
}
constexpr int SegmentBytes = 5 * DifBlockBytes;
// Ten DIF sequences of 27 segments each.
constexpr int SegmentsPerChannel = 270;
constexpr int DifIdBytes = 3;

// 720p channel codes in bits 3-2 of byte 1 of every DIF block, and back.
const int ChannelCode[4] = {1, 3, 0, 2};
// The inverse of ChannelCode: channel 0 has code 1, and entry 1 here is 0. Change both tables
// together.
const int ChannelOfCode[4] = {2, 0, 3, 1};
}  // namespace

void MakeRandomUid(uint8_t uid[16]) {
  // One generator for the process: the C run-time's rand() keeps its state per
  // thread on Windows, so every new maker thread would repeat the same UIDs.
  static std::mutex lock;
  static std::minstd_rand generator;
  static bool seeded = false;
  std::lock_guard<std::mutex> hold(lock);
  // Seeded once, under the lock. Seeding on each call could repeat a sequence within the same
  // second if the random device gave equal values.
  if (!seeded) {
    std::random_device device;
    generator.seed(static_cast<uint32_t>(std::time(nullptr)) ^ device());
    seeded = true;
  }
  for (int i = 0; i < 16; ++i) uid[i] = static_cast<uint8_t>(generator());
}

// Puts a 16-byte label before 16 characters of material number. Digits that run out are followed
// by '0', and nothing is read past their end; null gives all '0'. The letter then replaces
// character 7, so "1234567890" with 'B' becomes "1234567B90000000". That letter is what tells
// apart the packages made from the same digits.
void MakeUmid(uint8_t umid[32], uint8_t materialType, const char* digits, char letter) {
  const uint8_t label[16] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                             0x01, 0x01, materialType, 0x43, 0x13, 0x00, 0x00, 0x00};
  std::memcpy(umid, label, 16);
  bool ended = digits == nullptr;
  for (int i = 0; i < 16; ++i) {
    if (!ended && digits[i] == 0) ended = true;
    umid[16 + i] = static_cast<uint8_t>(ended ? '0' : digits[i]);
  }
  umid[16 + 7] = static_cast<uint8_t>(letter);
}

uint8_t* MxfWriter::WriteU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
  return at + 2;
}

uint8_t* MxfWriter::WriteU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  return at + 4;
}

uint8_t* MxfWriter::WriteU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
  return at + 8;
}

// Uses the fewest length bytes from three upward, but moves to the next size one bit early at the
// first two limits: 0x7FFFFF gives 83 7F FF FF, while 0x800000 gives 84 00 80 00 00.
uint8_t* MxfWriter::WriteBerLength(uint8_t* at, uint64_t v) {
  int bytes = 3;
  if (v >= 0x800000u) {
    bytes = 4;
    if (v >= 0x80000000u) {
      bytes = 5;
      while (bytes < 8 && (v >> (8 * bytes)) != 0) ++bytes;
    }
  }
  *at++ = static_cast<uint8_t>(0x80 + bytes);
  for (int i = bytes - 1; i >= 0; --i) *at++ = static_cast<uint8_t>(v >> (8 * i));
  return at;
}

// Eight bytes in total for values below 2^56: 0x87 and seven bytes. Larger values take nine, which
// would not fit the fixed header layout.
uint8_t* MxfWriter::WriteBerLength8(uint8_t* at, uint64_t v) {
  const int bytes = (v >> 56) != 0 ? 8 : 7;
  *at++ = static_cast<uint8_t>(0x80 + bytes);
  for (int i = bytes - 1; i >= 0; --i) *at++ = static_cast<uint8_t>(v >> (8 * i));
  return at;
}

MxfWriter::MxfWriter(int mode) : mode_(mode) {
  const uint16_t probe = 1;
  littleEndianHost_ = *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

// WriteHeader does not reset this flag, so an object used for a second file keeps the old answer
// until this is called.
void MxfWriter::ClearCommit() { committed_ = false; }

// Null goes back to the system clock. The time is copied, so the caller's struct need not outlive
// the call.
void MxfWriter::SetFixedTime(const MxfTimestamp* time) {
  fixedTime_ = time != nullptr;
  if (time) time_ = *time;
}

// Returns false so that a caller can record the failure and leave in one statement, as in
// "WriteAll(...) || Fail()".
bool MxfWriter::Fail() {
  failed_ = true;
  return false;
}

// Builds the whole header in header_ and writes it in one go at the descriptor's current position.
// The sets refer to each other by the UIDs drawn up front, so a set may name another that is only
// written later. The unnamed parameters are ignored.
bool MxfWriter::WriteHeader(int fd, int frameBytes, int, int storedHeight, int interlaced, int componentDepth,
                            int horizontalSubsampling, int verticalSubsampling, int f, int aspectNumerator,
                            int aspectDenominator, const char* packageName, uint32_t frameCount,
                            uint32_t rateNumerator, uint32_t rateDenominator, int, const char* umidDigits) {
  failed_ = false;
  framesWritten_ = 0;
  frameCount_ = frameCount;
  formatIndex_ = f;
  // Every file starts its 720p frames with the first pair, so its frame
  // pairs, and the timecode they share, do not hang on the file made before.
  channelPair_ = 0;
  // Both rate parts serve as divisors below, and f as a table index, so they are checked first.
  if (!IsDvFormat(f) || rateNumerator == 0 || rateDenominator == 0) return Fail();
  const uint32_t fb = static_cast<uint32_t>(ProxyFormats.FrameBytes[f]);
  if (frameBytes != static_cast<int>(fb)) return Fail();
  const MxfFormatLabel& label = DvMxfLabels[f];

  // The file data may start at a position other than zero. The patch positions below are therefore
  // absolute, while the offsets stored inside the file stay relative to this start.
  fileStart_ = ORVA_LSEEK(fd, 0, SEEK_CUR);
  if (fileStart_ < 0) return Fail();
  headerFooterField_ = fileStart_ + MxfPartitionFooterField;
  bodyPartition_ = fileStart_ + MxfBodyPartitionOffset;
  bodyFooterField_ = bodyPartition_ + MxfPartitionFooterField;
  essenceLength_ = static_cast<uint64_t>(frameCount) * fb;
  // Rounds rates just under a whole number up to it: 30000/1001 is 29.97, plus 0.1 is 30.07, cut
  // to 30. The result drives the timecode advance in WriteFrame.
  frameRate_ = static_cast<int>(static_cast<double>(rateNumerator) / rateDenominator + 0.1);
  // Length in 48 kHz samples. Multiplying in 64 bits before dividing keeps the fraction until the
  // end: 100 frames at 30000/1001 give 160160 samples; a remainder is dropped.
  soundDuration_ = static_cast<uint64_t>(frameCount) * rateDenominator * 48000u / rateNumerator;

  std::memcpy(essenceContainer_, EssenceContainerBase, 16);
  essenceContainer_[14] = label.containerZz;
  uint8_t pictureCoding[16];
  std::memcpy(pictureCoding, PictureCodingBase, 16);
  pictureCoding[13] = label.pictureXx;
  pictureCoding[14] = label.pictureYy;

  uint8_t uid[30][16];  // uid[k] is U(k); 0 unused, 30 is the footer's
  for (int k = 1; k <= 29; ++k) MakeRandomUid(uid[k]);
  uint8_t materialUmid[32], fileUmid[32], audioUmid[4][32];
  MakeUmid(materialUmid, 0x0D, umidDigits, 'A');
  MakeUmid(fileUmid, 0x06, umidDigits, 'A');
  // The four sound packages get the letters 'B' to 'E'. Their UMIDs must differ from the picture's
  // 'A', since the material package's sound clips find their source by them.
  for (int k = 0; k < 4; ++k) MakeUmid(audioUmid[k], 0x08, umidDigits, static_cast<char>('B' + k));
  // Taken once, so every date in the header is the same even if the clock ticks meanwhile.
  const MxfTimestamp now = fixedTime_ ? time_ : UtcNow();
  const uint64_t n = frameCount;

  Out o(header_);
  // The footer offset is filled in by WriteFooter. Index stream 1 lives in this partition and body
  // stream 2 in the next, so the body number here is 0.
  WritePartition(o, {HeaderPartitionKey, 0, 0, MxfFooterPlaceholder, MxfIndexSegmentOffset - MxfPartitionPackBytes,
                     MxfBodyPartitionOffset - MxfIndexSegmentOffset, 1, 0},
                 essenceContainer_);

  o.Bytes(PrimerKey, 16);
  // 8 bytes of count and item size, then 18 per entry (a 2-byte tag and a 16-byte label): 1646 for
  // 91 entries.
  o.Ber3(8 + 18 * PrimerCount);
  o.U32(PrimerCount);
  o.U32(18);
  for (const PrimerEntry& e : Primer) {
    o.U16(e.tag);
    o.Bytes(e.ul, 16);
  }

  o.BeginSet(Preface);
  o.ItemBytes(0x3C0A, uid[1], 16);
  o.Item(0x3B02, 8), o.Timestamp(now);
  o.ItemU16(0x3B05, 0x0102);
  o.ItemBytes(0x3B08, uid[2], 16);
  const uint8_t* identifications[] = {uid[3]};
  o.ItemBatch(0x3B06, identifications, 1);
  o.ItemBytes(0x3B03, uid[4], 16);
  o.ItemBytes(0x3B09, OpAtomLabel, 16);
  const uint8_t* containers[] = {essenceContainer_};
  o.ItemBatch(0x3B0A, containers, 1);
  o.Item(0x3B0B, 8), o.U32(0), o.U32(0);
  o.EndSet();

  o.BeginSet(Identification);
  o.ItemBytes(0x3C0A, uid[3], 16);
  o.ItemBytes(0x3C09, GenerationUid, 16);
  // Both names end with the character '0' in their last two bytes.
  o.Item(0x3C01, 32), o.Text("Panasonic", 30), o.U16(0x0030);
  o.Item(0x3C02, 32), o.Text("P2", 30), o.U16(0x0030);
  o.ItemText(0x3C04, "2.0", 8);
  o.ItemBytes(0x3C05, ProductUid, 16);
  o.Item(0x3C06, 8), o.Timestamp(now);
  o.EndSet();

  o.BeginSet(ContentStorage);
  o.ItemBytes(0x3C0A, uid[4], 16);
  // The material package (5) comes before the file's source package (2), which the Preface also
  // names as the primary package.
  const uint8_t* packages[] = {uid[5], uid[2]};
  o.ItemBatch(0x1901, packages, 2);
  const uint8_t* containerData[] = {uid[6]};
  o.ItemBatch(0x1902, containerData, 1);
  o.EndSet();

  o.BeginSet(EssenceContainerData);
  o.ItemBytes(0x3C0A, uid[6], 16);
  o.ItemBytes(0x2701, fileUmid, 32);
  o.ItemU32(0x3F06, 1);
  o.ItemU32(0x3F07, 2);
  o.EndSet();

  o.BeginSet(MaterialPackage);
  o.ItemBytes(0x3C0A, uid[5], 16);
  o.ItemBytes(0x4401, materialUmid, 32);
  o.ItemText(0x4402, packageName ? packageName : "", 400);
  o.Item(0x4405, 8), o.Timestamp(now);
  o.Item(0x4404, 8), o.Timestamp(now);
  // One timecode track, one picture track and four sound tracks; each UID must be the one passed
  // to WriteTrack for that track below.
  const uint8_t* tracks[] = {uid[7], uid[8], uid[9], uid[10], uid[11], uid[12]};
  o.ItemBatch(0x4403, tracks, 6);
  o.EndSet();

  // The timecode track counts at 30 frames a second for every rate but 25 and 50.
  const bool wholeRate = rateDenominator == 1;
  WriteTrack(o, uid[7], 0, 1, wholeRate ? 30 : 30000, wholeRate ? 1 : 1001, uid[13]);
  WriteSequence(o, uid[13], TimecodeDataDef, n, uid[14]);
  o.BeginSet(TimecodeComponent);
  o.ItemBytes(0x3C0A, uid[14], 16);
  o.ItemBytes(0x0201, TimecodeDataDef, 16);
  o.ItemU64(0x0202, n);
  o.ItemU16(0x1502, static_cast<uint16_t>(timecodeBase_));
  o.ItemU64(0x1501, startTimecode_);
  o.ItemU8(0x1503, static_cast<uint8_t>(dropFrame_));
  o.EndSet();

  WriteTrack(o, uid[8], 1, 1, rateNumerator, rateDenominator, uid[15]);
  WriteSequence(o, uid[15], PictureDataDef, n, uid[16]);
  WriteSourceClip(o, uid[16], PictureDataDef, n, fileUmid, 1);

  // Track k takes UID 8 + k, its sequence 15 + 2k and its clip 16 + 2k, so k = 1 to 4 use 9 to 12
  // and 17 to 24 without overlap. The sound packages are referred to only by UMID; no set here
  // describes them, as an OP-Atom file carries a single essence track.
  for (int k = 1; k <= 4; ++k) {
    WriteTrack(o, uid[8 + k], static_cast<uint32_t>(k + 1), static_cast<uint32_t>(k), 48000, 1, uid[15 + 2 * k]);
    WriteSequence(o, uid[15 + 2 * k], SoundDataDef, soundDuration_, uid[16 + 2 * k]);
    WriteSourceClip(o, uid[16 + 2 * k], SoundDataDef, soundDuration_, audioUmid[k - 1], static_cast<uint32_t>(k + 1));
  }

  o.BeginSet(SourcePackage);
  o.ItemBytes(0x3C0A, uid[2], 16);
  o.ItemBytes(0x4401, fileUmid, 32);
  o.Item(0x4405, 8), o.Timestamp(now);
  o.Item(0x4404, 8), o.Timestamp(now);
  const uint8_t* fileTracks[] = {uid[25]};
  o.ItemBatch(0x4403, fileTracks, 1);
  o.ItemBytes(0x4701, uid[26], 16);
  o.EndSet();

  // The file track's number is the essence element key's last four bytes.
  const uint32_t essenceTrackNumber = 0x18010201;
  WriteTrack(o, uid[25], 1, essenceTrackNumber, rateNumerator, rateDenominator, uid[27]);
  WriteSequence(o, uid[27], PictureDataDef, n, uid[28]);
  // A zero UMID and track 0 end the chain of sources: this file's picture comes from no earlier
  // package.
  const uint8_t noPackage[32] = {};
  WriteSourceClip(o, uid[28], PictureDataDef, n, noPackage, 0);

  o.BeginSet(CdciDescriptor);
  o.ItemBytes(0x3C0A, uid[26], 16);
  o.ItemRational(0x3001, rateNumerator, rateDenominator);
  o.ItemU64(0x3002, n);
  o.ItemBytes(0x3004, essenceContainer_, 16);
  o.ItemU8(0x320C, interlaced ? 1 : 0);
  o.ItemU32(0x3203, static_cast<uint32_t>(ProxyFormats.DisplayWidth[f]));
  o.ItemU32(0x3202, static_cast<uint32_t>(storedHeight));
  o.ItemRational(0x320E, static_cast<uint32_t>(aspectNumerator), static_cast<uint32_t>(aspectDenominator));
  // An array of two 4-byte line numbers, hence 8 + 8 = 16 bytes.
  o.Item(0x320D, 16), o.U32(2), o.U32(4), o.U32(static_cast<uint32_t>(label.lineMap[0])),
      o.U32(static_cast<uint32_t>(label.lineMap[1]));
  o.ItemBytes(0x3201, pictureCoding, 16);
  o.ItemU32(0x3301, static_cast<uint32_t>(componentDepth));
  o.ItemU32(0x3302, static_cast<uint32_t>(horizontalSubsampling));
  o.ItemU32(0x3308, static_cast<uint32_t>(verticalSubsampling));
  o.EndSet();

  WriteIndexSegment(o, uid[29], rateNumerator, rateDenominator, fb);

  o.Bytes(FillKey, 16);
  // Less 20 for the fill item's own key and length, so that the body partition starts exactly at
  // MxfBodyPartitionOffset, the offset its pack states.
  const uint32_t fill = MxfBodyPartitionOffset - MxfFillOffset - 20;
  o.Ber3(fill);
  o.Zero(fill);

  WritePartition(o, {BodyPartitionKey, MxfBodyPartitionOffset, 0, MxfFooterPlaceholder, 0, 0, 0, 2},
                 essenceContainer_);
  o.Bytes(DvEssenceKey, 16);
  // The key and length of one element that holds all the frames, so WriteFrame adds no wrapping of
  // its own. The length is final here, and the file is valid only if exactly frameCount frames
  // follow.
  WriteBerLength8(o.At(), essenceLength_);
  // The 8 counts the length just written, since WriteBerLength8 does not move o. If a set has
  // grown or shrunk, the total is off and nothing is written to the file.
  if (o.At() + 8 - header_ != MxfHeaderBytes) return Fail();

  return WriteAll(fd, header_, MxfHeaderBytes) || Fail();
}

// Gives a 720p frame the identity of the next channel pair, 0 and 1 or 2 and 3, in place of the
// one it was encoded for. Headers and channel codes are rewritten in any case; the video segments
// move only when the two pairs differ. The frame is changed in place.
void MxfWriter::StampAndShuffle720(uint8_t* frame, int f) {
  const size_t channelBytes = static_cast<size_t>(ProxyFormats.FrameBytes[f]) / 2;
  const int P = channelPair_;
  // Byte 1 of block 7, the first video block, tells which pair the encoder used. It must be read
  // before the loops below overwrite those bits.
  const int D = ChannelOfCode[(frame[561] >> 2) & 3];
  for (int q = 0; q < 10; ++q) WriteDifSequenceHeaders(frame, P, q, f);
  for (int q = 0; q < 10; ++q) WriteDifSequenceHeaders(frame + channelBytes, P + 1, q, f);
  for (int half = 0; half < 2; ++half) {
    uint8_t* channel = frame + half * channelBytes;
    // The code replaces bits 3-2 and bits 1-0 are set, while the upper four bits stay: for channel
    // 2, code 0 turns 0x57 into 0x53.
    const int code = ChannelCode[P + half];
    for (size_t b = 0; b < channelBytes; b += DifBlockBytes)
      channel[b + 1] = static_cast<uint8_t>((code << 2) | (channel[b + 1] & 0xF3) | 3);
  }
  if (D != P) {
    // The encoder placed the segments for its own pair; move each residue
    // class of segment numbers to where the stamped pair expects it.
    const int shift = D < P ? 1 : 4;
    for (int half = 0; half < 2; ++half) {
      uint8_t* channel = frame + half * channelBytes;
      // All segments are copied out first, grouped by their number modulo 5, because moving them
      // in place would overwrite segments not yet read.
      uint8_t* out = shuffle_;
      for (int r = 0; r < 5; ++r)
        for (int k = 0; k < SegmentsPerChannel / 5; ++k, out += SegmentBytes)
          std::memcpy(out, channel + SegmentOffset(r + 5 * k), SegmentBytes);
      // Only the blocks' contents move: their three ID bytes name the place
      // (sequence, block number), so they stay where they are.
      const uint8_t* in = shuffle_;
      for (int r = 0; r < 5; ++r) {
        // Segment r + 5k goes to g + 5k. Going from pair 0 to pair 2 the shift is 1, so segment 4
        // lands at 0; the way back uses 4, which is -1 modulo 5 and takes segment 0 to 4, undoing
        // it.
        const int g = (r + shift) % 5;
        for (int k = 0; k < SegmentsPerChannel / 5; ++k, in += SegmentBytes) {
          uint8_t* to = channel + SegmentOffset(g + 5 * k);
          for (int b = 0; b < SegmentBytes; b += DifBlockBytes)
            std::memcpy(to + b + DifIdBytes, in + b + DifIdBytes, DifBlockBytes - DifIdBytes);
        }
      }
    }
  }
  // Alternates between 0 and 2. WriteFrame reads the new value: 2 means that the first frame of a
  // pair has just been stamped.
  channelPair_ = P + 2 > 3 ? 0 : P + 2;
}

// Stamps the frame in the caller's buffer, advances the timecode and writes. Stamping comes before
// the advance, so the first frame carries the start value. For 720p the advance waits until
// channelPair_ is back at 0, so frames 0 and 1 share one timecode and frames 2 and 3 the next.
bool MxfWriter::WriteFrame(int fd, uint8_t* frame, int f, int byteCount) {
  // A frame of another size or format would break the header's arithmetic.
  if (f != formatIndex_ || !IsDvFormat(f) || byteCount != ProxyFormats.FrameBytes[f] || !frame) return Fail();
  // Two pairs mean that one frame fills all four channels, so the channel number is simply the
  // position in the frame and no segments need to move.
  if (DvFormatRows[f].channelPairs == 2) {
    const size_t channelBytes = static_cast<size_t>(DvFormatRows[f].channelBytes);
    for (int c = 0; c < 4; ++c)
      for (int q = 0; q < DvFormatRows[f].difSequences; ++q) WriteDifSequenceHeaders(frame + c * channelBytes, c, q, f);
  } else if (DvFormatRows[f].channelPairs == 1) {
    StampAndShuffle720(frame, f);
  } else {
    StampDifTimecode(f, 0, frame);
  }
  // 720p frames come in pairs that share one timecode.
  if (!(DvFormatRows[f].channelPairs == 1 && channelPair_ == 2)) AdvanceDifTimecode(f, frameRate_);
  if (!WriteAll(fd, frame, static_cast<size_t>(byteCount))) return Fail();
  // Counted only after a complete write; Commit compares this with the count promised in the
  // header.
  ++framesWritten_;
  return true;
}

// Overwrites eight bytes and returns to the old position, so that what is written next still goes
// to the end. The seek back is tried even when the write failed.
bool MxfWriter::PatchU64(int fd, int64_t offset, uint64_t value) {
  const int64_t here = ORVA_LSEEK(fd, 0, SEEK_CUR);
  uint8_t bytes[8];
  WriteU64(bytes, value);
  if (here < 0 || ORVA_LSEEK(fd, offset, SEEK_SET) != offset) return false;
  const bool written = WriteAll(fd, bytes, 8);
  return ORVA_LSEEK(fd, here, SEEK_SET) == here && written;
}

bool MxfWriter::WriteFooter(int fd, int, uint32_t rateNumerator, uint32_t rateDenominator, int f) {
  // The current position is taken as the end of the last frame, so nothing may move it between
  // WriteFrame and this call.
  const int64_t end = ORVA_LSEEK(fd, 0, SEEK_CUR);
  if (end < 0 || !IsDvFormat(f)) return Fail();
  const uint64_t footer = static_cast<uint64_t>(end - fileStart_);
  if (!PatchU64(fd, headerFooterField_, footer) || !PatchU64(fd, bodyFooterField_, footer)) return Fail();

  uint8_t bytes[MxfFooterBytes];
  uint8_t uid[16];
  MakeRandomUid(uid);
  Out o(bytes);
  // The footer names its own offset twice, as this partition and as the footer. It repeats the
  // index segment for stream 1, 100 bytes long, and carries no essence, hence body stream 0.
  WritePartition(o, {FooterPartitionKey, footer, MxfBodyPartitionOffset, footer, 0, 100, 1, 0}, essenceContainer_);
  WriteIndexSegment(o, uid, rateNumerator, rateDenominator, static_cast<uint32_t>(ProxyFormats.FrameBytes[f]));
  return WriteAll(fd, bytes, sizeof bytes) || Fail();
}

// Marks the file as complete and must come after WriteFooter: the position is left just behind the
// commit byte, so later output would overwrite data.
bool MxfWriter::Commit(int fd) {
  // Refuses an empty file, a missing or surplus frame, and a file in which an earlier step failed;
  // the byte then stays as WriteHeader left it.
  if (failed_ || frameCount_ == 0 || framesWritten_ != frameCount_) return false;
  // The frames must be on disk before the byte that says they are.
  const int64_t at = fileStart_ + MxfCommitOffset;
  // Flushed again after the byte, so that true means the mark itself has reached the disk.
  if (ORVA_FLUSH(fd) != 0 || ORVA_LSEEK(fd, at, SEEK_SET) != at || !WriteAll(fd, &MxfCommitByte, 1) ||
      ORVA_FLUSH(fd) != 0)
    return Fail();
  committed_ = true;
  return true;
}

// Leaves failed_ and committed_ alone, so the outcome of Commit stands whatever closing returns.
bool MxfWriter::Close(int fd) { return ORVA_CLOSE(fd) == 0; }
