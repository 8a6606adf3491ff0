// Text helpers for the library's tests, which build in both character widths.
#pragma once

#include <tchar.h>

#include <string>
#include <utility>
#include <vector>

class Preferences;

using Text = std::basic_string<TCHAR>;

// Test texts are ASCII unless a test says otherwise.
std::wstring Wide(const Text& text);
Text FromWide(const std::wstring& text);
Text FromNarrow(const std::string& text);
std::string Narrow(const std::wstring& text);
// Splits at LF; a final line end gives no empty last line.
std::vector<std::string> SplitLines(const std::string& contents);

// A settings record's entries in order, as (name, value) pairs.
std::vector<std::pair<Text, Text>> Entries(Preferences& record);
