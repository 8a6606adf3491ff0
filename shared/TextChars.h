// Walking text by characters rather than by units. In 8-bit text a
// character of the system code page can be two bytes (code pages 932, 936,
// 949 and 950), the second of which may be the byte of '\' (0x5C), as in
// 表, ソ and 能; under UTF-8 it can be up to four. In 16-bit text a
// character beyond the first plane is two units. Looking for '\', '/', ':'
// or '.' in a path, or cutting one, goes by characters, never by units.
// Each function takes both widths, whatever TCHAR is.
#pragma once

#include <cstddef>

// The character after the one at text; text itself at the terminator.
const char* NextChar(const char* text);
const wchar_t* NextChar(const wchar_t* text);
// Where the last character of text starts; text itself when it is empty.
const char* LastChar(const char* text);
const wchar_t* LastChar(const wchar_t* text);
// The units of the longest start of text that is at most max units long
// and ends where a character ends.
size_t CharCut(const char* text, size_t max);
size_t CharCut(const wchar_t* text, size_t max);
// The first and the last character of text that is one of chars (each a
// single unit below 0x80, as '\', '/', ':' and '.'); null when there is none.
const char* FindFirstOf(const char* text, const char* chars);
const wchar_t* FindFirstOf(const wchar_t* text, const wchar_t* chars);
const char* FindLastOf(const char* text, const char* chars);
const wchar_t* FindLastOf(const wchar_t* text, const wchar_t* chars);
