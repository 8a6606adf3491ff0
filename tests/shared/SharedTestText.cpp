/*
 * Converts between the build's TCHAR strings and plain wide or narrow ones unit by unit, with no
 * code page involved, and turns file contents and settings records into vectors that a test can
 * compare whole.
 */
#include "SharedTestText.h"

#include "Preferences.h"

std::wstring Wide(const Text& text) { return std::wstring(text.begin(), text.end()); }

Text FromWide(const std::wstring& text) {
  Text converted;
  for (wchar_t c : text) converted += static_cast<TCHAR>(c);
  return converted;
}

Text FromNarrow(const std::string& text) {
  Text converted;
  // Without the step through unsigned char, a signed char such as 0xE9 would widen to 0xFFE9 in
  // the 16-bit build.
  for (char c : text) converted += static_cast<TCHAR>(static_cast<unsigned char>(c));
  return converted;
}

std::vector<std::string> SplitLines(const std::string& contents) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    // Text after the last LF still counts as a line.
    if (end == std::string::npos) end = contents.size();
    lines.push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Narrow(const std::wstring& text) {
  std::string converted;
  for (wchar_t c : text) converted += static_cast<char>(c);
  return converted;
}

std::vector<std::pair<Text, Text>> Entries(Preferences& record) {
  std::vector<std::pair<Text, Text>> entries;
  QelString* key;
  QelString* value;
  for (bool more = record.GetFirst(&key, &value); more; more = record.GetNext(&key, &value))
    entries.emplace_back(key->Text(), value->Text());
  return entries;
}
