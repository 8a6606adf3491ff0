// The whole road through the running control program: the plug-in, loaded
// as the host loads it, plays a generated camera movie. Frames must equal
// FFmpeg's decode brought through the reader's conversions, byte for byte
// (the reader's own tests hold it to that decode), and the audio FFmpeg's PCM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "FrameConversions.h"
#include "MovieReaderTestSupport.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "RegistryScope.h"
#include "TestFiles.h"

namespace {

const wchar_t SettingsKey[] = L"SOFTWARE\\TALVEX\\Orva";
const int Width = 1920, Height = 1080;



class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Host().Module());
    // Real-Time files off: the original movie serves every frame.
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, L"UseProxy", L"0"));
    StartControl();
    ASSERT_TRUE(ReadDataFile("dslr1080.yuv", &yuv));
    ASSERT_TRUE(ReferenceFormatOf("dslr1080", &format));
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
  // The reader's 2vuy frame n, as FFmpeg decoded it.
  std::vector<uint8_t> TwoVuy(int n) {
    std::vector<uint8_t> yuyv;
    EXPECT_TRUE(ReferenceYuyv(yuv, format, Width, Height, n, &yuyv));
    for (size_t i = 0; i + 1 < yuyv.size(); i += 2) std::swap(yuyv[i], yuyv[i + 1]);
    return yuyv;
  }
  std::wstring MoviePath() { return TestDataPath(L"movie\\dslr1080.mov"); }

  RegistryScope scope{{HKEY_CURRENT_USER, SettingsKey}};
  ChildProcess control;
  std::vector<uint8_t> yuv;
  ReferenceFormat format{};
  ISfReadFileClass* fileClass = nullptr;
  HostMovie movie;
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
    ASSERT_TRUE(boxes.WaitFor(1));
    auto seen = boxes.Take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(L"Corvalin Orva Plug-in", seen[0].caption);
    EXPECT_EQ(L"Seek failed", seen[0].text);
  }
  EXPECT_TRUE(PluginMutexFree());
  movie.Close();

  StartControl();
  ASSERT_EQ(S_OK, movie.Open(fileClass, MoviePath())) << "a new read file finds the new control program";
  EXPECT_EQ(S_OK, movie.GetFrame(1, 1.0, &token, &info, nullptr));
}

}  // namespace
