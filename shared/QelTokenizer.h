// Splits comma- and semicolon-separated settings texts into tokens.
#pragma once

#include <tchar.h>

#include <vector>

// Longest separator set and longest token, in characters; longer ones are cut.
constexpr int TokenizerSeparatorsMax = 15;
constexpr int TokenizerTokenMax = 99;

class QelTokenizer {
 public:
  enum Status { StatusOk = 0, StatusNoMoreTokens = 1, StatusNotANumber = 2 };

  explicit QelTokenizer(const TCHAR* separators, const TCHAR* text = nullptr);
  QelTokenizer(const QelTokenizer&) = delete;
  QelTokenizer& operator=(const QelTokenizer&) = delete;

  // A null or empty text is ignored: the previous text and cursor stay.
  void SetText(const TCHAR* text);
  // The next token, blanks before it skipped; empty with StatusNoMoreTokens
  // once the text is used up. Valid until the next call.
  const TCHAR* NextToken();
  // The next token as a number of base; 0 with StatusNotANumber when it
  // does not begin with a decimal digit (whatever the base).
  int NextInt(int base);

  int GetStatus() const { return status_; }
  // The separator that ended the last token; 0 when it ran to the end.
  TCHAR SavedSeparator() const { return savedSeparator_; }

 private:
  bool IsSeparator(TCHAR ch) const;

  std::vector<TCHAR> text_;  // empty until a text is set
  size_t cursor_ = 0;
  bool used_up_ = true;
  TCHAR separators_[TokenizerSeparatorsMax + 1] = {};
  TCHAR token_[TokenizerTokenMax + 1] = {};
  TCHAR savedSeparator_ = 0;
  int status_ = StatusOk;
};
