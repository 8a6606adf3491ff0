// The decoding server's side of every request, on a block in this process
// with a reader that records what it was asked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "ServerTestSupport.h"

namespace {

class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    calls = std::make_shared<RecordingReader::Calls>();
    host.Attach(test.block());
    host.SetReaderFactory([this]() -> QTBase* { return new RecordingReader(calls, headersResult, frameBytes); });
  }

  void Request(int id, int code) {
    test.SetWord(0, id);
    StoreBlockState(test.block(), code);
  }
  void WritePath(const std::string& path) { std::memcpy(test.memory.get() + 16, path.c_str(), path.size() + 1); }

  // Opens a movie with a new server and answers its id.
  int OpenServer(const std::string& path = "C:\\movies\\clip.mov") {
    WritePath(path);
    Request(0, OQTSM_READ_HEADERS);
    ConsumingClient client(test, OQTSM_READ_HEADERS_READY);
    host.Dispatch(0, OQTSM_READ_HEADERS);
    client.Join();
    EXPECT_TRUE(client.SawReply());
    EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
    return test.Word(0);
  }

  // Sends a frame request (frame, pixel type, width, height, source width,
  // source height, mark, unused) and lets a client take the reply; true when
  // the reply came.
  bool AskFrame(int id, const int32_t (&request)[8]) {
    std::memcpy(test.memory.get() + 16, request, sizeof request);
    Request(id, OQTSM_GETFRAME);
    ConsumingClient client(test, OQTSM_GETFRAME_READY);
    host.Dispatch(id, OQTSM_GETFRAME);
    client.Join();
    return client.SawReply();
  }

  TestBlock test;
  OrvaQTServerList list;
  OrvaServerHost host{&list};
  std::shared_ptr<RecordingReader::Calls> calls;
  int headersResult = 1;
  int frameBytes = 0;
};

TEST_F(ServerTest, ReadHeadersWithIdZeroMakesNumberedServersAndReplies) {
  int first = OpenServer("C:\\a.mov");
  EXPECT_EQ(first, test.Word(0));
  EXPECT_EQ(1, test.Word(8)) << "result of the header request";
  QTHeaderInfo header;
  std::memcpy(&header, test.memory.get() + 16, sizeof header);
  EXPECT_EQ(1920, header.width);
  EXPECT_EQ(1080, header.height);
  EXPECT_EQ(241, header.frameCount);
  EXPECT_EQ("C:\\a.mov", calls->lastPath);

  // Ids follow one another, whether or not the first server was closed.
  int second = OpenServer("C:\\b.mov");
  EXPECT_EQ(first + 1, second);
  Request(first, OQTSM_CLOSE);
  host.Dispatch(first, OQTSM_CLOSE);
  int third = OpenServer("C:\\c.mov");
  EXPECT_EQ(second + 1, third);
  EXPECT_EQ(2, list.Count());
}

TEST_F(ServerTest, ReadHeadersWithListedIdReopensThatServer) {
  int id = OpenServer("C:\\first.mov");
  WritePath("C:\\second.mov");
  Request(id, OQTSM_READ_HEADERS);
  ConsumingClient client(test, OQTSM_READ_HEADERS_READY);
  host.Dispatch(id, OQTSM_READ_HEADERS);
  client.Join();
  ASSERT_TRUE(client.SawReply());
  EXPECT_EQ(id, test.Word(0));
  EXPECT_EQ(1, list.Count());
  EXPECT_EQ("C:\\second.mov", calls->lastPath);
  EXPECT_EQ(2, calls->readHeaders);
}

TEST_F(ServerTest, FailedReadHeadersLeavesNoServerAndNoReply) {
  headersResult = 0;
  WritePath("C:\\not-a-movie.txt");
  Request(0, OQTSM_READ_HEADERS);
  host.Dispatch(0, OQTSM_READ_HEADERS);
  EXPECT_EQ(OQTSM_READ_HEADERS, LoadBlockState(test.block()));
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(1, calls->readHeaders);
}

TEST_F(ServerTest, PathWithoutItsEndInTheBlockIsNotRead) {
  std::memset(test.memory.get() + 16, 'x', ServerBlockPayloadSize);
  Request(0, OQTSM_READ_HEADERS);
  host.Dispatch(0, OQTSM_READ_HEADERS);
  EXPECT_EQ(OQTSM_READ_HEADERS, LoadBlockState(test.block()));
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(0, calls->readHeaders);

  // The same bytes with a zero in the very last byte are a path.
  test.memory[ServerBlockSize - 1] = 0;
  headersResult = 0;
  host.Dispatch(0, OQTSM_READ_HEADERS);
  EXPECT_EQ(1, calls->readHeaders);
  EXPECT_EQ(ServerBlockPayloadSize - 1, calls->lastPath.size());
}

TEST_F(ServerTest, RequestsForUnknownIdsChangeNothing) {
  int id = OpenServer();
  const int codes[] = {OQTSM_READ_HEADERS, OQTSM_CLOSE, OQTSM_GETFRAME, OQTSM_GET_AUDIO_TRACKS,
                       OQTSM_SET_AUDIO_TRACK_POINTERS};
  for (int code : codes) {
    for (int unknown : {id + 1, -1, 12345}) {
      SCOPED_TRACE(testing::Message() << GetEventName(code) << " for id " << unknown);
      std::memset(test.memory.get() + 16, 0x33, 256);
      test.memory[16 + 255] = 0;
      Request(unknown, code);
      std::vector<unsigned char> before(test.memory.get(), test.memory.get() + 4096);
      host.Dispatch(unknown, code);
      std::vector<unsigned char> after(test.memory.get(), test.memory.get() + 4096);
      EXPECT_EQ(before, after);
      EXPECT_EQ(code, LoadBlockState(test.block()));
    }
  }
  EXPECT_EQ(1, list.Count());
  EXPECT_EQ(1, calls->readHeaders);
  EXPECT_EQ(0, calls->getFrame + calls->readAudio + calls->setPointers + calls->close);
}

TEST_F(ServerTest, StaleStatesChangeNothing) {
  int id = OpenServer();
  for (int state : std::initializer_list<int>{OQTSM_NONE, OQTSM_CONSUMED, OQTSM_READ_HEADERS_READY, OQTSM_GETFRAME_READY,
                    OQTSM_AUDIO_TRACKS_READY, 10, -1}) {
    SCOPED_TRACE(testing::Message() << "state " << state);
    Request(id, state);
    std::vector<unsigned char> before(test.memory.get(), test.memory.get() + 4096);
    // The message claims a request; the block's state decides.
    host.Dispatch(id, OQTSM_GETFRAME);
    std::vector<unsigned char> after(test.memory.get(), test.memory.get() + 4096);
    EXPECT_EQ(before, after);
  }
  EXPECT_EQ(0, calls->getFrame + calls->close);
}

TEST_F(ServerTest, GetFrameAnswersPixelsAndCounts) {
  frameBytes = 1920 * 2 * 1080;
  int id = OpenServer();
  const int32_t request[] = {17, QTPixelYuyv, 1920, -1080, 1920, 1080, 1, 0};
  ASSERT_TRUE(AskFrame(id, request));
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
  EXPECT_EQ(17, calls->frame);
  EXPECT_EQ(QTPixelYuyv, calls->pixelType);
  EXPECT_EQ(1920, calls->width);
  EXPECT_EQ(-1080, calls->height) << "the host's negative height keeps its sign";
  EXPECT_EQ(1920, calls->sourceWidth);
  EXPECT_EQ(1080, calls->sourceHeight);
  EXPECT_EQ(1, calls->markMode);
  EXPECT_EQ(frameBytes, test.Word(16));
  EXPECT_EQ(frameBytes, test.Word(20));
  for (int i : {0, 1, 1000, frameBytes - 1})
    EXPECT_EQ(static_cast<unsigned char>(i * 7 + 17), test.memory[24 + i]) << "pixel byte " << i;
}

TEST_F(ServerTest, FailedDecodeIsAnsweredWithZeroAndTheFrameNumberStays) {
  frameBytes = 0;
  int id = OpenServer();
  const int32_t request[] = {42, QTPixelBgrBottomUp, 960, 540, 1920, 1080, 0, 0};
  ASSERT_TRUE(AskFrame(id, request));
  EXPECT_EQ(42, test.Word(16));
  EXPECT_EQ(0, test.Word(20));
}

TEST_F(ServerTest, FrameRequestsThatDoNotFitAreAnsweredAsFailedWithoutDecoding) {
  frameBytes = 16;
  int id = OpenServer();
  struct Case {
    const char* what;
    int32_t type, width, height, sourceWidth, sourceHeight, mark;
  } cases[] = {
      {"negative width", QTPixelYuyv, -1920, 1080, 1920, 1080, 0},
      {"more rows than the block holds", QTPixelYuyv, 1920, 5000, 1920, 1080, 0},
      {"huge height", QTPixelV210, 1920, INT32_MIN, 1920, 1080, 0},
      {"huge source", QTPixelBgrBottomUp, 1920, 1080, 100000, 100000, 0},
      {"negative source width", QTPixelBgrBottomUp, 1920, 1080, -1920, 1080, 0},
      {"RGB rows above the source (no decimation)", QTPixelBgrBottomUp, 1920, 2160, 1920, 1080, 0},
      {"RGB decimation of 3", QTPixelBgrBottomUp, 640, 360, 1920, 1080, 0},
      {"unknown pixel type", 9, 1920, 1080, 1920, 1080, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t request[] = {5, c.type, c.width, c.height, c.sourceWidth, c.sourceHeight, c.mark, 0};
    ASSERT_TRUE(AskFrame(id, request));
    EXPECT_EQ(0, test.Word(20));
    EXPECT_EQ(5, test.Word(16));
  }
  EXPECT_EQ(0, calls->getFrame);
}

TEST(FrameReplyBytes, WhatEachConversionWrites) {
  struct Case {
    int32_t type, width, height, sourceWidth, sourceHeight, mark;
    long long bytes;
  } cases[] = {
      {QTPixelV210, 1920, 1080, 1920, 1080, 0, 5120LL * 1080},
      {QTPixelV210, 1280, -720, 1280, 720, 1, 3456LL * 720},
      {QTPixelV210, 1000, 10, 1000, 10, 0, 2688LL * 10},
      {QTPixelV210, 1924, 10, 1924, 10, 0, 5120LL * 10},  // 320 whole groups: the row the reader writes
      // Marked frames narrower or shorter than the mark: it is clipped to them.
      {QTPixelV210, 104, 10, 104, 10, 1, 384LL * 10},
      {QTPixelV210, 48, -2, 48, 2, 1, 128LL * 2},
      {QTPixelV210, 6, 1, 6, 1, 1, 128LL},
      {QTPixelYuyv, 1920, 1080, 1920, 1080, 0, 1920LL * 2 * 1080},
      {QTPixelBgrBottomUp, 1920, -1080, 1920, 1080, 0, 5760LL * 1080},
      {QTPixelBgrBottomUp, 960, 540, 1920, 1080, 0, 2880LL * 540},
      {QTPixelBgrBottomUp, 480, 270, 1920, 1080, 0, 1440LL * 270},
      {QTPixelBgrBottomUp, 240, 135, 1920, 1080, 0, 720LL * 135},
      {QTPixelBgrBottomUp, 210, 105, 1918, 842, 0, 720LL * 105},  // rows rounded to 4 bytes
      {QTPixelBgrBottomUp, 100, 100, 1920, 1080, 0, 0},            // below an eighth: nothing
      {QTPixelBgrBottomUp, 1920, 0, 1920, 1080, 0, 0},
      {QTPixelV210, 1920, 1200, 1920, 1200, 0, 5120LL * 1200},
      {QTPixelYuyv, 1920, 2401, 1920, 1080, 0, -1},
  };
  for (const auto& c : cases) {
    ServerFrameRequest r = {0, c.type, c.width, c.height, c.sourceWidth, c.sourceHeight, c.mark, 0};
    EXPECT_EQ(c.bytes, FrameReplyBytes(r)) << "type " << c.type << " " << c.width << "x" << c.height
                                           << " from " << c.sourceWidth << "x" << c.sourceHeight;
  }
}

TEST_F(ServerTest, AudioRepliesCountFramesTimesChannelsTimesTwo) {
  int id = OpenServer();
  struct Case {
    int32_t frames, channels;
    int32_t expected;
    int readerCalls;
  } cases[] = {
      {1601, 2, 1601 * 4, 1},
      {800, 1, 1600, 1},
      {0, 2, 0, 1},
      {-5, 2, 0, 0},                                        // negative: refused
      {2304001, 2, 9216004, 1},                             // fills the block to its last byte
      {2304002, 2, 0, 0},                                   // one frame past the block
      {2304002, 1, 0, 0},                                   // mono is bounded as stereo
      {2147483647, 2, 0, 0},
      {100, 0, 0, 0},
  };
  int readerCalls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.channels);
    test.SetWord(16, c.frames);
    test.SetWord(20, c.channels);
    Request(id, OQTSM_GET_AUDIO_TRACKS);
    ConsumingClient client(test, OQTSM_AUDIO_TRACKS_READY);
    host.Dispatch(id, OQTSM_GET_AUDIO_TRACKS);
    client.Join();
    ASSERT_TRUE(client.SawReply());
    EXPECT_EQ(c.expected, test.Word(16));
    readerCalls += c.readerCalls;
    EXPECT_EQ(readerCalls, calls->readAudio);
    if (c.expected > 0) {
      EXPECT_EQ(0 ^ 0x5A, test.memory[20]);
      EXPECT_EQ(static_cast<unsigned char>((c.expected - 1) ^ 0x5A), test.memory[20 + c.expected - 1]);
    }
  }
}

TEST_F(ServerTest, AudioPositionAndCloseAnswerIdleAtOnce) {
  int id = OpenServer();
  test.SetWord(16, 96000);
  Request(id, OQTSM_SET_AUDIO_TRACK_POINTERS);
  host.Dispatch(id, OQTSM_SET_AUDIO_TRACK_POINTERS);
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
  EXPECT_EQ(96000, calls->firstSampleFrame);

  Request(id, OQTSM_CLOSE);
  host.Dispatch(id, OQTSM_CLOSE);
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
  EXPECT_EQ(1, calls->close);
  EXPECT_EQ(0, list.Count());

  // Closed: the id is unknown now.
  Request(id, OQTSM_CLOSE);
  host.Dispatch(id, OQTSM_CLOSE);
  EXPECT_EQ(OQTSM_CLOSE, LoadBlockState(test.block()));
  EXPECT_EQ(1, calls->close);
}

TEST_F(ServerTest, ClientThatNeverConsumesGetsTheBlockBackToIdle) {
  frameBytes = 64;
  int id = OpenServer();
  const int32_t request[] = {1, QTPixelYuyv, 32, 1, 32, 1, 0, 0};
  std::memcpy(test.memory.get() + 16, request, sizeof request);
  Request(id, OQTSM_GETFRAME);
  ConsumingClient client(test, OQTSM_GETFRAME_READY, false);
  host.Dispatch(id, OQTSM_GETFRAME);
  client.Join();
  EXPECT_TRUE(client.SawReply());
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
}

TEST_F(ServerTest, EveryAnswerCarriesTheNumberOfItsRequest) {
  frameBytes = 64;
  test.SetWord(12, 701);
  int id = OpenServer();
  EXPECT_EQ(701, test.Word(12)) << "header reply";
  struct Case {
    int code, reply;
    int32_t fields[8];
  } cases[] = {
      {OQTSM_GETFRAME, OQTSM_GETFRAME_READY, {1, QTPixelYuyv, 32, 1, 32, 1, 0, 0}},
      {OQTSM_GET_AUDIO_TRACKS, OQTSM_AUDIO_TRACKS_READY, {10, 2}},
      {OQTSM_SET_AUDIO_TRACK_POINTERS, OQTSM_NONE, {5}},
      {OQTSM_CLOSE, OQTSM_NONE, {}},
  };
  int32_t sequence = 702;
  for (const Case& c : cases) {
    SCOPED_TRACE(GetEventName(c.code));
    std::memcpy(test.memory.get() + 16, c.fields, sizeof c.fields);
    test.SetWord(12, sequence);
    Request(id, c.code);
    if (c.reply == OQTSM_NONE) {
      host.Dispatch(id, c.code);
      EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
      EXPECT_EQ(sequence, test.Word(12));
    } else {
      ConsumingClient client(test, c.reply);
      host.Dispatch(id, c.code);
      client.Join();
      ASSERT_TRUE(client.SawReply());
      int32_t answered;
      std::memcpy(&answered, client.reply.data() + 12, 4);
      EXPECT_EQ(sequence, answered);
    }
    ++sequence;
  }
}

// A reader's message box runs a message loop inside its request, which
// takes the plug-in's next message: here a CLOSE of the very server, written
// by a client that gave up on the frame.
TEST_F(ServerTest, ARequestArrivingInsideAFrameRequestWaitsAndTheServerStays) {
  frameBytes = 64;
  int id = OpenServer();
  const int32_t request[] = {3, QTPixelYuyv, 32, 1, 32, 1, 0, 0};
  std::memcpy(test.memory.get() + 16, request, sizeof request);
  test.SetWord(12, 41);
  Request(id, OQTSM_GETFRAME);
  bool listedInside = false;
  int closedInside = -1;
  calls->inside = [&] {
    test.SetWord(12, 42);
    Request(id, OQTSM_CLOSE);
    host.Dispatch(id, OQTSM_CLOSE);
    listedInside = list.Find(id) != nullptr;
    closedInside = calls->close;
  };
  host.Dispatch(id, OQTSM_GETFRAME);
  EXPECT_TRUE(listedInside) << "the server answering a request was destroyed under it";
  EXPECT_EQ(0, closedInside);
  // The frame's answer is not written over the CLOSE, which is served next.
  EXPECT_EQ(1, calls->close);
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
  EXPECT_EQ(42, test.Word(12));
}

TEST_F(ServerTest, ARequestArrivingInsideAnUnansweredOneIsServedAfterIt) {
  int id = OpenServer();
  // Opening again fails after the reader's box: no reply, the block keeps
  // what the client wrote meanwhile, and that is served next.
  calls->headersResult = 0;
  WritePath("C:\\movies\\other.mov");
  Request(id, OQTSM_READ_HEADERS);
  calls->inside = [&] {
    test.SetWord(12, 77);
    Request(id, OQTSM_CLOSE);
    host.Dispatch(id, OQTSM_CLOSE);
    EXPECT_EQ(0, calls->close) << "served inside the request in flight";
  };
  host.Dispatch(id, OQTSM_READ_HEADERS);
  EXPECT_EQ(1, calls->close);
  EXPECT_EQ(0, list.Count());
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
  EXPECT_EQ(77, test.Word(12));
}

// A client that gave up on a reply and wrote its next request meanwhile
// keeps that request: the server's time limit does not clear it.
TEST_F(ServerTest, AReplyNobodyTakesLeavesTheNextRequestInPlace) {
  frameBytes = 64;
  int id = OpenServer();
  const int32_t request[] = {1, QTPixelYuyv, 32, 1, 32, 1, 0, 0};
  std::memcpy(test.memory.get() + 16, request, sizeof request);
  Request(id, OQTSM_GETFRAME);
  std::thread next([&] {
    for (int i = 0; i < 5000 && LoadBlockState(test.block()) != OQTSM_GETFRAME_READY; ++i) Sleep(1);
    test.SetWord(12, 99);
    StoreBlockState(test.block(), OQTSM_GET_AUDIO_TRACKS);
  });
  host.Dispatch(id, OQTSM_GETFRAME);
  next.join();
  EXPECT_EQ(OQTSM_GET_AUDIO_TRACKS, LoadBlockState(test.block()));
}

// A client that gave up on a CLOSE or an audio position (the server was
// held past its wait) and wrote its next request: answering the old one
// must not put the block back to idle under the new one, whatever its code.
TEST_F(ServerTest, AnAnswerWithoutAReplyLeavesANewerRequestInPlace) {
  const int first = OpenServer("C:\\a.mov");
  const int second = OpenServer("C:\\b.mov");
  struct Case {
    int code, newer;
  } cases[] = {
      {OQTSM_SET_AUDIO_TRACK_POINTERS, OQTSM_SET_AUDIO_TRACK_POINTERS},
      {OQTSM_SET_AUDIO_TRACK_POINTERS, OQTSM_GETFRAME},
      {OQTSM_CLOSE, OQTSM_CLOSE},
  };
  int32_t sequence = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << GetEventName(c.code) << " answered under " << GetEventName(c.newer));
    test.SetWord(16, 48000);
    test.SetWord(12, ++sequence);
    Request(first, c.code);
    const int32_t newer = ++sequence;
    calls->inside = [&] {
      test.SetWord(16, 96000);
      test.SetWord(12, newer);
      Request(second, c.newer);
    };
    host.Dispatch(first, c.code);
    EXPECT_EQ(c.newer, LoadBlockState(test.block())) << "the newer request was put back to idle";
    EXPECT_EQ(newer, test.Word(12));
    EXPECT_EQ(second, test.Word(0));
    EXPECT_EQ(96000, test.Word(16));
  }
  EXPECT_EQ(nullptr, list.Find(first)) << "the old CLOSE was still served";
  EXPECT_NE(nullptr, list.Find(second));
}

// While the server serves a request it holds the block, so a client writes
// no request into it until the answer: the request, its number and its id
// are read as one, and the answer cannot land on the next request.
TEST_F(ServerTest, TheServerHoldsTheBlockWhileItServesARequest) {
  frameBytes = 64;
  int id = OpenServer();
  struct Case {
    int code;
    int32_t fields[8];
  } cases[] = {
      {OQTSM_READ_HEADERS, {}},
      {OQTSM_GETFRAME, {1, QTPixelYuyv, 32, 1, 32, 1, 0, 0}},
      {OQTSM_SET_AUDIO_TRACK_POINTERS, {5}},
      {OQTSM_CLOSE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetEventName(c.code));
    if (c.code == OQTSM_READ_HEADERS)
      WritePath("C:\\movies\\again.mov");
    else
      std::memcpy(test.memory.get() + 16, c.fields, sizeof c.fields);
    Request(id, c.code);
    int32_t inside = 0;
    calls->inside = [&] { inside = LoadBlockState(test.block()); };
    if (c.code == OQTSM_GETFRAME || c.code == OQTSM_READ_HEADERS) {
      ConsumingClient client(test, c.code == OQTSM_GETFRAME ? OQTSM_GETFRAME_READY : OQTSM_READ_HEADERS_READY);
      host.Dispatch(id, c.code);
    } else {
      host.Dispatch(id, c.code);
    }
    EXPECT_EQ(ServerHoldsBlock, inside) << "a client could write its next request over this one";
    EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
  }
  // A request the server cannot answer goes back as it was.
  Request(id, OQTSM_GETFRAME);
  host.Dispatch(id, OQTSM_GETFRAME);
  EXPECT_EQ(OQTSM_GETFRAME, LoadBlockState(test.block()));
}

// A READ_HEADERS reply that its client had given up on, turned down by the
// next request or never taken, leaves no server with its movie open: no
// client knows its id. A server that was asked to open again stays.
TEST_F(ServerTest, AServerOpenedForAReplyNoClientTookIsClosed) {
  SetReplyWaitForTesting(100);  // the reply that nobody takes
  struct Case {
    const char* what;
    bool reopen;
    int32_t next;  // what the client puts in place of the reply; NONE turns it down, -2 nothing
    int listed;
  } cases[] = {
      {"turned down", false, OQTSM_NONE, 0},
      {"replaced by a request written over it", false, OQTSM_GETFRAME, 0},
      {"never taken", false, -2, 0},
      {"taken", false, OQTSM_CONSUMED, 1},
      {"turned down, asked of a listed server", true, OQTSM_NONE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list.RemoveAll();
    const int id = c.reopen ? OpenServer("C:\\first.mov") : 0;
    WritePath("C:\\late.mov");
    Request(id, OQTSM_READ_HEADERS);
    std::thread client([&] {
      bool seen = false;
      for (int i = 0; i < 5000 && !(seen = LoadBlockState(test.block()) == OQTSM_READ_HEADERS_READY); ++i) Sleep(1);
      ASSERT_TRUE(seen) << "awaited the header reply";
      if (c.next >= 0) StoreBlockState(test.block(), c.next);
    });
    host.Dispatch(id, OQTSM_READ_HEADERS);
    client.join();
    EXPECT_EQ(c.listed, list.Count());
  }
  SetReplyWaitForTesting(ServerWaitMs);
}

// The client put its next request in place of the reply without taking it:
// the server stops waiting for it at once rather than when its wait runs out.
TEST_F(ServerTest, AReplyReplacedByTheNextRequestEndsTheServersWait) {
  frameBytes = 64;
  int id = OpenServer();
  SetReplyWaitForTesting(600000);  // only the replacement can end the wait
  const int32_t request[] = {1, QTPixelYuyv, 32, 1, 32, 1, 0, 0};
  std::memcpy(test.memory.get() + 16, request, sizeof request);
  Request(id, OQTSM_GETFRAME);
  std::atomic<bool> returned{false};
  std::thread next([&] {
    for (int i = 0; i < 5000 && LoadBlockState(test.block()) != OQTSM_GETFRAME_READY; ++i) Sleep(1);
    test.SetWord(12, 99);
    StoreBlockState(test.block(), OQTSM_GET_AUDIO_TRACKS);
    for (int i = 0; i < 30000 && !returned; ++i) Sleep(1);
    if (!returned) {
      ADD_FAILURE() << "awaited the server's return after its reply was replaced: it still waits for the reply";
      StoreBlockState(test.block(), OQTSM_CONSUMED);  // lets it go
    }
  });
  host.Dispatch(id, OQTSM_GETFRAME);
  returned = true;
  next.join();
  SetReplyWaitForTesting(ServerWaitMs);
  EXPECT_EQ(1, calls->getFrame);
}

TEST(ServerBlockNames, EventNames) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "OQTSM_NONE"}, {1, "OQTSM_CONSUMED"}, {2, "OQTSM_READ_HEADERS"}, {3, "OQTSM_CLOSE"},
               {4, "OQTSM_GETFRAME"}, {5, "OQTSM_GET_AUDIO_TRACKS"}, {6, "OQTSM_SET_AUDIO_TRACK_POINTERS"},
               {7, "OQTSM_READ_HEADERS_READY"}, {8, "OQTSM_GETFRAME_READY"}, {9, "OQTSM_AUDIO_TRACKS_READY"},
               {10, "Unknown event"}, {-1, "Unknown event"}, {1000, "Unknown event"}};
  for (const auto& c : cases) EXPECT_STREQ(c.name, GetEventName(c.code)) << "code " << c.code;
}

}  // namespace
