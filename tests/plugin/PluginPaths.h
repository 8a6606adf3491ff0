// What the plug-in's tests share: where the built plug-in and harness lie,
// as Windows paths (wine shows the Linux file system as drive Z:), the
// plug-in loaded once per test executable, and a look at its mutex.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "PluginHost.h"

inline std::wstring WindowsPath(const char* unixPath) {
  std::wstring path = L"Z:";
  for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path;
}
inline std::wstring PluginDllPath() { return WindowsPath(ORVA_PLUGIN_DLL); }
inline std::wstring HarnessPath() { return WindowsPath(ORVA_HARNESS_EXE); }

// The plug-in, loaded by path the way the host loads it.
inline PluginHost& Host() {
  static PluginHost host;
  static bool loaded = host.Load(PluginDllPath());
  EXPECT_TRUE(loaded) << std::string(host.Error().begin(), host.Error().end());
  return host;
}

// Whether a thread other than the caller could take the plug-in mutex now:
// a thread that holds a mutex could take it again, so ask another one.
inline bool PluginMutexFree() {
  bool free = false;
  std::thread([&] {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\TalvexVegasMutex");
    if (!mutex) return;
    DWORD wait = WaitForSingleObject(mutex, 0);
    free = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (free) ReleaseMutex(mutex);
    CloseHandle(mutex);
  }).join();
  return free;
}
