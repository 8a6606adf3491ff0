/*
 * Steps through 8-bit and UTF-16 text by whole characters, so that searches and cuts skip a
 * character's later units. The public overloads pass to the templates, which advance only through
 * NextChar.
 */
#include "TextChars.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

// The test for zero is needed because strchr and wcschr also find the terminator.
bool IsOneOf(char c, const char* chars) { return c && strchr(chars, c); }
bool IsOneOf(wchar_t c, const wchar_t* chars) { return c && wcschr(chars, c); }

template <typename Char>
const Char* Last(const Char* text) {
  // Empty text returns its own start, which points at the terminator.
  const Char* last = text;
  for (const Char* c = text; *c; c = NextChar(c)) last = c;
  return last;
}

template <typename Char>
size_t Cut(const Char* text, size_t max) {
  const Char* end = text;
  // With UTF-8 text of a one-byte and a two-byte character, max 2 gives 1: the second would end at
  // 3.
  for (const Char* next; *end && static_cast<size_t>((next = NextChar(end)) - text) <= max;) end = next;
  return static_cast<size_t>(end - text);
}

template <typename Char>
const Char* Find(const Char* text, const Char* chars, bool last) {
  const Char* found = nullptr;
  for (const Char* c = text; *c; c = NextChar(c)) {
    if (!IsOneOf(*c, chars)) continue;
    found = c;
    if (!last) break;
  }
  return found;
}

}  // namespace

const char* NextChar(const char* text) {
  if (!*text) return text;
  // CharNextA knows the double-byte code pages, but takes UTF-8 byte by byte.
  if (GetACP() != CP_UTF8) return CharNextA(text);
  // Skips continuation bytes (10xxxxxx); the terminator is not one, so a truncated sequence stops
  // there.
  do ++text;
  while ((static_cast<unsigned char>(*text) & 0xC0) == 0x80);
  return text;
}

const wchar_t* NextChar(const wchar_t* text) {
  if (!*text) return text;
  // Reading text[1] stays within the string since text[0] is not the terminator; an unpaired
  // surrogate counts as one character.
  return IS_HIGH_SURROGATE(text[0]) && IS_LOW_SURROGATE(text[1]) ? text + 2 : text + 1;
}

const char* LastChar(const char* text) { return Last(text); }
const wchar_t* LastChar(const wchar_t* text) { return Last(text); }
size_t CharCut(const char* text, size_t max) { return Cut(text, max); }
size_t CharCut(const wchar_t* text, size_t max) { return Cut(text, max); }
const char* FindFirstOf(const char* text, const char* chars) { return Find(text, chars, false); }
const wchar_t* FindFirstOf(const wchar_t* text, const wchar_t* chars) { return Find(text, chars, false); }
const char* FindLastOf(const char* text, const char* chars) { return Find(text, chars, true); }
const wchar_t* FindLastOf(const wchar_t* text, const wchar_t* chars) { return Find(text, chars, true); }
