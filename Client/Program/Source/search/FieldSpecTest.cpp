/*
 * Checks a field specification through its text, packed and list forms, its equality and its
 * copies. Most tests build a spec with the support helpers, put it through one conversion and
 * compare the outcome by kind and codes, or convert it back and use FieldSpec::equals. The field
 * table starts with Title as field 1, Date as 2 and Author as 3. A descending key adds 0x8000 to
 * the number, so "-Date" is expected as 0x8002.
 */
#include "Client/Program/Source/search/FieldSpec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Client/Program/Source/search/SequenceTestSupport.h"

namespace norvane::selection {
namespace {

using testing_support::AllFields;
using testing_support::FieldTable;
using testing_support::List;
using testing_support::OneField;
using testing_support::StatementRecorder;

// Copies the codes out of the list view so that they can be compared by value. The pointer is read
// only for a count above 0, as the view may leave it null. None and all fields both come out empty
// here, so a test that must tell them apart checks kind() as well.
std::vector<std::uint16_t> CodesOf(FieldSpec& spec) {
  const std::uint16_t* codes = nullptr;
  const int count = spec.listView(&codes);
  return count > 0 ? std::vector<std::uint16_t>(codes, codes + count)
                   : std::vector<std::uint16_t>{};
}

struct TextRow {
  const char* name;
  const char16_t* text;
  HRESULT result;
  int kind;
  std::vector<std::uint16_t> codes;  // the list view
};

TEST(FieldSpec, TextsGiveTheirKindsFieldsAndDirections) {
  FieldTable fields;
  // In "Title+" the last sign opens a second, empty name. That lookup failure is the expected
  // result, not the E_INVALIDARG that two known names without a star give.
  const TextRow rows[] = {
      {"minus is descending", u"-Title", S_OK, FieldSpec::kOneField, {0x8001}},
      {"a bare name is ascending", u"Title", S_OK, FieldSpec::kOneField, {1}},
      {"plus is ascending", u"+Title", S_OK, FieldSpec::kOneField, {1}},
      {"names are found without case", u"-dATE", S_OK, FieldSpec::kOneField, {0x8002}},
      {"two names without a star", u"Title+Date", E_INVALIDARG, FieldSpec::kNone, {}},
      {"a star list", u"*Title+Date", S_OK, FieldSpec::kList, {1, 2}},
      {"a star list with directions",
       u"*-Date+Author-Title",
       S_OK,
       FieldSpec::kList,
       {0x8002, 3, 0x8001}},
      {"a star alone", u"*", S_OK, FieldSpec::kAllFields, {}},
      {"an empty text", u"", S_OK, FieldSpec::kNone, {}},
      {"no text", nullptr, S_OK, FieldSpec::kNone, {}},
      {"an unknown name", u"Colour", kHresultUnknownField, FieldSpec::kNone, {}},
      {"an unknown name in a list", u"*Title+Colour", kHresultUnknownField, FieldSpec::kNone, {}},
      {"a sign without a name", u"Title+", kHresultUnknownField, FieldSpec::kNone, {}},
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh spec for each row keeps one text's result from reaching the next.
    FieldSpec spec;
    EXPECT_EQ(spec.parse(row.text, &fields), row.result);
    EXPECT_EQ(spec.kind(), row.kind);
    EXPECT_EQ(CodesOf(spec), row.codes);
  }
}

TEST(FieldSpec, AFailedParseLeavesTheSpecAsItWas) {
  FieldTable fields;
  // Starts from "-Date", because a failure that cleared an empty spec could not be noticed. The
  // two texts fail in different ways: one on an unknown name, the other on having two known names
  // without a star.
  FieldSpec spec = OneField(2, true);
  EXPECT_EQ(spec.parse(u"*Title+Colour", &fields), kHresultUnknownField);
  EXPECT_EQ(spec.parse(u"Title+Date", &fields), E_INVALIDARG);
  const FieldSpec before = OneField(2, true);
  EXPECT_TRUE(FieldSpec::equals(&spec, &before));
}

TEST(FieldSpec, TextFormsNameTheFieldsAndLeaveOutFieldsWithoutAName) {
  FieldTable fields;
  EXPECT_EQ(OneField(1, true).toText(&fields), "-Title");
  EXPECT_EQ(OneField(2, false).toText(&fields), "+Date");
  EXPECT_EQ(AllFields().toText(&fields), "*");
  EXPECT_EQ(FieldSpec().toText(&fields), "");
  // Field 9 has no name.
  EXPECT_EQ(List({1, 0x8009, 0x8002}).toText(&fields), "*+Title-Date");
  // Each text reads back as the field list it came from.
  for (FieldSpec spec : {OneField(1, true), AllFields(), List({0x8003, 1, 2}), FieldSpec()}) {
    // The list {0x8003, 1, 2} becomes "*-Author+Title+Date" here, and reading it back must give
    // the same codes in the same order.
    const std::string text = spec.toText(&fields);
    SCOPED_TRACE(text);
    FieldSpec read;
    // parse takes 16-bit characters. Widening byte by byte is enough because these names and signs
    // are all ASCII.
    const std::u16string wide(text.begin(), text.end());
    ASSERT_EQ(read.parse(wide.c_str(), &fields), S_OK);
    EXPECT_TRUE(FieldSpec::equals(&read, &spec));
  }
}

TEST(FieldSpec, MacroTextIsTheQuotedTextOnlyWhileRecording) {
  FieldTable fields;
  StatementRecorder recorder;
  List({1, 0x8002}).writeMacroText(&recorder, &fields);
  EXPECT_EQ(recorder.statement, "\"*+Title-Date\"");
  recorder.recording = false;
  // Emptied after recording is switched off, so anything the next call appended would show.
  recorder.statement.clear();
  OneField(1, false).writeMacroText(&recorder, &fields);
  EXPECT_EQ(recorder.statement, "");
}

TEST(FieldSpec, EqualityComparesKindsAndWhatEachKindHolds) {
  const FieldSpec all1 = AllFields();
  const FieldSpec all2 = AllFields();
  const FieldSpec none1;
  const FieldSpec none2;
  const FieldSpec titleUp = OneField(1, false);
  const FieldSpec titleDown = OneField(1, true);
  // Its list view is the single code 1, the same as that of titleUp, yet the two must differ
  // because the kinds are compared as well as the codes.
  const FieldSpec listOfTitle = List({1});
  const FieldSpec listA = List({1, 2});
  const FieldSpec listB = List({1, 0x8002});
  // The copy owns a block of its own, so its row passes only if the codes are compared and not the
  // pointers.
  const FieldSpec copyOfA(listA);
  struct Row {
    const char* name;
    const FieldSpec* a;
    const FieldSpec* b;
    bool equal;
  };
  const Row rows[] = {
      {"both null", nullptr, nullptr, true},
      {"one null", &all1, nullptr, false},
      {"two of all fields", &all1, &all2, true},
      {"two of none", &none1, &none2, true},
      {"none and all fields", &none1, &all1, false},
      {"a list and one field naming the same field", &listOfTitle, &titleUp, false},
      {"one field in two directions", &titleUp, &titleDown, false},
      {"lists differing in a direction", &listA, &listB, false},
      {"a list and its copy", &listA, &copyOfA, true},
  };
  for (const Row& row : rows) EXPECT_EQ(FieldSpec::equals(row.a, row.b), row.equal) << row.name;
}

TEST(FieldSpec, PackAndUnpackRoundTripForEveryKind) {
  for (FieldSpec spec : {FieldSpec(), OneField(7, false), OneField(0x0ABC, true), AllFields(),
                         List({1, 0x8002, 3})}) {
    SCOPED_TRACE(spec.kind());
    // Empty for every kind but a list. The data pointer may then be null, and pack and unpack are
    // called with it all the same.
    std::vector<std::uint8_t> extra(spec.packedSize());
    const std::uint16_t word = spec.pack(extra.data());
    FieldSpec read;
    read.unpack(word, extra.data(), static_cast<std::uint32_t>(extra.size()));
    EXPECT_TRUE(FieldSpec::equals(&read, &spec));
  }
  // 0x8000 for descending, 0x1000 for one field and field number 5 add up to 0x9005.
  EXPECT_EQ(OneField(5, true).pack(nullptr), 0x9005);
  FieldSpec list = List({1, 0x8002});
  std::uint8_t extra[6];
  EXPECT_EQ(list.packedSize(), 6u);
  EXPECT_EQ(list.pack(extra), 0x2000);
  // The count and each code are stored low byte first: 2 gives 2, 0, then 1 gives 1, 0, and 0x8002
  // gives 2, 0x80.
  EXPECT_EQ(std::vector<std::uint8_t>(extra, extra + 6),
            (std::vector<std::uint8_t>{2, 0, 1, 0, 2, 0x80}));
}

TEST(FieldSpec, UnpackingAListThatDoesNotHoldTogetherGivesAllFields) {
  const std::uint8_t countZero[] = {0, 0};
  const std::uint8_t countThreeWithTwo[] = {3, 0, 1, 0, 2, 0};
  struct Row {
    const char* name;
    std::uint16_t word;
    const std::uint8_t* extra;
    std::uint32_t length;
    int kind;
  };
  // A count of 3 needs 2 + 3 x 2 = 8 bytes, but the fourth row passes 6. Bad list data falls back
  // to all fields, while kind bits that name no known form give none.
  const Row rows[] = {
      {"a count of 0", 0x2000, countZero, 2, FieldSpec::kAllFields},
      {"no extra data", 0x2000, nullptr, 0, FieldSpec::kAllFields},
      {"one byte of extra data", 0x2000, countZero, 1, FieldSpec::kAllFields},
      {"codes beyond the extra data", 0x2000, countThreeWithTwo, 6, FieldSpec::kAllFields},
      {"kind bits 3", 0x3005, nullptr, 0, FieldSpec::kNone},
      {"kind bits 0", 0x0005, nullptr, 0, FieldSpec::kNone},
  };
  for (const Row& row : rows) {
    // Begins as one field, so a row expecting none also shows that unpack replaces the earlier
    // kind.
    FieldSpec spec = OneField(1, false);
    spec.unpack(row.word, row.extra, row.length);
    EXPECT_EQ(spec.kind(), row.kind) << row.name;
  }
}

TEST(FieldSpec, ParseSequenceListMeasuresThenFills) {
  FieldTable fields;
  // The first call has no output and only counts; the second fills a block of exactly that size.
  // An empty text counts as 0 names, which differs from the -1 of a bad name.
  EXPECT_EQ(ParseSequenceList(&fields, nullptr, "-Author+title+DATE"), 3);
  std::vector<std::uint16_t> codes(3);
  EXPECT_EQ(ParseSequenceList(&fields, codes.data(), "-Author+title+DATE"), 3);
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0x8003, 1, 2}));
  EXPECT_EQ(ParseSequenceList(&fields, nullptr, ""), 0);
  EXPECT_EQ(ParseSequenceList(&fields, nullptr, "Title+Colour"), -1);
  // A field number that a code cannot hold, or field 0, is refused.
  fields.names = {{0, "Extra"}, {0x1001, "Wide"}};
  // Both names are found in the table, so the refusal comes from the number: 0 is below the range,
  // and 0x1001 is 4097, above the 4095 that the low 12 bits can hold.
  EXPECT_EQ(ParseSequenceList(&fields, nullptr, "Extra"), -1);
  EXPECT_EQ(ParseSequenceList(&fields, nullptr, "Wide"), -1);
}

TEST(FieldSpec, CopiesKeepTheCarryStopAndAListThatNoLongerFitsIsRefused) {
  FieldSpec spec = List({1, 2, 3});
  spec.carryStop = 1;
  FieldSpec copy;
  copy.assign(&spec);
  // Checked separately because the equality test is described as comparing only the kind and its
  // contents.
  EXPECT_EQ(copy.carryStop, 1u);
  EXPECT_TRUE(FieldSpec::equals(&copy, &spec));
  copy.assign(nullptr);
  EXPECT_EQ(copy.kind(), FieldSpec::kNone);
  // A shorter list reuses the block; the packed count is 16-bit.
  EXPECT_EQ(spec.setList(1, std::vector<std::uint16_t>{0x8003}.data()), 1);
  EXPECT_EQ(CodesOf(spec), (std::vector<std::uint16_t>{0x8003}));
  // 0x10000 is 65536 codes, one more than a 16-bit count can express. The refusal must also drop
  // the list the spec held before.
  std::vector<std::uint16_t> many(0x10000, 1);
  EXPECT_EQ(spec.setList(static_cast<int>(many.size()), many.data()), 0);
  EXPECT_EQ(spec.kind(), FieldSpec::kNone);
}

}  // namespace
}  // namespace norvane::selection
