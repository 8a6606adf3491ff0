// The whole road through the running control program: the plug-in, loaded
// as the host loads it, plays a generated camera movie. Frames must equal
// FFmpeg's decode brought through the reader's conversions, byte for byte
// (the reader's own tests hold it to that decode), and the audio FFmpeg's PCM.
// Movies whose every sample is its own index show where each sample came
// from, at the edges of the sound too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "FrameConversions.h"
#include "MovieContainer.h"
#include "MovieReaderTestSupport.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "RegistryScope.h"
#include "SfIds.h"
#include "TestFiles.h"

namespace {

const wchar_t SettingsKey[] = L"SOFTWARE\\TALVEX\\Orva";
const int Width = 1920, Height = 1080;

// The plug-in as the host loads it and the real control program, with
// Real-Time files off: the original movie serves every frame and sample.
class ThroughControl : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Host().Module());
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"UseProxy", L"0"));
    StartControl();
    ASSERT_EQ(S_OK, Host().CreateFileClass(&fileClass));
  }
  void TearDown() override {
    movie.Close();
    if (fileClass) fileClass->Release();
    control.Stop();
  }
  void StartControl() {
    ASSERT_TRUE(control.Start(WindowsPath(ORVA_CONTROL_EXE)));
    ASSERT_NE(nullptr, control.WaitForWindow(L"Orva", 30000));
  }

  RegistryScope scope{{HKEY_CURRENT_USER, SettingsKey}};
  ChildProcess control;
  ISfReadFileClass* fileClass = nullptr;
  HostMovie movie;
};

// A generated movie with FFmpeg's decode of it.
struct ReferenceMovie {
  ReferenceMovie(const char* base, int width, int height) : base(base), width(width), height(height) {}
  const char* base;
  int width, height;
  std::vector<uint8_t> yuv;
  ReferenceFormat format{};
  bool Load() { return ReadDataFile(std::string(base) + ".yuv", &yuv) && ReferenceFormatOf(base, &format); }
  std::wstring Path() const { return TestDataPath(L"movie\\" + std::wstring(base, base + strlen(base)) + L".mov"); }
  // The reader's 2vuy frame n.
  std::vector<uint8_t> TwoVuy(int n) const {
    std::vector<uint8_t> yuyv;
    EXPECT_TRUE(ReferenceYuyv(yuv, format, width, height, n, &yuyv));
    for (size_t i = 0; i + 1 < yuyv.size(); i += 2) std::swap(yuyv[i], yuyv[i + 1]);
    return yuyv;
  }
  // Frame n as the plug-in hands it at full size.
  std::vector<uint8_t> Bgr(int n) const {
    std::vector<uint8_t> bgr(static_cast<size_t>(BgrRowBytes(width)) * height, 0);
    EXPECT_GT(ConvertToBgr(TwoVuy(n).data(), width, height, -height, bgr.data(), false), 0);
    return bgr;
  }
};

class EndToEnd : public ThroughControl {
 protected:
  void SetUp() override {
    ThroughControl::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(dslr.Load());
  }
  std::vector<uint8_t> TwoVuy(int n) { return dslr.TwoVuy(n); }
  std::wstring MoviePath() { return dslr.Path(); }

  ReferenceMovie dslr{"dslr1080", Width, Height};
};

TEST_F(EndToEnd, RgbFramesAtEveryPreviewScaleEqualTheReference) {
  ASSERT_EQ(S_OK, movie.Open(fileClass, MoviePath()));
  EXPECT_EQ(Width, movie.VideoFormat().video.biWidth);
  EXPECT_EQ(Height, movie.VideoFormat().video.biHeight);
  const size_t full = static_cast<size_t>(BgrRowBytes(Width)) * Height;
  for (int frame : {0, 7, 29}) {
    std::vector<uint8_t> source = TwoVuy(frame);
    for (int divisor : {1, 2, 4, 8}) {
      SCOPED_TRACE("frame " + std::to_string(frame) + " divisor " + std::to_string(divisor));
      HostMemoryToken token(full);
      SfFrameInfo info = {};
      DWORD bytes = 0;
      ASSERT_EQ(S_OK, movie.GetFrame(frame, 1.0 / divisor, &token, &info, &bytes));
      std::vector<uint8_t> expected(full, 0);
      int made = ConvertToBgr(source.data(), Width, Height, -(Height / divisor), expected.data(), false);
      ASSERT_GT(made, 0);
      EXPECT_EQ(static_cast<DWORD>(made), bytes);
      EXPECT_EQ(0, std::memcmp(expected.data(), token.Buffer().data(), static_cast<size_t>(made)))
          << "the frame differs from the reference";
    }
  }
  HostMemoryToken token(full);
  SfFrameInfo info = {};
  EXPECT_EQ(S_FALSE, movie.GetFrame(30, 1.0, &token, &info, nullptr)) << "past the end";
}

TEST_F(EndToEnd, TenBitFramesWithAndWithoutTheMark) {
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"Yuv10BitMode", L"1"));
  ASSERT_EQ(S_OK, movie.Open(fileClass, MoviePath()));
  const size_t full = static_cast<size_t>(V210RowBytes(Width)) * Height;
  std::vector<uint8_t> source = TwoVuy(3);
  for (int mark : {0, 1}) {
    SCOPED_TRACE("mark " + std::to_string(mark));
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"YuvMarkMode", std::to_wstring(mark)));
    HostMemoryToken token(full);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    ASSERT_EQ(S_OK, movie.GetFrame(3, 0.5, &token, &info, &bytes));
    EXPECT_EQ(1.0, info.scale) << "10-bit frames are always full size";
    std::vector<uint8_t> expected(full, 0);
    int made = ConvertToV210(source.data(), Width, -Height, expected.data(), mark);
    EXPECT_EQ(static_cast<DWORD>(made), bytes);
    EXPECT_EQ(0, std::memcmp(expected.data(), token.Buffer().data(), full)) << "the frame differs";
  }
}

TEST_F(EndToEnd, AudioEqualsTheReferencePcm) {
  std::vector<uint8_t> pcm;
  ASSERT_TRUE(ReadDataFile("dslr1080.pcm", &pcm));
  ASSERT_EQ(S_OK, movie.Open(fileClass, MoviePath()));
  ASSERT_NE(nullptr, movie.Audio());
  LONGLONG total = 0;
  movie.Audio()->GetSampleCount(&total);
  ASSERT_EQ(static_cast<LONGLONG>(pcm.size() / 4), total);
  std::vector<uint8_t> got;
  const LONG chunk = 10000;
  HostMemoryToken token(static_cast<size_t>(chunk) * 4);
  for (LONGLONG pos = 0;;) {
    LONG n = 0;
    HRESULT hr = movie.ReadAudio(pos, chunk, &token, &n);
    if (hr != S_OK) {
      EXPECT_EQ(total, pos) << "a read before the end failed";
      EXPECT_EQ(S_FALSE, hr);
      EXPECT_EQ(0, n);
      break;
    }
    got.insert(got.end(), token.Buffer().begin(), token.Buffer().begin() + n * 4);
    pos += n;
  }
  EXPECT_TRUE(got == pcm) << "got " << got.size() << " bytes, expected " << pcm.size();
}

TEST_F(EndToEnd, AFileTheServerCannotReadFailsTheOpen) {
  ScopedBoxes boxes;
  std::wstring path = TestDataPath(L"movie\\notamovie.mov");
  ISfReadFile* file = reinterpret_cast<ISfReadFile*>(1);
  EXPECT_EQ(E_FAIL, fileClass->Open(&file, nullptr, nullptr, path.c_str(), SfOpenFileNow));
  EXPECT_EQ(nullptr, file);
  ASSERT_TRUE(boxes.WaitFor(1));
  bool seen = false;
  for (const BoxRecord& box : boxes.Take())
    if (box.pid == GetCurrentProcessId()) {
      EXPECT_EQ(L"Orva Plug-in", box.caption);
      EXPECT_EQ(L"Unable to understand the file '" + path + L"'. Possibly the file is not a valid Quicktime file.",
                box.text);
      seen = true;
    }
  EXPECT_TRUE(seen) << "the plug-in showed no box";
  EXPECT_TRUE(PluginMutexFree());
  // The server is still there for the next movie.
  ASSERT_EQ(S_OK, movie.Open(fileClass, MoviePath()));
}

TEST_F(EndToEnd, ControlProgramKilledDuringPlaybackAndStartedAgain) {
  ASSERT_EQ(S_OK, movie.Open(fileClass, MoviePath()));
  const size_t full = static_cast<size_t>(BgrRowBytes(Width)) * Height;
  HostMemoryToken token(full);
  SfFrameInfo info = {};
  ASSERT_EQ(S_OK, movie.GetFrame(0, 1.0, &token, &info, nullptr));
  TerminateProcess(control.Handle(), 1);
  ASSERT_TRUE(control.WaitForExit(10000));
  EXPECT_EQ(S_FALSE, movie.GetFrame(1, 1.0, &token, &info, nullptr));
  LONG n = -1;
  HostMemoryToken audio(4000);
  {
    ScopedBoxes boxes;
    EXPECT_EQ(S_FALSE, movie.ReadAudio(0, 1000, &audio, &n));
    EXPECT_EQ(0, n);
    // The position reached no one; the box is of the once kind, and no
    // other test of this process shows one.
    EXPECT_TRUE(ShowedOnlyBox(boxes, L"Corvalin Orva Plug-in", L"Seek failed"));
  }
  EXPECT_TRUE(PluginMutexFree());
  movie.Close();

  StartControl();
  ASSERT_EQ(S_OK, movie.Open(fileClass, MoviePath())) << "a new read file finds the new control program";
  EXPECT_EQ(S_OK, movie.GetFrame(1, 1.0, &token, &info, nullptr));
}

// The control program ends (a crash, or Exit from its menu) and starts again
// while a host keeps a movie open; the new run hands the numbers it gave
// before to other movies. Every frame of the open movie stays its own.
TEST_F(EndToEnd, AMovieOpenAcrossARestartOfTheControlProgramKeepsItsOwnFrames) {
  ReferenceMovie a{"r24", 320, 240}, b{"r25", 320, 240};
  ASSERT_TRUE(a.Load());
  ASSERT_TRUE(b.Load());
  const std::vector<int> frames = {3, 9, 17, 4, 20};
  for (int n : frames) ASSERT_NE(a.Bgr(n), b.Bgr(n)) << "frame " << n << " must tell the movies apart";
  const size_t full = static_cast<size_t>(BgrRowBytes(320)) * 240;
  auto frameIs = [&](HostMovie& movie, const ReferenceMovie& reference, int n) -> testing::AssertionResult {
    HostMemoryToken token(full);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    const HRESULT hr = movie.GetFrame(n, 1.0, &token, &info, &bytes);
    if (hr != S_OK || bytes != full) return testing::AssertionFailure() << "frame " << n << ": " << hr << ", " << bytes;
    if (std::vector<uint8_t>(token.Buffer().begin(), token.Buffer().begin() + full) != reference.Bgr(n))
      return testing::AssertionFailure() << "frame " << n << " is not " << reference.base << "'s";
    return testing::AssertionSuccess();
  };
  for (bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "ended by a crash" : "ended by Exit");
    HostMovie first;
    ASSERT_EQ(S_OK, first.Open(fileClass, a.Path()));
    EXPECT_TRUE(frameIs(first, a, 1));
    if (crash) {
      TerminateProcess(control.Handle(), 1);
      ASSERT_TRUE(control.WaitForExit(10000));
    } else {
      // As Exit from the icon's menu: the main dialog ends (as Enter ends
      // it), once the settings dialog that start-up opens is closed.
      HWND settings = control.WaitForWindow(L"Talvex ORVA I Settings", 30000);
      ASSERT_NE(nullptr, settings);
      PostMessageW(control.WaitForWindow(L"Orva"), WM_COMMAND, IDOK, 0);
      PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
      DWORD code = 1;
      ASSERT_TRUE(control.WaitForExit(10000, &code));
      EXPECT_EQ(0u, code);
    }
    StartControl();
    HostMovie second;
    ASSERT_EQ(S_OK, second.Open(fileClass, b.Path()));
    for (int n : frames) {
      EXPECT_TRUE(frameIs(first, a, n));
      EXPECT_TRUE(frameIs(second, b, n));
    }
    first.Close();
    for (int n : frames) EXPECT_TRUE(frameIs(second, b, n)) << "after the other movie's close";
    second.Close();
    EXPECT_TRUE(PluginMutexFree());
  }
}

// The index movies of tests/plugin/make-data.sh: one second of 16 kHz sound
// in which sample frame f of a movie with n channels holds f * n + c in
// channel c, as a 16-bit word.
const LONGLONG IndexSoundFrames = 16000;

int16_t IndexSample(LONGLONG frame, int channels, int channel) {
  return static_cast<int16_t>(static_cast<uint16_t>(frame * channels + channel));
}

// Sample frames in the first chunk of the movie's sound: the control
// program reads the sound a chunk at a time, so a read across its end takes
// the next chunk's frames as well.
LONGLONG FirstSoundChunkFrames(const std::wstring& path) {
  movie::MovieContainer container;
  std::string error;
  if (!container.Open(std::string(path.begin(), path.end()).c_str(), &error)) return 0;
  for (const movie::TrackTable& track : container.Tracks())
    if (track.kind == movie::TrackKind::Sound) return track.SamplesLeftInChunk(0);
  return 0;
}

struct SoundLayout {
  int channels;
  const wchar_t* code;  // 'sowt' little-endian, 'twos' big-endian
};

struct SoundRead {
  const char* what;
  LONGLONG start;
  LONG wanted;
};

class EndToEndSound : public ThroughControl {
 protected:
  // Each sample frame read comes from its own place: silence before the
  // movie's start, the movie's own frame from 0 on, nothing from its end on.
  void CheckRead(const SoundRead& read, int channels, LONGLONG total) {
    SCOPED_TRACE(read.what);
    const LONG cell = channels * 2;
    const LONGLONG end = read.start + read.wanted < total ? read.start + read.wanted : total;
    const LONG expected = read.start < total ? static_cast<LONG>(end - read.start) : 0;
    HostMemoryToken token(static_cast<size_t>(read.wanted) * cell + 16);
    std::fill(token.Buffer().begin(), token.Buffer().end(), 0xA5);
    LONG got = -1;
    EXPECT_EQ(expected > 0 ? S_OK : S_FALSE, movie.ReadAudio(read.start, read.wanted, &token, &got));
    ASSERT_EQ(expected, got);
    const auto* samples = reinterpret_cast<const int16_t*>(token.Buffer().data());
    for (LONG f = 0; f < got; ++f)
      for (int c = 0; c < channels; ++c) {
        const LONGLONG at = read.start + f;
        const int16_t want = at < 0 ? 0 : IndexSample(at, channels, c);
        ASSERT_EQ(want, samples[f * channels + c]) << "sample frame " << at << ", channel " << c;
      }
    for (size_t i = static_cast<size_t>(got) * cell; i < token.Buffer().size(); ++i)
      ASSERT_EQ(0xA5, token.Buffer()[i]) << "byte " << i << " written past the frames read";
  }

  void CheckLayout(const SoundLayout& layout) {
    const std::wstring name = L"indexsound_" + std::to_wstring(layout.channels) + L"ch_" + layout.code + L".mov";
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const std::wstring path = TestDataPath(L"plugin\\" + name);
    ASSERT_EQ(S_OK, movie.Open(fileClass, path));
    if (layout.channels > 2) {
      // Sound the control program cannot serve is left out, as if the movie
      // had none: a stream of no channels would have a cell of 0 bytes.
      EXPECT_EQ(1, movie.StreamCount());
      EXPECT_EQ(nullptr, movie.Audio());
      void* stream = nullptr;
      EXPECT_EQ(E_UNEXPECTED, movie.File()->OpenStream(&stream, SfOpenAudio, 1));
      return;
    }
    ASSERT_EQ(2, movie.StreamCount());
    ASSERT_NE(nullptr, movie.Audio());
    LONG cell = 0;
    EXPECT_EQ(S_OK, movie.Audio()->GetAudioCellSize(&cell));
    EXPECT_EQ(layout.channels * 2, cell);
    LONGLONG total = 0;
    EXPECT_EQ(S_OK, movie.Audio()->GetSampleCount(&total));
    ASSERT_EQ(IndexSoundFrames, total);
    const LONGLONG chunk = FirstSoundChunkFrames(path);
    ASSERT_GT(chunk, 10);
    ASSERT_LT(chunk, total);
    const SoundRead reads[] = {
        {"from 0", 0, 1000},
        {"across a chunk boundary", chunk - 7, 20},
        {"from before 0", -100, 200},
        {"ending before 0", -300, 200},
        {"at the end", total - 100, 1000},
        {"from the end", total, 10},
    };
    for (const SoundRead& read : reads) CheckRead(read, layout.channels, total);
  }
};

TEST_F(EndToEndSound, EverySampleComesFromItsOwnPlace) {
  const SoundLayout layouts[] = {{2, L"sowt"}, {2, L"twos"}, {1, L"sowt"}, {1, L"twos"}, {4, L"sowt"}, {4, L"twos"}};
  for (const SoundLayout& layout : layouts) {
    CheckLayout(layout);
    movie.Close();
  }
}

}  // namespace
