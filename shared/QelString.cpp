#include "QelString.h"

#include <stdarg.h>
#include <stdio.h>

#include "TextChars.h"

QelString& QelString::TrimRight(TCHAR ch) {
  // By characters: in the 8-bit build a second byte can equal ch.
  size_t end = 0;
  for (size_t at = 0; at < text_.size();) {
    const TCHAR* c = text_.c_str() + at;
    size_t next = *c ? at + static_cast<size_t>(NextChar(c) - c) : at + 1;
    if (*c != ch) end = next;
    at = next;
  }
  text_.erase(end);
  return *this;
}

void FormatQelString(QelString& string, const TCHAR* format, ...) {
  TCHAR buffer[FormattedStringMax + 1];
  va_list args;
  va_start(args, format);
  // The bounded formatter cuts and terminates a longer result.
  _vsntprintf(buffer, FormattedStringMax, format, args);
  va_end(args);
  buffer[FormattedStringMax] = 0;
  string.Assign(buffer);
}
