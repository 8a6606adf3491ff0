// The host harness's own pieces: frame layout conversion and PNG files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PluginHost.h"
#include "PngWriter.h"
#include "TestFiles.h"

namespace {

uint32_t Big32(const std::string& s, size_t at) {
  // The casts to uint8_t stop a negative char from spreading its sign over the higher bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
         static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// CRC-32 taken bit by bit, lowest bit first, from an all-ones start and inverted at the end, as
// PNG chunks carry it.
uint32_t Crc(const std::string& s, size_t at, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint8_t>(s[at + i]);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

TEST(HarnessFrames, BottomUpBgrBecomesTopDownRgb) {
  // 2 x 2 pixels, rows padded to 8 bytes, last row first.
  const uint8_t frame[] = {1, 2, 3, 4, 5, 6, 0, 0,    // bottom row
                           7, 8, 9, 10, 11, 12, 0, 0};  // top row
  const uint8_t topDown[] = {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4};
  const uint8_t asStored[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
  // The top row's first pixel, stored as 7, 8, 9, must come out first as 9, 8, 7, and the two
  // padding bytes of a row must be left out.
  EXPECT_EQ(std::vector<uint8_t>(topDown, topDown + 12), FrameToRgb(frame, 2, 2, true));
  EXPECT_EQ(std::vector<uint8_t>(asStored, asStored + 12), FrameToRgb(frame, 2, 2, false));
}

TEST(HarnessPng, FileHoldsThePixelsInCheckedChunks) {
  TempFolder folder;
  // With a filter byte a row takes 901 bytes, and 901 * 250 = 225250 exceeds the 65535 a stored
  // block can hold, so the block loop below runs at least four times.
  const int width = 300, height = 250;  // more than one stored block
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3 * height);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 911);
  std::wstring path = folder.Path() + L"picture.png";
  ASSERT_TRUE(WritePng(path, width, height, rgb.data(), static_cast<size_t>(width) * 3));
  std::string png;
  ASSERT_TRUE(ReadWholeFile(path, &png));
  ASSERT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), png.substr(0, 8));

  std::string types, idat;
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t length = Big32(png, at);
    ASSERT_LE(at + 12 + length, png.size());
    std::string type = png.substr(at + 4, 4);
    // The CRC covers the type and the data but not the length field, hence length + 4 bytes from
    // at + 4.
    EXPECT_EQ(Crc(png, at + 4, length + 4), Big32(png, at + 8 + length)) << type << " CRC";
    if (type == "IHDR") {
      EXPECT_EQ(static_cast<uint32_t>(width), Big32(png, at + 8));
      EXPECT_EQ(static_cast<uint32_t>(height), Big32(png, at + 12));
      EXPECT_EQ(8, png[at + 16]) << "bit depth";
      EXPECT_EQ(2, png[at + 17]) << "colour type RGB";
    }
    if (type == "IDAT") idat += png.substr(at + 8, length);
    types += type + " ";
    at += 12 + length;
  }
  EXPECT_EQ("IHDR IDAT IEND ", types);

  // Stored deflate blocks: undo them and compare with the filtered rows.
  std::string raw;
  // Skips the two-byte zlib header. A stored block then has a flag byte, a 16-bit length and its
  // complement, low byte first, which makes 5 bytes before the data.
  size_t at = 2;
  for (bool last = false; !last;) {
    ASSERT_LT(at + 5, idat.size());
    last = idat[at] & 1;
    EXPECT_EQ(0, idat[at] & 6) << "stored block";
    uint16_t n = static_cast<uint8_t>(idat[at + 1]) | static_cast<uint8_t>(idat[at + 2]) << 8;
    uint16_t check = static_cast<uint8_t>(idat[at + 3]) | static_cast<uint8_t>(idat[at + 4]) << 8;
    EXPECT_EQ(static_cast<uint16_t>(~n), check);
    raw += idat.substr(at + 5, n);
    at += 5 + n;
  }
  ASSERT_EQ(static_cast<size_t>(width * 3 + 1) * height, raw.size());
  for (int y = 0; y < height; ++y) {
    ASSERT_EQ(0, raw[y * (width * 3 + 1)]) << "filter of row " << y;
    ASSERT_EQ(0, std::memcmp(raw.data() + y * (width * 3 + 1) + 1, rgb.data() + y * width * 3, width * 3))
        << "row " << y;
  }
  // The checksum is taken over the unpacked rows, filter bytes included. It is stored high byte
  // first right after the last block, which is where at has stopped.
  uint32_t a = 1, b = 0;
  for (char c : raw) {
    a = (a + static_cast<uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ((b << 16) | a, Big32(idat, at)) << "Adler-32";
  // A zero width must be refused, not written as an empty picture.
  EXPECT_FALSE(WritePng(folder.Path() + L"none.png", 0, 10, rgb.data(), 3));
}

}  // namespace
