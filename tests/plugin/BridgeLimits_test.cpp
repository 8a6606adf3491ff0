// The bridge client's time limits and its guarded copy out of the block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "BlockCopy.h"
#include "FakeServer.h"
#include "OrvaQTClient.h"
#include "ServerMapping.h"
#include "WaitLimits.h"

namespace {

TEST(BridgeLimits, AServerThatNeverAnswersIsGivenUpAfterFiveSeconds) {
  FakeServer server;
  server.header = FakeMovieHeader();
  server.openable = false;  // takes the request, never replies
  ASSERT_TRUE(server.Start());
  OrvaQTClient client;
  int result = -1;
  ULONGLONG waited = MillisecondsOf([&] { result = client.ReadHeaders(L"C:\\clip.mov"); });
  EXPECT_EQ(0, result);
  EXPECT_GE(waited, WaitLimitAtLeastMs);
  EXPECT_LT(waited, WaitLimitAtMostMs);
  EXPECT_EQ(1, server.answered.load());
}

TEST(BridgeLimits, AControlProgramThatIsGoneFailsEachCallAfterItsWait) {
  FakeServer server;
  server.header = FakeMovieHeader();
  ASSERT_TRUE(server.Start());
  OrvaQTClient client;
  ASSERT_EQ(1, client.ReadHeaders(L"C:\\clip.mov"));
  server.Stop();
  for (int call = 0; call < 2; ++call) {
    unsigned char buffer[64] = {};
    int count = 0, bytes = -1;
    ULONGLONG waited = MillisecondsOf([&] { bytes = client.GetFrame(buffer, 0, 3, 4, -4, 4, 4, &count, 0); });
    EXPECT_EQ(0, bytes) << "call " << call;
    EXPECT_GE(waited, WaitLimitAtLeastMs) << "call " << call;
    EXPECT_LT(waited, WaitLimitAtMostMs) << "call " << call;
  }
}

// A reply that comes after its client gave up belongs to no later request.
TEST(BridgeLimits, ALateReplyIsNotTakenByTheNextRequest) {
  {
    SCOPED_TRACE("headers: the late answer would give the next movie the first one's server");
    FakeServer server;
    server.header = FakeMovieHeader();
    server.lateReplyMs = 6000;
    server.lateRequest = 0;
    ASSERT_TRUE(server.Start());
    OrvaQTClient first;
    EXPECT_EQ(0, first.ReadHeaders(L"C:\\first.mov"));
    OrvaQTClient second;
    EXPECT_EQ(1, second.ReadHeaders(L"C:\\second.mov"));
    EXPECT_EQ(2, second.ServerId()) << "server 1 is the first movie's";
    std::vector<FakeRequest> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ("C:\\second.mov", requests.back().path);
    EXPECT_EQ(OQTSM_NONE, LoadBlockState(server.Block()));
    // The reply set aside was turned down, so the server opened for it
    // closes again rather than stay open until the program ends.
    EXPECT_EQ(std::vector<int32_t>{2}, server.OpenServers());
  }
  {
    SCOPED_TRACE("frames: the late answer holds another frame");
    FakeServer server;
    server.header = FakeMovieHeader();
    server.lateReplyMs = 6000;
    server.lateRequest = 1;
    ASSERT_TRUE(server.Start());
    OrvaQTClient client;
    ASSERT_EQ(1, client.ReadHeaders(L"C:\\clip.mov"));
    unsigned char buffer[64] = {};
    int count = 0;
    EXPECT_EQ(0, client.GetFrame(buffer, 5, 3, 4, -4, 4, 4, &count, 0));
    ASSERT_EQ(48, client.GetFrame(buffer, 6, 3, 4, -4, 4, 4, &count, 0));
    for (int i = 0; i < 48; ++i) ASSERT_EQ(FakePixel(6, i), buffer[i]) << "byte " << i;
    EXPECT_EQ(OQTSM_NONE, LoadBlockState(server.Block()));
  }
}

// A stand-in server with one movie open through a client.
class BridgeOpen : public testing::Test {
 protected:
  void SetUp() override {
    server.header = FakeMovieHeader();
    ASSERT_TRUE(server.Start());
    client = std::make_unique<OrvaQTClient>();
    ASSERT_EQ(1, client->ReadHeaders(L"C:\\clip.mov"));
  }
  void TearDown() override {
    if (client) client->Close();
  }
  FakeServer server;
  std::unique_ptr<OrvaQTClient> client;
};

// While the server holds the block (it serves a request whose client gave
// up), a client writes nothing into it; once the server lets go, with a late
// reply, the client turns that reply down and asks.
TEST_F(BridgeOpen, ARequestWaitsWhileTheServerHoldsTheBlock) {
  const size_t asked = server.Requests().size();
  ServerBlock* block = server.Block();
  for (bool letGo : {false, true}) {
    SCOPED_TRACE(letGo ? "let go with a late reply" : "held for the whole wait");
    block->serverId = 77;
    StoreBlockSequence(block, 1234);
    StoreBlockState(block, ServerHoldsBlock);
    std::thread serverSide([&] {
      if (!letGo) return;
      Sleep(100);  // before or after the client began to wait: the same
      StoreBlockState(block, OQTSM_GETFRAME_READY);
    });
    unsigned char buffer[64] = {};
    int count = 0;
    const int bytes = client->GetFrame(buffer, 6, 3, 4, -4, 4, 4, &count, 0);
    serverSide.join();
    if (letGo) {
      EXPECT_EQ(48, bytes);
      EXPECT_EQ(asked + 1, server.Requests().size());
      EXPECT_EQ(OQTSM_NONE, LoadBlockState(block));
    } else {
      EXPECT_EQ(0, bytes);
      EXPECT_EQ(asked, server.Requests().size()) << "a request was written over the one the server holds";
      EXPECT_EQ(77, block->serverId);
      EXPECT_EQ(1234, LoadBlockSequence(block));
      EXPECT_EQ(ServerHoldsBlock, LoadBlockState(block));
    }
  }
}

// The server's wait for the client to take a reply ran out while the client
// was copying it: the server has set the block idle and gone, and the client
// leaves it so (a CONSUMED left there would hold up the next request) and
// keeps the frame it copied. The copy is stopped halfway by a guard page,
// where the server's wait ends.
FakeServer* givingUp = nullptr;

LONG CALLBACK EndServerWaitAtGuard(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || !givingUp) return EXCEPTION_CONTINUE_SEARCH;
  FakeServer& server = *givingUp;
  givingUp = nullptr;
  const int finished = server.finished;
  ExchangeBlockState(server.Block(), OQTSM_GETFRAME_READY, OQTSM_NONE);
  for (int i = 0; i < 10000 && server.finished == finished; ++i) Sleep(1);
  if (server.finished == finished) ADD_FAILURE() << "awaited the end of the server's wait for its reply";
  return EXCEPTION_CONTINUE_EXECUTION;  // the guard is gone: the copy goes on
}

TEST_F(BridgeOpen, AReplyTheServerGaveUpOnIsLeftIdle) {
  const int width = 1920, height = -2;  // two pages of pixels and more
  std::vector<unsigned char> frame(ServerFrameBytes(QTPixelYuyv, width, height));
  ASSERT_GT(frame.size(), 4096u + 24);
  unsigned char* secondPage = reinterpret_cast<unsigned char*>(OrvaQTClient::Block()) + 4096;
  DWORD was = 0;
  ASSERT_TRUE(VirtualProtect(secondPage, 1, PAGE_READWRITE | PAGE_GUARD, &was));
  givingUp = &server;
  PVOID handler = AddVectoredExceptionHandler(1, EndServerWaitAtGuard);
  int count = 0;
  const int bytes = client->GetFrame(frame.data(), 9, QTPixelYuyv, width, height, 1920, 1080, &count, 0);
  RemoveVectoredExceptionHandler(handler);
  EXPECT_EQ(nullptr, givingUp) << "the copy never reached the guard page";
  ASSERT_EQ(static_cast<int>(frame.size()), bytes);
  for (size_t i = 0; i < frame.size(); i += 997) ASSERT_EQ(FakePixel(9, i), frame[i]) << "byte " << i;
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(server.Block())) << "the client marked taken a reply nobody waits on";
}

// Each process numbers its requests from a ticket of its own: no number is
// 0, and two tickets never give the same number, however long either runs.
TEST_F(BridgeOpen, RequestNumbersOfTwoProcessesNeverMeet) {
  struct Case {
    uint32_t first, second;
  } cases[] = {{1, 2}, {0x0005, 0x10006}, {0xFFFF, 0x10000}, {0, 1}};
  for (const Case& c : cases) {
    for (uint32_t count = 1; count < 3 * 0x10000u; ++count) {
      const int32_t number = RequestNumber(c.first, count);
      ASSERT_NE(0, number) << c.first << " request " << count;
      ASSERT_NE(number, RequestNumber(c.second, count)) << c.first << "/" << c.second << " request " << count;
      ASSERT_EQ(static_cast<uint32_t>(number) >> 16, c.first & 0xFFFF) << "stays in its own numbers";
    }
  }
  // The tickets come from one counter of the logon: a process that starts
  // after this one draws another ticket, whatever its id.
  OwnerOnlySecurity security;
  HANDLE counter = OpenRequestCounter(security.Attributes());
  ASSERT_NE(nullptr, counter);
  LONG drawn = 0;
  ASSERT_TRUE(ReleaseSemaphore(counter, 1, &drawn));
  CloseHandle(counter);
  for (const FakeRequest& r : server.Requests())
    EXPECT_NE(static_cast<uint32_t>(RequestNumber(drawn + 1, 1)) >> 16, static_cast<uint32_t>(r.sequence) >> 16);
}

// Two readable pages and a third that is only reserved: reading it faults.
class ShortSource {
 public:
  ShortSource() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page = info.dwPageSize;
    base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 3 * page, MEM_RESERVE, PAGE_NOACCESS));
    if (base && VirtualAlloc(base, 2 * page, MEM_COMMIT, PAGE_READWRITE))
      for (size_t i = 0; i < 2 * page; ++i) base[i] = static_cast<unsigned char>(i * 13 + 1);
  }
  ~ShortSource() {
    if (base) VirtualFree(base, 0, MEM_RELEASE);
  }
  size_t page = 0;
  unsigned char* base = nullptr;
};

TEST(BlockCopy, CopiesWhatIsReadableAndStopsCleanlyAtTheFaultItGuards) {
  ShortSource source;
  ASSERT_NE(nullptr, source.base);
  std::vector<unsigned char> out(3 * source.page, 0xEE);
  ASSERT_TRUE(CopyGuarded(out.data(), source.base, 2 * source.page));
  EXPECT_EQ(0, std::memcmp(out.data(), source.base, 2 * source.page));
  EXPECT_TRUE(CopyGuarded(out.data(), source.base, 0));

  // The product guards against in-page errors, which cannot be made here;
  // the same resumption is shown with the fault an unreadable page raises.
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_FALSE(CopyGuarded(out.data(), source.base + source.page, 2 * source.page, EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(0, std::memcmp(out.data(), source.base + source.page, source.page)) << "the readable part is there";
  EXPECT_EQ(0xEE, out[source.page]) << "nothing past the fault";
  // The guard is gone after the copy, and a later one works as before.
  EXPECT_TRUE(CopyGuarded(out.data(), source.base, source.page));
}

}  // namespace
