// The source path of a Real-Time request, put together from 8-byte pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProcessorTest.h"
#include "ProxyPathBuffer.h"

namespace {

// Sends text with its terminating zero as the plug-in does: 8 bytes a
// message, wParam the first four.
void Send(ProxyPathBuffer& buffer, const std::string& text) {
  std::string bytes = text;
  // The zero goes in before the padding, so it is sent even when the text fills its last piece: 7
  // characters take one message, 8 take two.
  bytes.push_back('\0');
  while (bytes.size() % 8) bytes.push_back('\0');
  for (size_t at = 0; at < bytes.size(); at += 8) {
    uint32_t first, second;
    std::memcpy(&first, bytes.data() + at, 4);
    std::memcpy(&second, bytes.data() + at + 4, 4);
    if (at == 0)
      buffer.NewPath(first, second);
    else
      buffer.AddToPath(first, second);
  }
}

// Each letter after the prefix depends on its position, so a lost or swapped piece changes the
// text. Lengths under 5 cut into the prefix: 1 gives "C".
std::string PathOfLength(size_t length) {
  std::string path = "C:\\M\\";
  while (path.size() < length) path.push_back(static_cast<char>('a' + path.size() % 26));
  return path.substr(0, length);
}

TEST(ProxyPathBuffer, AssemblesPathsOfEveryLength) {
  ProxyPathBuffer buffer;
  // One buffer serves all lengths. The 1 comes last so that a short path must end at its own zero
  // with the 259 characters still behind it.
  for (size_t length : {size_t(7), size_t(8), size_t(9), size_t(259), size_t(1)}) {
    std::string path = PathOfLength(length);
    Send(buffer, path);
    EXPECT_EQ(path, buffer.Text()) << "length " << length;
    // Length plus the zero, rounded up to whole pieces: 7 gives 8, 8 gives 16, 259 gives 264.
    EXPECT_EQ((length + 1 + 7) / 8 * 8, buffer.Offset());
  }
}

TEST(ProxyPathBuffer, ANewPathRestartsTheBufferButDoesNotClearIt) {
  ProxyPathBuffer buffer;
  Send(buffer, PathOfLength(40));
  // Without its own zero the shorter text runs into the old one.
  uint32_t first, second;
  std::memcpy(&first, "D:\\x", 4);
  std::memcpy(&second, "yz12", 4);
  buffer.NewPath(first, second);
  // Only the first 8 bytes are replaced; the old text goes on from index 8 to its zero at index
  // 40.
  EXPECT_EQ("D:\\xyz12" + PathOfLength(40).substr(8), buffer.Text());
}

TEST(ProxyPathBuffer, AddWithoutNewPathAppendsAtTheCurrentOffset) {
  ProxyPathBuffer buffer;
  uint32_t words[2];
  std::memcpy(words, "abcdefgh", 8);
  buffer.AddToPath(words[0], words[1]);
  std::memcpy(words, "ijk\0\0\0\0\0", 8);
  buffer.AddToPath(words[0], words[1]);
  EXPECT_STREQ("abcdefghijk", buffer.Text());
  EXPECT_EQ(16u, buffer.Offset());
}

TEST(ProxyPathBuffer, APiecePastTheEndIsDroppedAndTheTextStaysTerminated) {
  ProxyPathBuffer buffer;
  uint32_t words[2];
  std::memcpy(words, "ABCDEFGH", 8);
  buffer.NewPath(words[0], words[1]);
  // Starts at 1 because NewPath has already stored the first piece; the loop then fills the buffer
  // exactly.
  for (uint32_t i = 1; i < ProxyPathBufferSize / 8; ++i) buffer.AddToPath(words[0], words[1]);
  EXPECT_EQ(ProxyPathBufferSize, buffer.Offset());
  std::memcpy(words, "ZZZZZZZZ", 8);
  buffer.AddToPath(words[0], words[1]);
  EXPECT_EQ(ProxyPathBufferSize, buffer.Offset()) << "the piece past the end moved the offset";
  std::string text = buffer.Text();
  EXPECT_EQ(ProxyPathBufferSize - 1, text.size()) << "the last byte is kept 0";
  EXPECT_EQ(std::string::npos, text.find('Z'));
  // The final H has given way to the closing zero, so the last piece reads as seven letters.
  EXPECT_EQ("ABCDEFG", text.substr(text.size() - 7));
}

TEST(ProcessorTest, NeedsMmxSseAndSse2) {
  struct Case {
    unsigned edx;
    bool passes;
  } cases[] = {
      {CpuidMmxBit | CpuidSseBit | CpuidSse2Bit, true},
      {0xFFFFFFFFu, true},
      {CpuidSseBit | CpuidSse2Bit, false},
      {CpuidMmxBit | CpuidSse2Bit, false},
      {CpuidMmxBit | CpuidSseBit, false},
      {0, false},
  };
  // The failing mask is printed in hex, which shows the bits that were set.
  for (const Case& c : cases) EXPECT_EQ(c.passes, ProcessorFeaturesPass(c.edx)) << std::hex << c.edx;
  EXPECT_TRUE(ProcessorPasses()) << "this machine runs SSE2 code";
}

}  // namespace
