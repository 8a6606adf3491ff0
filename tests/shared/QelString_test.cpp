/*
 * Checks QelString for null and empty input, independent copies, trimming at the right end and
 * formatted text with a length limit.
 */
#include "QelString.h"

#include <gtest/gtest.h>

#include <string>

TEST(QelString, EmptyStringHasTerminatedText) {
  QelString s;
  ASSERT_NE(s.Text(), nullptr);
  EXPECT_EQ(s.Text()[0], 0);
  EXPECT_TRUE(s.IsEmpty());
  QelString fromNull(static_cast<const TCHAR*>(nullptr));
  EXPECT_TRUE(fromNull.IsEmpty());
}

TEST(QelString, CopiesAreDeep) {
  QelString a(_T("clip"));
  QelString b = a;
  // Changing a after the copy would show in b if the two shared one buffer.
  a.Append(_T(".mov"));
  EXPECT_STREQ(b.Text(), _T("clip"));
  EXPECT_STREQ(a.Text(), _T("clip.mov"));
  EXPECT_EQ(a.Length(), 8);
}

TEST(QelString, TrimRight) {
  struct Case {
    const TCHAR* text;
    TCHAR ch;
    const TCHAR* want;
  } cases[] = {
      {_T("C:\\dir\\\\"), _T('\\'), _T("C:\\dir")},
      {_T("\\\\\\"), _T('\\'), _T("")},
      {_T(""), _T('\\'), _T("")},
      {_T("a\\b"), _T('\\'), _T("a\\b")},
      {_T("x  "), _T(' '), _T("x")},
  };
  for (const auto& c : cases) {
    QelString s(c.text);
    // Takes off the whole run of the character, so three backslashes leave an empty text; the one
    // inside a\b stays.
    s.TrimRight(c.ch);
    EXPECT_STREQ(s.Text(), c.want) << "from " << testing::PrintToString(std::basic_string<TCHAR>(c.text));
  }
}

TEST(QelString, FormatReplacesAndCutsAt1023Characters) {
  QelString s(_T("old"));
  FormatQelString(s, _T("%d-%s"), 42, _T("x"));
  EXPECT_STREQ(s.Text(), _T("42-x"));

  std::basic_string<TCHAR> long_text(2000, _T('q'));
  FormatQelString(s, _T("%s"), long_text.c_str());
  // Length leaves out the terminator, so 1023 real characters remain of the 2000.
  EXPECT_EQ(s.Length(), FormattedStringMax);
  EXPECT_EQ(std::basic_string<TCHAR>(s.Text()), long_text.substr(0, FormattedStringMax));
}
