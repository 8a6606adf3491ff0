// The plug-in's request for a Real-Time file: the movie's path posted to the
// control program's window in 8-byte pieces, then the start message.
#pragma once

#include <windows.h>

#include <cstdint>

// The 8-bit path buffer: zero-filled, at most 259 characters and the zero.
constexpr int ProxyRequestBufferBytes = 264;
constexpr int ProxyRequestPathMax = 259;

// Converts path to 8-bit text in the system's code page into buffer
// (ProxyRequestBufferBytes, zero-filled first). A folder with a character
// that code page lacks goes in its short form, and so does one whose bytes
// would make the request longer than the control program's movie reader
// opens (255 bytes), or the Real-Time file's path it derives from the
// request longer than 259 bytes; the movie's own name always goes
// as it is. whole (when given) tells whether the request fits so; when it
// does not, the text is cut to 259 bytes where a character ends, never
// inside one. False when the folder has no short form where one is needed,
// or when the movie's own name has no form there: the control program could
// not open the movie by that name, or would name its Real-Time file after
// another.
bool ProxyRequestText(const wchar_t* path, char* buffer, bool* whole = nullptr);

// Sends one Real-Time request for the movie at path. No result: a control
// program that is missing is logged once and told to the user every time.
void StartProxy(const wchar_t* path);
