// The bridge client's time limits and its guarded copy out of the block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BlockCopy.h"
#include "FakeServer.h"
#include "OrvaQTClient.h"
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
