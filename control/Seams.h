// Where the control program meets the parts that are built on their own: the
// plug-in's switch in the host. Until it is in, each entry here does the
// least that keeps the program whole and says in the log that it was called.
#pragma once

#include <windows.h>

// The plug-in's switch in the host's plug-in lists: whether it is on, and
// turning it over after asking the user (true when it was switched).
bool IsPluginEnabled();
bool TogglePlugin();
