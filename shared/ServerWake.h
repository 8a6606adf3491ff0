// Wake-ups beside the shared block. Each side signals the other's named
// auto-reset event whenever it moves the block's state word, so a side
// waiting for a state notices it at once instead of at its next poll, and
// sleeps in the kernel meanwhile. A side without the events, or a peer that
// never signals them (an older one), is still noticed: a wait reads the
// state again at least every poll interval. The time limits stay those of
// the polling: the wait ends, by the clock, after 500 x 10 ms however often
// it was woken.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ServerBlock.h"

// Named in the logon's own namespace, as the block is.
constexpr wchar_t ServerWakeName[] = L"Local\\Talvex-OrvaQT-Server";  // the client moved the state
constexpr wchar_t ClientWakeName[] = L"Local\\Talvex-OrvaQT-Client";  // the server moved the state
constexpr ULONGLONG ServerWaitMs = ULONGLONG(ServerPollCount) * ServerPollIntervalMs;

// Makes the event with the given access list, or opens the one the other
// side made; null when it can be neither made nor opened.
inline HANDLE OpenWakeEvent(const wchar_t* name, SECURITY_ATTRIBUTES* security) {
  HANDLE event = CreateEventW(security, FALSE, FALSE, name);
  // Made first by a side that gave this user only what waiting and
  // signalling need.
  if (!event && GetLastError() == ERROR_ACCESS_DENIED)
    event = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
  return event;
}

// One side's pair: the event it waits on and the one it signals.
struct BlockWake {
  HANDLE mine = nullptr;
  HANDLE peer = nullptr;
  void Close() {
    if (mine) CloseHandle(mine);
    if (peer) CloseHandle(peer);
    mine = peer = nullptr;
  }
};

// Moves the state word and wakes the other side.
inline void MoveBlockState(ServerBlock* block, int32_t code, HANDLE peer) {
  StoreBlockState(block, code);
  if (peer) SetEvent(peer);
}

// Waits until seen(block) holds; false when the time limit passed.
template <typename Seen>
inline bool WaitForBlock(const ServerBlock* block, Seen seen, HANDLE mine, ULONGLONG limitMs = ServerWaitMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (seen(block)) return true;
    const ULONGLONG waited = GetTickCount64() - start;
    if (waited >= limitMs) return false;
    ULONGLONG slice = limitMs - waited;
    if (slice > ServerPollIntervalMs) slice = ServerPollIntervalMs;
    if (mine)
      WaitForSingleObject(mine, DWORD(slice));
    else
      Sleep(DWORD(slice));
  }
}
