// The bridge client against a stand-in server that speaks the block
// protocol inside the test process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeServer.h"
#include "OrvaQTClient.h"

namespace {

// Runs the real client and a fake server in one process, joined by the shared block. A test calls
// the client, then compares the results with the server's known pixel and sample patterns, and
// often the requests the server recorded and the state left in the block. The fixture has the
// server running before a test body makes its client. Tests named BridgeClientAlone do without the
// fixture, because they decide themselves when a server appears or goes away.
class BridgeClient : public testing::Test {
 protected:
  void SetUp() override {
    server.header = FakeMovieHeader();
    ASSERT_TRUE(server.Start());
  }
  FakeServer server;
};

// Walks one movie through its whole life. The order matters: opening yields the server id that the
// later requests carry, and setting the audio position decides which samples the next read
// returns.
TEST_F(BridgeClient, OpensReadsFramesAndAudioAndCloses) {
  OrvaQTClient client;
  ASSERT_TRUE(client.HasBlock());
  ASSERT_EQ(1, client.ReadHeaders(L"C:\\movies\\clip.mov"));
  EXPECT_NE(0, client.ServerId());
  EXPECT_EQ(0, std::memcmp(&server.header, &client.HeaderInfo(), sizeof(QTHeaderInfo)));

  const int width = 960, height = -540;
  // The 16 extra bytes hold 0xEE, so a write past the end of the frame shows up at frame[bytes].
  std::vector<unsigned char> frame(ServerFrameBytes(3, width, height) + 16, 0xEE);
  int count = -1;
  int bytes = client.GetFrame(frame.data(), 5, 3, width, height, 1920, 1080, &count, 1);
  EXPECT_EQ(static_cast<int>(ServerFrameBytes(3, width, height)), bytes);
  EXPECT_EQ(bytes, count);
  for (int i = 0; i < bytes; ++i) ASSERT_EQ(FakePixel(5, i), frame[i]) << "byte " << i;
  EXPECT_EQ(0xEE, frame[bytes]) << "nothing written past the frame";

  // Reading starts at this position: sample frame 0 of the reply must match sample 100 of the
  // pattern. Ten frames of two 16-bit channels make the 40 bytes expected below.
  EXPECT_TRUE(client.SetAudioTrackPointers(100));
  std::vector<int16_t> samples(20, 0);
  unsigned int audioBytes = 0;
  EXPECT_TRUE(client.ReadAudioTracks(10, 2, reinterpret_cast<unsigned char*>(samples.data()), &audioBytes));
  EXPECT_EQ(40u, audioBytes);
  for (int f = 0; f < 10; ++f)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(FakeSample(100 + f, c), samples[f * 2 + c]) << f << "/" << c;

  // The id is saved here because Close sets it back to 0, and the recorded requests are compared
  // with it afterwards.
  int32_t id = client.ServerId();
  client.Close();
  EXPECT_EQ(0, client.ServerId());

  auto requests = server.Requests();
  std::string codes;
  for (const auto& q : requests) codes += std::to_string(q.code) + " ";
  ASSERT_EQ(5u, requests.size()) << "codes: " << codes;
  EXPECT_EQ(OQTSM_READ_HEADERS, requests[0].code);
  EXPECT_EQ(0, requests[0].serverId) << "the first request asks for a new server";
  EXPECT_EQ("C:\\movies\\clip.mov", requests[0].path);
  EXPECT_EQ(OQTSM_GETFRAME, requests[1].code);
  const ServerFrameRequest& r = requests[1].frame;
  const int32_t expected[8] = {5, 3, width, height, 1920, 1080, 1, 0};
  // Comparing field by field catches swapped values; the height must arrive still negative, as
  // -540.
  const int32_t got[8] = {r.frame, r.pixelType, r.width, r.height, r.sourceWidth, r.sourceHeight, r.markMode, r.unused};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], got[i]) << "frame request field " << i;
  EXPECT_EQ(OQTSM_SET_AUDIO_TRACK_POINTERS, requests[2].code);
  EXPECT_EQ(100, requests[2].audioPosition);
  EXPECT_EQ(OQTSM_GET_AUDIO_TRACKS, requests[3].code);
  EXPECT_EQ(10, requests[3].audio.sampleFrames);
  EXPECT_EQ(2, requests[3].audio.channels);
  EXPECT_EQ(OQTSM_CLOSE, requests[4].code);
  for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(id, requests[i].serverId) << "request " << i;
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(server.Block()));
}

// The client never opens a movie, so each call has to be refused before it reaches the block. The
// planted id 1234 and the idle state would reveal a stray write, and the empty request list shows
// that nothing was sent.
TEST_F(BridgeClient, RequestsOnAClosedClientTouchNothing) {
  OrvaQTClient client;
  server.Block()->serverId = 1234;
  StoreBlockState(server.Block(), OQTSM_NONE);
  unsigned char buffer[64] = {};
  int count = 0;
  unsigned int bytes = 0;
  EXPECT_EQ(0, client.GetFrame(buffer, 0, 3, 4, -4, 4, 4, &count, 0));
  EXPECT_FALSE(client.ReadAudioTracks(4, 2, buffer, &bytes));
  EXPECT_FALSE(client.SetAudioTrackPointers(3)) << "a position nobody took";
  client.Close();
  EXPECT_EQ(1234, server.Block()->serverId);
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(server.Block()));
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(BridgeClient, SendsPathsOfAtMost259Characters) {
  struct Case {
    size_t length;
    int expected;
  } cases[] = {{259, 1}, {260, 0}};
  for (const auto& c : cases) {
    OrvaQTClient client;
    // The prefix has three characters, so a length of 259 takes 256 letters after it.
    std::wstring path = L"C:\\" + std::wstring(c.length - 3, L'a');
    EXPECT_EQ(c.expected, client.ReadHeaders(path.c_str())) << c.length;
    auto requests = server.Requests();
    // The server lives through both cases and keeps its earlier requests, so the length of the
    // last path tells whether this one was sent.
    bool sent = !requests.empty() && requests.back().path.size() == c.length;
    EXPECT_EQ(c.expected == 1, sent) << c.length;
    if (c.expected) client.Close();
  }
}

TEST_F(BridgeClient, FramesThatCannotBeCarriedFailCleanly) {
  OrvaQTClient client;
  ASSERT_EQ(1, client.ReadHeaders(L"C:\\clip.mov"));
  // Opening has already been recorded, so refusals are measured against this count rather than
  // against zero.
  size_t before = server.Requests().size();
  std::vector<unsigned char> buffer(1000, 0xEE);
  int count = -1;
  struct Case {
    const char* what;
    int pixelType, width, height;
    uint64_t capacity;
  } cases[] = {
      {"larger than the block", 1, 4096, -2160, UINT64_MAX},
      {"larger than the host's buffer", 3, 20, -20, 1000},
      {"unknown pixel type", 9, 4, -4, 1000},
  };
  for (const auto& c : cases) {
    // The first case passes the largest possible capacity, which rules out the host's buffer as
    // the reason for refusal and leaves the size of the block.
    EXPECT_EQ(0, client.GetFrameInto(buffer.data(), c.capacity, 0, c.pixelType, c.width, c.height, 1920, 1080,
                                     &count, 0))
        << c.what;
    EXPECT_EQ(before, server.Requests().size()) << c.what << ": nothing asked";
  }
  // A reply larger than the host's buffer is not copied.
  server.frameBytes = 2000;
  // Here the request itself is small enough to be sent; it is the reply of 2000 bytes that exceeds
  // the capacity of 1000.
  EXPECT_EQ(0, client.GetFrameInto(buffer.data(), 1000, 0, 3, 4, -4, 1920, 1080, &count, 0));
  EXPECT_EQ(0xEE, buffer[0]);
  // Nor is one larger than the frame asked for, though the buffer could take it.
  server.frameBytes = 100;
  EXPECT_EQ(0, client.GetFrameInto(buffer.data(), 1000, 0, 3, 4, -4, 1920, 1080, &count, 0));
  EXPECT_EQ(0xEE, buffer[0]);
  // A reply of no bytes is a failure.
  server.frameBytes = 0;
  EXPECT_EQ(0, client.GetFrameInto(buffer.data(), 1000, 0, 3, 4, -4, 1920, 1080, &count, 0));
  client.Close();
}

TEST_F(BridgeClient, AudioIsAskedForInPiecesThatFit) {
  OrvaQTClient client;
  ASSERT_EQ(1, client.ReadHeaders(L"C:\\clip.mov"));
  std::vector<unsigned char> buffer(48, 0xEE);
  unsigned int bytes = 0;
  // Two 16-bit channels take 4 bytes per sample frame, so 40 bytes hold 10 of the 100 frames
  // wanted. The short read still counts as success, and the caller learns the amount from the byte
  // count.
  EXPECT_TRUE(client.ReadAudioTracksInto(100, 2, buffer.data(), 40, &bytes));
  EXPECT_EQ(40u, bytes);
  EXPECT_EQ(10, server.Requests().back().audio.sampleFrames);
  EXPECT_EQ(0xEE, buffer[40]);
  // A reply that claims more than was asked for is cut to what was asked.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  server.audioBytes = 48;
  // Five frames come to 20 bytes. The buffer has room for all 48 claimed, so only the amount asked
  // for can limit the copy.
  EXPECT_TRUE(client.ReadAudioTracksInto(5, 2, buffer.data(), 48, &bytes));
  EXPECT_EQ(20u, bytes);
  EXPECT_EQ(0xEE, buffer[20]);
  client.Close();
}

TEST_F(BridgeClient, ASecondClientSharesTheBlockAndResetsItsState) {
  OrvaQTClient first;
  // The state is planted after the first client exists, so that it must be the second one's
  // construction that clears it.
  StoreBlockState(server.Block(), OQTSM_GETFRAME_READY);
  OrvaQTClient second;
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(server.Block()));
  // These are addresses, not contents: within the process both clients work on the same view.
  EXPECT_EQ(first.Block(), second.Block());
  EXPECT_EQ(L'\0', second.MappingName()[0]) << "only the client that mapped the block names it";
}

TEST(BridgeClientAlone, WithoutTheServerRequestsRunOut) {
  // A window with this title would mean that a server is already running and could answer the
  // request.
  ASSERT_EQ(nullptr, FindWindowW(nullptr, L"Orva"));
  OrvaQTClient client;
  EXPECT_EQ(nullptr, client.Window());
  // With nobody to answer, the call has to give up by itself and return 0 instead of waiting
  // forever.
  EXPECT_EQ(0, client.ReadHeaders(L"C:\\clip.mov"));
  EXPECT_EQ(0, client.ServerId());
}

// A movie opened just after the control program was started: the client
// made before its window was there finds it, and finds it again after the
// program was started anew.
TEST(BridgeClientAlone, AControlProgramStartedLaterIsFound) {
  ASSERT_EQ(nullptr, FindWindowW(nullptr, L"Orva"));
  OrvaQTClient client;
  EXPECT_EQ(nullptr, client.Window());
  // The server belongs to the loop body and is destroyed after each round, while the client lives
  // on. In the second round the client therefore has to find a new window rather than rely on the
  // one it knew.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    FakeServer server;
    server.header = FakeMovieHeader();
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(1, client.ReadHeaders(L"C:\\clip.mov"));
    EXPECT_EQ(server.Window(), client.Window());
    client.Close();
    // Each round has a fresh server, which sees just the opening and the closing.
    EXPECT_EQ(2u, server.Requests().size());
  }
}

// The client has opened its movie and not closed it, so these calls fail because the server is
// gone, not because the client was never opened.
TEST(BridgeClientAlone, AServerThatGoesAwayLeavesRequestsFailing) {
  FakeServer server;
  server.header = FakeMovieHeader();
  ASSERT_TRUE(server.Start());
  OrvaQTClient client;
  ASSERT_EQ(1, client.ReadHeaders(L"C:\\clip.mov"));
  server.Stop();
  unsigned char buffer[64] = {};
  int count = 0;
  EXPECT_EQ(0, client.GetFrame(buffer, 0, 3, 4, -4, 4, 4, &count, 0));
  EXPECT_FALSE(client.SetAudioTrackPointers(0)) << "a position nobody took";
}

}  // namespace
