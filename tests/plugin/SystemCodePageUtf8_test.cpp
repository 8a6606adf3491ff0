// Paths in the system code page when that is UTF-8 (the test's manifest asks
// for it). UTF-8 has a form for every character, but not for a surrogate
// without its pair: such a name is refused, never written as U+FFFD, which
// would name another file.
#include "SystemCodePage.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemCodePageUtf8, EveryCharacterGoesAsItIsAndALoneSurrogateIsRefused) {
  ASSERT_EQ(static_cast<UINT>(CP_UTF8), GetACP()) << "the manifest did not give the process UTF-8";
  // None of these exists, so none has a short form either.
  const struct {
    const char* what;
    const wchar_t* path;
    bool sent;
    const char* text;
  } cases[] = {
      {"Latin", L"C:\\m\\caf\x00E9.mov", true, "C:\\m\\caf\xC3\xA9.mov"},
      {"Korean", L"C:\\\xC601\xC0C1\\\xC601\xC0C1 A.mov", true,
       "C:\\\xEC\x98\x81\xEC\x83\x81\\\xEC\x98\x81\xEC\x83\x81 A.mov"},
      {"a pair", L"C:\\m\\\xD83C\xDFAC.mov", true, "C:\\m\\\xF0\x9F\x8E\xAC.mov"},
      {"a lone high surrogate in the name", L"C:\\m\\a\xD800z.mov", false, ""},
      {"a lone low surrogate in the name", L"C:\\m\\a\xDC00z.mov", false, ""},
      {"a pair the wrong way round", L"C:\\m\\a\xDFAC\xD83Cz.mov", false, ""},
      {"a lone surrogate in a folder", L"C:\\m\xD800\\a.mov", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "not cleared";
    EXPECT_EQ(c.sent, SystemCodePagePath(c.path, text));
    EXPECT_EQ(c.text, text);
  }
  EXPECT_TRUE(SystemCodePageHasName(L"C:\\m\xD800\\a.mov")) << "the name itself is whole";
  EXPECT_FALSE(SystemCodePageHasName(L"C:\\m\\a\xD800z.mov"));
}

}  // namespace
