/*
 * Drains the thread's message queue, then sleeps until the handle is signalled, a message arrives
 * or the time is up, and repeats.
 */
#include "MessagePump.h"

bool WaitPumping(HANDLE handle, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    DWORD elapsed = GetTickCount() - start;
    // With timeoutMs 0, messages are still handled once and the handle is tested once.
    if (elapsed >= timeoutMs) return handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    DWORD result = MsgWaitForMultipleObjects(handle ? 1 : 0, handle ? &handle : nullptr, FALSE,
                                             timeoutMs - elapsed, QS_ALLINPUT);
    if (handle && result == WAIT_OBJECT_0) return true;
    if (result == WAIT_FAILED) return false;
  }
}
