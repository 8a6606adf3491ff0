#include "QelString.h"

#include <stdarg.h>
#include <stdio.h>

QelString& QelString::TrimRight(TCHAR ch) {
  size_t end = text_.size();
  while (end > 0 && text_[end - 1] == ch) --end;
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
