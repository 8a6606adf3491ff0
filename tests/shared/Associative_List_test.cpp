/*
 * Exercises the ordered key/value list and the text map built on it. The list has a single cursor
 * of its own: First, Next, Find, Add and RemoveCurrent move it, and CurrentKey, CurrentValue and
 * GetIndex read the node it stands on. The order of calls therefore matters, and a walk over the
 * list loses the position held before. Equal keys are kept side by side, and a search gives the
 * first of them.
 */
#include "Associative_List.h"

#include <gtest/gtest.h>

#include "QelIniFile.h"
#include "QelMap.h"
#include "SharedTestText.h"

namespace {
using IntList = Associative_List<int, Text>;

// The walk uses the list's own cursor, so the caller's position is gone afterwards and the list
// cannot be const.
std::vector<int> Keys(IntList& list) {
  std::vector<int> keys;
  for (bool more = list.First(); more; more = list.Next()) keys.push_back(list.CurrentKey());
  return keys;
}
}  // namespace

TEST(Associative_List, AddsInOrderAndMovesTheCursor) {
  IntList list;
  EXPECT_FALSE(list.First());
  EXPECT_FALSE(list.Next());
  list.Add(5, _T("five"));
  EXPECT_FALSE(list.Next());  // one node: the cursor stays on it
  EXPECT_EQ(list.CurrentKey(), 5);
  list.Add(2, _T("two"));
  list.Add(5, _T("again"));  // equal keys are not merged
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.CurrentValue(), _T("again"));  // the new node is current
  EXPECT_EQ(list.GetIndex(), 2);
  EXPECT_EQ(Keys(list), (std::vector<int>{5, 2, 5}));

  // The cursor stands at the end after the walk, yet the first of the two fives is found: Find
  // searches from the start, not from the cursor.
  ASSERT_TRUE(list.Find(5));
  EXPECT_EQ(list.CurrentValue(), _T("five"));
  ASSERT_TRUE(list.Find(2));
  EXPECT_EQ(list.GetIndex(), 1);
  // A miss after a walk puts the cursor back on the first node.
  list.First();
  list.Next();
  list.Next();
  EXPECT_FALSE(list.Find(42));
  EXPECT_EQ(list.GetIndex(), 0);
  EXPECT_EQ(list.CurrentValue(), _T("five"));
}

TEST(Associative_List, ThrowsItsOwnExceptionValues) {
  IntList list;
  int caught = 0;
  // The exception converts to int: 1 stands for reading with no current node, 3 for a Lookup that
  // finds no such key.
  try {
    list.CurrentKey();
  } catch (IntList::Exception e) {
    caught = e;
  }
  EXPECT_EQ(caught, 1);
  list.Add(1, _T("one"));
  caught = 0;
  try {
    list.Lookup(9);
  } catch (IntList::Exception e) {
    caught = e;
  }
  EXPECT_EQ(caught, 3);
  EXPECT_EQ(list.Lookup(1), _T("one"));
}

TEST(Associative_List, RemovesTheCurrentNodeAndEverything) {
  IntList list;
  for (int key : {1, 2, 3, 4}) list.Add(key, _T("v"));
  // Removing from the middle leaves the cursor on the node that followed, here 3.
  ASSERT_TRUE(list.Find(2));
  ASSERT_TRUE(list.RemoveCurrent());
  EXPECT_EQ(list.CurrentKey(), 3);
  ASSERT_TRUE(list.Find(4));
  ASSERT_TRUE(list.RemoveCurrent());  // the last: the cursor steps back
  EXPECT_EQ(list.CurrentKey(), 3);
  ASSERT_TRUE(list.Find(1));
  ASSERT_TRUE(list.RemoveCurrent());  // the first: the next becomes first
  EXPECT_EQ(Keys(list), (std::vector<int>{3}));
  ASSERT_TRUE(list.RemoveCurrent());
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_FALSE(list.First());
  EXPECT_FALSE(list.RemoveCurrent());

  Associative_List<QelString, IntList> nested;
  IntList inner;
  inner.Add(7, _T("seven"));
  nested.Add(QelString(_T("section")), inner);
  nested.Add(QelString(_T("other")), inner);
  // Emptying the source shows whether the copy is deep: if the node shared its contents, Lookup(7)
  // would throw.
  inner.RemoveAll();
  ASSERT_TRUE(nested.Find(QelString(_T("section"))));
  EXPECT_EQ(nested.CurrentValue().Lookup(7), _T("seven"));  // nodes hold copies
  nested.RemoveAll();
  EXPECT_EQ(nested.GetCount(), 0);
  EXPECT_FALSE(nested.First());
}

TEST(QelMap, KeepsDuplicatesAndFindsTheFirst) {
  QelMap map;
  map.Set(_T("TakeNo."), _T("3"));
  map.Set(_T("TakeNo."), _T("4"));
  map.Set(_T("Scene"), nullptr);
  map.Set(nullptr, _T("x"));
  // A null key or a null value adds nothing, so four calls leave two entries. The reference is to
  // the map's own list, which is why it also shows the later RemoveAll.
  auto& entries = map.Entries();
  EXPECT_EQ(entries.GetCount(), 2);
  ASSERT_TRUE(entries.Find(QelString(_T("TakeNo."))));
  EXPECT_STREQ(entries.CurrentValue().Text(), _T("3"));
  // Text keys compare exactly, case included.
  EXPECT_FALSE(entries.Find(QelString(_T("takeno."))));
  map.RemoveAll();
  EXPECT_EQ(entries.GetCount(), 0);
}
