/*
 * Exercises validator sets the way an editor would use them: building, checking, reordering,
 * copying, streaming and converting to definitions and back. MakeSet gives the validators options
 * and data that depend on their position, so a test can tell whether content moved with its
 * validator. KindsOf reduces a set to its order of kinds for comparison. The stream test edits the
 * written bytes by offset and so depends on the exact layout that ValidatorSet::write produces.
 */
#include "Client/Program/Source/formats/ValidatorSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/ValidatorStringIds.h"

namespace norvane {
namespace {

std::vector<std::uint8_t> SetBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A set of validators of the kinds, each with options and data of its own.
ValidatorSet* MakeSet(const std::vector<std::uint16_t>& kinds) {
  // Position i gets options 0x100 + i and the data "data i", replacing what the kind starts with.
  // The caller releases the set.
  ValidatorSet* set = ValidatorSet::create();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EditableValidator* validator = CreateEditableValidator(nullptr, kinds[i], 1);
    validator->setOptions(static_cast<std::uint16_t>(0x100 + i));
    validator->setData(SetBytes("data " + std::to_string(i)));
    set->append(validator);
  }
  return set;
}

// Needs a set without empty slots, as the result of at is used unchecked.
std::vector<std::uint16_t> KindsOf(const ValidatorSet& set) {
  std::vector<std::uint16_t> kinds;
  for (int i = 0; i < set.count(); ++i) kinds.push_back(set.at(i)->kind());
  return kinds;
}

TEST(ValidatorSet, NewValidatorsStartWithTheirKindsOptions) {
  // Indexed by kind, 0 to 15; kind 16 below is the first to be refused.
  const std::uint16_t expected[16] = {0x0C, 0x0C, 0x0C, 0,    0,     0,    0, 0x2C,
                                      0,    0,    0x0C, 0x0C, 0x1CC, 0x24, 0, 0x2C};
  for (std::uint16_t kind = 0; kind <= kLastValidatorKind; ++kind) {
    EditableValidator* validator = CreateEditableValidator(nullptr, kind, 3);
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(validator->options(), expected[kind]) << "kind " << kind;
    EXPECT_TRUE(validator->data().empty());
    delete validator;
  }
  EXPECT_EQ(CreateEditableValidator(nullptr, 16, 3), nullptr);
}

TEST(ValidatorSet, OkRefusesASecondOfTheKindsThatMayAppearOnce) {
  struct Case {
    std::vector<std::uint16_t> kinds;
    std::uint32_t message;
    int offending;
  };
  // In the first row the word list between the two offenders puts the second at index 2. The last
  // row has one of each limited kind and two word lists, which is accepted.
  const Case cases[] = {
      {{kValidateDefaultEntry, kValidateWords, kValidateAutoNumber}, IDS_VAL_ONE_DEFAULT, 2},
      {{kValidateAutoNumber, kValidateAutoNumber}, IDS_VAL_ONE_DEFAULT, 1},
      {{kValidateUniqueTerm, kValidateUniqueTerm}, IDS_VAL_ONE_UNIQUE, 1},
      {{kValidateSpelling, kValidateThesaurus, kValidateSpelling}, IDS_VAL_ONE_SPELLING, 2},
      {{kValidateThesaurus, kValidateThesaurus}, IDS_VAL_ONE_THESAURUS, 1},
      {{kValidateDefaultEntry, kValidateUniqueTerm, kValidateSpelling, kValidateThesaurus,
        kValidateWords, kValidateWords},
       0,
       -1},
  };
  for (const Case& c : cases) {
    ValidatorSet* set = MakeSet(c.kinds);
    // Neither an index in these sets nor -1, so a match proves the check wrote the value.
    int offending = 99;
    EXPECT_EQ(CheckValidatorSet(*set, &offending), c.message);
    EXPECT_EQ(offending, c.offending);
    set->release();
  }
}

TEST(ValidatorSet, MovesStayInsideTheSet) {
  ValidatorSet* set = MakeSet({kValidateWords, kValidateDates, kValidateUniqueTerm});
  EXPECT_FALSE(set->move(0, -1)) << "the first entry goes no higher";
  EXPECT_FALSE(set->move(2, 3));
  // Refused moves must leave the order as it was.
  EXPECT_EQ(KindsOf(*set), (std::vector<std::uint16_t>{0, 2, 9}));
  EXPECT_TRUE(set->move(2, 0));
  EXPECT_EQ(KindsOf(*set), (std::vector<std::uint16_t>{9, 0, 2}));
  EXPECT_TRUE(set->remove(1));
  EXPECT_EQ(KindsOf(*set), (std::vector<std::uint16_t>{9, 2}));
  ValidatorSet* copy = set->clone();
  ASSERT_NE(copy, nullptr);
  // Releasing the original first shows that the copy owns its validators.
  set->release();
  EXPECT_EQ(KindsOf(*copy), (std::vector<std::uint16_t>{9, 2}));
  // The validator made at position 1 kept its data through the move, the removal and the clone.
  EXPECT_EQ(copy->at(1)->data(), SetBytes("data 1"));
  copy->release();
}

TEST(ValidatorSet, TheStreamFormGivesTheSameSetBack) {
  ValidatorSet* set = MakeSet({kValidateWords, kValidateReformatDate, kValidateDisallowTypes});
  // Covers a validator with a header and no data bytes.
  set->at(2)->setData({});
  IStream* stream = nullptr;
  ASSERT_EQ(CreateMemoryStream({}, &stream), S_OK);
  ASSERT_EQ(set->write(stream), S_OK);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(ReadStreamToEnd(stream, &bytes), S_OK);
  stream->Release();
  // The count takes 4 bytes, the three headers 12 each, and "data 0" and "data 1" 6 each: 52 in
  // all.
  ASSERT_EQ(bytes.size(), 4u + 3 * 12 + 6 + 6);
  EXPECT_EQ(bytes[0], 3);
  // The two bytes after the kind are not used.
  bytes[8] = 0xAB;
  bytes[9] = 0xCD;

  ASSERT_EQ(CreateMemoryStream(bytes, &stream), S_OK);
  ValidatorSet* read = nullptr;
  ASSERT_EQ(ValidatorSet::read(stream, nullptr, &read), S_OK);
  stream->Release();
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(KindsOf(*read), KindsOf(*set));
  for (int i = 0; i < set->count(); ++i) {
    EXPECT_EQ(read->at(i)->options(), set->at(i)->options());
    EXPECT_EQ(read->at(i)->data(), set->at(i)->data());
  }
  read->release();

  // A later version's kind fails the read as a whole.
  bytes[4 + 12 + 6] = 16;
  // Offset 4 + 12 + 6 = 22 is the low byte of the second header's kind. The first validator has
  // been read by then and must be dropped with the set.
  ASSERT_EQ(CreateMemoryStream(bytes, &stream), S_OK);
  // A non-null marker that is never followed; it shows that a failed read sets the result to null.
  read = reinterpret_cast<ValidatorSet*>(1);
  EXPECT_EQ(ValidatorSet::read(stream, nullptr, &read), E_OUTOFMEMORY);
  EXPECT_EQ(read, nullptr);
  stream->Release();
  // So does a stream that ends inside a validator's data.
  bytes[4 + 12 + 6] = kValidateReformatDate;
  // Leaves 44 of the 52 bytes. The third header starts at offset 40, so its read gets 4 of 12
  // bytes and fails.
  bytes.resize(bytes.size() - 8);
  ASSERT_EQ(CreateMemoryStream(bytes, &stream), S_OK);
  EXPECT_TRUE(FAILED(ValidatorSet::read(stream, nullptr, &read)));
  EXPECT_EQ(read, nullptr);
  stream->Release();
  // And a length far beyond what the stream holds.
  bytes[4 + 8] = 0xF0;
  // Offsets 12 to 15 are the first header's length, now 0xFFFFFFF0. Only 28 bytes follow that
  // header, so the first chunk already comes up short.
  bytes[4 + 9] = bytes[4 + 10] = bytes[4 + 11] = 0xFF;
  ASSERT_EQ(CreateMemoryStream(bytes, &stream), S_OK);
  EXPECT_TRUE(FAILED(ValidatorSet::read(stream, nullptr, &read)));
  EXPECT_EQ(read, nullptr);
  stream->Release();
  set->release();
}

TEST(ValidatorSet, ListSourceChangesKeepOnlyANamedListsText) {
  const std::vector<NamedList> lists = {MakeNamedList(u"colours", "red green blue")};
  EditableValidator* validator = CreateEditableValidator(nullptr, kValidateWords, 1);
  validator->setData(SetBytes("typed words"));
  // Typed words do not survive a change of source, as the data now has to hold a list name.
  ChangeListSource(validator, kListNamed, lists);
  EXPECT_EQ(validator->options() & kListSourceMask, 0x3000);
  EXPECT_TRUE(validator->data().empty());
  validator->setData(SetBytes("colours"));
  EXPECT_EQ(validator->namedListName(), u"colours");
  // Going back to an inline list looks up "colours" and copies its words in place of the name.
  ChangeListSource(validator, kListInline, lists);
  EXPECT_EQ(validator->options() & kListSourceMask, 0);
  EXPECT_EQ(validator->data(), SetBytes("red green blue")) << "the named list's text";
  EXPECT_EQ(validator->namedListName(), u"");
  ChangeListSource(validator, kListFile, lists);
  EXPECT_EQ(validator->options() & kListSourceMask, 0x1000);
  EXPECT_TRUE(validator->data().empty());
  EXPECT_EQ(validator->options() & 0x0C, 0x0C) << "the other options stay";
  delete validator;
}

TEST(ValidatorSet, ReformatADateShowsItsCenturyAndSpan) {
  EditableValidator* validator = CreateEditableValidator(nullptr, kValidateReformatDate, 1);
  validator->setOptions(0x02 | 0x40);
  // No data has been set yet, so the default century applies; the two texts depend on the data and
  // not on the options.
  EXPECT_EQ(ReformatCenturyText(*validator), u"2000");
  EXPECT_EQ(ReformatCenturySpan(*validator), u"= 2000 - 2099");
  validator->setData({0x6C, 0x07});  // 1900
  EXPECT_EQ(ReformatCenturyText(*validator), u"1900");
  EXPECT_EQ(ReformatCenturySpan(*validator), u"= 1900 - 1999");
  validator->setData({0, 0});
  EXPECT_EQ(ReformatCenturyText(*validator), u"2000") << "0 means 2000";
  delete validator;
}

TEST(ValidatorSet, CollectedInFieldOrderAndLoadedBack) {
  ValidatorSet* first = MakeSet({kValidateUniqueTerm, kValidateWords});
  ValidatorSet* third = MakeSet({kValidateDisallowTypes});
  // Takes the path where a definition is made from no data at all.
  third->at(0)->setData({});
  // The index is the field number, so the sets belong to fields 1 and 3.
  const std::vector<const ValidatorSet*> sets = {nullptr, first, nullptr, third};
  std::vector<ValidatorDefinition*> collected;
  ASSERT_TRUE(CollectValidators(sets, &collected));
  ASSERT_EQ(collected.size(), 3u);
  EXPECT_EQ(collected[0]->field(), 1);
  EXPECT_EQ(collected[0]->kind(), kValidateUniqueTerm);
  EXPECT_EQ(collected[1]->field(), 1);
  EXPECT_EQ(collected[1]->kind(), kValidateWords);
  // 0x100 + 1, the options MakeSet gave the second validator of the set.
  EXPECT_EQ(collected[1]->options(), 0x101);
  EXPECT_EQ(collected[2]->field(), 3);
  EXPECT_EQ(collected[2]->kind(), kValidateDisallowTypes);

  // Four fields are asked for, so fields 0 and 2 come back as null entries rather than being left
  // out.
  std::vector<ValidatorSet*> loaded = LoadValidatorSets(collected, 4, nullptr);
  ASSERT_EQ(loaded.size(), 4u);
  EXPECT_EQ(loaded[0], nullptr);
  EXPECT_EQ(loaded[2], nullptr);
  ASSERT_NE(loaded[1], nullptr);
  ASSERT_NE(loaded[3], nullptr);
  EXPECT_EQ(KindsOf(*loaded[1]), KindsOf(*first));
  EXPECT_EQ(loaded[1]->at(1)->data(), SetBytes("data 1"));
  EXPECT_EQ(loaded[1]->at(1)->options(), 0x101);
  EXPECT_EQ(KindsOf(*loaded[3]), (std::vector<std::uint16_t>{kValidateDisallowTypes}));
  for (ValidatorSet* set : loaded) {
    if (set != nullptr) set->release();
  }
  // Loaded sets, definitions and original sets hold separate references and are released one by
  // one.
  for (ValidatorDefinition* definition : collected) definition->release();
  first->release();
  third->release();
}

}  // namespace
}  // namespace norvane
