#include "TextChars.h"

#include <windows.h>

const TCHAR* NextChar(const TCHAR* text) {
  if (!*text) return text;
#ifdef UNICODE
  return IS_HIGH_SURROGATE(text[0]) && IS_LOW_SURROGATE(text[1]) ? text + 2 : text + 1;
#else
  // CharNextA knows the double-byte code pages, but takes UTF-8 byte by byte.
  if (GetACP() != CP_UTF8) return CharNextA(text);
  do ++text;
  while ((static_cast<unsigned char>(*text) & 0xC0) == 0x80);
  return text;
#endif
}

const TCHAR* LastChar(const TCHAR* text) {
  const TCHAR* last = text;
  for (const TCHAR* c = text; *c; c = NextChar(c)) last = c;
  return last;
}

size_t CharCut(const TCHAR* text, size_t max) {
  const TCHAR* end = text;
  for (const TCHAR* next; *end && static_cast<size_t>((next = NextChar(end)) - text) <= max;) end = next;
  return static_cast<size_t>(end - text);
}

const TCHAR* FindFirstOf(const TCHAR* text, const TCHAR* chars) {
  for (const TCHAR* c = text; *c; c = NextChar(c))
    if (_tcschr(chars, *c)) return c;
  return nullptr;
}

const TCHAR* FindLastOf(const TCHAR* text, const TCHAR* chars) {
  const TCHAR* found = nullptr;
  for (const TCHAR* c = text; *c; c = NextChar(c))
    if (_tcschr(chars, *c)) found = c;
  return found;
}
