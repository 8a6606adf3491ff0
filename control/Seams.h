// Where the control program meets the parts that are built on their own: the
// Real-Time queue and the plug-in's switch in the host. Until
// they are in, each entry here does the least that keeps the program whole
// and says in the log that it was called.
#pragma once

#include <windows.h>

// Queues a Real-Time request for the movie at path (terminated 8-bit text).
void addToProxyQueue(const char* path);
// The 2-second tick of the Real-Time queue.
void ProxyQueueTimerTick();
// Stops the running Real-Time file and empties the queue's count.
void CancelProxyQueue();
// The plug-in's switch in the host's plug-in lists: whether it is on, and
// turning it over after asking the user (true when it was switched).
bool IsPluginEnabled();
bool TogglePlugin();
