// Copies out of the shared block that survive a page the system cannot bring
// in: such an in-page error ends the copy with false instead of ending the
// host. Plain memory speed, unlike asking the system to read the process's
// own memory (which under wine goes through the server, about 6 ms a frame).
#pragma once

#include <windows.h>

#include <cstddef>

// True when all bytes were copied; false when reading the source raised the
// exception faultCode (the destination then holds part of the bytes). Any
// other fault goes on as usual.
bool CopyGuarded(void* destination, const void* source, size_t bytes,
                 DWORD faultCode = EXCEPTION_IN_PAGE_ERROR);
