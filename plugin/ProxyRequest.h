// The plug-in's request for a Real-Time file: the movie's path posted to the
// control program's window in 8-byte pieces, then the start message.
#pragma once

#include <windows.h>

#include <cstdint>

// The 8-bit path buffer: zero-filled, at most 259 characters and the zero.
constexpr int ProxyRequestBufferBytes = 264;
constexpr int ProxyRequestPathMax = 259;

// Converts path to 8-bit text in the system's code page, cut to 259
// characters, into buffer (ProxyRequestBufferBytes, zero-filled first).
// A folder with a character that code page lacks goes in its short form.
// False when that has none, or when the movie's own name has no form there:
// the control program could not open the movie by that name, or would name
// its Real-Time file after another.
bool ProxyRequestText(const wchar_t* path, char* buffer);

// Sends one Real-Time request for the movie at path. No result: a control
// program that is missing is logged once and told to the user every time.
void StartProxy(const wchar_t* path);
