// The road of a Real-Time file through the running control program: the
// plug-in writes the placeholder and asks, the control program makes and
// commits the file, the plug-in then plays it. Frames from the Real-Time
// file must look like the original's (PSNR), in the same row order; the
// ways a file is stopped leave it unfinished and a later request makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "ProxyFile.h"
#include "RealTimeControl.h"
#include "RegistryScope.h"
#include "TestFiles.h"

#include <commctrl.h>  // after windows.h, which the support headers bring

namespace {

const wchar_t SettingsKey[] = L"SOFTWARE\\TALVEX\\Orva";

class RealTimeRoad : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Host().Module());
    ASSERT_NO_FATAL_FAILURE(SetRealTimeSettings());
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
  void StartControl() { StartControlForRealTime(control, WindowsPath(ORVA_CONTROL_EXE).c_str()); }
  // A copy of a generated movie under name in the test's folder.
  std::wstring Copy(const std::wstring& source, const std::wstring& name) {
    std::wstring path = folder.Path() + name;
    EXPECT_TRUE(CopyFileW(TestDataPath(source).c_str(), path.c_str(), FALSE)) << GetLastError();
    return path;
  }
  // Waits until the file is committed or until stop says so.
  RealTimeFileState WaitFor(const std::wstring& path, DWORD timeoutMs, bool (*stop)(const RealTimeFileState&)) {
    RealTimeFileState state;
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(20)) {
      state = LookAtRealTimeFile(path);
      if (state.commit == ProxyCommitByte || (stop && stop(state))) break;
    }
    return state;
  }
  static bool MidFile(const RealTimeFileState& s) { return s.bytes > 32768 + 40 * 240000; }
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
  // The control program's progress dialog, found by its progress bar whether
  // shown or hidden, so that its caption can be read however it changes.
  HWND ProgressDialog() {
    struct Search {
      DWORD pid;
      HWND found;
    } search = {control.Pid(), nullptr};
    for (DWORD start = GetTickCount(); !search.found && GetTickCount() - start < 30000; Sleep(20)) {
      EnumWindows(
          [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t cls[64] = {};
            GetClassNameW(GetDlgItem(window, 1006), cls, 64);
            if (pid != s->pid || lstrcmpiW(cls, L"msctls_progress32") != 0) return TRUE;
            s->found = window;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
  }
  // The boxes of this test's programs: an earlier test's control program
  // may have asked its close question while it was stopped.
  std::vector<BoxRecord> OwnBoxes(std::vector<BoxRecord> seen) {
    std::vector<BoxRecord> own;
    for (BoxRecord& box : seen)
      if (box.pid == control.Pid() || box.pid == GetCurrentProcessId()) own.push_back(std::move(box));
    return own;
  }
  static std::wstring Caption(HWND window) {
    wchar_t text[300] = {};
    GetWindowTextW(window, text, 300);
    return text;
  }
  static int BarPosition(HWND dialog) {
    DWORD_PTR position = 0;
    if (!SendMessageTimeoutW(GetDlgItem(dialog, 1006), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position)) return -1;
    return static_cast<int>(position);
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
    RealTimeFileState state = WaitFor(realTime, 180000, nullptr);
    ASSERT_EQ(ProxyCommitByte, state.commit);
    EXPECT_EQ(32768 + 30 * 240000 + 224, state.bytes) << "header, 30 frames of 720-line DVCPRO HD, footer";
    ExpectLikeTheOriginal(m, 1.0, {0, 1, 17, 29});
    ExpectLikeTheOriginal(m, 0.5, {5});
    // The dialog, hidden once the file is made, keeps the movie's name and a full bar.
    HWND progress = ProgressDialog();
    ASSERT_NE(nullptr, progress);
    for (DWORD start = GetTickCount(); IsWindowVisible(progress) && GetTickCount() - start < 30000;) Sleep(20);
    EXPECT_FALSE(IsWindowVisible(progress));
    EXPECT_EQ(c.name, Caption(progress));
    EXPECT_EQ(100, BarPosition(progress));
    m.Close();
  }
  EXPECT_TRUE(BoxWatcher::Instance().Take().empty());
}

// Two movies whose long names differ only past the limit of a Real-Time
// file's path would share one file: neither gets a placeholder or a request,
// and both play from the original.
TEST_F(RealTimeRoad, ARealTimePathPastTheLimitIsRefusedNotCut) {
  // A Real-Time folder as deep as a folder can be made.
  std::wstring deep = folder.Path();
  while (deep.size() + 41 <= 247) {
    deep += std::wstring(40, L'd') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  Set(L"ProxyOutputFolder", deep.c_str());
  // Names whose Real-Time paths, cut to 259 characters, would both end before their last letter.
  const std::wstring stem(264 - deep.size(), L'n');
  for (const wchar_t* tail : {L"a.mov", L"b.mov"}) {
    SCOPED_TRACE(std::string(tail, tail + 1));
    std::wstring path = Copy(L"movie\\r25.mov", stem + tail);
    EXPECT_EQ(269u, deep.size() + stem.size() + 5) << "the Real-Time file's path";
    HostMovie m;
    OpenAndAsk(m, fileClass, path);
    m.Close();
  }
  // Longer than a tick of the queue, which would have started a request.
  Sleep(5000);
  // Nothing at all in the folder: a cut path would name a file without its extension.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((deep + L"*").c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  std::vector<std::wstring> files;
  do {
    if (lstrcmpW(found.cFileName, L".") != 0 && lstrcmpW(found.cFileName, L"..") != 0) files.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_TRUE(files.empty()) << "no placeholder; the first of " << files.size() << " is "
                             << std::string(files.empty() ? "" : std::string(files[0].begin(), files[0].end()));
  EXPECT_FALSE(IsWindowVisible(ProgressDialog())) << "nothing is being made";
  EXPECT_TRUE(OwnBoxes(BoxWatcher::Instance().Take()).empty());
}

// A movie larger than the control program decodes is not claimed by the
// type check, and an open of it anyway is refused with one box that names
// it; no Real-Time file is begun.
TEST_F(RealTimeRoad, AMovieTooLargeToDecodeIsNeitherClaimedNorOpened) {
  std::wstring path = Copy(L"maker\\uhd2160.mov", L"UHD_0001.MOV");
  EXPECT_EQ(E_FAIL, fileClass->IsTypeSlow(path.c_str()));
  ScopedBoxes boxes;
  HostMovie m;
  EXPECT_NE(S_OK, m.Open(fileClass, path));
  std::vector<BoxRecord> seen = OwnBoxes(boxes.Take());
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"Orva cannot open the movie '" + path +
                L"': its frames are 3840 x 2160 pixels, larger than Orva Control can decode.",
            seen[0].text);
  EXPECT_EQ(L"Orva Plug-in", seen[0].caption);
  Sleep(3000);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder.Path() + L"ORVA").c_str()));
  EXPECT_TRUE(OwnBoxes(BoxWatcher::Instance().Take()).empty()) << "the control program said nothing";
  // A movie it serves is still claimed.
  EXPECT_EQ(S_OK, fileClass->IsTypeSlow(Copy(L"movie\\dslr1080.mov", L"MVI_0003.MOV").c_str()));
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
    OpenAndAsk(m, fileClass, path);
    RealTimeFileState state = WaitFor(realTime, 180000, MidFile);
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
    state = LookAtRealTimeFile(realTime);
    EXPECT_EQ(0, state.commit);
    EXPECT_LT(state.bytes, 32768 + 300 * 240000 + 224);
    m.Close();
    if (how == "killed") StartControl();
    Set(L"UseProxy", L"1");
  }
  HostMovie m;
  OpenAndAsk(m, fileClass, path);
  RealTimeFileState state = WaitFor(realTime, 300000, nullptr);
  ASSERT_EQ(ProxyCommitByte, state.commit);
  EXPECT_EQ(32768 + 300 * 240000 + 224, state.bytes);
  ExpectLikeTheOriginal(m, 1.0, {0, 150, 299});
}

TEST_F(RealTimeRoad, ACommittedFileIsPlayedWithNoControlProgramRunning) {
  std::wstring path = Copy(L"movie\\camera1080.mov", L"MVI_0002.MOV");
  std::wstring realTime = folder.Path() + L"ORVA\\MVI_0002.mxf";
  {
    HostMovie m;
    OpenAndAsk(m, fileClass, path);
    // This control program has shown no other file, so every position read
    // while the dialog is shown belongs to this movie.
    HWND progress = ProgressDialog();
    ASSERT_NE(nullptr, progress);
    std::vector<int> positions;
    RealTimeFileState state;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 300000; Sleep(50)) {
      state = LookAtRealTimeFile(realTime);
      if (state.commit == ProxyCommitByte) break;
      if (!IsWindowVisible(progress)) continue;
      std::wstring caption = Caption(progress);
      if (caption == L"0001AA.MXF") continue;  // shown, its first caption not yet set
      EXPECT_EQ(L"MVI_0002.MOV", caption);
      positions.push_back(BarPosition(progress));
    }
    ASSERT_EQ(ProxyCommitByte, state.commit);
    ASSERT_GE(positions.size(), 3u);
    std::string seen;
    for (int p : positions) seen += std::to_string(p) + " ";
    SCOPED_TRACE("positions " + seen);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << "the percentage never falls";
    EXPECT_GE(positions.front(), 0);
    EXPECT_LE(positions.back(), 100);
    EXPECT_GE(std::set<int>(positions.begin(), positions.end()).size(), 3u) << "the percentage rises";
    for (DWORD start = GetTickCount(); IsWindowVisible(progress) && GetTickCount() - start < 30000;) Sleep(20);
    EXPECT_EQ(100, BarPosition(progress));
  }

  // Opened again: the open itself still reads the movie's header through the
  // control program, so it runs for the open and the originals to compare
  // with, and is killed before any frame is played from the Real-Time file.
  HostMovie m;
  ASSERT_EQ(S_OK, m.Open(fileClass, path));
  const LONGLONG frames[] = {0, 1, 150, 298, 299};
  SfFrameInfo request = {}, info = {};
  request.scale = 1.0;
  m.Video()->GetFrameInfo(0, &request, &info);
  std::vector<std::vector<uint8_t>> originals;
  Set(L"Quality", L"1");
  for (LONGLONG f : frames) {
    HostMemoryToken original(info.bufferSize);
    SfFrameInfo got = {};
    DWORD bytes = 0;
    ASSERT_EQ(S_OK, m.GetFrame(f, 1.0, &original, &got, &bytes));
    EXPECT_NE(240000u, bytes) << "the original, not the Real-Time file";
    originals.push_back(original.Buffer());
  }
  ASSERT_TRUE(TerminateProcess(control.Handle(), 1));
  ASSERT_TRUE(control.WaitForExit(10000));

  Set(L"Quality", L"0");
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE("frame " + std::to_string(frames[i]));
    HostMemoryToken realTimeFrame(info.bufferSize);
    SfFrameInfo got = {};
    DWORD bytes = 0;
    ASSERT_EQ(S_OK, m.GetFrame(frames[i], 1.0, &realTimeFrame, &got, &bytes));
    ExpectRealTimeFrame(originals[i], realTimeFrame.Buffer(), got, bytes);
  }
  // Nobody serves the original any more: the same frame at full quality fails.
  Set(L"Quality", L"1");
  HostMemoryToken token(info.bufferSize);
  SfFrameInfo got = {};
  DWORD bytes = 0;
  EXPECT_NE(S_OK, m.GetFrame(150, 1.0, &token, &got, &bytes));
  m.Close();
  // Only this test's programs: an earlier test's control program may have
  // asked its close question while it was stopped.
  for (const BoxRecord& box : BoxWatcher::Instance().Take())
    if (box.pid == control.Pid() || box.pid == GetCurrentProcessId()) ADD_FAILURE() << "box " << std::string(box.caption.begin(), box.caption.end()) << ": "
                  << std::string(box.text.begin(), box.text.end());
}

}  // namespace
