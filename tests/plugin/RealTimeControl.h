// What the Real-Time road tests do before a movie is opened: the playback
// settings that have the plug-in ask for Real-Time files and play the
// original until one is committed, and the control program started as the
// user's session starts it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "ChildProcess.h"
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
