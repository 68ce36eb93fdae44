/*
 * Covers the choice of action for the three Sequence commands, the unpacking of the server's
 * records and the sort key. Two tests are tables whose rows are named through SCOPED_TRACE, so a
 * failure tells which row broke. Another feeds one call's result into the next, as repeated use of
 * the command would.
 */
#include "Client/Program/Source/search/dialogs/SequenceChoices.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/search/SequenceCommands.h"

namespace norvane::selection {
namespace {

// Builds a one-field sequence, ascending unless asked otherwise.
FieldSpec OneField(std::uint16_t field, bool descending = false) {
  FieldSpec spec;
  spec.setField(field, descending);
  return spec;
}

TEST(SequenceChoices, TheCommandsSwitchSortOrAskByTheLevelsSequence) {
  // A list of two codes, the second with the descending bit 15 set; its content does not matter to
  // the toggle, just that it is a sequence.
  const std::uint16_t list[] = {3, 0x8004};
  FieldSpec byList;
  byList.setList(2, list);
  FieldSpec stopped = OneField(3);
  // Still a one-field sequence by kind, so the rows using it prove that carry-stop overrides the
  // kind.
  stopped.carryStop = 1;
  struct Row {
    const char* name;
    std::uint32_t id;
    FieldSpec level;
    SequenceAction action;
    int kind;  // of the sequence set
    std::uint16_t field;
  };
  const Row rows[] = {
      {"530 always asks", kCommandSequence, OneField(3), SequenceAction::kAskInDialog, 0, 0},
      {"531 without a sequence asks", kCommandSequenceToggle, FieldSpec(),
       SequenceAction::kAskInDialog, 0, 0},
      {"531 switches a list off", kCommandSequenceToggle, byList, SequenceAction::kSetSequence,
       FieldSpec::kNone, 0},
      {"531 on a carry-stop sequence asks", kCommandSequenceToggle, stopped,
       SequenceAction::kAskInDialog, 0, 0},
      {"40002 on the field switches off", kCommandSequenceByField, OneField(3),
       SequenceAction::kSetSequence, FieldSpec::kNone, 0},
      {"40002 on another field sorts by this one", kCommandSequenceByField, OneField(2),
       SequenceAction::kSetSequence, FieldSpec::kOneField, 3},
      {"40002 without a sequence sorts", kCommandSequenceByField, FieldSpec(),
       SequenceAction::kSetSequence, FieldSpec::kOneField, 3},
      {"40002 on a carry-stop sequence sorts", kCommandSequenceByField, stopped,
       SequenceAction::kSetSequence, FieldSpec::kOneField, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts with an unrelated field, so a call that forgot to clear *out would show up as field
    // 9.
    FieldSpec out = OneField(9);
    EXPECT_EQ(ChooseSequenceAction(row.id, row.level, 3, &out), row.action);
    // When the dialog is to be asked, the content of out is not part of the contract and is not
    // compared.
    if (row.action != SequenceAction::kSetSequence) continue;
    EXPECT_EQ(out.kind(), row.kind);
    if (row.kind == FieldSpec::kOneField) {
      EXPECT_EQ(out.fieldNumber(), row.field);
      EXPECT_FALSE(out.descending());
    }
  }
}

TEST(SequenceChoices, SortingByTheContextFieldTwiceSwitchesOffAndOnAgain) {
  FieldSpec level;
  FieldSpec next;
  ASSERT_EQ(ChooseSequenceAction(kCommandSequenceByField, level, 5, &next),
            SequenceAction::kSetSequence);
  ASSERT_EQ(next.kind(), FieldSpec::kOneField);
  // Feeds the result back as the level's sequence: none gives field 5, field 5 gives none, and
  // none gives field 5 again.
  level = next;
  ASSERT_EQ(ChooseSequenceAction(kCommandSequenceByField, level, 5, &next),
            SequenceAction::kSetSequence);
  EXPECT_EQ(next.kind(), FieldSpec::kNone);
  level = next;
  ASSERT_EQ(ChooseSequenceAction(kCommandSequenceByField, level, 5, &next),
            SequenceAction::kSetSequence);
  EXPECT_EQ(next.kind(), FieldSpec::kOneField);
}

TEST(SequenceChoices, TheServersRecordsBecomeSequencesAndACutRecordEndsThem) {
  struct Row {
    const char* name;
    std::vector<std::uint16_t> values;
    std::vector<CustomSequence> sequences;
  };
  // In the first row 2 announces the codes 1 and 0x8003 with stale value 0, then 1 announces code
  // 4 with stale value 7. The second row lacks that last 7, so its stale value becomes 1.
  const Row rows[] = {
      {"two whole records", {2, 1, 0x8003, 0, 1, 4, 7}, {{{1, 0x8003}, 0}, {{4}, 7}}},
      {"cut before the stale value", {2, 1, 0x8003, 0, 1, 4}, {{{1, 0x8003}, 0}, {{4}, 1}}},
      {"cut inside the codes", {1, 2, 0, 3, 5, 6}, {{{2}, 0}}},
      {"a record of no codes ends them", {1, 2, 0, 0, 1, 3, 0}, {{{2}, 0}}},
      {"nothing", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<CustomSequence> got =
        ParseCustomSequences(row.values.data(), static_cast<std::uint32_t>(row.values.size()));
    ASSERT_EQ(got.size(), row.sequences.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].codes, row.sequences[i].codes) << i;
      EXPECT_EQ(got[i].stale, row.sequences[i].stale) << i;
    }
  }
}

TEST(SequenceChoices, TheListSortsByTheTextWithoutItsStar) {
  // One leading star goes and the direction signs stay, so they take part in the sorting.
  EXPECT_EQ(SequenceSortKey("*+Name-Town"), "+Name-Town");
  EXPECT_EQ(SequenceSortKey("+Name"), "+Name");
  EXPECT_EQ(SequenceSortKey(""), "");
}

}  // namespace
}  // namespace norvane::selection
