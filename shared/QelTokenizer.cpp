/*
 * Cuts its own copy of a text into tokens, one per call. SetText puts the cursor at the start,
 * NextToken overwrites the separator it finds and moves the cursor behind it, and NextInt converts
 * the token that NextToken returns.
 */
#include "QelTokenizer.h"

#include <stdlib.h>

QelTokenizer::QelTokenizer(const TCHAR* separators, const TCHAR* text) {
  if (separators) _tcsncpy(separators_, separators, TokenizerSeparatorsMax);
  separators_[TokenizerSeparatorsMax] = 0;
  SetText(text);
}

void QelTokenizer::SetText(const TCHAR* text) {
  if (!text || !*text) return;
  // The terminator is copied too, because the scans in NextToken stop at it.
  text_.assign(text, text + _tcslen(text) + 1);
  cursor_ = 0;
  used_up_ = false;
  token_[0] = 0;
}

bool QelTokenizer::IsSeparator(TCHAR ch) const {
  for (const TCHAR* s = separators_; *s; ++s) {
    if (*s == ch) return true;
  }
  return false;
}

const TCHAR* QelTokenizer::NextToken() {
  status_ = StatusOk;
  if (text_.empty()) return token_;
  if (!used_up_) {
    while (text_[cursor_] == _T(' ')) ++cursor_;
  }
  if (used_up_) {
    status_ = StatusNoMoreTokens;
    token_[0] = 0;
    savedSeparator_ = 0;
    return token_;
  }
  // Neighbouring separators give an empty token with StatusOk: "a,,b" yields "a", "" and "b", and
  // "a," yields "a" and "".
  size_t end = cursor_;
  while (text_[end] && !IsSeparator(text_[end])) ++end;
  savedSeparator_ = text_[end];
  size_t length = end - cursor_;
  // Only the token is cut; the cursor still passes the whole piece.
  if (length > static_cast<size_t>(TokenizerTokenMax)) length = TokenizerTokenMax;
  for (size_t i = 0; i < length; ++i) token_[i] = text_[cursor_ + i];
  token_[length] = 0;
  if (savedSeparator_) {
    text_[end] = 0;
    cursor_ = end + 1;
  } else {
    used_up_ = true;
  }
  return token_;
}

int QelTokenizer::NextInt(int base) {
  const TCHAR* token = NextToken();
  if (!*token) return 0;
  if (*token < _T('0') || *token > _T('9')) {
    status_ = StatusNotANumber;
    return 0;
  }
  // Conversion stops at the first character that does not fit the base, so "12px" gives 12.
  return static_cast<int>(_tcstol(token, nullptr, base));
}
