/*
 * Checks SearchSpec from several sides: its text form, the program block sent to the engine, the
 * frozen byte form, copying, memory failure and shared ownership. Most cases build a spec either
 * with Fill, which stores steps as given, or with Parse, which goes through the real parser. They
 * then write the spec out, read it back and compare steps and conditions separately. Failure cases
 * expect a fallback to one embedded step and one embedded condition, which programText shows as
 * Push0. The writers are called twice, first with a null buffer to learn the size and then with a
 * buffer of that size.
 */
#include "Client/Program/Source/search/SearchSpec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/SearchMessages.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using search_test::Fill;
using search_test::Member;
using search_test::Parse;
using search_test::SameConditions;
using search_test::SameSteps;
using search_test::Steps;
using search_test::TextOf;

// Here a is the index of the first condition, or -1 for every record. b is 0 for a single term,
// otherwise the number of consecutive conditions that form a phrase.
constexpr SearchStep P(int32_t a, int32_t b = 0) { return {SearchOp::Push, a, b}; }
// SameSteps compares a and b for operators too, so these zeros must match what the parser stores.
constexpr SearchStep kAnd{SearchOp::And, 0, 0};
constexpr SearchStep kOr{SearchOp::Or, 0, 0};
constexpr SearchStep kAndNot{SearchOp::AndNot, 0, 0};

// MakeCondition gives this gap no kConditionRange flag and it is written as *, while kGapOpen
// carries the flag and is written as three dots.
const Member kGapOne{u"", 1, 1};
const Member kGapOpen{u"", 0, 0};

// The steps serve twice: Fill stores them as the input, and the program parsed back from the text
// must equal them.
struct TextCase {
  const char* name;
  std::vector<Member> members;
  std::vector<SearchStep> steps;
  const char* text;
  const char* programText;
};

// Operators come after their operands. Or binds more tightly than And, so "A +B C" means A and (B
// or C) without parentheses, while an And inside an Or needs them. Gaps in a phrase take up
// conditions of their own: A, *, B, ... and C make five, hence P(0, 5).
std::vector<TextCase> TextCases() {
  return {
      {"OrThenAnd",
       {{u"a"}, {u"b"}, {u"c"}},
       {P(0), P(1), kOr, P(2), kAnd},
       "A B +C",
       "Push0 Push1 Or Push2 And"},
      {"OrOfAnd",
       {{u"a"}, {u"b"}, {u"c"}},
       {P(0), P(1), P(2), kAnd, kOr},
       "A (B +C)",
       "Push0 Push1 Push2 And Or"},
      {"AndNotOfAndNot",
       {{u"a"}, {u"b"}, {u"c"}},
       {P(0), P(1), P(2), kAndNot, kAndNot},
       "A -(B -C)",
       "Push0 Push1 Push2 AndNot AndNot"},
      {"AndOfOrNeedsNoParentheses",
       {{u"a"}, {u"b"}, {u"c"}},
       {P(0), P(1), P(2), kOr, kAnd},
       "A +B C",
       "Push0 Push1 Push2 Or And"},
      {"AndOfAndOnTheRight",
       {{u"a"}, {u"b"}, {u"c"}},
       {P(0), P(1), P(2), kAnd, kAnd},
       "A +(B +C)",
       "Push0 Push1 Push2 And And"},
      {"AndOnTheLeftOfOr",
       {{u"a"}, {u"b"}, {u"c"}},
       {P(0), P(1), kAnd, P(2), kOr},
       "(A +B) C",
       "Push0 Push1 And Push2 Or"},
      {"PhraseWithGaps",
       {{u"a"}, kGapOne, {u"b"}, kGapOpen, {u"c"}},
       {P(0, 5)},
       "\"A * B ... C\"",
       "Push0*5"},
      {"PhraseWithBoundedGap", {{u"a"}, {u"", 0, 3}, {u"b"}}, {P(0, 3)}, "\"A ..3 B\"", "Push0*3"},
      {"AndNotKeepsTheBlankBeforeANumber",
       {{u"a"}, {u"5"}},
       {P(0), P(1), kAndNot},
       "A - 5",
       "Push0 Push1 AndNot"},
      {"EveryRecordAndNot", {{u"x"}}, {P(-1), P(0), kAndNot}, "-X", "Push-1 Push0 AndNot"},
      {"EveryRecordAndNotAsARightOperand",
       {{u"a"}, {u"x"}},
       {P(0), P(-1), P(1), kAndNot, kAnd},
       "A +(-X)",
       "Push0 Push-1 Push1 AndNot And"},
      {"Ranges",
       {{u"a:c"}, {u"3:7"}, {u"12*"}},
       {P(0), P(1), kOr, P(2), kOr},
       "A:C 3:7 12.*",
       "Push0 Push1 Or Push2 Or"},
      {"AllNumbers", {{u":"}}, {P(0)}, ":", "Push0"},
  };
}

// A round trip: the spec is written as text, and parsing that text must give the same steps and
// the same condition bytes.
TEST(SearchSpec, TextFormReadsBackAsTheSameProgram) {
  for (const TextCase& c : TextCases()) {
    SearchSpec spec;
    Fill(&spec, c.members, c.steps);
    EXPECT_EQ(TextOf(spec), c.text) << c.name;
    EXPECT_STREQ(SearchSpec::programText(spec), c.programText) << c.name;

    size_t length = 0;
    const char16_t* text = SearchSpec::toText(spec, search_test::Rules(), &length);
    // toText returns a pointer into a static string that its next call clears, so the text is
    // copied first.
    const std::u16string copy(text, length);
    SearchSpec back;
    // MakeCondition builds its keys with kParseNumberPrefix, so the parser needs the same mode for
    // the conditions to compare equal.
    ASSERT_EQ(Parse(&back, copy, kParseNumberPrefix), kParseOk) << c.name;
    EXPECT_TRUE(SameSteps(Steps(back), c.steps)) << c.name << ": " << SearchSpec::programText(back);
    EXPECT_TRUE(SameConditions(back, spec)) << c.name;
  }
}

TEST(SearchSpec, RefusedProgramsHaveNoTextAndNoBlock) {
  // Each program is tried on two conditions, so the valid indexes are 0 and 1. P(2) is therefore
  // outside, and P(1, 2) would need conditions 1 and 2. P(0), P(1) with no operator leaves two
  // results where a program must end with one.
  const std::vector<std::pair<const char*, std::vector<SearchStep>>> programs = {
      {"ConditionOutsideTheSpec", {P(0), P(2), kOr}},
      {"PhraseRunsPastTheConditions", {P(1, 2)}},
      {"OperatorWithOneOperand", {P(0), kAnd}},
      {"TwoRoots", {P(0), P(1)}},
      {"ParenthesisLeftInTheProgram", {P(0), {SearchOp::OpenGroup, 0, 0}, P(1), kOr}},
      {"UnknownOperation", {P(0), P(1), {static_cast<SearchOp>(7), 0, 0}}},
  };
  for (const auto& [name, steps] : programs) {
    SearchSpec spec;
    Fill(&spec, {{u"a"}, {u"b"}}, steps);
    EXPECT_EQ(TextOf(spec), "") << name;
    EXPECT_EQ(SearchSpec::writeProgramBlock(spec, nullptr), kProgramRefused) << name;
  }
  SearchSpec unknown;
  Fill(&unknown, {{u"a"}, {u"b"}}, {P(0), P(1), {static_cast<SearchOp>(7), 0, 0}});
  EXPECT_STREQ(SearchSpec::programText(unknown), "Push0 Push1 ????");
}

// Size 0 means that no block is needed, which callers must tell apart from kProgramRefused. A
// single plain term needs none because condition 0 already travels in the fixed part of the
// request.
TEST(SearchSpec, OneTermSpecWritesNoProgramBlock) {
  SearchSpec empty;
  EXPECT_EQ(SearchSpec::writeProgramBlock(empty, nullptr), 0);
  SearchSpec one;
  ASSERT_EQ(Parse(&one, u"word", 0), kParseOk);
  EXPECT_EQ(SearchSpec::writeProgramBlock(one, nullptr), 0);
  // A one-word phrase is still a phrase.
  SearchSpec phrase;
  ASSERT_EQ(Parse(&phrase, u"\"word\"", 0), kParseOk);
  EXPECT_GT(SearchSpec::writeProgramBlock(phrase, nullptr), 0);
}

// Joins a block to a real select message and lets the engine's own parser read it, so that the
// writer and the reader are held to the same layout.
TEST(SearchSpec, ProgramBlockParsesBackAsTheEngineReadsIt) {
  SearchSpec spec;
  ASSERT_EQ(Parse(&spec, u"x \"a b\"", 0), kParseOk);
  // x is condition 0, and the phrase takes conditions 1 and 2.
  ASSERT_EQ(spec.conditionCount, 3);
  // The changed values differ from one another, so a field written in the wrong place or for the
  // wrong term shows up below.
  spec.conditions[2].fuzziness = 2;
  spec.conditions[2].fuzzSkip = 1;
  spec.conditions[1].field = 7;
  const int32_t size = SearchSpec::writeProgramBlock(spec, nullptr);
  ASSERT_GT(size, 0);
  // Four extra bytes of 0xEE stand behind the block, and the first of them must survive the write.
  std::vector<uint8_t> block(static_cast<size_t>(size) + 4, 0xEE);
  ASSERT_EQ(SearchSpec::writeProgramBlock(spec, block.data()), size);
  EXPECT_EQ(block[static_cast<size_t>(size)], 0xEE);  // nothing written past the size
  block.resize(static_cast<size_t>(size));

  // Condition 0 travels in the fixed part.
  const SearchCondition& first = spec.conditions[0];
  // The command is built with term 0 alone, because the block supplies the program and the other
  // terms.
  wire::SelectCommand command;
  command.conversation = 5;
  wire::SelectTerm term0;
  term0.flags = first.flags;
  term0.field = static_cast<uint16_t>(first.field);
  term0.first = reinterpret_cast<const char*>(first.low());
  command.terms.push_back(term0);
  std::vector<uint8_t> message = wire::BuildSelectCommand(command);
  message.insert(message.end(), block.begin(), block.end());
  // The total length must be stored again after the append so that it covers the block as well.
  putLe32(message.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(message.size()));

  wire::SelectCommand parsed;
  ASSERT_EQ(wire::ParseSelectCommand(message.data(), message.size(), &parsed), kStatusOk);
  ASSERT_EQ(parsed.nodes.size(), 3u);
  // The expected program is Push0, Push1*2, Or: a leaf for term 0, a leaf starting at term 1 with
  // a phrase count of 2, and the operator with both numbers 0.
  const uint16_t kinds[] = {wire::kNodeLeaf, wire::kNodeLeaf, wire::kNodeOr};
  const uint32_t terms[] = {0, 1, 0};
  const uint32_t counts[] = {0, 2, 0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parsed.nodes[i].kind, kinds[i]) << i;
    EXPECT_EQ(parsed.nodes[i].termIndex, terms[i]) << i;
    EXPECT_EQ(parsed.nodes[i].phraseCount, counts[i]) << i;
  }
  ASSERT_EQ(parsed.terms.size(), 3u);
  // Starts at 1 because term 0 came from the fixed part, not from the block.
  for (size_t t = 1; t < 3; ++t) {
    const SearchCondition& c = spec.conditions[t];
    const wire::SelectTerm& got = parsed.terms[t];
    EXPECT_EQ(got.flags, c.flags) << t;
    EXPECT_EQ(got.field, static_cast<uint16_t>(c.field)) << t;
    EXPECT_EQ(got.option1, c.fuzziness) << t;
    EXPECT_EQ(got.option2, c.fuzzSkip) << t;
    EXPECT_EQ(got.first, reinterpret_cast<const char*>(c.low())) << t;
    EXPECT_EQ(got.second, std::string(reinterpret_cast<const char*>(c.high()))) << t;
    EXPECT_EQ(got.second.size(), 64u) << t;  // the upper key padded with 0xFF
  }
}

// Sets fields that parsing leaves alone, so that a field dropped by either writeFrozen or
// readFrozen is noticed.
TEST(SearchSpec, FrozenFormRoundTrips) {
  SearchSpec spec;
  ASSERT_EQ(Parse(&spec, u"a:c \"b * d\" -(e +12*)", kParseNumberPrefix), kParseOk);
  spec.otherField = 9;
  spec.options = kRelationAllTerms | kRelationWords;
  spec.conditions[0].flags |= 0x30000;  // both halves of the flags word
  spec.conditions[0].fuzziness = 3;
  spec.conditions[0].fuzzSkip = 2;
  spec.conditions[0].keyArea[0] = 0x11;  // the kept-term scan's header bytes travel
  spec.conditions[2].field = kConditionAllFields;

  const size_t size = SearchSpec::writeFrozen(spec, nullptr);
  std::vector<uint8_t> bytes(size);
  ASSERT_EQ(SearchSpec::writeFrozen(spec, bytes.data()), size);
  SearchSpec back;
  // A value left from earlier use: the read must put otherWindow back to 0 rather than keep 77.
  back.otherWindow = 77;
  ASSERT_TRUE(SearchSpec::readFrozen(&back, bytes.data(), bytes.size()));
  EXPECT_TRUE(SameSteps(Steps(back), Steps(spec))) << SearchSpec::programText(back);
  EXPECT_TRUE(SameConditions(back, spec));
  EXPECT_EQ(back.otherField, 9);
  EXPECT_EQ(back.options, spec.options);
  EXPECT_EQ(back.otherWindow, 0u);

  // The record-position kind keeps its positions in the fixed part.
  SearchSpec positions;
  // The kind is set before parsePositions, which adds kConditionRange for "4:19" and stores 4 and
  // 19 as the first and last position.
  positions.conditions[0].flags = kConditionPositions;
  ASSERT_EQ(SearchSpec::parsePositions(u"4:19", 4, &positions), kParseOk);
  std::vector<uint8_t> frozen(SearchSpec::writeFrozen(positions, nullptr));
  SearchSpec::writeFrozen(positions, frozen.data());
  SearchSpec restored;
  ASSERT_TRUE(SearchSpec::readFrozen(&restored, frozen.data(), frozen.size()));
  EXPECT_EQ(restored.firstPosition, 4);
  EXPECT_EQ(restored.lastPosition, 19);
  EXPECT_EQ(restored.conditions[0].flags, kConditionPositions | kConditionRange);
}

// With both counts at 0 and nothing after the header, readFrozen must rebuild the single step and
// condition from the fixed part alone.
TEST(SearchSpec, FixedPartAloneRestoresAOneConditionSpec) {
  SearchSpec spec;
  ASSERT_EQ(Parse(&spec, u"word", 0), kParseOk);
  spec.conditions[0].flags |= kConditionUnique;
  std::vector<uint8_t> bytes(SearchSpec::writeFrozen(spec, nullptr));
  SearchSpec::writeFrozen(spec, bytes.data());
  bytes.resize(kFrozenHeaderSize);
  // The step count lies at offset 164 and the condition count at 168, both four bytes in
  // little-endian order.
  putLe32(bytes.data() + 164, 0);
  putLe32(bytes.data() + 168, 0);

  SearchSpec back;
  ASSERT_EQ(Parse(&back, u"x y z", 0), kParseOk);  // a search with heap arrays
  ASSERT_TRUE(SearchSpec::readFrozen(&back, bytes.data(), bytes.size()));
  EXPECT_EQ(back.stepCount, 1);
  EXPECT_EQ(back.conditionCount, 1);
  EXPECT_STREQ(SearchSpec::programText(back), "Push0");
  EXPECT_TRUE(SameConditions(back, spec));
  EXPECT_EQ(TextOf(back), "WORD");
  EXPECT_EQ(SearchSpec::writeProgramBlock(back, nullptr), 0);
}

// Each entry spoils one otherwise good form. The target spec holds a parsed search beforehand, so
// the checks also show that a failed read leaves nothing of it behind.
TEST(SearchSpec, DamagedFrozenFormsGiveTheEmptySpec) {
  SearchSpec good;
  ASSERT_EQ(Parse(&good, u"a b", 0), kParseOk);  // Push0 Push1 Or over 2 conditions
  std::vector<uint8_t> bytes(SearchSpec::writeFrozen(good, nullptr));
  SearchSpec::writeFrozen(good, bytes.data());
  // A frozen step takes 10 bytes: the operation in 2, then a in 4 at offset 2 and b in 4 at offset
  // 6. The three steps end at steps + 30, where the first condition begins.
  const size_t steps = kFrozenHeaderSize;
  struct Damage {
    const char* name;
    size_t offset;
    int width;
    uint32_t value;
  };
  // The negative index is 0xFFFFFFFE, that is -2, because -1 is valid and stands for every record.
  const Damage damages[] = {
      {"StepCountPastTheBytes", 164, 4, 0x10000000},
      {"ConditionCountPastTheBytes", 168, 4, 0x7FFFFFFF},
      {"NegativeConditionCountWithTwoConditionsUsed", 168, 4, 0xFFFFFFFF},
      {"ConditionIndexOutOfRange", steps + 10 + 2, 4, 2},
      {"NegativeConditionIndex", steps + 2, 4, 0xFFFFFFFE},
      {"PhraseRunsPastTheConditions", steps + 2, 4, 1},
      {"NegativePhraseCount", steps + 6, 4, 0xFFFFFFFF},
      {"OperatorLeftAsOperand", steps + 20, 2, 5},
      {"UnknownOperation", steps + 20, 2, 9},
      {"LowerKeyLengthPastTheEnd", steps + 30 + 14, 2, 0xFFFF},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> damaged = bytes;
    // Setting a to 1 alone would leave the valid program Push1 Push1 Or. Only with b at 2 does the
    // phrase reach for condition 2, which does not exist.
    if (d.name == std::string("PhraseRunsPastTheConditions"))
      putLe32(damaged.data() + steps + 6, 2);
    if (d.width == 4) {
      putLe32(damaged.data() + d.offset, d.value);
    } else {
      putLe16(damaged.data() + d.offset, static_cast<uint16_t>(d.value));
    }
    SearchSpec spec;
    ASSERT_EQ(Parse(&spec, u"p q r", 0), kParseOk);
    EXPECT_FALSE(SearchSpec::readFrozen(&spec, damaged.data(), damaged.size())) << d.name;
    EXPECT_EQ(spec.stepCount, 1) << d.name;
    EXPECT_EQ(spec.conditionCount, 1) << d.name;
    EXPECT_STREQ(SearchSpec::programText(spec), "Push0") << d.name;
    EXPECT_EQ(spec.conditions[0].flags, 0u) << d.name;
  }
  // Cut anywhere after the fixed part.
  for (size_t size = kFrozenHeaderSize; size < bytes.size(); ++size) {
    SearchSpec spec;
    EXPECT_FALSE(SearchSpec::readFrozen(&spec, bytes.data(), size)) << size;
    EXPECT_EQ(spec.conditionCount, 1) << size;
  }
}

// A copy gets its own arrays, and a null source is the way to reset a spec: both pointers return
// to the embedded elements.
TEST(SearchSpec, AssignCopiesAndResets) {
  SearchSpec source;
  ASSERT_EQ(Parse(&source, u"a \"b c\" +d", 0), kParseOk);
  source.firstPosition = 3;
  source.otherWindow = 12;
  SearchSpec copy;
  ASSERT_TRUE(SearchSpec::assign(&copy, &source));
  EXPECT_TRUE(SameSteps(Steps(copy), Steps(source)));
  EXPECT_TRUE(SameConditions(copy, source));
  EXPECT_NE(copy.conditions, source.conditions);
  EXPECT_EQ(copy.otherWindow, 12u);
  EXPECT_EQ(copy.firstPosition, 3);

  ASSERT_TRUE(SearchSpec::assign(&copy, nullptr));
  EXPECT_EQ(copy.conditions, &copy.embeddedCondition);
  EXPECT_EQ(copy.program, &copy.embeddedStep);
  EXPECT_EQ(copy.conditionCount, 1);
  EXPECT_STREQ(SearchSpec::programText(copy), "Push0");
  EXPECT_EQ(copy.conditions[0].flags, 0u);
}

// When memory runs out, reserve and assign return false and leave a usable spec with both counts
// at 1, not a half-filled one.
TEST(SearchSpec, ExhaustedMemoryFallsBackToTheEmbeddedElements) {
  SearchSpec spec;
  PrivateHeapFailNext(1);
  EXPECT_FALSE(SearchSpec::reserve(&spec, 5, 1));
  // Back to 0 before the next parse, which has to succeed.
  PrivateHeapFailNext(0);
  EXPECT_EQ(spec.stepCount, 1);
  EXPECT_EQ(spec.program, &spec.embeddedStep);

  SearchSpec source;
  ASSERT_EQ(Parse(&source, u"a b c", 0), kParseOk);
  PrivateHeapFailNext(2);
  EXPECT_FALSE(SearchSpec::assign(&spec, &source));
  PrivateHeapFailNext(0);
  EXPECT_EQ(spec.conditionCount, 1);
  EXPECT_EQ(spec.stepCount, 1);

  PrivateHeapFailNext(1);
  // The parser has no separate status here for failed memory and reports kParseTooComplex.
  EXPECT_EQ(Parse(&spec, u"a b c", 0), kParseTooComplex);
  PrivateHeapFailNext(0);
}

TEST(SearchSpec, SeveralTermsAndOtherWindows) {
  // A phrase counts as one term however many words it has, and so does "-x", whose other operand
  // is every record.
  const std::pair<const char16_t*, bool> texts[] = {
      {u"a", false}, {u"-x", false}, {u"a b", true}, {u"\"a b\"", false}, {u"a -b", true}};
  for (const auto& [text, several] : texts) {
    SearchSpec spec;
    ASSERT_LE(Parse(&spec, text, 0), kParseEmpty);
    EXPECT_EQ(SearchSpec::hasSeveralTerms(spec), several) << search_test::Utf8(text, 5);
  }
  EXPECT_TRUE(SearchSpec::refersToOtherWindow(kConditionRelational));
  EXPECT_TRUE(SearchSpec::refersToOtherWindow(kConditionFromWindow));
  // Adding kConditionUnique turns the answer for kConditionFromWindow to false, so the function
  // cannot be reduced to testing for either bit.
  EXPECT_FALSE(SearchSpec::refersToOtherWindow(kConditionFromWindow | kConditionUnique));
  EXPECT_FALSE(SearchSpec::refersToOtherWindow(kConditionTags));
}

// Adds nothing to its base, which supplies the file_ that createTemporary needs.
class SearchSpecUses : public selection::testing_support::LocalFileTest {};

// Follows the use count of the term list: 1 for the test, 2 with spec, 3 with copy, then down
// again as each spec is destroyed.
TEST_F(SearchSpecUses, EveryCopyHoldsItsOwnUseOfBitmapAndTermList) {
  selection::BMCB* bitmap = selection::testing_support::MakeBitmap({3, 9});
  selection::IDESC* keys = selection::IDESC::createTemporary(file_);
  ASSERT_NE(keys, nullptr);
  {
    SearchSpec spec;
    spec.setBitmap(bitmap);
    spec.setTermList(keys);
    // Setting the same object again must neither add a use nor drop the one held, so the count
    // stays at 2.
    spec.setBitmap(bitmap);  // the same one again holds still one use
    spec.setTermList(keys);
    EXPECT_EQ(keys->useCount(), 2u);
    {
      SearchSpec copy;
      ASSERT_TRUE(SearchSpec::assign(&copy, &spec));
      EXPECT_EQ(copy.withinBitmap, bitmap);
      EXPECT_EQ(copy.termList, keys);
      EXPECT_EQ(keys->useCount(), 3u);
    }
    EXPECT_EQ(keys->useCount(), 2u);
    // A frozen form holds neither, so a search read from one lets both go.
    std::vector<uint8_t> frozen(SearchSpec::writeFrozen(spec, nullptr));
    SearchSpec::writeFrozen(spec, frozen.data());
    SearchSpec thawed;
    thawed.setBitmap(bitmap);
    ASSERT_TRUE(SearchSpec::readFrozen(&thawed, frozen.data(), frozen.size()));
    EXPECT_EQ(thawed.withinBitmap, nullptr);
    EXPECT_EQ(thawed.termList, nullptr);
  }
  EXPECT_EQ(keys->useCount(), 1u);
  // The inner block has to end first, so that the specs have given up their uses before the test
  // gives up its own.
  selection::IDESC::release(keys);
  // Every search gave its use back: the test's was the last.
  EXPECT_TRUE(selection::BMCB::release(bitmap));
}

}  // namespace
}  // namespace norvane
