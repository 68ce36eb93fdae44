/*
 * Exercises the automation calls against FakeFindTarget, which holds field cells, a selection, a
 * set of pending fields and a count of fetches. The tests check the returned HRESULT together with
 * what changed in the target and in the shared settings, and just as much what must stay unchanged
 * after an error.
 */
#include "Client/Program/Source/search/find/FindAutomation.h"

#include "Client/Program/Source/search/find/FindTestSupport.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

using find_testing::Cells;
using find_testing::FakeFindTarget;

TEST(FindAutomation, FindSetsTheSharedFindSettingsAndFindNextAnswersTrueAsMinusOne) {
  FakeFindTarget target;
  target.fields[1] = Cells("one two two");
  FindSpecification shared;
  // Starts at 7, which is neither of the two possible answers, so a result that was not written
  // would show.
  std::int16_t found = 7;
  // Bit 0x100 lies above the low 8 bits and is dropped, while 0x04 stays as kFindMatchCase. The
  // control character is cleaned out of the text, leaving "two".
  EXPECT_EQ(AutomationFind(target, shared, u"t\x01wo", 0x104 | kFindEverything, &found), S_OK);
  EXPECT_EQ(found, -1);
  EXPECT_EQ(shared.findText, u"two");
  EXPECT_EQ(shared.replacementText, u"two");
  EXPECT_EQ(shared.options, kFindEverything | kFindMatchCase) << "only the low 8 bits";
  EXPECT_TRUE(shared.changed);
  // In "one two two" the matches start at 4 and 8. FindNext searches from 5, one past the selected
  // start, and so reaches the second.
  EXPECT_EQ(target.start, 4);
  EXPECT_EQ(AutomationFindNext(target, shared, &found), S_OK);
  EXPECT_EQ(target.start, 8);
  EXPECT_EQ(AutomationFindNext(target, shared, nullptr), E_POINTER);
}

TEST(FindAutomation, FindNextNeverFetchesFieldData) {
  FakeFindTarget target;
  target.fields[1] = Cells("x");
  target.fields[2] = Cells("two");
  target.order = {1, 2};
  target.pending = {2};
  FindSpecification shared;
  std::int16_t found = 7;
  EXPECT_EQ(AutomationFind(target, shared, u"two", kFindEverything | kFindSearchAllFields, &found),
            S_OK);
  // The only match is in field 2, which is pending. Without fetching it is passed over, and the
  // call still succeeds.
  EXPECT_EQ(found, 0);
  EXPECT_EQ(target.fetches, 0);
}

TEST(FindAutomation, ReplaceHereTakesTheIndexBitsAndTheCleanedText) {
  FakeFindTarget target;
  target.fields[1] = Cells("ab cd");
  target.typingAttribute = 0x02;
  target.start = 0, target.end = 2;
  FindSpecification shared;
  shared.options = kFindEverything | kReplaceSetIndexOn;
  // The 0x04 is no index bit and must not reach shared.options. CR LF is cleaned to a single
  // newline before "ab" is replaced.
  EXPECT_EQ(AutomationReplaceHere(target, shared, u"x\r\ny", kReplaceSetIndexOff | 0x04), S_OK);
  EXPECT_EQ(shared.options, kFindEverything | kReplaceSetIndexOff);
  EXPECT_EQ(target.text(1), "x\ny cd");
  // The index bits are applied after the typing attributes, so the cell does not simply carry the
  // 0x02 set above.
  EXPECT_EQ(target.fields[1][0], MakeCell('x', 0x01));
}

TEST(FindAutomation, ReplaceAllNeedsARecordAndAllItsDataAndKeepsTheSharedFindSettings) {
  FakeFindTarget target;
  target.fields[0] = Cells("id");
  target.fields[1] = Cells("a a");
  target.fields[2] = Cells("a");
  target.order = {1, 2};
  std::int32_t count = -1;
  EXPECT_EQ(AutomationReplaceAll(nullptr, u"a", u"b", kFindEverything, &count), E_FAIL);
  target.pending = {0};
  EXPECT_EQ(AutomationReplaceAll(&target, u"a", u"b", kFindEverything, &count),
            kHresultFindDataPending);
  EXPECT_EQ(target.text(1), "a a");
  // Field 0 does not matter when only indexed text is searched.
  EXPECT_EQ(AutomationReplaceAll(&target, u"a", u"b", kFindIndexed | kFindSearchAllFields, &count),
            S_OK);
  // Two matches in field 1 and one in field 2.
  EXPECT_EQ(count, 3);
  target.pending = {2};
  // kFindSearchAllFields is not given, yet the pending field 2 still stops the call, because every
  // field in the order must have arrived.
  EXPECT_EQ(AutomationReplaceAll(&target, u"b", u"c", kFindIndexed, &count),
            kHresultFindDataPending);
  EXPECT_EQ(target.fetches, 0);
}

TEST(FindAutomation, ACopyThatRunsOutOfMemoryLeavesTheSharedFindSettings) {
  FakeFindTarget target;
  target.fields[1] = Cells("abc");
  FindSpecification shared;
  shared.options = kFindEverything;
  shared.findText = u"old";
  shared.replacementText = u"older";
  std::int16_t found = 0;
  // Find makes two copies, so 1 fails the find text and 2 the replacement text. After either, no
  // setting may have been touched, not even the options.
  for (int nth : {1, 2}) {
    FailFindTextCopyForTests(nth);
    EXPECT_EQ(AutomationFind(target, shared, u"abc", kFindMatchCase, &found), E_OUTOFMEMORY);
    EXPECT_EQ(shared.findText, u"old");
    EXPECT_EQ(shared.replacementText, u"older");
    EXPECT_EQ(shared.options, kFindEverything);
    EXPECT_FALSE(shared.changed);
  }
  FailFindTextCopyForTests(1);
  EXPECT_EQ(AutomationReplaceHere(target, shared, u"x", 0), E_OUTOFMEMORY);
  EXPECT_EQ(shared.replacementText, u"older");
  std::int32_t count = 0;
  // The first copy succeeds and the second fails, which ends the call before any field is
  // searched.
  FailFindTextCopyForTests(2);
  EXPECT_EQ(AutomationReplaceAll(&target, u"a", u"b", kFindEverything, &count), E_OUTOFMEMORY);
  EXPECT_EQ(target.text(1), "abc");
  // The countdown is global to the program; clearing it keeps a leftover fault out of later tests.
  FailFindTextCopyForTests(0);
}

}  // namespace
}  // namespace norvane
