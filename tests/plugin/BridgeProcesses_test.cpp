// The bridge's two sides in two processes: the plug-in's real client here
// (and in a second host process), the real server code in BridgeServerHost,
// which stands where the control program stands and serves movies made up
// from their paths. Every frame's bytes are checked, so a frame of another
// movie, or another frame of the same one, never passes for the right one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "OrvaQTClient.h"
#include "PatternMovie.h"
#include "PluginGlobals.h"
#include "PluginPaths.h"

namespace {

// The test server, started and ended as the control program is.
class Server {
 public:
  bool Start(const std::wstring& options = L"") {
    return process_.Start(WindowsPath(ORVA_BRIDGE_SERVER_EXE), options) &&
           process_.WaitForWindow(L"Orva", 30000) != nullptr;
  }
  // As a crash ends it: its servers never close.
  void Crash() {
    TerminateProcess(process_.Handle(), 1);
    process_.WaitForExit(10000);
  }
  // As Exit from the icon's menu ends it.
  void Exit() { process_.Stop(10000); }

 private:
  ChildProcess process_;
};

// One movie of the test server, opened by a client of its own as a read file
// opens it, each request under the plug-in's mutex.
class Movie {
 public:
  explicit Movie(const char* path) : path_(path), seed_(PatternSeed(path)) {}
  ~Movie() { Close(); }

  int Open() {
    PluginLock lock;
    const std::wstring wide(path_.begin(), path_.end());
    return client_.ReadHeaders(wide.c_str());
  }
  void Close() {
    PluginLock lock;
    client_.Close();
  }
  int32_t ServerId() const { return client_.ServerId(); }

  // Frame n, whole and this movie's own.
  testing::AssertionResult Frame(int n) {
    std::vector<unsigned char> frame(PatternFrameBytes, 0);
    const int bytes = Get(n, &frame);
    size_t bad = 0;
    while (bad < frame.size() && frame[bad] == PatternByte(seed_, n, bad)) ++bad;
    if (bytes == static_cast<int>(PatternFrameBytes) && bad == frame.size()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "frame " << n << " of " << path_ << ": " << bytes
                                       << " bytes, the first wrong one at " << bad;
  }
  // Frame n fails, delivering nothing.
  testing::AssertionResult FrameFails(int n) {
    std::vector<unsigned char> frame(PatternFrameBytes, 0);
    const int bytes = Get(n, &frame);
    if (bytes == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "frame " << n << " of " << path_ << " gave " << bytes << " bytes";
  }
  // Sound from a sample frame on, as the audio stream reads it.
  testing::AssertionResult Sound(long first, int frames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * PatternChannels, 0);
    unsigned int bytes = 0;
    bool read;
    {
      PluginLock lock;
      read = client_.SetAudioTrackPointers(first) &&
             client_.ReadAudioTracks(frames, PatternChannels, reinterpret_cast<unsigned char*>(samples.data()),
                                     &bytes);
    }
    if (!read || bytes != samples.size() * 2)
      return testing::AssertionFailure() << "sound from " << first << " of " << path_ << ": " << bytes << " bytes";
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < PatternChannels; ++c)
        if (samples[f * PatternChannels + c] != PatternSample(seed_, first + f, c))
          return testing::AssertionFailure() << "sample frame " << first + f << " of " << path_ << " is wrong";
    return testing::AssertionSuccess();
  }

 private:
  int Get(int n, std::vector<unsigned char>* frame) {
    int count = 0;
    PluginLock lock;
    return client_.GetFrame(frame->data(), n, QTPixelBgrBottomUp, PatternWidth, -PatternHeight, PatternWidth,
                            PatternHeight, &count, 0);
  }

  std::string path_;
  uint32_t seed_;
  OrvaQTClient client_;
};

struct Case {
  const char* name;
  const wchar_t* serverOptions;
  std::function<void(Server&)> run;
};

void AnotherMovieTakesTheIdAfterACrash(Server& server) {
  Movie a("C:\\movies\\a.mov");
  ASSERT_EQ(1, a.Open());
  const int32_t first = a.ServerId();
  EXPECT_TRUE(a.Frame(0));
  EXPECT_TRUE(a.Frame(1));
  server.Crash();
  ASSERT_TRUE(server.Start());
  Movie b("C:\\movies\\b.mov");
  ASSERT_EQ(1, b.Open());
  ASSERT_EQ(first, b.ServerId()) << "the new run hands out the same numbers";
  EXPECT_TRUE(a.Frame(2));
  const int32_t again = a.ServerId();
  EXPECT_NE(first, again);
  for (int n = 3; n < 10; ++n) {
    EXPECT_TRUE(a.Frame(n));
    EXPECT_TRUE(b.Frame(n));
  }
  EXPECT_TRUE(a.Sound(1000, 480));
  EXPECT_EQ(again, a.ServerId()) << "opened again once, not once a request";
  a.Close();
  EXPECT_EQ(0, a.ServerId());
  for (int n = 10; n < 13; ++n) EXPECT_TRUE(b.Frame(n)) << "the other movie's server outlives this close";
}

void GoneThenBack(Server& server) {
  Movie a("C:\\movies\\a.mov");
  ASSERT_EQ(1, a.Open());
  const int32_t first = a.ServerId();
  EXPECT_TRUE(a.Frame(0));
  server.Exit();
  EXPECT_TRUE(a.FrameFails(1)) << "no control program";
  EXPECT_EQ(first, a.ServerId());
  ASSERT_TRUE(server.Start());
  // The first request of the new run is a sound one, as the host's may be.
  EXPECT_TRUE(a.Sound(2000, 100));
  const int32_t again = a.ServerId();
  EXPECT_NE(0, again);
  for (int n = 1; n < 6; ++n) EXPECT_TRUE(a.Frame(n));
  EXPECT_EQ(again, a.ServerId()) << "opened again once, not once a request";
}

void HeaderReplySeenLateByTheServer(Server&) {
  Movie a("C:\\movies\\stall.mov");
  ASSERT_EQ(1, a.Open());
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(a.Frame(n));
}

void HeaderAnsweredAfterTheClientGaveUp(Server&) {
  Movie a("C:\\movies\\late.mov");
  EXPECT_EQ(0, a.Open()) << "the answer came after the client's wait";
  EXPECT_EQ(0, a.ServerId());
  ASSERT_EQ(1, a.Open());
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(a.Frame(n));
}

void SlowFrame(Server&) {
  Movie a("C:\\movies\\a.mov");
  ASSERT_EQ(1, a.Open());
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(a.Frame(n));
  EXPECT_TRUE(a.FrameFails(3)) << "answered after the client's wait";
  for (int n = 4; n < 7; ++n) EXPECT_TRUE(a.Frame(n)) << "never the late frame 3";
  EXPECT_TRUE(a.Frame(3));
}

void TwoClientProcessesAtOnce(Server&) {
  ChildProcess other;
  ASSERT_TRUE(other.Start(WindowsPath(ORVA_BRIDGE_CLIENT_EXE), L"C:\\movies\\b.mov 0 59"));
  Movie a("C:\\movies\\a.mov");
  ASSERT_EQ(1, a.Open());
  for (int n = 0; n < 60; ++n) EXPECT_TRUE(a.Frame(n));
  DWORD code = 99;
  ASSERT_TRUE(other.WaitForExit(120000, &code));
  EXPECT_EQ(0u, code) << "the other process had wrong frames (its output names them)";
}

const Case cases[] = {
    {"AnotherMovieTakesTheIdAfterACrash", L"", AnotherMovieTakesTheIdAfterACrash},
    {"GoneThenBack", L"", GoneThenBack},
    {"HeaderReplySeenLateByTheServer", L"--stall-after-open stall", HeaderReplySeenLateByTheServer},
    {"HeaderAnsweredAfterTheClientGaveUp", L"--late-open late", HeaderAnsweredAfterTheClientGaveUp},
    {"SlowFrame", L"--slow-frame 3", SlowFrame},
    {"TwoClientProcessesAtOnce", L"", TwoClientProcessesAtOnce},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BridgeProcesses : public testing::TestWithParam<Case> {};

TEST_P(BridgeProcesses, EveryFrameIsTheMoviesOwn) {
  Server server;
  ASSERT_TRUE(server.Start(GetParam().serverOptions));
  GetParam().run(server);
  server.Exit();
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeProcesses, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
