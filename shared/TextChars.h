// Walking text by characters rather than by units. In the 8-bit build a
// character of the system code page can be two bytes (code pages 932, 936,
// 949 and 950), the second of which may be the byte of '\' (0x5C), as in
// 表, ソ and 能; under UTF-8 it can be up to four. In the 16-bit build a
// character beyond the first plane is two units. Looking for '\', '/', ':'
// or '.' in a path, or cutting one, goes by characters, never by units.
#pragma once

#include <tchar.h>

#include <cstddef>

// The character after the one at text; text itself at the terminator.
const TCHAR* NextChar(const TCHAR* text);
// Where the last character of text starts; text itself when it is empty.
const TCHAR* LastChar(const TCHAR* text);
// The units of the longest start of text that is at most max units long
// and ends where a character ends.
size_t CharCut(const TCHAR* text, size_t max);
// The first and the last character of text that is one of chars (each a
// single unit below 0x80, as '\', '/', ':' and '.'); null when there is none.
const TCHAR* FindFirstOf(const TCHAR* text, const TCHAR* chars);
const TCHAR* FindLastOf(const TCHAR* text, const TCHAR* chars);
