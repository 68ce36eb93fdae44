/*
 * Checks the line table through a generator with known text, mostly at one character a line so
 * that line numbers equal text positions. Work is measured with the table's break counter: an
 * unchanged count proves that stored lines were reused. Failed growth is forced through the
 * private heap, which drives the table into its thinned state. Because the table is shared by the
 * whole process, the fixture binds it afresh through its own font set and generator.
 */
#include "Client/Program/Source/formats/LineTable.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FieldText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane::formats {
namespace {

using formats_test::FaceTest;
using formats_test::LayoutWriter;
using formats_test::TestFace;

// A character a line at width 10.
constexpr int32_t kOneCharacter = formats_test::kTestCharWidth;

// Loads a layout with two fields, 1 and 2, and asks for lines with the test face's font set and no
// device. Field 3 is absent on purpose for the test that needs a field without an item.
class LineTableTest : public FaceTest {
 protected:
  void SetUp() override {
    FaceTest::SetUp();
    LayoutWriter w(40, 10);
    w.field(1, 0, 0, 40, 5);
    w.field(2, 0, 5, 40, 10);
    load(w);
  }
  void TearDown() override {
    // Clears a failure that was requested but not used up, which would otherwise hit an allocation
    // in a later test.
    PrivateHeapFailNext(0);
    FaceTest::TearDown();
  }
  const LineEntry* line(int32_t index, int32_t width = kOneCharacter) {
    return table().getLine(index, 0, &face_.set, generator_, width);
  }
  static LineTable& table() { return LineTable::instance(); }
  TestFace face_;
};

TEST_F(LineTableTest, LinesPastTheEndAreEmptyAndStoredLinesAreNotBrokenAgain) {
  generatorWith({"", "abcde"})->selectField(1);
  const LineEntry* past = line(12);
  ASSERT_NE(past, nullptr);
  EXPECT_EQ(past[0].start, 5);
  EXPECT_EQ(past[1].start, 5);
  EXPECT_EQ(table().endLine(), 5);
  const int64_t breaks = table().breaks();
  const LineEntry* third = line(3);
  EXPECT_EQ(third[0].start, 3);
  EXPECT_EQ(third[1].start, 4);
  EXPECT_EQ(third[0].xOffset, 0) << "the breaker's offset for a line starting at 3";
  EXPECT_EQ(line(1)[0].xOffset, 1);
  EXPECT_EQ(table().breaks(), breaks) << "no line broken again";
  EXPECT_EQ(table().lineOfPosition(0, &face_.set, generator_, kOneCharacter, 3), 3);
  // A generator that goes lets go of the table.
  dropRecord();
  EXPECT_EQ(table().computed(), 0);
  EXPECT_EQ(table().endLine(), kNoEndLine);
}

// Writes each line it is given as "row column text".
struct RecordingSink final : TextSink {
  void writeCharacters(int column, int row, const char* text, int count, bool) override {
    lines.push_back(std::to_string(row) + " " + std::to_string(column) + " " +
                    std::string(text, size_t(count)));
  }
  std::vector<std::string> lines;
};

TEST_F(LineTableTest, WithoutASurfaceTheLinesGoToTheTextSink) {
  generatorWith({"", "abcdefg"})->selectField(1);
  RecordingSink sink;
  FieldTextDrawing d;
  d.rectangle = {4, 2, 7, 5};  // columns 4-7, rows 2-4
  d.firstLine = 1;
  d.generator = generator_;
  d.fontSet = nullptr;
  d.sink = &sink;
  SetLineBreakFunction([](TextGenerator* g, DcHandle dc, FontSet* set, int32_t start, int32_t,
                          uint32_t options, int32_t* next, int32_t* x) {
    // Two characters a line, whatever the width.
    return formats_test::CharacterBreaker(g, dc, set, start, 2 * kOneCharacter, options, next, x);
  });
  EXPECT_EQ(DrawFieldText(d), 0);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"2 6 cd", "3 5 ef", "4 4 g"}))
      << "lines 1 to 3 at the rectangle's left plus their offsets";
}

TEST_F(LineTableTest, ANewWidthFieldOrGenerationResetsTheTableAndTheSameKeysDoNot) {
  TextGenerator* generator = generatorWith({"", "abcdef", "xyz"});
  generator->selectField(1);
  line(4);
  const int64_t once = table().breaks();
  line(4);
  EXPECT_EQ(table().breaks(), once) << "same keys";
  line(1, 2 * kOneCharacter);
  // Two lines, 0 and 1, were broken at the new width; the five from the old width are gone.
  EXPECT_EQ(table().computed(), 2) << "a new width starts over";
  EXPECT_EQ(line(1, 2 * kOneCharacter)[0].start, 2);
  generator->selectField(2);
  EXPECT_EQ(line(1, 2 * kOneCharacter)[1].start, 3) << "field 2's own lines";
  const int64_t before = table().breaks();
  generator->invalidate();
  // Selected again after invalidate, so the field and width keys match and only the generation
  // differs.
  generator->selectField(2);
  line(1, 2 * kOneCharacter);
  EXPECT_GT(table().breaks(), before) << "a new generation breaks again";
  // A field without an item has no lines.
  generator->selectField(3);
  EXPECT_EQ(line(0), nullptr);
  EXPECT_EQ(table().getLine(0, 0, &face_.set, nullptr, 10), nullptr);
}

TEST_F(LineTableTest, ATableThatCannotGrowThinsItselfAndStillReturnsTheLine) {
  generatorWith({"", std::string(30, 'a')})->selectField(1);
  PrivateHeapFailNext(1);
  const LineEntry* twenty = line(20);
  ASSERT_NE(twenty, nullptr);
  EXPECT_EQ(twenty[0].start, 20);
  EXPECT_EQ(twenty[1].start, 21);
  EXPECT_EQ(table().stride(), 4) << "thinned twice from the inline ten entries";
  EXPECT_EQ(table().capacity(), kInlineLines);
  const int64_t breaks = table().breaks();
  const LineEntry* next = line(21);
  EXPECT_EQ(next[0].start, 21);
  EXPECT_EQ(table().breaks() - breaks, 2) << "broken again from the stored line 20";
  EXPECT_EQ(table().lineOfPosition(0, &face_.set, generator_, kOneCharacter, 22), 20);
  EXPECT_EQ(line(35)[0].start, 30) << "the end is found with a stride too";
  EXPECT_EQ(line(7)[0].start, 7);
}

TEST_F(LineTableTest, ATableOfTwentyEntriesThinsOnce) {
  generatorWith({"", std::string(30, 'a')})->selectField(1);
  line(10);
  EXPECT_EQ(table().capacity(), 20);
  PrivateHeapFailNext(1);
  EXPECT_EQ(line(20)[0].start, 20);
  EXPECT_EQ(table().stride(), 2);
  EXPECT_EQ(line(10)[1].start, 11);
}

TEST_F(LineTableTest, InvalidatingFromAPositionForgetsTheLinesFromTheOneBefore) {
  TextGenerator* generator = generatorWith({"", "abcdefgh"});
  generator->selectField(1);
  line(7);
  EXPECT_EQ(table().invalidateFrom(2, 3), 2) << "another field: its number back";
  EXPECT_EQ(table().computed(), 8);
  EXPECT_EQ(table().invalidateFrom(1, 5), 4);
  EXPECT_EQ(table().computed(), 4);
  EXPECT_EQ(table().endLine(), kNoEndLine);
  EXPECT_EQ(line(6)[0].start, 6);
}

// The lines are "aa", "bb", "c" with the break, "dd" and "ee". The literal is split after \x04
// because the d that follows is a hex digit and would be read as part of the escape.
TEST_F(LineTableTest, CountLinesCountsAParagraphFromALineAndEverythingFromMinusOne) {
  // Two paragraphs of 3 and 2 lines at two characters a line.
  generatorWith({"",
                 "aabbc\x04"
                 "ddee"})
      ->selectField(1);
  LineCountRequest request;
  request.right = 2 * kOneCharacter;
  request.fontSet = &face_.set;
  request.generator = generator_;
  request.firstLine = 0;
  EXPECT_EQ(CountLines(request), 3);
  request.firstLine = 3;
  EXPECT_EQ(CountLines(request), 2);
  request.firstLine = -1;
  EXPECT_EQ(CountLines(request), 5);
  request.maximum = 4;
  EXPECT_EQ(CountLines(request), 4);
  request.maximum = -1;
  // Without a font set a right edge of the largest width means no width.
  request.fontSet = nullptr;
  request.right = kUnlimitedWidth;
  // With no width limit only the break character ends a line, so each paragraph is one line.
  EXPECT_EQ(CountLines(request), 2);
}

}  // namespace
}  // namespace norvane::formats
