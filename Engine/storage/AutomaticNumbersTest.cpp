/*
 * Tests which fields of a record get a number and what bytes they receive. A counting source
 * stands in for the database where the rules are tested, so the numbers show which fields drew one
 * and in what order. A further test uses the real database source, and the last checks the
 * conversion of text to field bytes.
 */
#include "Engine/storage/AutomaticNumbers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Engine/storage/RecordIndexingTestSupport.h"

namespace norvane {
namespace {

using testing_support::FieldText;
using namespace format_file_blob;

struct Numbers : AutomaticNumberSource {
  bool mayWrite(uint16_t field) override { return writable.count(field) != 0; }
  bool nextNumber(uint16_t field, std::string* text) override {
    // Leaves before next is counted up, so a field without a number uses none.
    if (field == 12) return false;
    *text = std::to_string(next++);
    return true;
  }
  std::set<uint16_t> writable{4, 5, 6, 7, 12};
  int next = 100;
};

class AutomaticNumbersTest : public testing_support::RecordFileFixture {
 protected:
  std::vector<uint8_t> editOf(DbRecord* r, uint16_t field) {
    const int32_t i = RecordEditIndex(r, field);
    // 0xFF stands for no edit; a number's field text begins with 2 or 3, so the two cannot be
    // confused.
    return i < 0 ? std::vector<uint8_t>{0xFF} : (*r->edits_)[static_cast<size_t>(i)].bytes;
  }
};

TEST_F(AutomaticNumbersTest, ANumberedFieldKeepsItsValueUnlessRenumberAlwaysIsSet) {
  // The 3 puts a non-zero indexing mode into the attribute, which makes the leading separator 2.
  const uint16_t numbering = kAttributeExists | kFieldAutomaticNumber | 3;
  format_.definitions_.attributes[4] = numbering;                         // holds a number
  format_.definitions_.attributes[5] = numbering | kFieldRenumberAlways;  // holds one, renumbered
  format_.definitions_.attributes[6] = numbering;                         // empty
  format_.definitions_.attributes[7] = kAttributeExists | kFieldAutomaticNumber;  // not indexed
  format_.definitions_.attributes[8] = numbering;                                 // not writable
  format_.definitions_.attributes[12] = numbering;                                // no number left
  DbRecord* r = storedRecord(20, {{4, FieldText("17")}, {5, FieldText("18")}});
  Numbers numbers;
  ASSERT_EQ(AssignAutomaticNumbers(r, &format_, false, numbers), kStatusOk);
  EXPECT_EQ(editOf(r, 4), std::vector<uint8_t>{0xFF});
  // Fields are visited in ascending order and skipped ones draw nothing: 5 gets 100, 6 gets 101
  // and 7 gets 102.
  EXPECT_EQ(editOf(r, 5), FieldText("100"));
  EXPECT_EQ(editOf(r, 6), FieldText("101"));
  EXPECT_EQ(editOf(r, 7), FieldText("102", 3));
  EXPECT_EQ(editOf(r, 8), std::vector<uint8_t>{0xFF});
  EXPECT_EQ(editOf(r, 12), std::vector<uint8_t>{0xFF});
  // A later save keeps what the fields now hold; all reaches field 8.
  ASSERT_EQ(AssignAutomaticNumbers(r, &format_, true, numbers), kStatusOk);
  EXPECT_EQ(editOf(r, 6), FieldText("101"));
  // Field 5 draws 103 as its attribute asks for renumbering each time; 4, 6 and 7 hold values and
  // are passed over, so field 8 gets 104.
  EXPECT_EQ(editOf(r, 5), FieldText("103"));
  EXPECT_EQ(editOf(r, 8), FieldText("104"));
}

TEST_F(AutomaticNumbersTest, TheDatabaseGivesItsStoredNumbersInTurn) {
  format_.definitions_.attributes[3] = kAttributeExists | kFieldAutomaticNumber | 3;
  DatabaseAutomaticNumbers numbers(format_.rules_, file_,
                                   [](uint16_t field) { return field == 3; });
  DbRecord* first = storedRecord(20, {{1, FieldText("a")}});
  DbRecord* second = storedRecord(21, {{1, FieldText("b")}});
  ASSERT_EQ(AssignAutomaticNumbers(first, &format_, false, numbers), kStatusOk);
  ASSERT_EQ(AssignAutomaticNumbers(second, &format_, false, numbers), kStatusOk);
  EXPECT_EQ(editOf(first, 3), FieldText("1"));
  // The first record is not saved in between; 2 follows because giving 1 already stored its
  // successor.
  EXPECT_EQ(editOf(second, 3), FieldText("2"));
  // An empty function as the write right refuses every field while all is false.
  DatabaseAutomaticNumbers refused(format_.rules_, file_, {});
  DbRecord* third = storedRecord(22, {{1, FieldText("c")}});
  ASSERT_EQ(AssignAutomaticNumbers(third, &format_, false, refused), kStatusOk);
  EXPECT_EQ(editOf(third, 3), std::vector<uint8_t>{0xFF});
}

TEST(AutomaticNumberFieldText, SeparatorsFollowTheFieldsIndexingMode) {
  // CR LF, LF CR and a lone CR each give a single 5, and the space takes the same separator as the
  // lead.
  const std::vector<uint8_t> indexed = AutomaticNumberFieldText("A 1\tB\r\nC\n\rD\rE", 3);
  EXPECT_EQ(indexed, (std::vector<uint8_t>{2, 'A', 2, '1', 7, 'B', 5, 'C', 5, 'D', 5, 'E'}));
  EXPECT_EQ(AutomaticNumberFieldText("A 1", 0), (std::vector<uint8_t>{3, 'A', 3, '1'}));
  EXPECT_EQ(AutomaticNumberFieldText("\n\n", 1), (std::vector<uint8_t>{2, 5, 5}));
}

}  // namespace
}  // namespace norvane
