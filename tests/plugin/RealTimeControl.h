// What the Real-Time road tests do before a movie is opened: the playback
// settings that have the plug-in ask for Real-Time files and play the
// original until one is committed, and the control program started as the
// user's session starts it; and what they check of the frames played from
// a committed file.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "RegistryScope.h"

inline void SetRealTimeSettings() {
  const wchar_t key[] = L"SOFTWARE\\TALVEX\\Orva";
  const wchar_t *const values[][2] = {{L"UseProxy", L"1"},
                                      {L"ProxyFrameSize", L"2"},
                                      {L"ProxyHighPriority", L"1"},
                                      {L"ManualControl", L"1"},
                                      {L"Quality", L"1"}};
  for (const auto &v : values)
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, key, v[0], v[1])) << v[0];
}

// Starts the control program, has the box watcher answer its boxes, and
// closes the settings dialog it opens at start-up with Cancel (which keeps
// the settings as the test wrote them): its queue's timer starts only then.
inline void StartControlForRealTime(ChildProcess &control,
                                    const wchar_t *program) {
  ASSERT_TRUE(control.Start(program));
  ASSERT_NE(nullptr, control.WaitForWindow(L"Orva", 30000));
  BoxWatcher::Instance().WatchProcess(control.Pid());
  HWND settings = control.WaitForWindow(L"Talvex ORVA I Settings", 30000);
  ASSERT_NE(nullptr, settings);
  PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
}

// Opens the movie and plays its first frame, which sends the request.
inline void OpenAndAsk(HostMovie &m, ISfReadFileClass *fileClass,
                       const std::wstring &path) {
  ASSERT_EQ(S_OK, m.Open(fileClass, path));
  HostMemoryToken token(1920 * 1080 * 3);
  SfFrameInfo info = {};
  DWORD bytes = 0;
  EXPECT_EQ(S_OK, m.GetFrame(0, 1.0, &token, &info, &bytes));
}

// One frame played from the Real-Time file (of a 1080-line movie, at half
// size) against the original's same frame: close to it, the same way up.
inline void ExpectRealTimeFrame(const std::vector<uint8_t> &original,
                                const std::vector<uint8_t> &realTime,
                                const SfFrameInfo &got, DWORD bytes) {
  EXPECT_EQ(240000u, bytes) << "the compressed size of a 720-line frame";
  const int width = got.format.biWidth, height = got.format.biHeight;
  double psnr = RgbPsnr(original.data(), realTime.data(), width, height);
  EXPECT_GT(psnr, 24.0);
  // The same picture upside down is far from the original.
  std::vector<uint8_t> flipped(realTime.size());
  const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  for (LONG y = 0; y < height; ++y)
    std::copy_n(realTime.begin() + y * row, row,
                flipped.begin() + (height - 1 - y) * row);
  EXPECT_GT(psnr, RgbPsnr(original.data(), flipped.data(), width, height) + 3);
}

// Real-Time frames against the original's at scale, frame by frame: the
// Quality setting chooses the source of each.
inline void ExpectLikeTheOriginal(HostMovie &m, double scale,
                                  std::initializer_list<LONGLONG> frames) {
  const wchar_t key[] = L"SOFTWARE\\TALVEX\\Orva";
  SfFrameInfo request = {}, info = {};
  request.scale = scale;
  m.Video()->GetFrameInfo(0, &request, &info);
  HostMemoryToken original(info.bufferSize), realTime(info.bufferSize);
  for (LONGLONG f : frames) {
    SCOPED_TRACE("frame " + std::to_string(f) + " scale " + std::to_string(scale));
    DWORD bytes = 0;
    SfFrameInfo got = {};
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, key, L"Quality", L"1"));
    ASSERT_EQ(S_OK, m.GetFrame(f, scale, &original, &got, &bytes));
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, key, L"Quality", L"0"));
    ASSERT_EQ(S_OK, m.GetFrame(f, scale, &realTime, &got, &bytes));
    ExpectRealTimeFrame(original.Buffer(), realTime.Buffer(), got, bytes);
  }
}
