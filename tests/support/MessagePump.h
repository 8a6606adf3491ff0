// Waiting on a thread that owns windows. Such a thread must keep handling
// its messages while it waits: a program that broadcasts with SendMessage
// (as process start-up and system-wide notifications do) waits for every
// top-level window, including the hidden ones each window thread gets.
#pragma once

#include <windows.h>

// Waits for handle (or only pumps, when handle is null) up to timeoutMs,
// dispatching this thread's messages meanwhile; true when handle was signalled.
bool WaitPumping(HANDLE handle, DWORD timeoutMs);
// Handles this thread's messages for the given time.
inline void SleepPumping(DWORD ms) { WaitPumping(nullptr, ms); }
