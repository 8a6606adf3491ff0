/*
 * Checks that QelTokenizer hands out the pieces of a text one call at a time, and that QelArray
 * keeps pointers to objects in order. A tokenizer carries a cursor through its text: NextToken and
 * NextInt move it forward, and GetStatus and SavedSeparator then describe the piece just taken.
 * SetText supplies a text later or replaces the current one.
 */
#include "QelTokenizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "QelArray.h"
#include "SharedTestText.h"

namespace {
// Status 0 means a token was taken, even an empty one, and 1 that the text is used up. The
// separator is the character that ended the token, or 0 at the end of the text.
struct Step {
  Text token;
  int status;
  TCHAR separator;
};

std::vector<Step> Walk(QelTokenizer& tokenizer, int steps) {
  std::vector<Step> got;
  for (int i = 0; i < steps; ++i) {
    Text token = tokenizer.NextToken();
    got.push_back({token, tokenizer.GetStatus(), tokenizer.SavedSeparator()});
  }
  return got;
}
}  // namespace

TEST(QelTokenizer, SplitsTextsStepByStep) {
  struct Case {
    const TCHAR* separators;
    const TCHAR* text;
    std::vector<Step> want;
  } cases[] = {
      {_T(","), _T("Arial,40,0,700,FFFFFF"),
       {{_T("Arial"), 0, ','}, {_T("40"), 0, ','}, {_T("0"), 0, ','}, {_T("700"), 0, ','}, {_T("FFFFFF"), 0, 0},
        {_T(""), 1, 0}}},
      {_T(","), _T("a,,b"), {{_T("a"), 0, ','}, {_T(""), 0, ','}, {_T("b"), 0, 0}, {_T(""), 1, 0}}},
      {_T(";"), _T("x;"), {{_T("x"), 0, ';'}, {_T(""), 0, 0}, {_T(""), 1, 0}, {_T(""), 1, 0}}},
      // Blanks after a separator are skipped, blanks before one stay.
      {_T(","), _T("  a ,  b"), {{_T("a "), 0, ','}, {_T("b"), 0, 0}, {_T(""), 1, 0}}},
      {_T(";,"), _T("n,v;m"), {{_T("n"), 0, ','}, {_T("v"), 0, ';'}, {_T("m"), 0, 0}}},
  };
  for (const auto& c : cases) {
    QelTokenizer tokenizer(c.separators, c.text);
    std::vector<Step> got = Walk(tokenizer, static_cast<int>(c.want.size()));
    for (size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(Text(c.text)) << " step " << i);
      EXPECT_EQ(got[i].token, c.want[i].token);
      EXPECT_EQ(got[i].status, c.want[i].status);
      EXPECT_EQ(got[i].separator, c.want[i].separator);
    }
  }
}

// A non-empty token that does not start with a decimal digit gives 0 and status 2, so FFFFFF fails
// in base 16 while 0FFFFFF gives 16777215, and -5 fails too. Conversion stops at the first
// character that does not fit, 12 from 12abc, and an empty token is 0 with status 0.
TEST(QelTokenizer, NumbersNeedALeadingDecimalDigitInEveryBase) {
  QelTokenizer tokenizer(_T(","), _T("Arial,40,0,700,FFFFFF,0FFFFFF,-5,12abc,,"));
  EXPECT_EQ(Text(tokenizer.NextToken()), _T("Arial"));
  struct Want {
    int base;
    int value;
    int status;
  } wants[] = {{10, 40, 0}, {10, 0, 0}, {10, 700, 0}, {16, 0, 2}, {16, 16777215, 0},
               {10, 0, 2},  {10, 12, 0}, {10, 0, 0},  {10, 0, 0},  {10, 0, 1}};
  int step = 0;
  for (const auto& want : wants) {
    int value = tokenizer.NextInt(want.base);
    EXPECT_EQ(value, want.value) << "number " << step;
    EXPECT_EQ(tokenizer.GetStatus(), want.status) << "number " << step;
    ++step;
  }
}

TEST(QelTokenizer, LimitsAndLateText) {
  // 19 separators, of which only the first 15 ('a' to 'o') count.
  QelTokenizer cut(_T("abcdefghijklmnopqrs"), _T("1o2p3"));
  EXPECT_EQ(Text(cut.NextToken()), _T("1"));
  EXPECT_EQ(Text(cut.NextToken()), _T("2p3"));

  Text longToken(150, _T('k'));
  QelTokenizer tokenizer(_T(","), (longToken + _T(",end")).c_str());
  // The letters beyond the limit are skipped, not returned as the next token.
  EXPECT_EQ(Text(tokenizer.NextToken()), Text(TokenizerTokenMax, _T('k')));
  EXPECT_EQ(Text(tokenizer.NextToken()), _T("end"));

  QelTokenizer late(_T(","));
  EXPECT_EQ(Text(late.NextToken()), _T(""));
  // Before a text is set the token is empty but the status stays 0, so it does not signal the end
  // here.
  EXPECT_EQ(late.GetStatus(), 0);
  late.SetText(_T("one,two"));
  EXPECT_EQ(Text(late.NextToken()), _T("one"));
  // An empty or null text keeps the current one and its cursor.
  late.SetText(_T(""));
  late.SetText(nullptr);
  EXPECT_EQ(Text(late.NextToken()), _T("two"));
  late.SetText(_T("three"));
  EXPECT_EQ(Text(late.NextToken()), _T("three"));
}

namespace {
struct Page : QelObj {
  explicit Page(int id) { SetId(id); }
};
}  // namespace

TEST(QelArray, KeepsPointersInOrderAndFindsById) {
  // The array holds only pointers, so these stack objects must outlive its use. The object twin
  // repeats id 7 to show that the first match wins.
  Page first(7), second(3), twin(7);
  QelArray array;
  array.Add(&first);
  array.Add(nullptr);
  array.Add(&second);
  array.Add(&twin);
  // Four calls but three entries: the null pointer was not added.
  EXPECT_EQ(array.GetCount(), 3);
  EXPECT_EQ(array.FindById(7), &first);
  EXPECT_EQ(array.FindById(3), &second);
  EXPECT_EQ(array.FindById(99), nullptr);
  EXPECT_EQ(array.GetAt(0), &first);
  EXPECT_EQ(array.GetAt(2), &twin);
  EXPECT_EQ(array.GetAt(-1), nullptr);
  EXPECT_EQ(array.GetAt(3), nullptr);
  EXPECT_FALSE(first.Check(nullptr));
  array.RemoveAll();
  EXPECT_EQ(array.GetCount(), 0);
  EXPECT_EQ(array.GetAt(0), nullptr);
  EXPECT_EQ(first.GetId(), 7);  // the objects themselves are untouched
}
