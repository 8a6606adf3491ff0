// The road of a Real-Time file through the running control program: the
// plug-in writes the placeholder and asks, the control program makes and
// commits the file, the plug-in then plays it. Frames from the Real-Time
// file must look like the original's (PSNR), in the same row order; the
// ways a file is stopped leave it unfinished and a later request makes it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "ProxyFile.h"
#include "RegistryScope.h"
#include "TestFiles.h"

namespace {

const wchar_t SettingsKey[] = L"SOFTWARE\\TALVEX\\Orva";

struct RealTimeState {
  LONGLONG bytes = -1;
  int commit = -1;
};

RealTimeState Look(const std::wstring& path) {
  RealTimeState state;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return state;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size)) state.bytes = size.QuadPart;
  uint8_t head[3] = {};
  DWORD got = 0;
  if (ReadFile(file, head, 3, &got, nullptr) && got == 3) state.commit = head[2];
  CloseHandle(file);
  return state;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height) {
  const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (size_t x = 0; x < static_cast<size_t>(width) * 3; ++x) {
      double d = double(a[y * row + x]) - b[y * row + x];
      sum += d * d;
    }
  double mse = sum / (double(width) * height * 3);
  return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class RealTimeRoad : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Host().Module());
    Set(L"UseProxy", L"1");
    Set(L"ProxyFrameSize", L"2");
    Set(L"ProxyHighPriority", L"1");
    Set(L"ManualControl", L"1");
    Set(L"Quality", L"1");
    StartControl();
    ASSERT_EQ(S_OK, Host().CreateFileClass(&fileClass));
  }
  void TearDown() override {
    movie.Close();
    if (fileClass) fileClass->Release();
    control.Stop();
  }
  void Set(const wchar_t* name, const wchar_t* value) {
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, SettingsKey, name, value));
  }
  void StartControl() {
    ASSERT_TRUE(control.Start(WindowsPath(ORVA_CONTROL_EXE)));
    ASSERT_NE(nullptr, control.WaitForWindow(L"Orva", 30000));
    BoxWatcher::Instance().WatchProcess(control.Pid());
    // The queue's timer starts once the settings dialog of the start-up has
    // closed; Cancel leaves the settings as the test wrote them.
    HWND settings = control.WaitForWindow(L"Talvex ORVA I Settings", 30000);
    ASSERT_NE(nullptr, settings);
    PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
  }
  // A copy of a generated movie under name in the test's folder.
  std::wstring Copy(const std::wstring& source, const std::wstring& name) {
    std::wstring path = folder.Path() + name;
    EXPECT_TRUE(CopyFileW(TestDataPath(source).c_str(), path.c_str(), FALSE)) << GetLastError();
    return path;
  }
  // Opens movie and asks for its first frame, which sends the request.
  void OpenAndAsk(HostMovie& m, const std::wstring& path) {
    ASSERT_EQ(S_OK, m.Open(fileClass, path));
    HostMemoryToken token(1920 * 1080 * 3);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    EXPECT_EQ(S_OK, m.GetFrame(0, 1.0, &token, &info, &bytes));
  }
  // Waits until the file is committed or until stop says so.
  RealTimeState WaitFor(const std::wstring& path, DWORD timeoutMs, bool (*stop)(const RealTimeState&)) {
    RealTimeState state;
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(20)) {
      state = Look(path);
      if (state.commit == ProxyCommitByte || (stop && stop(state))) break;
    }
    return state;
  }
  static bool MidFile(const RealTimeState& s) { return s.bytes > 32768 + 40 * 240000; }
  // The progress window while it shows the file being made, by its caption.
  HWND ProgressWindow(const std::wstring& caption) {
    for (int i = 0; i < 3000; ++i, Sleep(10)) {
      HWND window = FindWindowW(L"#32770", caption.c_str());
      DWORD pid = 0;
      if (window) GetWindowThreadProcessId(window, &pid);
      if (window && pid == control.Pid() && IsWindowVisible(window)) return window;
    }
    return nullptr;
  }
  // Real-Time frames against the original's at scale, frame by frame.
  void ExpectLikeTheOriginal(HostMovie& m, double scale, std::initializer_list<LONGLONG> frames) {
    SfFrameInfo request = {}, info = {};
    request.scale = scale;
    m.Video()->GetFrameInfo(0, &request, &info);
    HostMemoryToken original(info.bufferSize), realTime(info.bufferSize);
    for (LONGLONG f : frames) {
      SCOPED_TRACE("frame " + std::to_string(f) + " scale " + std::to_string(scale));
      DWORD bytes = 0;
      SfFrameInfo got = {};
      Set(L"Quality", L"1");
      ASSERT_EQ(S_OK, m.GetFrame(f, scale, &original, &got, &bytes));
      Set(L"Quality", L"0");
      ASSERT_EQ(S_OK, m.GetFrame(f, scale, &realTime, &got, &bytes));
      EXPECT_EQ(240000u, bytes) << "the compressed size of a 720-line frame";
      double psnr = Psnr(original.Buffer(), realTime.Buffer(), got.format.biWidth, got.format.biHeight);
      EXPECT_GT(psnr, 24.0);
      // The same picture upside down is far from the original.
      std::vector<uint8_t> flipped(realTime.Buffer().size());
      const size_t row = (static_cast<size_t>(got.format.biWidth) * 3 + 3) / 4 * 4;
      for (LONG y = 0; y < got.format.biHeight; ++y)
        std::copy_n(realTime.Buffer().begin() + y * row, row, flipped.begin() + (got.format.biHeight - 1 - y) * row);
      EXPECT_GT(psnr, Psnr(original.Buffer(), flipped, got.format.biWidth, got.format.biHeight) + 3);
    }
  }

  RegistryScope scope{{HKEY_CURRENT_USER, SettingsKey}};
  TempFolder folder;
  ChildProcess control;
  ISfReadFileClass* fileClass = nullptr;
  HostMovie movie;
};

std::wstring CodePageName() {
  wchar_t accented = L'e';
  char byte = static_cast<char>(0xE9);
  MultiByteToWideChar(CP_ACP, 0, &byte, 1, &accented, 1);
  return std::wstring(L"caf") + accented + L".mov";
}

TEST_F(RealTimeRoad, MadeCommittedAndPlayedInPlaceOfTheMovie) {
  // Several dots, a name in the system code page, and a path near the limit.
  const std::wstring longName = std::wstring(250 - folder.Path().size(), L'n') + L".mov";
  const struct {
    std::wstring name, realTime;
  } cases[] = {{L"clip.take.mov", L"ORVA\\clip.mxf"}, {CodePageName(), L"ORVA\\" + CodePageName().substr(0, 4) + L".mxf"},
               {longName, (L"ORVA\\" + longName.substr(0, longName.size() - 4) + L".mxf").substr(0, 259 - folder.Path().size())}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.realTime.begin(), c.realTime.end()));
    std::wstring path = Copy(L"movie\\dslr1080.mov", c.name);
    std::wstring realTime = folder.Path() + c.realTime;
    HostMovie m;
    ASSERT_EQ(S_OK, m.Open(fileClass, path));
    std::string placeholder;
    ASSERT_TRUE(ReadWholeFile(realTime, &placeholder));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ProxyPlaceholder), 18), placeholder);
    HostMemoryToken token(1920 * 1080 * 3);
    SfFrameInfo info = {};
    DWORD bytes = 0;
    EXPECT_EQ(S_OK, m.GetFrame(0, 1.0, &token, &info, &bytes));
    RealTimeState state = WaitFor(realTime, 180000, nullptr);
    ASSERT_EQ(ProxyCommitByte, state.commit);
    EXPECT_EQ(32768 + 30 * 240000 + 224, state.bytes) << "header, 30 frames of 720-line DVCPRO HD, footer";
    ExpectLikeTheOriginal(m, 1.0, {0, 1, 17, 29});
    ExpectLikeTheOriginal(m, 0.5, {5});
    m.Close();
  }
  EXPECT_TRUE(BoxWatcher::Instance().Take().empty());
}

TEST_F(RealTimeRoad, AFileStoppedByItsControlProgramIsMadeByTheNextRequest) {
  std::wstring path = Copy(L"movie\\camera1080.mov", L"MVI_0001.MOV");
  std::wstring realTime = folder.Path() + L"ORVA\\MVI_0001.mxf";
  const struct {
    const char* how;
  } cases[] = {{"killed"}, {"cancelled"}, {"switched off"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    HostMovie m;
    OpenAndAsk(m, path);
    RealTimeState state = WaitFor(realTime, 180000, MidFile);
    ASSERT_TRUE(MidFile(state)) << "the file is being made";
    std::string how = c.how;
    HWND progress = ProgressWindow(L"MVI_0001.MOV");
    ASSERT_NE(nullptr, progress);
    if (how == "killed") {
      TerminateProcess(control.Handle(), 1);
      control.WaitForExit(10000);
    } else if (how == "cancelled") {
      ScopedBoxes boxes(IDYES);
      PostMessageW(progress, WM_CLOSE, 0, 0);
      ASSERT_TRUE(boxes.WaitFor(1, 10000));
      EXPECT_EQ(L"Stop Orva Real-Time file creation?", boxes.Take()[0].text);
    } else {
      Set(L"UseProxy", L"0");
    }
    // The maker hides its window when the stopped file has its footer; the file stays unfinished.
    for (DWORD start = GetTickCount(); IsWindowVisible(progress) && GetTickCount() - start < 30000;) Sleep(20);
    EXPECT_FALSE(IsWindowVisible(progress));
    state = Look(realTime);
    EXPECT_EQ(0, state.commit);
    EXPECT_LT(state.bytes, 32768 + 300 * 240000 + 224);
    m.Close();
    if (how == "killed") StartControl();
    Set(L"UseProxy", L"1");
  }
  HostMovie m;
  OpenAndAsk(m, path);
  RealTimeState state = WaitFor(realTime, 300000, nullptr);
  ASSERT_EQ(ProxyCommitByte, state.commit);
  EXPECT_EQ(32768 + 300 * 240000 + 224, state.bytes);
  ExpectLikeTheOriginal(m, 1.0, {0, 150, 299});
}

}  // namespace
