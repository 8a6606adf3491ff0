// The Real-Time MXF writer's bytes: the header field by field, the footer, the
// commit, the 720p channel stamping, and what the reader makes of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DifFraming.h"
#include "FormatTables.h"
#include "MxfFiles.h"
#include "MxfHeaders.h"
#include "MxfTestBytes.h"
#include "MxfWriter.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Items = std::multimap<uint16_t, Bytes>;

// Passed to SetFixedTime so that the timestamps in a header can be compared byte for byte. The
// fields run year, month, day, hour, minute, second.
const MxfTimestamp PinnedTime = {2026, 12, 17, 7, 30, 5};
// The year takes two bytes, high byte first: 0x07EA is 2026. The other fields take one byte each,
// and a final zero makes eight.
const Bytes PinnedTimeBytes = {0x07, 0xEA, 12, 17, 7, 30, 5, 0};
// The last argument of each WriteHeader call here. As it is constant, it cannot be the cause of a
// difference between two headers.
const std::string Digits(64, '0');

// One key-length-value packet, located but not copied. The length is the declared one and may
// reach past the end of the file, as the essence element's does while no frames are written.
struct Packet {
  size_t offset;
  Bytes key;
  size_t valueOffset;
  uint64_t length;
};

// Reads n bytes, high byte first, so 07 EA gives 2026. Eight bytes fill the result; n of 0 gives
// 0.
uint64_t Be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
// Takes the width from the item itself, so a 4-byte and an 8-byte duration can be compared with
// the same number.
uint64_t Be(const Bytes& b) { return Be(b.data(), static_cast<int>(b.size())); }

// Walks the packets that start in [from, to) by jumping from each value's end to the next key.
// Nothing is searched for, so one wrong length shifts every packet after it and shows up in the
// offsets.
std::vector<Packet> Packets(const Bytes& file, size_t from, size_t to) {
  std::vector<Packet> packets;
  size_t at = from;
  // A packet needs at least 17 bytes here, its 16-byte key and the first length byte. A shorter
  // rest ends the walk without an entry.
  while (at + 17 <= to) {
    Packet p{at, Bytes(file.begin() + at, file.begin() + at + 16), 0, 0};
    const uint8_t first = file[at + 16];
    // A first byte below 0x80 is itself the length. Otherwise its low seven bits count the length
    // bytes that follow: 83 00 00 68 gives n = 3, length 104 and a value 20 bytes after the key's
    // start.
    const int n = first < 0x80 ? 0 : first & 0x7F;
    p.length = n ? Be(&file[at + 17], n) : first;
    p.valueOffset = at + 17 + n;
    packets.push_back(p);
    // The declared length is not held against the end of the range. A packet that runs past it is
    // already listed when the loop stops, which is how the essence element of a header without
    // frames gets its entry.
    at = p.valueOffset + p.length;
  }
  return packets;
}

// Splits the value of a metadata set into its items, each a 2-byte tag, a 2-byte length and the
// bytes. The multimap keeps a repeated tag, so One can notice it, and sorts by tag instead of by
// place in the file.
Items SetItems(const Bytes& file, const Packet& p) {
  Items items;
  for (size_t at = p.valueOffset; at + 4 <= p.valueOffset + p.length;) {
    const uint16_t tag = static_cast<uint16_t>(Be(&file[at], 2));
    const size_t length = Be(&file[at + 2], 2);
    items.emplace(tag, Bytes(file.begin() + at + 4, file.begin() + at + 4 + length));
    at += 4 + length;
  }
  return items;
}

// The value of a tag that must occur exactly once. A missing or repeated tag fails the test but
// lets it go on, with the empty value or the first match. The reference points into items, so a
// temporary set may be used only within the same expression.
const Bytes& One(const Items& items, uint16_t tag) {
  static const Bytes none;
  EXPECT_EQ(items.count(tag), 1u) << std::hex << tag;
  auto it = items.find(tag);
  return it == items.end() ? none : it->second;
}

// Turns "2B 34" into the bytes 0x2B and 0x34. Two characters are taken at a time, so spaces may
// stand between pairs but not inside one.
Bytes Hex(const char* text) {
  Bytes b;
  for (const char* c = text; *c;) {
    if (*c == ' ') {
      ++c;
      continue;
    }
    b.push_back(static_cast<uint8_t>(std::stoi(std::string(c, 2), nullptr, 16)));
    c += 2;
  }
  return b;
}

// Builds a fixed-size, zero-filled UTF-16 field, high byte first, from ASCII text. "P2" in 32
// bytes is 00 50 00 32 and 28 zeros. The text must fit in bytes / 2 characters.
Bytes Utf16(const char* text, size_t bytes) {
  Bytes b(bytes, 0);
  for (size_t i = 0; text[i]; ++i) b[2 * i + 1] = static_cast<uint8_t>(text[i]);
  return b;
}

// The 32 bytes expected of a package identifier: a 16-byte prefix whose byte 10 is the type, then
// 16 ASCII digits with a letter in position 7. The tests use type 0x0D for the material package,
// 0x06 for the file package and 0x08 for the sound sources.
Bytes Umid(uint8_t type, char letter) {
  Bytes b = Hex("06 0A 2B 34 01 01 01 05 01 01 00 43 13 00 00 00");
  b[10] = type;
  std::string digits = "0000000A00000000";
  digits[7] = letter;
  b.insert(b.end(), digits.begin(), digits.end());
  return b;
}

// Formats 2 and 4 store whole frames, the others one field's lines: format 2 gives 720, format 1
// half of its lines, 540.
int StoredHeight(int f) { return f == 2 || f == 4 ? ProxyFormats.Lines[f] : ProxyFormats.Lines[f] / 2; }

// What each step of MakeFile returned. Only frames starts as true, because the result of each
// frame is ANDed into it; a commit that is not asked for stays false.
struct Made {
  bool header = false, frames = true, footer = false, commit = false;
};

// One file as the maker writes it, with frames of the given bytes.
Made MakeFile(MxfWriter& writer, const std::string& path, int f, uint32_t count, uint32_t num, uint32_t den,
              uint32_t framesToWrite, bool commit = true, uint8_t fill = 0) {
  Made m;
  const int fd = OpenForWriting(path);
  EXPECT_GE(fd, 0) << path;
  // Tests pass the same writer in for one file after another, so the commit state of the last file
  // is cleared before the next header.
  writer.ClearCommit();
  m.header = writer.WriteHeader(fd, ProxyFormats.FrameBytes[f], ProxyFormats.CodedWidth[f], StoredHeight(f),
                                f == 2 || f == 4 ? 0 : 1, 10, 2, 1, f, 16, 9, "0001AA", count, num, den, 0,
                                Digits.c_str());
  // One buffer serves every frame. WriteFrame may change it in place, as it does with the channel
  // bits of 720p, so later frames start from what the earlier call left.
  Bytes frame(static_cast<size_t>(ProxyFormats.FrameBytes[f]), fill);
  // WriteFrame stands on the left of the && so that it is called for every frame, even after one
  // has failed.
  for (uint32_t j = 0; j < framesToWrite; ++j) m.frames = writer.WriteFrame(fd, frame.data(), f, int(frame.size())) && m.frames;
  // The footer is written whether or not framesToWrite reached count, so a test can look at a file
  // that stopped early.
  m.footer = writer.WriteFooter(fd, ProxyFormats.FrameBytes[f], num, den, f);
  // With commit false the file can be examined in the state it has between its footer and its
  // commit.
  if (commit) m.commit = writer.Commit(fd);
  EXPECT_TRUE(writer.Close(fd));
  return m;
}

// Where a packet starts and how many bytes it takes with its key and length field.
struct Expected {
  size_t offset, size;
  int setByte;  // byte 14 of a metadata set key, or -1
};
const Expected Layout[] = {
    {0, 124, -1},     {124, 1666, -1},  {1790, 186, 0x2F}, {1976, 176, 0x30}, {2152, 112, 0x18}, {2264, 92, 0x23},
    {2356, 612, 0x36}, {2968, 100, 0x3B}, {3068, 100, 0x0F}, {3168, 95, 0x14}, {3263, 100, 0x3B}, {3363, 100, 0x0F},
    {3463, 128, 0x11}, {3591, 100, 0x3B}, {3691, 100, 0x0F}, {3791, 128, 0x11}, {3919, 100, 0x3B}, {4019, 100, 0x0F},
    {4119, 128, 0x11}, {4247, 100, 0x3B}, {4347, 100, 0x0F}, {4447, 128, 0x11}, {4575, 100, 0x3B}, {4675, 100, 0x0F},
    {4775, 128, 0x11}, {4903, 148, 0x37}, {5051, 100, 0x3B}, {5151, 100, 0x0F}, {5251, 128, 0x11}, {5379, 181, 0x28},
    {5560, 100, -1},  {5660, 26960, -1}, {32620, 124, -1},
};

// Fields of a partition pack, at its offset in pack order.
void ExpectPartition(const Bytes& file, size_t at, const char* key, uint64_t self, uint64_t previous, uint64_t footer,
                     uint64_t headerBytes, uint64_t indexBytes, uint32_t indexSid, uint32_t bodySid, uint8_t zz) {
  SCOPED_TRACE("partition at " + std::to_string(at));
  // The value starts at p + 20, after the 16-byte key and a 4-byte length, so all offsets below
  // count from the key.
  const uint8_t* p = &file[at];
  EXPECT_EQ(Bytes(p, p + 16), Hex(key));
  // A value of 0x68 = 104 bytes, which with the 20 before it makes the 124 bytes that Layout lists
  // for a partition pack.
  EXPECT_EQ(Bytes(p + 16, p + 20), Hex("83 00 00 68"));
  EXPECT_EQ(Be(p + 20, 2), 1u);
  EXPECT_EQ(Be(p + 22, 2), 2u);
  EXPECT_EQ(Be(p + 24, 4), 1u);
  // Three file positions follow each other: this partition's own, the previous partition's and the
  // footer's. A reader can go through the file in either direction by them.
  EXPECT_EQ(Be(p + 28, 8), self);
  EXPECT_EQ(Be(p + 36, 8), previous);
  EXPECT_EQ(Be(p + 44, 8), footer);
  EXPECT_EQ(Be(p + 52, 8), headerBytes);
  EXPECT_EQ(Be(p + 60, 8), indexBytes);
  EXPECT_EQ(Be(p + 68, 4), indexSid);
  EXPECT_EQ(Be(p + 72, 8), 0u);
  EXPECT_EQ(Be(p + 80, 4), bodySid);
  EXPECT_EQ(Bytes(p + 84, p + 100), Hex("06 0E 2B 34 04 01 01 02 0D 01 02 01 10 02 00 00"));
  // The pack ends with a batch of one 16-byte label: count 1 at 100, element size 16 at 104, the
  // label at 108 to 123.
  EXPECT_EQ(Be(p + 100, 4), 1u);
  EXPECT_EQ(Be(p + 104, 4), 16u);
  Bytes ec = Hex("06 0E 2B 34 04 01 01 01 0D 01 03 01 02 02 00 02");
  // Byte 14 of the essence container label is the part that depends on the format, such as 0x62
  // for format 2 and 0x40 for format 10.
  ec[14] = zz;
  EXPECT_EQ(Bytes(p + 108, p + 124), ec);
}

// A batch is a 4-byte count, a 4-byte element size and the elements. One reference takes 24 bytes:
// 00 00 00 01, 00 00 00 10 and the 16 bytes of the UID.
Bytes Batch(std::initializer_list<Bytes> uids) {
  Bytes b = Be32(static_cast<uint32_t>(uids.size()));
  const Bytes size = Be32(16);
  b.insert(b.end(), size.begin(), size.end());
  for (const Bytes& u : uids) b.insert(b.end(), u.begin(), u.end());
  return b;
}
}  // namespace

// Writes a header without frames and checks it in three passes: the packet layout, the partition
// packs and primer, then the metadata sets with the references between them.
TEST(MxfWriter, HeaderOf720pAt2997FieldByField) {
  ScratchFolder folder;
  auto writer = std::make_unique<MxfWriter>();
  writer->SetFixedTime(&PinnedTime);
  const std::string path = folder.File("a.mxf");
  const int fd = OpenForWriting(path);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(writer->WriteHeader(fd, 240000, 960, 720, 0, 10, 2, 1, 2, 16, 9, "0001AA", 100, 30000, 1001, 0,
                                  Digits.c_str()));
  ASSERT_TRUE(writer->Close(fd));
  const Bytes file = ReadFileBytes(path);
  // The header fills 32,768 bytes exactly, so frame n of a file starts at 32768 + n x the frame
  // size.
  ASSERT_EQ(file.size(), 32768u);

  const std::vector<Packet> packets = Packets(file, 0, file.size());
  // Layout has the packets before the essence; the one more is the essence element, whose value
  // would start where this file ends.
  ASSERT_EQ(packets.size(), std::size(Layout) + 1);
  for (size_t i = 0; i < std::size(Layout); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_EQ(packets[i].offset, Layout[i].offset);
    EXPECT_EQ(packets[i].valueOffset - packets[i].offset + packets[i].length, Layout[i].size);
    EXPECT_EQ(packets[i].valueOffset - packets[i].offset, 20u);  // 0x83 and three bytes everywhere
    // Partition packs, primer, index segment and filler have -1 in Layout, and the keys of these
    // are checked one by one further down.
    if (Layout[i].setByte >= 0) {
      Bytes key = Hex("06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 00 00");
      key[14] = static_cast<uint8_t>(Layout[i].setByte);
      EXPECT_EQ(packets[i].key, key);
    }
  }
  // The essence element: its key, 0x87 and seven bytes of 100 x 240,000.
  const Packet& essence = packets.back();
  EXPECT_EQ(essence.offset, 32744u);
  EXPECT_EQ(essence.key, Hex("06 0E 2B 34 01 02 01 01 0D 01 03 01 18 01 02 01"));
  EXPECT_EQ(file[32760], 0x87);
  EXPECT_EQ(essence.length, 24000000u);
  EXPECT_EQ(essence.valueOffset, 32768u);

  // 5436 header bytes are the primer and the sets, 124 to 5560. 27060 index bytes are the 100-byte
  // index segment and the 26960-byte filler. The footer position is the one the header is first
  // written with; WriteFooter puts the real one into both partitions.
  ExpectPartition(file, 0, "06 0E 00 34 02 05 01 01 0D 01 02 01 01 02 04 00", 0, 0, 39392768, 5436, 27060, 1, 0, 0x62);
  ExpectPartition(file, 32620, "06 0E 2B 34 02 05 01 01 0D 01 02 01 01 03 04 00", 32620, 0, 39392768, 0, 0, 0, 2,
                  0x62);

  // Primer: 91 tags of 18 bytes, from 3C0A to 0601.
  EXPECT_EQ(packets[1].key, Hex("06 0E 2B 34 02 05 01 01 0D 01 02 01 01 05 01 00"));
  EXPECT_EQ(packets[1].length, 1646u);
  // The value starts at 144 with a count and an entry size; entries start at 152, each a 2-byte
  // tag and a 16-byte label. 8 + 91 x 18 = 1646, the length above.
  EXPECT_EQ(Be(&file[144], 4), 91u);
  EXPECT_EQ(Be(&file[148], 4), 18u);
  EXPECT_EQ(Be(&file[152], 2), 0x3C0Au);
  EXPECT_EQ(Bytes(&file[154], &file[170]), Hex("06 0E 2B 34 01 01 01 01 01 01 15 02 00 00 00 00"));
  EXPECT_EQ(Be(&file[152 + 90 * 18], 2), 0x0601u);
  std::set<uint16_t> primerTags;
  for (int i = 0; i < 91; ++i) primerTags.insert(static_cast<uint16_t>(Be(&file[152 + i * 18], 2)));
  // A tag listed twice would make the set smaller than the 91 entries read.
  EXPECT_EQ(primerTags.size(), 91u);

  std::vector<Items> sets;
  // Packets 2 to 30 are sets, so sets[i] is packets[i + 2]. All the set numbers below count this
  // way.
  for (size_t i = 2; i <= 30; ++i) sets.push_back(SetItems(file, packets[i]));
  // Every local tag used is in the primer, and every strong reference names a set of the file.
  std::set<Bytes> instanceUids;
  for (const Items& s : sets) {
    for (const auto& [tag, value] : s) EXPECT_TRUE(primerTags.count(tag)) << std::hex << tag;
    instanceUids.insert(One(s, 0x3C0A));
  }
  // A repeated instance UID would make a reference ambiguous, so there must be as many as there
  // are sets.
  EXPECT_EQ(instanceUids.size(), sets.size());
  const Items& preface = sets[0];
  const Items& identification = sets[1];
  const Items& storage = sets[2];
  const Items& containerData = sets[3];
  const Items& material = sets[4];
  const Items& filePackage = sets[23];
  const Items& descriptor = sets[27];
  const Items& index = sets[28];
  const Bytes ec = Hex("06 0E 2B 34 04 01 01 01 0D 01 03 01 02 02 62 02");

  EXPECT_EQ(One(preface, 0x3B02), PinnedTimeBytes);
  EXPECT_EQ(One(preface, 0x3B05), Hex("01 02"));
  // The preface names the file package as its primary package, not the material package.
  EXPECT_EQ(One(preface, 0x3B08), One(filePackage, 0x3C0A));
  EXPECT_EQ(One(preface, 0x3B06), Batch({One(identification, 0x3C0A)}));
  EXPECT_EQ(One(preface, 0x3B03), One(storage, 0x3C0A));
  EXPECT_EQ(One(preface, 0x3B09), Hex("06 0E 2B 34 04 01 01 02 0D 01 02 01 10 02 00 00"));
  EXPECT_EQ(One(preface, 0x3B0A), Batch({ec}));
  EXPECT_EQ(One(preface, 0x3B0B), Hex("00 00 00 00 00 00 00 00"));

  EXPECT_EQ(One(identification, 0x3C09), Hex("89 3E 6C 52 D4 65 4C 78 BA BB 8B 2D 28 B6 48 44"));
  Bytes panasonic = Utf16("Panasonic", 32), p2 = Utf16("P2", 32);
  // The expected fields end in 0x30 in their last byte, where Utf16 alone would leave a zero.
  panasonic[31] = p2[31] = 0x30;
  EXPECT_EQ(One(identification, 0x3C01), panasonic);
  EXPECT_EQ(One(identification, 0x3C02), p2);
  EXPECT_EQ(One(identification, 0x3C04), Utf16("2.0", 8));
  EXPECT_EQ(One(identification, 0x3C05), Hex("06 0E 2B 34 01 01 01 09 0E 0E 01 01 01 00 00 01"));
  EXPECT_EQ(One(identification, 0x3C06), PinnedTimeBytes);

  EXPECT_EQ(One(storage, 0x1901), Batch({One(material, 0x3C0A), One(filePackage, 0x3C0A)}));
  EXPECT_EQ(One(storage, 0x1902), Batch({One(containerData, 0x3C0A)}));
  // Ties the file package to its streams by number: index stream 1 and body stream 2, the same
  // numbers the header partition and the body partition carry.
  EXPECT_EQ(One(containerData, 0x2701), Umid(0x06, 'A'));
  EXPECT_EQ(One(containerData, 0x3F06), Be32(1));
  EXPECT_EQ(One(containerData, 0x3F07), Be32(2));

  EXPECT_EQ(One(material, 0x4401), Umid(0x0D, 'A'));
  EXPECT_EQ(One(material, 0x4402), Utf16("0001AA", 400));
  EXPECT_EQ(One(material, 0x4405), PinnedTimeBytes);
  EXPECT_EQ(One(material, 0x4404), PinnedTimeBytes);
  Bytes trackRefs = Be32(6);
  for (uint8_t b : Be32(16)) trackRefs.push_back(b);
  // Each track set is followed by its sequence and its component, so the material package's six
  // track sets lie three apart.
  for (size_t t : {5, 8, 11, 14, 17, 20}) {
    const Bytes& u = One(sets[t], 0x3C0A);
    trackRefs.insert(trackRefs.end(), u.begin(), u.end());
  }
  EXPECT_EQ(One(material, 0x4403), trackRefs);

  // Material tracks: timecode at 30000/1001, picture at the file's rate, four sound tracks at 48 kHz.
  const Bytes picture = Hex("06 0E 2B 34 04 01 01 01 01 03 02 02 01 00 00 00");
  const Bytes sound = Hex("06 0E 2B 34 04 01 01 01 01 03 02 02 02 00 00 00");
  const Bytes timecode = Hex("06 0E 2B 34 04 01 01 01 01 03 02 01 01 00 00 00");
  // One track with the sequence and component that belong to it; set is the track's place in sets.
  struct TrackCase {
    size_t set;
    uint32_t id, number;
    Bytes rate, kind;
    uint64_t duration;
  };
  // Sound durations count samples, not frames: 100 frames x 1001 / 30000 x 48000 = 160160. Set 24
  // is the picture track of the file package, with the track number taken from the essence key's
  // last four bytes.
  const TrackCase tracks[] = {
      {5, 0, 1, Rational(30000, 1001), timecode, 100},  {8, 1, 1, Rational(30000, 1001), picture, 100},
      {11, 2, 1, Rational(48000, 1), sound, 160160},    {14, 3, 2, Rational(48000, 1), sound, 160160},
      {17, 4, 3, Rational(48000, 1), sound, 160160},    {20, 5, 4, Rational(48000, 1), sound, 160160},
      {24, 1, 0x18010201, Rational(30000, 1001), picture, 100},
  };
  for (const TrackCase& t : tracks) {
    SCOPED_TRACE("track set " + std::to_string(t.set));
    const Items& track = sets[t.set];
    const Items& sequence = sets[t.set + 1];
    const Items& component = sets[t.set + 2];
    EXPECT_EQ(One(track, 0x4801), Be32(t.id));
    EXPECT_EQ(One(track, 0x4804), Be32(t.number));
    EXPECT_EQ(One(track, 0x4B01), t.rate);
    EXPECT_EQ(One(track, 0x4B02), Be64(0));
    // The chain of references is followed downwards: the track names its sequence and the
    // sequence, below, names its one component.
    EXPECT_EQ(One(track, 0x4803), One(sequence, 0x3C0A));
    EXPECT_EQ(One(sequence, 0x0201), t.kind);
    EXPECT_EQ(Be(One(sequence, 0x0202)), t.duration);
    EXPECT_EQ(One(sequence, 0x1001), Batch({One(component, 0x3C0A)}));
    EXPECT_EQ(One(component, 0x0201), t.kind);
    EXPECT_EQ(Be(One(component, 0x0202)), t.duration);
    if (t.kind == timecode) {
      // The timecode counts 30 frames a second although the track runs at 30000/1001.
      EXPECT_EQ(One(component, 0x1502), Hex("00 1E"));
      EXPECT_EQ(One(component, 0x1501), Be64(0));
      EXPECT_EQ(One(component, 0x1503), Hex("00"));
      // A timecode component refers to no other package, so the source checks below do not apply
      // to it.
      continue;
    }
    EXPECT_EQ(One(component, 0x1201), Be64(0));
    // The file package is the end of the reference chain: its clip names an all-zero package and
    // track 0. The material picture clip names the file package.
    const bool fileTrack = t.set == 24;
    // Sound tracks have the ids 2 to 5 and refer to packages lettered B to E: id 4 gives 'B' + 4 -
    // 2 = 'D'.
    const Bytes package = fileTrack ? Bytes(32, 0)
                          : t.kind == sound ? Umid(0x08, static_cast<char>('B' + t.id - 2))
                                            : Umid(0x06, 'A');
    EXPECT_EQ(One(component, 0x1101), package);
    EXPECT_EQ(One(component, 0x1102), Be32(fileTrack ? 0 : t.id));
  }

  EXPECT_EQ(One(filePackage, 0x4401), Umid(0x06, 'A'));
  EXPECT_EQ(One(filePackage, 0x4403), Batch({One(sets[24], 0x3C0A)}));
  EXPECT_EQ(One(filePackage, 0x4701), One(descriptor, 0x3C0A));

  EXPECT_EQ(One(descriptor, 0x3001), Rational(30000, 1001));
  EXPECT_EQ(One(descriptor, 0x3002), Be64(100));
  EXPECT_EQ(One(descriptor, 0x3004), ec);
  EXPECT_EQ(One(descriptor, 0x320C), Hex("00"));
  // The header was given a width of 960, yet the descriptor carries 1280, the width of the picture
  // as shown.
  EXPECT_EQ(One(descriptor, 0x3203), Be32(1280));
  EXPECT_EQ(One(descriptor, 0x3202), Be32(720));
  EXPECT_EQ(One(descriptor, 0x320E), Rational(16, 9));
  EXPECT_EQ(One(descriptor, 0x320D), Hex("00 00 00 02 00 00 00 04 00 00 00 1A 00 00 00 00"));
  EXPECT_EQ(One(descriptor, 0x3201), Hex("06 0E 2B 34 04 01 01 01 04 01 02 02 02 02 07 00"));
  EXPECT_EQ(One(descriptor, 0x3301), Be32(10));
  EXPECT_EQ(One(descriptor, 0x3302), Be32(2));
  EXPECT_EQ(One(descriptor, 0x3308), Be32(1));

  EXPECT_EQ(packets[30].key, Hex("06 0E 2B 34 02 53 01 01 0D 01 02 01 01 10 01 00"));
  EXPECT_EQ(One(index, 0x3F0B), Rational(30000, 1001));
  EXPECT_EQ(One(index, 0x3F0C), Be64(0));
  EXPECT_EQ(One(index, 0x3F0D), Be64(0));
  // With one fixed size for every frame the index segment needs no table: frame n lies n x 240000
  // bytes into the essence.
  EXPECT_EQ(One(index, 0x3F05), Be32(240000));
  EXPECT_EQ(One(index, 0x3F06), Be32(1));
  EXPECT_EQ(One(index, 0x3F07), Be32(2));

  EXPECT_EQ(packets[31].key, Hex("06 0E 2B 34 01 01 01 01 03 01 02 10 01 00 00 00"));
  EXPECT_EQ(packets[31].length, 26940u);
  EXPECT_EQ(Bytes(file.begin() + 5680, file.begin() + 32620), Bytes(26940, 0));
}

// Runs eight formats through the header and checks the fields that depend on format or rate. It
// looks at fixed packet numbers, which works because the header has the same 34 packets for every
// format.
TEST(MxfWriter, RatesGiveTimecodeTrackRateAndSoundDuration) {
  struct Case {
    int f;
    uint32_t num, den, frames;
    Bytes timecodeRate;
    uint64_t sound;
    int frameLayout;
    Bytes lineMap, pictureLabel;
    uint8_t zz;
    uint32_t width, height;
  };
  // Whole rates get a timecode track of 30/1, the 1001 rates one of 30000/1001. Sound durations
  // are rounded down: 7 frames at 60000/1001 are 5605.6 samples and give 5605.
  const Case cases[] = {
      {1, 30000, 1001, 100, Rational(30000, 1001), 160160, 1, Hex("00 00 00 15 00 00 02 48"), Hex("02 05"), 0x60, 1920, 540},
      {3, 25, 1, 100, Rational(30, 1), 192000, 1, Hex("00 00 00 15 00 00 02 48"), Hex("02 06"), 0x61, 1920, 540},
      {2, 60000, 1001, 7, Rational(30000, 1001), 5605, 0, Hex("00 00 00 1A 00 00 00 00"), Hex("02 07"), 0x62, 1280, 720},
      {4, 50, 1, 7, Rational(30, 1), 6720, 0, Hex("00 00 00 1A 00 00 00 00"), Hex("02 08"), 0x63, 1280, 720},
      {10, 24000, 1001, 100, Rational(30000, 1001), 200200, 1, Hex("00 00 00 17 00 00 01 1D"), Hex("02 01"), 0x40, 720, 240},
      {9, 25, 1, 3, Rational(30, 1), 5760, 1, Hex("00 00 00 17 00 00 01 4F"), Hex("02 02"), 0x41, 720, 288},
      {5, 30000, 1001, 3, Rational(30000, 1001), 4804, 1, Hex("00 00 00 17 00 00 01 1D"), Hex("01 01"), 0x01, 720, 240},
      {7, 25, 1, 3, Rational(30, 1), 5760, 1, Hex("00 00 00 17 00 00 01 4F"), Hex("02 04"), 0x51, 720, 288},
  };
  ScratchFolder folder;
  auto writer = std::make_unique<MxfWriter>();
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.f) + " rate " + std::to_string(c.num) + "/" + std::to_string(c.den));
    const std::string path = folder.File("r.mxf");
    const int fd = OpenForWriting(path);
    // The width is given as 0 and the descriptor must still have the right one, so it comes from
    // the format.
    ASSERT_TRUE(writer->WriteHeader(fd, ProxyFormats.FrameBytes[c.f], 0, StoredHeight(c.f), c.frameLayout, 10, 2, 1,
                                    c.f, 16, 9, "0001AA", c.frames, c.num, c.den, 0, Digits.c_str()));
    writer->Close(fd);
    const Bytes file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 32768u);
    const std::vector<Packet> packets = Packets(file, 0, file.size());
    ASSERT_EQ(packets.size(), 34u);
    // Packet 7 is the timecode track and packet 14 the sequence of the first sound track.
    EXPECT_EQ(One(SetItems(file, packets[7]), 0x4B01), c.timecodeRate);
    EXPECT_EQ(Be(One(SetItems(file, packets[14]), 0x0202)), c.sound);
    const Items descriptor = SetItems(file, packets[29]);
    EXPECT_EQ(One(descriptor, 0x320C), Bytes{static_cast<uint8_t>(c.frameLayout)});
    EXPECT_EQ(One(descriptor, 0x320D), [&] { Bytes b = Hex("00 00 00 02 00 00 00 04"); b.insert(b.end(), c.lineMap.begin(), c.lineMap.end()); return b; }());
    // Within the picture coding label, bytes 13 and 14 are the ones compared for each format.
    EXPECT_EQ(Bytes(One(descriptor, 0x3201).begin() + 13, One(descriptor, 0x3201).begin() + 15), c.pictureLabel);
    EXPECT_EQ(One(descriptor, 0x3004)[14], c.zz);
    EXPECT_EQ(One(descriptor, 0x3203), Be32(c.width));
    EXPECT_EQ(One(descriptor, 0x3202), Be32(c.height));
    EXPECT_EQ(One(SetItems(file, packets[30]), 0x3F05), Be32(static_cast<uint32_t>(ProxyFormats.FrameBytes[c.f])));
    EXPECT_EQ(packets.back().length, uint64_t(c.frames) * ProxyFormats.FrameBytes[c.f]);
  }
}

// Writes two headers from the same arguments and the same clock. What still differs must be an
// instance UID or a reference to one; any other difference fails.
TEST(MxfWriter, TwoHeadersOfTheSameSecondDifferOnlyInTheirUids) {
  ScratchFolder folder;
  auto writer = std::make_unique<MxfWriter>();
  writer->SetFixedTime(&PinnedTime);
  Bytes files[2];
  for (Bytes& file : files) {
    const std::string path = folder.File("same.mxf");
    const int fd = OpenForWriting(path);
    ASSERT_TRUE(writer->WriteHeader(fd, 480000, 1920, 540, 1, 10, 2, 1, 1, 16, 9, "0001AA", 10, 30000, 1001, 0,
                                    Digits.c_str()));
    writer->Close(fd);
    file = ReadFileBytes(path);
  }
  // Items that hold instance UIDs or strong references to them.
  const std::set<uint16_t> uidTags = {0x3C0A, 0x3B08, 0x3B06, 0x3B03, 0x1901, 0x1902, 0x4403, 0x4803, 0x1001, 0x4701};
  const std::vector<Packet> a = Packets(files[0], 0, 32768), b = Packets(files[1], 0, 32768);
  ASSERT_EQ(a.size(), b.size());
  int differingUids = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].key, b[i].key);
    ASSERT_EQ(a[i].length, b[i].length);
    // Partition packs, primer, filler and essence element hold no UIDs of this kind, so they are
    // compared as raw bytes.
    if (i < 2 || i > 30) {
      // The essence element declares more bytes than a header without frames has, so the
      // comparison stops at the end of the file.
      const size_t end = std::min<size_t>(a[i].valueOffset + a[i].length, 32768);
      EXPECT_TRUE(std::equal(files[0].begin() + a[i].offset, files[0].begin() + end, files[1].begin() + b[i].offset))
          << "packet " << i;
      continue;
    }
    const Items x = SetItems(files[0], a[i]), y = SetItems(files[1], b[i]);
    // Both maps are sorted by tag, so stepping through them together pairs equal tags; the key and
    // length checks above come first.
    for (auto ix = x.begin(), iy = y.begin(); ix != x.end(); ++ix, ++iy) {
      ASSERT_EQ(ix->first, iy->first);
      if (uidTags.count(ix->first)) {
        differingUids += ix->second != iy->second;
      } else {
        EXPECT_EQ(ix->second, iy->second) << "packet " << i << " tag " << std::hex << ix->first;
      }
    }
  }
  // 29 sets have one instance UID each. The 22 items with references are 3 in the preface, 2 in
  // the storage, 2 track lists, 1 descriptor link, 7 from tracks to sequences and 7 from sequences
  // to components.
  EXPECT_EQ(differingUids, 29 + 22);  // every instance UID, and every reference to one
}

TEST(MxfWriter, FooterPatchesBothPartitionsAndCommitSetsByteTwo) {
  ScratchFolder folder;
  auto writer = std::make_unique<MxfWriter>();
  const std::string path = folder.File("f.mxf");
  // Left uncommitted, to see what WriteFooter alone has changed.
  const Made m = MakeFile(*writer, path, 10, 3, 30000, 1001, 3, false);
  EXPECT_TRUE(m.header && m.frames && m.footer);
  Bytes file = ReadFileBytes(path);
  // 32768 + 3 x 120000 = 392768, right after the last frame.
  const uint64_t footer = 32768 + 3 * 120000;
  // The footer adds 224 bytes: a partition pack of 124 and an index segment of 100.
  ASSERT_EQ(file.size(), footer + 224);
  EXPECT_EQ(Be(&file[44], 8), footer);
  EXPECT_EQ(Be(&file[32620 + 44], 8), footer);
  // Byte 2 of the first key marks the state of the file. It is 0 until Commit puts 0x2B there, so
  // a file that was cut short can be told from a finished one.
  EXPECT_EQ(file[2], 0x00);
  // The footer partition names itself twice, as its own position and as the footer, and names the
  // body partition at 32620 as the one before it.
  ExpectPartition(file, footer, "06 0E 2B 34 02 05 01 01 0D 01 02 01 01 04 04 00", footer, 32620, footer, 0, 100, 1, 0,
                  0x40);
  const std::vector<Packet> tail = Packets(file, footer, file.size());
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[1].key, Hex("06 0E 2B 34 02 53 01 01 0D 01 02 01 01 10 01 00"));
  const Items footerIndex = SetItems(file, tail[1]);
  EXPECT_EQ(One(footerIndex, 0x3F05), Be32(120000));
  EXPECT_EQ(One(footerIndex, 0x3F0B), Rational(30000, 1001));
  // A new instance UID, not the header segment's.
  EXPECT_NE(One(footerIndex, 0x3C0A), One(SetItems(file, Packets(file, 5560, 5660)[0]), 0x3C0A));

  const Made committed = MakeFile(*writer, path, 10, 3, 30000, 1001, 3, true);
  EXPECT_TRUE(committed.commit);
  EXPECT_TRUE(writer->IsCommitted());
  file = ReadFileBytes(path);
  // The commit completes the key in place; the size below shows that it appends nothing.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), Hex("06 0E 2B 34 02 05 01 01 0D 01 02 01 01 02 04 00"));
  EXPECT_EQ(file.size(), footer + 224);
}

TEST(MxfWriter, NoCommitForShortFilesFailedWritesOrNoFrames) {
  ScratchFolder folder;
  auto writer = std::make_unique<MxfWriter>();
  // Stopped after two of three frames: a footer, but byte 2 stays 0.
  const std::string path = folder.File("short.mxf");
  // The header announces three frames and two are written, so Commit must refuse although each
  // single step succeeded.
  Made m = MakeFile(*writer, path, 10, 3, 30000, 1001, 2);
  EXPECT_TRUE(m.footer);
  EXPECT_FALSE(m.commit);
  Bytes file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), 32768u + 2 * 120000 + 224);
  EXPECT_EQ(file[2], 0x00);
  // The footer position follows the frames really written, two of them, not the number announced.
  EXPECT_EQ(Be(&file[44], 8), 32768u + 2 * 120000);

  // A source of no frames gets a header and a footer and stays unfinished.
  m = MakeFile(*writer, path, 10, 0, 25, 1, 0);
  EXPECT_TRUE(m.header && m.footer);
  EXPECT_FALSE(m.commit);
  EXPECT_EQ(ReadFileBytes(path)[2], 0x00);

  // A handle that cannot be written: every step says so and nothing commits.
  const int fd = OpenForReading(path);
  ASSERT_GE(fd, 0);
  writer->ClearCommit();
  // The handle is open for reading only, so the very first write fails and the writer has to
  // remember it through the calls below.
  EXPECT_FALSE(writer->WriteHeader(fd, 120000, 720, 240, 1, 10, 2, 1, 10, 16, 9, "0001AA", 1, 25, 1, 0, Digits.c_str()));
  Bytes frame(120000);
  EXPECT_FALSE(writer->WriteFrame(fd, frame.data(), 10, 120000));
  EXPECT_FALSE(writer->Commit(fd));
  EXPECT_TRUE(writer->HasFailed());
  EXPECT_FALSE(writer->IsCommitted());
  writer->Close(fd);

  // Refused arguments: a format the writer does not frame, a frame of the wrong size.
  const int fd2 = OpenForWriting(path);
  EXPECT_FALSE(writer->WriteHeader(fd2, 999999, 1920, 1080, 0, 10, 2, 1, 32, 16, 9, "0001AA", 1, 25, 1, 0, Digits.c_str()));
  // The good header after the refused one shows that the refusal below is due to the frame's size
  // alone.
  EXPECT_TRUE(writer->WriteHeader(fd2, 120000, 720, 240, 1, 10, 2, 1, 10, 16, 9, "0001AA", 1, 25, 1, 0, Digits.c_str()));
  // One byte short of a format 10 frame. After this refusal the file can no longer be committed.
  EXPECT_FALSE(writer->WriteFrame(fd2, frame.data(), 10, 119999));
  EXPECT_FALSE(writer->Commit(fd2));
  writer->Close(fd2);
}

#ifndef _WIN32
// On Linux /dev/full opens normally and fails each write for lack of space, so every step meets a
// full disk without one being filled.
TEST(MxfWriter, FullDiskIsReportedAndNeverCommitted) {
  const int fd = OpenForWriting("/dev/full");
  ASSERT_GE(fd, 0);
  auto writer = std::make_unique<MxfWriter>();
  EXPECT_FALSE(writer->WriteHeader(fd, 120000, 720, 240, 1, 10, 2, 1, 10, 16, 9, "0001AA", 1, 25, 1, 0, Digits.c_str()));
  Bytes frame(120000);
  EXPECT_FALSE(writer->WriteFrame(fd, frame.data(), 10, 120000));
  EXPECT_FALSE(writer->WriteFooter(fd, 120000, 25, 1, 10));
  EXPECT_FALSE(writer->Commit(fd));
  EXPECT_FALSE(writer->IsCommitted());
  writer->Close(fd);
}
#endif

// 720p frames take turns between two channel pairs. The test checks the channel bits stamped into
// every block, and that a new header starts the turn again.
TEST(MxfWriter, Frames720pAlternateChannelPairs) {
  ScratchFolder folder;
  auto writer = std::make_unique<MxfWriter>();
  const std::string path = folder.File("p.mxf");
  const int fd = OpenForWriting(path);
  ASSERT_TRUE(writer->WriteHeader(fd, 240000, 960, 720, 0, 10, 2, 1, 2, 16, 9, "0001AA", 3, 60000, 1001, 0,
                                  Digits.c_str()));
  // The two channel codes of each frame, one for each 120,000-byte half: 1 and 3 for the first
  // pair, 0 and 2 for the second.
  const int expectedCodes[3][2] = {{1, 3}, {0, 2}, {1, 3}};
  for (int j = 0; j < 3; ++j) {
    Bytes frame(240000, 0);
    // Tell the writer the encoder already placed this frame for the pair it stamps.
    frame[561] = static_cast<uint8_t>(expectedCodes[j][0] << 2);
    // The pair the next frame will get: 0, 2, 0 for frames 0, 1 and 2.
    EXPECT_EQ(writer->ChannelPair(), j % 2 * 2);
    ASSERT_TRUE(writer->WriteFrame(fd, frame.data(), 2, 240000));
    for (int half = 0; half < 2; ++half)
      for (size_t b = 0; b < 120000; b += 80) {
        // Byte 1 of every 80-byte block: bits 2 and 3 hold the channel code, and the two lowest
        // bits must be set.
        const uint8_t id = frame[half * 120000 + b + 1];
        ASSERT_EQ((id >> 2) & 3, expectedCodes[j][half]) << "frame " << j << " half " << half << " block " << b / 80;
        ASSERT_EQ(id & 3, 3);
      }
  }
  writer->Close(fd);
  // The next file, after an odd number of frames, starts with the first pair again.
  ASSERT_EQ(2, writer->ChannelPair());
  const int next = OpenForWriting(folder.File("p2.mxf"));
  ASSERT_TRUE(writer->WriteHeader(next, 240000, 960, 720, 0, 10, 2, 1, 2, 16, 9, "0001AA", 1, 60000, 1001, 0,
                                  Digits.c_str()));
  EXPECT_EQ(0, writer->ChannelPair());
  writer->Close(next);
}

// When a frame was coded for the other pair, WriteFrame must move the segments' contents within
// groups of five. Each segment is marked with its origin, so the marks show afterwards where it
// went.
TEST(MxfWriter, Frames720pOfAnotherPairAreMovedByResidueClass) {
  auto writer = std::make_unique<MxfWriter>();
  ScratchFolder folder;
  const int fd = OpenForWriting(folder.File("q.mxf"));
  ASSERT_TRUE(writer->WriteHeader(fd, 288000, 960, 720, 0, 10, 2, 1, 4, 16, 9, "0001AA", 2, 50, 1, 0, Digits.c_str()));
  // Byte offset of video segment s in a half. A sequence has 150 blocks: 7 lead, then 27 segments
  // of 5 blocks with one extra block after every third segment. For s = 30: 150 + 15 + 1 + 7 =
  // block 173, byte 13840.
  auto segment = [](int s) { return static_cast<size_t>(80 * (150 * (s / 27) + 5 * (s % 27) + (s % 27) / 3 + 7)); };
  // Contents move; the block IDs stay with their place.
  // Frame 0 is stamped pair 0 but coded for channel 2 (code 0): D > P, class r moves to (r + 4) mod 5.
  // Frame 1 is stamped pair 2 but coded for channel 0 (code 1): D < P, class r moves to (r + 1) mod 5.
  const struct {
    // The channel code the encoder is said to have used; it goes into byte 561.
    uint8_t code;
    int shift;
  } cases[] = {{0, 4}, {1, 1}};
  for (const auto& c : cases) {
    Bytes frame(288000, 0);
    for (int half = 0; half < 2; ++half)
      for (int s = 0; s < 270; ++s) {
        uint8_t* seg = &frame[half * 144000 + segment(s)];
        // Block IDs name their place: block number in byte 2, sequence in byte 1's high nibble.
        for (int b = 0; b < 5; ++b) {
          seg[80 * b] = 0x90;
          seg[80 * b + 1] = static_cast<uint8_t>((s / 27) << 4);
          seg[80 * b + 2] = static_cast<uint8_t>(s % 27 * 5 + b);
        }
        // The origin mark: s reaches 269 and needs nine bits, so its top bit goes into the low
        // nibble of byte 4 and the half into the high nibble.
        seg[3] = static_cast<uint8_t>(s);
        seg[4] = static_cast<uint8_t>(s >> 8 | half << 4);
        // The last byte of the segment's five blocks, marked too, so that a move of less than the
        // whole 400 bytes is noticed.
        seg[399] = static_cast<uint8_t>(s ^ 0x5A);
      }
    // This is byte 1 of the first block of segment 0. Its sequence number is 0, so writing the
    // whole byte loses nothing that was set above.
    frame[561] = static_cast<uint8_t>(c.code << 2);
    ASSERT_TRUE(writer->WriteFrame(fd, frame.data(), 4, 288000));
    for (int half = 0; half < 2; ++half)
      for (int g = 0; g < 270; ++g) {
        // Works back from a place to its origin. With shift 4 and g = 7: r = (2 + 5 - 4) mod 5 = 3
        // and from = 8, and class 3 moved by 4 is class 2 again, the class of 7.
        const int r = (g % 5 + 5 - c.shift) % 5, from = r + g / 5 * 5;
        const uint8_t* seg = &frame[half * 144000 + segment(g)];
        ASSERT_EQ(seg[3] | (seg[4] & 0x0F) << 8, from) << "half " << half << " position " << g;
        ASSERT_EQ(seg[4] >> 4, half);
        ASSERT_EQ(seg[399], static_cast<uint8_t>(from ^ 0x5A));
        for (int b = 0; b < 5; ++b) {
          ASSERT_EQ(seg[80 * b], 0x90);
          // The sequence and block numbers must match the place g, not the origin, or a decoder
          // would put the moved data back where it came from.
          ASSERT_EQ(seg[80 * b + 1] >> 4, g / 27) << "position " << g;
          ASSERT_EQ(seg[80 * b + 2], g % 27 * 5 + b) << "position " << g;
        }
      }
  }
  writer->Close(fd);
}

// Reads the shared DifTimecode after each WriteFrame. Most formats count every frame; 720p counts
// once in two, after the second frame of a pair.
TEST(MxfWriter, TimecodeAdvancesPerFrameAndPer720pPair) {
  ScratchFolder folder;
  auto writer = std::make_unique<MxfWriter>();
  struct Case {
    int f;
    uint32_t num, den;
    int advances[4];
  };
  for (const Case& c : {Case{10, 30000, 1001, {1, 2, 3, 4}}, Case{2, 60000, 1001, {0, 1, 1, 2}}}) {
    const int fd = OpenForWriting(folder.File("t.mxf"));
    ASSERT_TRUE(writer->WriteHeader(fd, ProxyFormats.FrameBytes[c.f], 0, StoredHeight(c.f), c.f != 2, 10, 2, 1, c.f,
                                    16, 9, "0001AA", 4, c.num, c.den, 0, Digits.c_str()));
    // The timecode is shared state that outlives a writer's file, so each case sets it back to
    // zero itself.
    SetDifTimecode(0, 0, 0, 0, 0);
    for (int j = 0; j < 4; ++j) {
      Bytes frame(static_cast<size_t>(ProxyFormats.FrameBytes[c.f]), 0);
      // The code that fits the pair about to be stamped, 1 for pair 0 and 0 for pair 2, so no
      // segments are moved here.
      frame[561] = static_cast<uint8_t>((writer->ChannelPair() == 0 ? 1 : 0) << 2);
      ASSERT_TRUE(writer->WriteFrame(fd, frame.data(), c.f, int(frame.size())));
      EXPECT_EQ(DifTimecode.framesTens * 10 + DifTimecode.framesUnits, c.advances[j]) << "format " << c.f << " frame " << j;
    }
    writer->Close(fd);
  }
}

// Makes whole files and has the reader's header walk decode them, then sets the commit byte back
// and expects the same file to read as unfinished.
TEST(MxfWriter, ReaderTakesTheFinishedFileBack) {
  ScratchFolder folder;
  auto writer = std::make_unique<MxfWriter>();
  struct Case {
    int f;
    uint32_t num, den;
    float rate, pixelAspect;
  };
  // The rates are the fractions as floats, 30000 / 1001 = 29.97003. A pixel aspect is shown width
  // over coded width: for format 2, 1280 / 960 = 4/3.
  const Case cases[] = {{1, 30000, 1001, 29.97003f, 1.5f}, {2, 60000, 1001, 59.94006f, 4.0f / 3},
                        {3, 25, 1, 25.0f, 4.0f / 3},        {10, 24000, 1001, 23.976025f, 1.2121f},
                        {9, 25, 1, 25.0f, 1.4568f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.f));
    const std::string path = folder.File("back.mxf");
    const Made m = MakeFile(*writer, path, c.f, 3, c.num, c.den, 3, true, 0x1F);
    ASSERT_TRUE(m.commit);
    MxfStdioSource source(path);
    MxfHeaderValues v;
    const MxfWalkOutcome out = MxfHeaderWalk(source, v).Run();
    EXPECT_EQ(out.result, MxfVideo);
    EXPECT_TRUE(v.complete);
    // The walk leaves the source at the first frame, so a caller can start reading there.
    EXPECT_EQ(source.Tell(), 32768);
    EXPECT_EQ(v.videoEssencePosition, 32768);
    EXPECT_EQ(v.formatIndex, c.f);
    EXPECT_FLOAT_EQ(v.pixelAspect, c.pixelAspect);
    EXPECT_FLOAT_EQ(v.videoEditRate, c.rate);
    EXPECT_EQ(v.videoDuration, 3u);
    // The reader gives the full line count even for formats whose header stores one field's
    // height.
    EXPECT_EQ(v.height, ProxyFormats.Lines[c.f]);
    EXPECT_EQ(v.width, ProxyFormats.DisplayWidth[c.f]);
    EXPECT_EQ(v.codedWidth, ProxyFormats.CodedWidth[c.f]);
    EXPECT_EQ(v.firstFrameBytes, ProxyFormats.FrameBytes[c.f]);
    EXPECT_EQ(v.editUnitBytes, ProxyFormats.FrameBytes[c.f]);
    EXPECT_EQ(v.timecodeBase, 30);
    EXPECT_EQ(v.hours + v.minutes + v.seconds + v.frames, 0);
    EXPECT_FLOAT_EQ(v.aspectRatio, 16.0f / 9);
    int64_t offset = 0;
    int size = 0;
    // Frames count from 0: with three in the file, number 2 is the last that has a place and 3 is
    // refused.
    ASSERT_TRUE(MxfFramePlace(v, 2, offset, size));
    EXPECT_EQ(offset, 32768 + 2 * int64_t(ProxyFormats.FrameBytes[c.f]));
    EXPECT_EQ(size, ProxyFormats.FrameBytes[c.f]);
    EXPECT_FALSE(MxfFramePlace(v, 3, offset, size));

    // The same file before its commit reads as unfinished.
    Bytes unfinished = ReadFileBytes(path);
    unfinished[2] = 0;
    MxfHeaderValues u;
    const MxfWalkOutcome early = WalkBytes(unfinished, u);
    EXPECT_EQ(early.result, MxfVideo);
    EXPECT_TRUE(early.unfinished);
    // An unfinished file is still recognised as video but gets no format.
    EXPECT_EQ(u.formatIndex, 0);
  }
}

// WriteBerLength takes at least 0x83 and three bytes and grows from there; WriteBerLength8 keeps
// to 0x87 and seven bytes as long as the value fits.
TEST(MxfWriter, BerLengthHelpers) {
  struct Case {
    uint64_t value;
    Bytes ber, ber8;
  };
  // The pairs sit at the limits. 0x7FFFFF fits three bytes, but 0x800000 gets a leading zero byte
  // so that the top bit stays clear. The last value needs eight bytes, so both forms give 0x88.
  const Case cases[] = {
      {104, Hex("83 00 00 68"), Hex("87 00 00 00 00 00 00 68")},
      {0x7FFFFF, Hex("83 7F FF FF"), Hex("87 00 00 00 00 7F FF FF")},
      {0x800000, Hex("84 00 80 00 00"), Hex("87 00 00 00 00 80 00 00")},
      {0x7FFFFFFF, Hex("84 7F FF FF FF"), Hex("87 00 00 00 7F FF FF FF")},
      {0x80000000, Hex("85 00 80 00 00 00"), Hex("87 00 00 00 80 00 00 00")},
      {0x123456789AULL, Hex("85 12 34 56 78 9A"), Hex("87 00 00 12 34 56 78 9A")},
      {0x0123456789ABCDEFULL, Hex("88 01 23 45 67 89 AB CD EF"), Hex("88 01 23 45 67 89 AB CD EF")},
  };
  for (const Case& c : cases) {
    // Nine bytes hold the longest form, 0x88 and eight length bytes.
    uint8_t out[9] = {};
    // The helper returns the end of what it wrote, which serves as the end of the range compared.
    EXPECT_EQ(Bytes(out, MxfWriter::WriteBerLength(out, c.value)), c.ber) << c.value;
    EXPECT_EQ(Bytes(out, MxfWriter::WriteBerLength8(out, c.value)), c.ber8) << c.value;
    // The reader takes back what the writer wrote.
    MxfMemorySource source(out, sizeof out);
    MxfHeaderValues v;
    // The buffer holds the second helper's bytes by now, so it is the eight-byte form that is read
    // back.
    EXPECT_EQ(MxfHeaderWalk(source, v).ReadLength(), int64_t(c.value));
  }
}
