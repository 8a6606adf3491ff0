// The message boxes through which every deliverable shows errors.
#pragma once

#include <windows.h>

// Logs a Warning line with text as its context, then shows a modal OK box
// owned by the window with the keyboard focus. With once, only the first
// such box of the process is shown (the line is always logged).
void ShowMessage(const TCHAR* text, const TCHAR* caption, bool once);
// The system's text for code (the thread's last error when 0), in an OK box
// without owner.
void ShowSystemError(const TCHAR* caption, DWORD code);
