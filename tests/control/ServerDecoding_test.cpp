// Movies served by the running OrvaControl.exe through the block, compared
// byte for byte with what the reader gives in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BlockClient.h"
#include "BoxWatcher.h"
#include "ControlProgram.h"
#include "OrvaQT.h"
#include "TestFiles.h"

namespace {

using blockclient::BlockClient;
using blockclient::FrameRequest;

// Each test starts its own control program, sends it requests through the shared block and checks
// the replies. The first compares headers, frames and audio with a second reader that has the same
// movie open in this process; the others cover a reply nobody consumes and a movie that fails to
// open. The block's state carries the handshake: a request left unanswered stays there, so the
// test sets it back to None before the next one. Paths are converted character by character, so
// they must be ASCII.
std::string MoviePath(const char* name) {
  std::wstring wide = TestDataPath(std::wstring(L"movie\\") + std::wstring(name, name + std::strlen(name)));
  return std::string(wide.begin(), wide.end());
}

class ServerDecoding : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, program.Start());
    ASSERT_TRUE(client.Open());
  }
  // Declared before the client and so destroyed after it: the client lets go of the block while
  // the program object still exists.
  ControlProgram program;
  BlockClient client;
};

TEST_F(ServerDecoding, HeadersFramesAudioAndCloseMatchTheReader) {
  const std::string movie = MoviePath("dslr1080.mov");
  OrvaQT direct;
  ASSERT_EQ(1, direct.ReadHeaders(movie.c_str())) << movie;

  int32_t id = 0, result = 0;
  std::vector<uint8_t> header;
  ASSERT_TRUE(client.OpenMovie(movie, &id, &header, &result));
  EXPECT_EQ(1, id) << "the first server of the program";
  EXPECT_EQ(1, result);
  ASSERT_EQ(320u, header.size());
  EXPECT_EQ(0, std::memcmp(header.data(), &direct.HeaderInfo(), 320)) << "header record differs";
  EXPECT_EQ(blockclient::None, client.State());

  const int width = direct.HeaderInfo().width, height = direct.HeaderInfo().height;
  const struct {
    const char* what;
    int32_t type, width, height, mark;
  } modes[] = {
      {"v210 full", 1, width, height, 0},
      {"v210 full with mark", 1, width, height, 1},
      {"4:2:2 full", 2, width, height, 0},
      {"RGB full", 3, width, -height, 0},
      {"RGB half", 3, width / 2, height / 2, 0},
      {"RGB quarter", 3, width / 4, -height / 4, 0},
  };
  std::vector<unsigned char> expected(9216000);
  for (const auto& mode : modes) {
    // The order matters: a first frame, the next one, a jump ahead and then a step back, so
    // seeking is tested in both directions.
    for (int frame : {0, 1, 7, 3}) {
      SCOPED_TRACE(testing::Message() << mode.what << ", frame " << frame);
      FrameRequest request = {frame, mode.type, mode.width, mode.height, width, height, mode.mark};
      std::vector<uint8_t> pixels;
      int32_t count = -1;
      ASSERT_TRUE(client.ReadFrame(id, request, &pixels, &count));
      int directCount = 0;
      int directBytes = direct.GetFrame(expected.data(), frame, mode.type, mode.width, mode.height, width, height,
                                        &directCount, mode.mark);
      // Checked before the cast, since a negative result would turn into a huge size. The sizes
      // must also match before memcmp reads both buffers.
      ASSERT_GT(directBytes, 0);
      ASSERT_EQ(static_cast<size_t>(directBytes), pixels.size());
      EXPECT_EQ(directCount, count);
      EXPECT_EQ(0, std::memcmp(expected.data(), pixels.data(), pixels.size()));
    }
  }

  // Audio from the start, then from a position.
  const int channels = direct.HeaderInfo().audioChannels;
  // With no channels both sample buffers would be empty and the comparison below would prove
  // nothing.
  ASSERT_GT(channels, 0);
  for (int32_t start : {0, 48000, 1000}) {
    SCOPED_TRACE(testing::Message() << "audio from " << start);
    ASSERT_TRUE(client.SetAudioStart(id, start));
    std::vector<uint8_t> samples;
    ASSERT_TRUE(client.ReadAudio(id, 1601, channels, &samples));
    // Two bytes per sample: with 2 channels, 1601 sample frames make 6404 bytes.
    ASSERT_EQ(static_cast<size_t>(1601 * channels * 2), samples.size());
    // The local reader is moved to the same start before it reads, so both sides deliver the same
    // stretch of sound.
    direct.SetAudioTrackPointers(start);
    std::vector<unsigned char> directSamples(1601 * channels * 2);
    unsigned directCount = 0;
    ASSERT_TRUE(direct.ReadAudioTracks(1601, channels, directSamples.data(), &directCount));
    EXPECT_EQ(0, std::memcmp(directSamples.data(), samples.data(), samples.size()));
  }

  ASSERT_TRUE(client.CloseMovie(id));
  // Closed: the id is unknown and a frame request goes unanswered.
  std::vector<uint8_t> pixels;
  int32_t count = 0;
  EXPECT_FALSE(client.ReadFrame(id, {0, 3, width, height, width, height, 0}, &pixels, &count));
  EXPECT_EQ(blockclient::GetFrame, client.State());
  client.SetState(blockclient::None);

  // A second client gets the next id.
  int32_t second = 0;
  ASSERT_TRUE(client.OpenMovie(MoviePath("hd720p5994.mov"), &second, &header, &result));
  EXPECT_EQ(2, second);
  EXPECT_TRUE(client.CloseMovie(second));
  direct.Close();
}

TEST_F(ServerDecoding, ClientThatNeverConsumesGetsTheBlockBackToIdle) {
  int32_t id = 0, result = 0;
  std::vector<uint8_t> header;
  ASSERT_TRUE(client.OpenMovie(MoviePath("hd720p5994.mov"), &id, &header, &result));
  int32_t width, height;
  std::memcpy(&width, header.data() + 24, 4);
  std::memcpy(&height, header.data() + 28, 4);
  // The request is laid out by hand from offset 16: frame 0, pixel type 3, the output size, the
  // source size, then two zeros. It has to be in the block before Send announces it.
  const int32_t words[8] = {0, 3, width, height, width, height, 0, 0};
  std::memcpy(client.Bytes(16), words, sizeof words);
  ASSERT_TRUE(client.Send(id, blockclient::GetFrame));
  ASSERT_TRUE(client.WaitFor(blockclient::GetFrameReady));
  // Not consumed: the server gives up after its own 500 polls.
  EXPECT_TRUE(client.WaitFor(blockclient::None, 1000));
  // The close is answered, so a reply that was never consumed does not cost the client its server.
  EXPECT_TRUE(client.CloseMovie(id));
}

TEST_F(ServerDecoding, MovieThatCannotBeOpenedGetsNoReply) {
  ScopedBoxes boxes;
  int32_t id = 0, result = 0;
  std::vector<uint8_t> header;
  EXPECT_FALSE(client.OpenMovie(MoviePath("notamovie.mov"), &id, &header, &result));
  // The request code is still in the block, which shows that the failed open was not answered even
  // with an error result.
  EXPECT_EQ(blockclient::ReadHeaders, client.State());
  client.SetState(blockclient::None);
  boxes.Take();
  // No server was left behind: the next one opened is server 1's successor.
  ASSERT_TRUE(client.OpenMovie(MoviePath("hd720p5994.mov"), &id, &header, &result));
  EXPECT_EQ(2, id) << "ids count every server made, also the one that failed";
  EXPECT_TRUE(client.CloseMovie(id));
  // Closing it again: no server by that id any more.
  EXPECT_FALSE(client.CloseMovie(id));
}

}  // namespace
