// The wake-up events beside the block: waits notice the other side through
// them, and keep their time limit by the clock however often they are woken.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "ServerMapping.h"
#include "ServerTestSupport.h"
#include "ServerWake.h"
#include "WaitLimits.h"

namespace {

// Waits until the state word holds code; false when the time limit passed.
bool WaitForBlockState(const ServerBlock* block, int32_t code, HANDLE mine) {
  return WaitForBlock(block, [code](const ServerBlock* b) { return LoadBlockState(b) == code; }, mine);
}

// Event names of this process only, so that parallel tests never wake us.
std::wstring OwnName(const wchar_t* role) {
  // The process id keeps two test processes apart, while the same role gives the same name again
  // inside one process. That is how the server and client sides of a test meet on one event.
  return std::wstring(L"Local\\OrvaWakeTest-") + role + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Signals an event every millisecond until stopped: wake-ups that bring
// no new state.
class Nagger {
 public:
  explicit Nagger(HANDLE event)
      : thread_([this, event] {
          while (!stop_) {
            SetEvent(event);
            Sleep(1);
          }
        }) {}
  // Joining here means that once the Nagger's scope ends nobody signals the event any more, so the
  // handle may be closed after it.
  ~Nagger() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_, because members are initialised in this order and the new thread
  // reads stop_ at once.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ServerWake, AWaitWokenAllTheTimeStillLastsItsFiveSeconds) {
  TestBlock test;
  // Nobody moves the block on from this state, so the wait for OQTSM_GETFRAME_READY can end only
  // by its time limit.
  StoreBlockState(test.block(), OQTSM_GETFRAME);
  HANDLE event = OpenWakeEvent(OwnName(L"nag").c_str(), nullptr);
  ASSERT_NE(nullptr, event);
  // Starts as true so that the check below proves the wait itself answered false.
  bool seen = true;
  ULONGLONG waited;
  {
    Nagger nagger(event);
    waited = MillisecondsOf([&] { seen = WaitForBlockState(test.block(), OQTSM_GETFRAME_READY, event); });
  }
  EXPECT_FALSE(seen);
  // The lower bound catches a wait that counts wake-ups as elapsed time, the upper one a wait that
  // starts its limit anew at each wake-up.
  EXPECT_GE(waited, WaitLimitAtLeastMs);
  EXPECT_LT(waited, WaitLimitAtMostMs);
  CloseHandle(event);
}

TEST(ServerWake, AWaitSeesTheStateTheOtherSideMovesWithOrWithoutTheEvent) {
  TestBlock test;
  HANDLE event = OpenWakeEvent(OwnName(L"move").c_str(), nullptr);
  ASSERT_NE(nullptr, event);
  // The second round moves the state with a null handle: no event is signalled, and the waiter has
  // to find the new state by looking again.
  for (HANDLE signalled : {event, static_cast<HANDLE>(nullptr)}) {
    StoreBlockState(test.block(), OQTSM_GETFRAME);
    std::thread peer([&] {
      // Gives the waiter time to be asleep before the state moves.
      Sleep(50);
      MoveBlockState(test.block(), OQTSM_GETFRAME_READY, signalled);
    });
    EXPECT_TRUE(WaitForBlockState(test.block(), OQTSM_GETFRAME_READY, event));
    // The thread holds references to this round's variables, so it must end before the next round
    // begins.
    peer.join();
  }
  CloseHandle(event);
}

TEST(ServerWake, EventsAreOpenedByTheSecondSideAndRefusedWithoutAnAccessList) {
  OwnerOnlySecurity security;
  ASSERT_TRUE(security.Valid());
  const std::wstring server = OwnName(L"server"), client = OwnName(L"client");
  ASSERT_TRUE(OpenServerWake(security.Attributes(), server.c_str(), client.c_str()));
  // The client's side finds the same two events.
  HANDLE clientMine = OpenWakeEvent(client.c_str(), security.Attributes());
  ASSERT_NE(nullptr, clientMine);
  // The event existed already, so this handle leads to the server's event and not to a second one.
  // The error code has to be read before another system call replaces it.
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  ASSERT_TRUE(SetEvent(ServerWake().peer));
  // With a time limit of 0 both waits only look: the first takes the signal, the second finds it
  // gone.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(clientMine, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(clientMine, 0)) << "auto-reset";
  CloseHandle(clientMine);
  // Never an event open to everyone: without the access list, no events
  // and the waits poll.
  EXPECT_FALSE(OpenServerWake(nullptr, server.c_str(), client.c_str()));
  // The refused call also drops the two handles that the successful call above had left here.
  EXPECT_EQ(nullptr, ServerWake().mine);
  EXPECT_EQ(nullptr, ServerWake().peer);
}

// Joins a server host and a client in one process, over a test block and the two named events. The
// names are crossed: what one side calls mine is the other side's peer.
class ServerWithWake : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(security.Valid());
    ASSERT_TRUE(OpenServerWake(security.Attributes(), serverName.c_str(), clientName.c_str()));
    clientMine = OpenWakeEvent(clientName.c_str(), security.Attributes());
    clientPeer = OpenWakeEvent(serverName.c_str(), security.Attributes());
    ASSERT_NE(nullptr, clientMine);
    ASSERT_NE(nullptr, clientPeer);
    host.Attach(test.block());
    host.SetReaderFactory([this]() -> QTBase* { return new RecordingReader(calls, 1, 64); });
  }
  void TearDown() override {
    // ServerWake() is reached by the whole process and the next test uses the same names, so the
    // events are closed after each test.
    ServerWake().Close();
    if (clientMine) CloseHandle(clientMine);
    if (clientPeer) CloseHandle(clientPeer);
  }
  // The client's part: waits on its own event, copies, consumes and wakes
  // the server.
  void Exchange(int id, int request, int reply) {
    test.SetWord(0, id);
    StoreBlockState(test.block(), request);
    // The client needs a thread of its own because Dispatch stays on this one until the reply is
    // consumed. A failed ASSERT leaves just the lambda; the reply then stays unconsumed.
    std::thread client([&] {
      ASSERT_TRUE(WaitForBlockState(test.block(), reply, clientMine));
      MoveBlockState(test.block(), OQTSM_CONSUMED, clientPeer);
      EXPECT_TRUE(WaitForBlockState(test.block(), OQTSM_NONE, clientMine));
    });
    host.Dispatch(id, request);
    client.join();
  }

  OwnerOnlySecurity security;
  const std::wstring serverName = OwnName(L"server"), clientName = OwnName(L"client");
  HANDLE clientMine = nullptr, clientPeer = nullptr;
  TestBlock test;
  OrvaQTServerList list;
  // Takes the address of list, which is therefore declared first and destroyed later.
  OrvaServerHost host{&list};
  std::shared_ptr<RecordingReader::Calls> calls = std::make_shared<RecordingReader::Calls>();
};

TEST_F(ServerWithWake, RepliesGoBothWaysThroughTheEvents) {
  std::strcpy(reinterpret_cast<char*>(test.memory.get() + 16), "C:\\clip.mov");
  Exchange(0, OQTSM_READ_HEADERS, OQTSM_READ_HEADERS_READY);
  // The header request went out with id 0; the id found in the block afterwards is the one the
  // frame request must carry.
  const int id = test.Word(0);
  EXPECT_EQ(1, test.Word(8));
  const int32_t request[] = {7, QTPixelYuyv, 32, 1, 32, 1, 0, 0};
  std::memcpy(test.memory.get() + 16, request, sizeof request);
  Exchange(id, OQTSM_GETFRAME, OQTSM_GETFRAME_READY);
  EXPECT_EQ(64, test.Word(20));
  EXPECT_EQ(7, calls->frame);
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
}

TEST_F(ServerWithWake, AClientThatNeverConsumesIsGivenUpAfterFiveSecondsHoweverOftenItWakesTheServer) {
  std::strcpy(reinterpret_cast<char*>(test.memory.get() + 16), "C:\\clip.mov");
  Exchange(0, OQTSM_READ_HEADERS, OQTSM_READ_HEADERS_READY);
  const int id = test.Word(0);
  const int32_t request[] = {1, QTPixelYuyv, 32, 1, 32, 1, 0, 0};
  std::memcpy(test.memory.get() + 16, request, sizeof request);
  test.SetWord(0, id);
  StoreBlockState(test.block(), OQTSM_GETFRAME);
  ULONGLONG waited;
  {
    // clientPeer is the event the server itself waits on, so its wait for OQTSM_CONSUMED is woken
    // again and again for nothing.
    Nagger nagger(clientPeer);  // wakes the server, never consumes
    waited = MillisecondsOf([&] { host.Dispatch(id, OQTSM_GETFRAME); });
  }
  // The block is free again although no client took the reply.
  EXPECT_EQ(OQTSM_NONE, LoadBlockState(test.block()));
  EXPECT_GE(waited, WaitLimitAtLeastMs);
  EXPECT_LT(waited, WaitLimitAtMostMs);
}

}  // namespace
