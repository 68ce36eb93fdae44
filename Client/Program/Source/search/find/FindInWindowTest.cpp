/*
 * Runs single searches, single replacements and replace-all against a fake window whose fields,
 * tab order, pictures and caret are set by hand. A test fills the fields as cells, sets the caret
 * or selection, makes the call, then reads the result code or count and where the target's
 * selection has come to rest. The target keeps its state between calls, so a later call in a test
 * goes on from where the one before left off. A SearchOrigin, where a test passes one, carries the
 * field and position the search began at and the limit a wrapped hit may not pass.
 */
#include "Client/Program/Source/search/find/FindInWindow.h"

#include "Client/Program/Source/search/find/FindTestSupport.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

using find_testing::Cells;
using find_testing::FakeFindTarget;

// The specification is handed over without a call to prepare(), so the function under test has to
// build the pattern from these settings itself.
FindSpecification Specification(const char16_t* find, std::uint32_t options,
                                const char16_t* replacement = u"") {
  FindSpecification specification;
  specification.findText = find;
  specification.replacementText = replacement;
  specification.options = options;
  return specification;
}

// The matches overlap on purpose. In "aaa" the text "aa" stands at 0..2 and 1..3; a search going
// on from the end of the first match would see only the last "a" and miss the second.
TEST(FindInWindow, FindNextFromASelectedMatchStartsOneCellLater) {
  FakeFindTarget target;
  target.fields[1] = Cells("aaa");
  auto specification = Specification(u"aa", kFindEverything);
  // An empty selection at 0 is no selected match, so the search may hit at 0 itself.
  target.start = 0, target.end = 0;
  EXPECT_EQ(FindNextInWindow(target, specification, false), kFindFound);
  EXPECT_EQ(target.start, 0);
  EXPECT_EQ(target.end, 2);
  // The selection 0..2 is now the match, so the search starts at 1 and finds 1..3.
  EXPECT_EQ(FindNextInWindow(target, specification, false), kFindFound);
  EXPECT_EQ(target.start, 1);
  // From the second match on, the only other one lies before it.
  EXPECT_EQ(FindNextInWindow(target, specification, false), kFindWrapped);
  EXPECT_EQ(target.start, 0);
}

TEST(FindInWindow, WrapsWithinTheOriginFieldGivingTwo) {
  FakeFindTarget target;
  target.fields[1] = Cells("cat dog");
  // The caret stands inside "dog", with no "cat" after it; the only hit lies before the origin in
  // the same field, which is what sets kFindWrapped apart from kFindFound.
  target.start = target.end = 5;
  auto specification = Specification(u"cat", kFindEverything);
  EXPECT_EQ(FindNextInWindow(target, specification, false), kFindWrapped);
  EXPECT_EQ(target.start, 0);
  EXPECT_EQ(target.end, 3);
}

TEST(FindInWindow, AllFieldsFollowsTheTabOrderAndSkipsPicturesAndTheIdField) {
  FakeFindTarget target;
  target.fields[0] = Cells("key 1");
  target.fields[1] = Cells("none here");
  target.fields[2] = Cells("key picture");
  target.fields[3] = Cells("no");
  target.fields[4] = Cells("the key");
  target.order = {0, 1, 2, 3, 4};
  target.pictures = {2};
  target.field = 4;
  // "the key" has seven cells, so the caret at 7 is at the very end and the "key" at 4..7 can be
  // reached only by coming round to this field again.
  target.start = target.end = 7;
  auto specification = Specification(u"key", kFindIndexed | kFindSearchAllFields);
  // From field 4 on: the end of the order, then 1 and 3; field 0 is never
  // looked at with indexed text only and field 2 holds a picture.
  EXPECT_EQ(FindNextInWindow(target, specification, false), kFindWrapped);
  EXPECT_EQ(target.field, 4);
  EXPECT_EQ(target.start, 4);
  // With a hit now in field 3, the search stops there before it is back in field 4. The result is
  // kFindFound although the tab order was passed round its end: only a hit in the origin's own
  // field counts as wrapped. The caret is put back to 7 because the first search moved it to 4.
  target.fields[3] = Cells("a key");
  target.start = target.end = 7;
  EXPECT_EQ(FindNextInWindow(target, specification, false), kFindFound);
  EXPECT_EQ(target.field, 3);
  EXPECT_EQ(target.start, 2);
}

TEST(FindInWindow, PendingFieldIsFetchedOncePerSearchAndNotForAutomation) {
  FakeFindTarget target;
  target.fields[1] = Cells("x");
  target.fields[2] = Cells("find me");
  target.fields[3] = Cells("find me too");
  target.order = {1, 2, 3};
  target.pending = {2, 3};
  // Fields 2 and 3 both lack their text, and the fetch is made to bring nothing. One fetch for the
  // two of them shows that the limit is per search, not per field.
  target.fetchDelivers = false;
  auto specification = Specification(u"find", kFindEverything | kFindSearchAllFields);
  EXPECT_EQ(FindNextInWindow(target, specification, false), kFindNone);
  EXPECT_EQ(target.fetches, 1);
  // The last argument is true for a search made by automation; the fetch count stays at 1 and the
  // pending fields are passed over.
  EXPECT_EQ(FindNextInWindow(target, specification, true), kFindNone);
  EXPECT_EQ(target.fetches, 1);
  // A new search may fetch again, so the earlier failure is not remembered. This time the text
  // arrives and the hit is in field 2, the first of the two in tab order.
  target.fetchDelivers = true;
  EXPECT_EQ(FindNextInWindow(target, specification, false), kFindFound);
  EXPECT_EQ(target.fetches, 2);
  EXPECT_EQ(target.field, 2);
}

TEST(FindInWindow, HitBeyondTheOriginEndLimitIsRefused) {
  FakeFindTarget target;
  target.fields[1] = Cells("abc abc");
  auto specification = Specification(u"abc", kFindEverything);
  // The origin is field 1, position 4, with end limit 2. The search itself starts at 5, past the
  // start of the second "abc", so that only the wrap can find anything.
  SearchOrigin origin{1, 4, 2};
  int field = 1;
  std::int32_t start = 5, end = 5;
  // The wrap finds "abc" at 0, which ends after the end limit 2.
  EXPECT_EQ(FindInWindow(target, specification, true, origin, &field, &start, &end), kFindNone);
  // The limit is inclusive: the hit at 0..3 ends exactly on 3 and is taken, where 2 refused it.
  origin.endLimit = 3;
  EXPECT_EQ(FindInWindow(target, specification, true, origin, &field, &start, &end), kFindWrapped);
  EXPECT_EQ(start, 0);
}

// The origin has to follow the text it stood on, or a replace-all would stop too early or run over
// its own replacements. The new text covers 4..13. An origin at 8 moves by 6 to 14, and one inside
// or at the start of the old word goes to 13, behind the new text. Where the origin was at or
// before 4, the end limit becomes 4, so that a wrapped search cannot enter the new text.
// 0x7FFFFFFF is the largest 32-bit value and leaves the end open.
TEST(FindInWindow, ReplaceSelectionMovesTheOriginByTheChangeOfLength) {
  struct Row {
    const char* name;
    std::int32_t originStart;
    std::int32_t expectedStart;
    std::int32_t expectedLimit;
  };
  // "one two three": "two" (4..7) becomes "seventeen" (+6).
  for (const Row& row : {Row{"OriginAfterMovesByTheChange", 8, 14, 0x7FFFFFFF},
                         Row{"OriginInsideMovesToTheEndOfTheNewText", 5, 13, 0x7FFFFFFF},
                         Row{"OriginAtStartMovesToTheEndAndLimitsTheEnd", 4, 13, 4},
                         Row{"OriginBeforeStaysAndLimitsTheEnd", 1, 1, 4}}) {
    FakeFindTarget target;
    target.fields[1] = Cells("one two three");
    target.start = 4, target.end = 7;
    auto specification = Specification(u"two", kFindEverything, u"seventeen");
    SearchOrigin origin{1, row.originStart};
    ASSERT_TRUE(ReplaceSelection(target, specification, &origin)) << row.name;
    EXPECT_EQ(target.text(1), "one seventeen three") << row.name;
    EXPECT_EQ(origin.start, row.expectedStart) << row.name;
    EXPECT_EQ(origin.endLimit, row.expectedLimit) << row.name;
    // The caret ends up empty behind the new text, 4 + 9 = 13, so the next search does not see
    // what was just inserted.
    EXPECT_EQ(target.start, 13) << row.name;
    EXPECT_EQ(target.end, 13) << row.name;
  }
}

TEST(FindInWindow, ReplaceAllCountsAcrossFieldsAndReturnsToTheOrigin) {
  FakeFindTarget target;
  target.fields[1] = Cells("red and red");
  target.fields[2] = Cells("no");
  target.fields[3] = Cells("red");
  target.order = {1, 2, 3};
  // From 4 the order of replacement is the second "red" of field 1, then field 3, then by wrapping
  // the first "red" of field 1. That last one lies before the origin and makes the text one cell
  // longer, so the origin moves from 4 to 5.
  target.start = target.end = 4;
  auto specification = Specification(u"red", kFindEverything | kFindSearchAllFields, u"blue");
  EXPECT_EQ(ReplaceAllInWindow(target, specification, true), 3);
  EXPECT_EQ(target.text(1), "blue and blue");
  EXPECT_EQ(target.text(3), "blue");
  // Back on the text the search began at, after the longer "blue".
  EXPECT_EQ(target.field, 1);
  EXPECT_EQ(target.start, 5);
  EXPECT_EQ(target.end, 5);
}

TEST(FindInWindow, ReplaceAllFromLateInAFieldWrapsIntoItAfterTheOtherFields) {
  // The caret stands in field 2 after both of its words; the search goes on
  // into field 1 and then wraps into field 2 from its start, whose hits lie
  // before a caret position of field 1's.
  FakeFindTarget target;
  // The replacement here covers 1..4 and leaves the caret at 4, while the first hit in field 2 is
  // at 3. Positions of different fields must not be compared, or that hit would be taken for one
  // already passed.
  target.fields[1] = Cells(" wqj zqx");
  target.fields[2] = Cells("0. wqj wqj 0.26");
  target.order = {1, 2};
  target.field = 2;
  target.start = target.end = 11;
  auto specification = Specification(u"wqj", kFindEverything | kFindSearchAllFields, u"vkb");
  EXPECT_EQ(ReplaceAllInWindow(target, specification, true), 3);
  EXPECT_EQ(target.text(1), " vkb zqx");
  EXPECT_EQ(target.text(2), "0. vkb vkb 0.26");
  EXPECT_EQ(target.field, 2);
  // "vkb" is as long as "wqj", so the origin stays at 11.
  EXPECT_EQ(target.start, 11);
}

TEST(FindInWindow, ReplaceAllWithTheFindTextInsideTheReplacementEnds) {
  FakeFindTarget target;
  target.fields[1] = Cells("a b a");
  target.start = target.end = 2;
  // Each "aa" contains the find text again. Were inserted text searched, the field would grow
  // without end; the count of 2 shows that just the two original words are replaced.
  auto specification = Specification(u"a", kFindEverything, u"aa");
  EXPECT_EQ(ReplaceAllInWindow(target, specification, true), 2);
  EXPECT_EQ(target.text(1), "aa b aa");
}

TEST(FindInWindow, ReplaceAllMarksTheInsertedCellsByTheIndexBits) {
  FakeFindTarget target;
  target.fields[1] = Cells("x y x");
  target.typingAttribute = 0x09;  // bold, unindexed
  auto specification = Specification(u"x", kFindEverything | kReplaceSetIndexOn, u"z");
  EXPECT_EQ(ReplaceAllInWindow(target, specification, true), 2);
  // The index option replaces the low two bits and leaves the rest: 0x09 becomes 0x0A, with the
  // bold bit 0x08 kept.
  EXPECT_EQ(target.fields[1][0], MakeCell('z', 0x0A));
  EXPECT_EQ(target.fields[1][4], MakeCell('z', 0x0A));
  specification = Specification(u"z", kFindEverything | kReplaceSetIndexOff, u"w");
  target.typingAttribute = 0x02;
  EXPECT_EQ(ReplaceAllInWindow(target, specification, true), 2);
  // The new cell starts from the typing attribute 0x02, not from the replaced cell's 0x0A, so the
  // bold bit is gone and the index bits turn from 2 to 1.
  EXPECT_EQ(target.fields[1][0], MakeCell('w', 0x01));
}

}  // namespace
}  // namespace norvane
