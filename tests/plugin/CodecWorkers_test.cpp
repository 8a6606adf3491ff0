// The frame decoder's workers stay up between frames and, once started, for
// the life of the process: they keep the plug-in's module loaded, so that
// FreeLibrary returns at once and no thread ever runs in a freed module, and
// the host ends without waiting on them. Many host threads may ask for
// Real-Time frames at once and each gets its own frame's picture. Each case
// loads the library by path, plays frames of a committed DVCPRO HD Real-Time
// file (our encoder's frames under the Real-Time writer's header) through
// the host's interfaces and lets it go.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "CodecPlatform.h"
#include "DvEncoder.h"
#include "FakeServer.h"
#include "FormatTables.h"
#include "MxfWriter.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "RegistryScope.h"
#include "TestFiles.h"

namespace {

const wchar_t SettingsKey[] = L"SOFTWARE\\TALVEX\\Orva";
constexpr int Format = 1;  // DVCPRO HD 1080
constexpr int Frames = 6;

int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

// A picture that differs from frame to frame: a ramp moved by the frame number.
std::vector<uint8_t> MovingPicture(int frame) {
  const int width = 1920, lines = 1080;
  std::vector<uint8_t> p(size_t(width) * lines * 2);
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p[(size_t(y) * width + x) * 2];
      px[0] = uint8_t(16 + (x + y + 37 * frame) % 220);
      px[1] = uint8_t((x & 1) ? 128 + (y + frame * 9) % 100 : 128 - (x / 8 + frame * 5) % 100);
    }
  return p;
}

// A committed DVCPRO HD 1080 Real-Time file of Frames frames.
std::string ComposeFile(const std::wstring& scratch) {
  const std::wstring path = scratch + L"writer.mxf";
  int fd = -1;
  EXPECT_EQ(0, _wsopen_s(&fd, path.c_str(), _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY, _SH_DENYNO,
                         _S_IREAD | _S_IWRITE));
  if (fd < 0) return {};
  const int bytes = ProxyFormats.FrameBytes[Format];
  auto writer = std::make_unique<MxfWriter>();
  EXPECT_TRUE(writer->WriteHeader(fd, bytes, 1920, 540, 1, 10, 2, 1, Format, 16, 9, "0001AA", Frames, 30000, 1001, 0,
                                  "0"));
  std::vector<uint8_t> dif(static_cast<size_t>(bytes)), stretch(static_cast<size_t>(1920) * 1080 * 2);
  for (int k = 0; k < Frames; ++k) {
    const std::vector<uint8_t> picture = MovingPicture(k);
    EncodeHdFrame(dif.data(), stretch.data(), picture.data(), 1920, -1080, 1, 0, Format, 0, 2, 0, 1);
    EXPECT_TRUE(writer->WriteFrame(fd, dif.data(), Format, bytes));
  }
  EXPECT_TRUE(writer->WriteFooter(fd, bytes, 30000, 1001, Format));
  EXPECT_TRUE(writer->Commit(fd));
  EXPECT_TRUE(writer->Close(fd));
  std::string written;
  EXPECT_TRUE(ReadWholeFile(path, &written));
  return written;
}

class CodecWorkers : public testing::Test {
 protected:
  void SetUp() override {
    Set(L"UseProxy", L"1");
    Set(L"ManualControl", L"1");
    Set(L"Quality", L"0");  // frames from the Real-Time file
    ASSERT_TRUE(CreateDirectoryW((folder.Path() + L"ORVA").c_str(), nullptr));
    const std::string file = ComposeFile(folder.Path());
    ASSERT_FALSE(file.empty());
    // The encoder above ran on this program's own workers: they are not the plug-in's.
    StopCodecWorkers();
    movie = folder.Path() + L"pan.mov";
    ASSERT_TRUE(WriteWholeFile(movie, std::string("\0\0\0\x18" "ftypqt  \0\0\0\0", 16)));
    ASSERT_TRUE(WriteWholeFile(folder.Path() + L"ORVA\\pan.mxf", file));
    server.header = FakeMovieHeader();
    server.header.width = 1920;
    server.header.height = 1080;
    server.header.frameCount = Frames;
    server.header.frameRate = 29.97f;
    ASSERT_TRUE(server.Start());
    threadsBefore = ThreadsOfThisProcess();
    ASSERT_GT(threadsBefore, 0);
    workersBefore = GetModuleHandleW(PluginDllPath().c_str()) != nullptr;
    ASSERT_TRUE(host.Load(PluginDllPath()));
    ASSERT_EQ(S_OK, host.CreateFileClass(&fileClass));
  }
  void TearDown() override {
    if (fileClass) fileClass->Release();
    fileClass = nullptr;
    if (host.Module()) {
      const int threadsLoaded = ThreadsOfThisProcess();
      ASSERT_TRUE(FreeLibrary(host.Module()));
      EXPECT_NE(nullptr, GetModuleHandleW(PluginDllPath().c_str())) << "the plug-in was unloaded under its workers";
      EXPECT_EQ(threadsLoaded, ThreadsOfThisProcess()) << "threads ended or started by the plug-in's FreeLibrary";
    }
    server.Stop();
  }
  void Set(const wchar_t* name, const wchar_t* value) {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, name, value));
  }
  // Frame k at scale through movie m: the host's picture.
  std::vector<uint8_t> Frame(HostMovie& m, int k, double scale) {
    const int divisor = int(1 / scale + 0.5);
    const int w = 1920 / divisor, rows = 1080 / divisor;
    HostMemoryToken token((size_t(w) * 3 + 3) / 4 * 4 * rows + 4096);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    EXPECT_EQ(S_OK, m.GetFrame(k, scale, &token, &info, &bytes)) << "frame " << k << " scale " << scale;
    EXPECT_EQ(DWORD(ProxyFormats.FrameBytes[Format]), bytes) << "a frame of the Real-Time file";
    return token.Buffer();
  }

  RegistryScope scope{{HKEY_CURRENT_USER, SettingsKey}};
  TempFolder folder;
  FakeServer server;
  std::wstring movie;
  int threadsBefore = 0;
  bool workersBefore = false;  // the plug-in still loaded, its workers parked, from an earlier case
  PluginHost host;
  ISfReadFileClass* fileClass = nullptr;
};

const double Scales[] = {1.0, 0.5, 0.25};

// The same workers serve frames after the host let the plug-in go and
// loaded it again: no thread is started per frame or per load.
TEST_F(CodecWorkers, TheyOutliveAFrameAndTheUnload) {
  auto play = [&] {
    HostMovie m;
    ASSERT_EQ(S_OK, m.Open(fileClass, movie));
    for (double scale : Scales)
      for (int k = 0; k < Frames; ++k) Frame(m, k, scale);
  };
  play();
  const int threadsPlaying = ThreadsOfThisProcess();
  if (workersBefore)
    EXPECT_EQ(threadsBefore, threadsPlaying) << "workers started again while the earlier ones were parked";
  else
    EXPECT_GT(threadsPlaying, threadsBefore) << "no worker outlived its frame";
  fileClass->Release();
  fileClass = nullptr;
  ASSERT_TRUE(FreeLibrary(host.Module()));
  ASSERT_NE(nullptr, GetModuleHandleW(PluginDllPath().c_str())) << "the plug-in was unloaded under its workers";
  EXPECT_EQ(threadsPlaying, ThreadsOfThisProcess()) << "threads ended or started by the plug-in's FreeLibrary";
  ASSERT_TRUE(host.Load(PluginDllPath()));
  ASSERT_EQ(S_OK, host.CreateFileClass(&fileClass));
  play();
  EXPECT_EQ(threadsPlaying, ThreadsOfThisProcess()) << "workers started again after the reload";
}

// A host of the test's own ends with ExitProcess while its second thread
// decodes frames without pause: it ends, cleanly, each time. Before the
// workers were left to the system, the plug-in's teardown waited for ever
// on the lock of the round that the ended thread had held.
TEST_F(CodecWorkers, TheHostEndsWhileFramesDecode) {
  constexpr DWORD Clean = 42;        // PluginExitHost's exit code when every step passed
  constexpr DWORD EndLimitMs = 60000;  // a run takes a few seconds
  const std::wstring exitHost = ExecutableFolder() + L"PluginExitHost.exe";
  for (int run = 1; run <= 6; ++run) {
    ChildProcess child;
    ASSERT_TRUE(child.Start(exitHost, L"\"" + PluginDllPath() + L"\" \"" + movie + L"\"")) << "error " << GetLastError();
    DWORD code = 0;
    ASSERT_TRUE(child.WaitForExit(EndLimitMs, &code))
        << "run " << run << ": the host did not end within " << EndLimitMs / 1000 << " s of its ExitProcess";
    ASSERT_EQ(Clean, code) << "run " << run << ": exit code 0x" << std::hex << code
                           << " (a fault's code, or the host printed the step that failed)";
  }
}

TEST_F(CodecWorkers, HostThreadsAskingAtOnceGetTheirOwnFrames) {
  // Each frame alone first, then many threads at once, each with its own movie.
  std::vector<std::vector<uint8_t>> alone;
  {
    HostMovie m;
    ASSERT_EQ(S_OK, m.Open(fileClass, movie));
    for (double scale : Scales)
      for (int k = 0; k < Frames; ++k) alone.push_back(Frame(m, k, scale));
  }
  ASSERT_NE(alone[0], alone[1]) << "the frames must differ for the comparison to mean anything";
  constexpr int Callers = 6;
  std::atomic<int> differing{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < Callers; ++t)
    callers.emplace_back([&, t] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      HostMovie m;
      if (m.Open(fileClass, movie) != S_OK) {
        differing += 1000;
        return;
      }
      for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < alone.size(); ++i) {
          const size_t at = (i + t * 5 + round) % alone.size();
          const int k = int(at % Frames);
          if (Frame(m, k, Scales[at / Frames]) != alone[at]) ++differing;
        }
      m.Close();
      CoUninitialize();
    });
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(0, differing.load());
}

}  // namespace
