// Owning text value of the in-house library: 8-bit text in OrvaControl and
// the installer helper, UTF-16 in the plug-in (TCHAR decides).
#pragma once

#include <tchar.h>

#include <string>

class QelString {
 public:
  QelString() = default;
  QelString(const TCHAR* text) {  // NOLINT: implicit, like the texts it replaces
    if (text) text_ = text;
  }
  QelString(const QelString&) = default;
  virtual ~QelString() = default;

  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  // Always a terminated text, empty rather than null.
  const TCHAR* Text() const { return text_.c_str(); }
  // text must not be null.
  QelString Assign(const TCHAR* text) {
    text_ = text;
    return *this;
  }
  QelString& operator=(const QelString& other) = default;
  QelString& TrimRight(TCHAR ch);
  void Clear() { text_.clear(); }
  void Append(const TCHAR* text) { text_ += text; }
  void Append(TCHAR ch) { text_ += ch; }
  TCHAR operator[](int index) const { return text_[index]; }
  // Exact, case-sensitive comparison: the key rule of the keyed lists.
  bool operator==(const QelString& other) const { return text_ == other.text_; }
  bool operator!=(const QelString& other) const { return text_ != other.text_; }

 private:
  std::basic_string<TCHAR> text_;
};

// Longest text FormatQelString keeps, in characters.
constexpr int FormattedStringMax = 1023;

// printf-style formatting into string, replacing its content; results
// longer than FormattedStringMax characters are cut.
void FormatQelString(QelString& string, const TCHAR* format, ...);
