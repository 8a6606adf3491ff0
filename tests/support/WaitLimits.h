// The block's waits give up after about 5 seconds (500 polls of 10 ms):
// tests time a call and check it ended within these bounds. The upper end
// only catches a wait that never ends.
#pragma once

#include <windows.h>

#include <functional>

constexpr ULONGLONG WaitLimitAtLeastMs = 4900;
constexpr ULONGLONG WaitLimitAtMostMs = 15000;

inline ULONGLONG MillisecondsOf(const std::function<void()>& run) {
  const ULONGLONG start = GetTickCount64();
  run();
  return GetTickCount64() - start;
}
