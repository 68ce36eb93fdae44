/*
 * Checks the merge text compiler, the way back to editable text and the preparation of blocks for
 * a save, with three named fields in a test editor. Expected stored forms are written out as
 * bytes, and several are also walked by the reader that the rest of the program uses, so that
 * writer and reader are held to one layout. The error report and reference counts are read right
 * after the compilation they belong to, because the next one replaces them. The later tests place
 * objects on the editor's page and look at the numbers, flags and limits the save check leaves on
 * them.
 */
#include "Client/Program/Source/designer/MergeBlockText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/services/text/MergeText.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Engine/storage/shared/FormatBlobItems.h"

namespace norvane::designer {
namespace {

using Bytes = std::vector<uint8_t>;

class MergeBlockTextTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    // Field 200 needs both 7-bit halves of a reference, and 29 lies above the older code for the
    // extra text, where codes and numbers differ by one.
    named(1, "Name");
    named(200, "Town");
    named(29, "Notes");
  }
  FEDField* named(int16_t number, const char* name) {
    FEDField* f = field(number);
    f->name = new char[std::strlen(name) + 1];
    std::strcpy(f->name, name);
    return f;
  }
  // The stored form, or empty after an error.
  Bytes compile(std::string text) {
    Bytes out;
    const int32_t size = CompileMergeText(&editor_, &text, &out);
    // Also checks that a failure appends nothing. An empty text still compiles to two bytes, so an
    // empty result can only mean an error.
    EXPECT_EQ(size < 0 ? 0u : static_cast<size_t>(size), out.size());
    return out;
  }
  std::string editable(const Bytes& stored) {
    return StoredToEditable(&editor_, stored.data(), stored.size());
  }
  FEDMerge* block(CellRect cells, const char16_t* text) {
    auto* merge = place<FEDMerge>(kKindMerge, cells);
    merge->setText(text);
    return merge;
  }
};

// The runs of a stored text as the engine and the renderer read them.
std::vector<MergeRun> Walk(const Bytes& stored) {
  // Insists that the walk ends undamaged and uses up every byte, so a missing or surplus closing
  // byte fails here.
  std::vector<MergeRun> runs;
  MergeTextWalk walk(stored.data(), stored.size());
  MergeRun run;
  while (walk.next(&run)) runs.push_back(run);
  EXPECT_TRUE(walk.ended());
  EXPECT_FALSE(walk.damaged());
  EXPECT_EQ(walk.consumed(), stored.size());
  return runs;
}

TEST_F(MergeBlockTextTest, DateReferencesInAnyCaseCarryTheirFormat) {
  for (const char* text : {"{*Date dd/mm/yy}", "{*DATE dd/mm/yy}", "{*date dd/mm/yy}"}) {
    const Bytes stored = compile(text);
    // The keyword's case is lost in the code 91, but the format keeps its letters as typed.
    EXPECT_EQ(stored, (Bytes{0, 91, 'd', 'd', '/', 'm', 'm', '/', 'y', 'y', 0, 0, 0})) << text;
    const std::vector<MergeRun> runs = Walk(stored);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].code, 0x5B);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(runs[0].dateForm), runs[0].dateFormLength),
              "dd/mm/yy");
    EXPECT_EQ(LastKeywordReferenceCount(), 1);
    EXPECT_EQ(LastFieldReferenceCount(), 0);
  }
  // The blank inside the format stays a plain blank and is not turned into a 3.
  EXPECT_EQ(compile("{*Date d MMMM}"), (Bytes{0, 91, 'd', ' ', 'M', 'M', 'M', 'M', 0, 0, 0}));
  // Without the blank it is a field name, and there is no such field.
  EXPECT_TRUE(compile("at {*Datex}").empty());
  EXPECT_EQ(LastMergeTextError().message, kMergeErrorNoSuchField);
  EXPECT_EQ(LastMergeTextError().excerpt, "{*Datex}");
  // The opening brace is at 3, so the name runs from 4 up to the closing brace at 10.
  EXPECT_EQ(LastMergeTextError().selectionStart, 4);
  EXPECT_EQ(LastMergeTextError().selectionEnd, 10);
}

TEST_F(MergeBlockTextTest, TheErrorsAreTheResourceLibrarysTexts) {
  uitest::LibraryStrings strings;
  struct Row {
    std::string text;
    const char* error;
  };
  // The last row's 65,534 characters pass the limit only through the closing pair, which makes
  // 65,536 bytes.
  for (const Row& r :
       {Row{"}", "An opening brace is missing."}, Row{"{", "A closing brace is missing."},
        Row{"{Nobody}", "This field does not exist."},
        Row{std::string(kMostStoredMergeBytes, 'x'), "The merge block is too long."}}) {
    std::string source = r.text;
    EXPECT_EQ(CompileMergeText(&editor_, &source, nullptr), -1) << r.error;
    EXPECT_EQ(LastMergeTextError().text, r.error);
  }
}

TEST_F(MergeBlockTextTest, BracesThatDoNotPairAreReportedWhereTheyFail) {
  struct Row {
    const char* text;
    uint32_t message;
    int32_t start, end;
    const char* excerpt;
  };
  // Start is the offset behind the opening brace, end the character that broke the reference, and
  // the excerpt holds up to ten bytes including that character. In the date row the start is still
  // the brace's, not the format's. For a missing opening brace the selection is the closing one
  // itself, 10 to 11.
  for (const Row& r : {
           Row{"ab{ c}", kMergeErrorNoClosingBrace, 3, 3, "ab{ "},
           Row{"ab{cd", kMergeErrorNoClosingBrace, 3, 5, "ab{cd"},
           Row{"{x", kMergeErrorNoClosingBrace, 1, 2, "{x"},
           Row{"{x y}", kMergeErrorNoClosingBrace, 1, 2, "{x "},
           Row{"{Name\r\n}", kMergeErrorNoClosingBrace, 1, 5, "{Name\r"},
           Row{"{*Date dd\n}", kMergeErrorNoClosingBrace, 1, 9, "{*Date dd\n"},
           Row{"and so on }", kMergeErrorNoOpeningBrace, 10, 11, "nd so on }"},
           Row{"{}", kMergeErrorNoClosingBrace, 1, 2, "{}"},
           Row{"Dear {Nom}", kMergeErrorNoSuchField, 6, 9, "{Nom}"},
       }) {
    EXPECT_TRUE(compile(r.text).empty()) << r.text;
    const MergeTextError& error = LastMergeTextError();
    EXPECT_EQ(error.message, r.message) << r.text;
    EXPECT_EQ(error.selectionStart, r.start) << r.text;
    EXPECT_EQ(error.selectionEnd, r.end) << r.text;
    EXPECT_EQ(error.excerpt, r.excerpt) << r.text;
  }
}

// The one-character rule is not limited to braces: "{x}" is simply x, with no field looked up.
TEST_F(MergeBlockTextTest, ABraceInBracesIsALiteralBraceBothWays) {
  const Bytes stored = compile("a{{}b{}}");
  EXPECT_EQ(stored, (Bytes{'a', '{', 'b', '}', 0, 0}));
  EXPECT_EQ(editable(stored), "a{{}b{}}");
  EXPECT_EQ(compile("{x}"), (Bytes{'x', 0, 0}));
}

TEST_F(MergeBlockTextTest, FieldsAreStoredBySevenBitHalvesOfTheirNumber) {
  const Bytes stored = compile("{town}");
  // 200 is 1 * 128 + 72, so the halves are 0x81 and 0x80 + 72 = 0xC8.
  EXPECT_EQ(stored, (Bytes{0, 95, 0x81, 0xC8, 0, 0}));
  const std::vector<MergeRun> runs = Walk(stored);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].code, 0x5F);
  EXPECT_EQ(runs[0].field, 200);
  EXPECT_EQ(LastFieldReferenceCount(), 1);
  // The name comes from the field, not from the source, so "town" returns as "Town".
  EXPECT_EQ(editable(stored), "{Town}");
  // The record renderer finds the same fields.
  std::vector<uint16_t> fields;
  const Bytes two = compile("{Name} and {Town}");
  ForEachFieldInMergeText(two.data(), two.size(), [&](uint16_t f) {
    fields.push_back(f);
    return true;
  });
  EXPECT_EQ(fields, (std::vector<uint16_t>{1, 200}));
}

TEST_F(MergeBlockTextTest, TrailingBlanksAndLineBreaksAreDropped) {
  std::string text = "Total {Name}  \r\n \n";
  // Five letters, one stored space, four bytes for the field and the closing pair make 12.
  EXPECT_EQ(CompileMergeText(&editor_, &text, nullptr), 12);
  EXPECT_EQ(text, "Total {Name}");
  EXPECT_EQ(compile("Total {Name}  \r\n \n"), compile("Total {Name}"));
  // CR LF, LF CR and a single CR each give one 5.
  EXPECT_EQ(compile("a b\r\nc\n\rd\re"), (Bytes{'a', 3, 'b', 5, 'c', 5, 'd', 5, 'e', 0, 0}));
  EXPECT_EQ(compile(" \r\n"), (Bytes{0, 0}));
  // A 0 byte would start a code: it is dropped wherever it stands.
  EXPECT_EQ(compile(std::string("a\0b{*Date d\0d}", 15)),
            (Bytes{'a', 'b', 0, 91, 'd', 'd', 0, 0, 0}));
}

// Codes 27 and 59 are the extra text, and 30 and 62 are both field 29. Code 33 shows that a
// keyword wins over an older field code, 7 has no field here, and 120 is neither and leaves
// nothing.
TEST_F(MergeBlockTextTest, OlderSingleByteFieldCodesReadBack) {
  struct Row {
    uint8_t code;
    bool extraText;
    const char* editable;
  };
  for (const Row& r : {Row{27, true, "{**}"}, Row{59, true, "{**}"}, Row{27, false, "{??}"},
                       Row{1, false, "{Name}"}, Row{33, false, "{+I}"}, Row{30, false, "{Notes}"},
                       Row{62, false, "{Notes}"}, Row{7, false, "{??}"}, Row{120, false, ""}}) {
    editor_.flags = r.extraText ? kEditorExtraTextUsable : 0;
    EXPECT_EQ(editable(Bytes{0, r.code, 0, 0}), r.editable) << int(r.code);
  }
  editor_.flags = kEditorExtraTextUsable;
  EXPECT_EQ(compile("{**}"), (Bytes{0, 95, 0x80, 0x80, 0, 0}));
  editor_.flags = 0;
  EXPECT_TRUE(compile("{**}").empty());
}

// Texts come back unchanged only if they are already in the form the reader writes: keywords
// spelled as in the table, CR LF for breaks, and no blanks at the end.
TEST_F(MergeBlockTextTest, CompilingThenDecompilingGivesTheTextBack) {
  editor_.flags = kEditorExtraTextUsable;
  for (const char* text : {
           "",
           "plain words",
           "Dear {Name},\r\n{+B}Total{-B} {*Page} of {*Records}",
           "{*Record}/{*ID} {+U}{+I}x{-I}{-U} {HTML-BR}{HTML-P}{XML}",
           "{*Date d MMMM yyyy} {{}x{}} {**} caf\xE9",
           "{Town}\r\n\r\n{Notes}",
       }) {
    const Bytes stored = compile(text);
    ASSERT_FALSE(stored.empty()) << text;
    Walk(stored);
    EXPECT_EQ(editable(stored), text);
  }
  // The wide form goes through the stored text's own conversion.
  std::vector<uint8_t> stored;
  ASSERT_GT(CompileObjectText(&editor_, u"caf\u00E9 {Name}", &stored), 0);
  char16_t* back = MergeTextToEditable(&editor_, stored.data(), stored.size());
  EXPECT_EQ(std::u16string(back), u"caf\u00E9 {Name}");
  // The wide text was allocated for the caller, who must release it as an array.
  delete[] back;
}

// The rows end after a lone 0, in the middle of a field number, in a date without its closing 0,
// and without a closing pair. Only the text before the damage may come back.
TEST_F(MergeBlockTextTest, DamagedStoredTextStopsAtItsEnd) {
  for (const Bytes& stored :
       {Bytes{'a', 0}, Bytes{'a', 0, 95, 0x81}, Bytes{'a', 0, 91, 'd'}, Bytes{'a'}}) {
    EXPECT_EQ(editable(stored), "a");
  }
  EXPECT_EQ(StoredToEditable(&editor_, nullptr, 0), "");
}

TEST_F(MergeBlockTextTest, AStoredFormPast65534BytesIsRefusedNotWrapped) {
  // 65,532 characters and the closing pair are exactly the limit; one more character is refused.
  std::string most(kMostStoredMergeBytes - 2, 'x');
  EXPECT_EQ(CompileMergeText(&editor_, &most, nullptr), kMostStoredMergeBytes);
  std::string over(kMostStoredMergeBytes - 1, 'x');
  EXPECT_EQ(CompileMergeText(&editor_, &over, nullptr), -1);
  EXPECT_EQ(LastMergeTextError().message, kMergeErrorTooLong);
  // Each field takes four bytes: the limit is on the stored form.
  std::string fields;
  // The stored form is 16,384 * 4 + 2 = 65,538 bytes.
  for (int i = 0; i < 16384; ++i) fields += "{Name}";
  EXPECT_EQ(CompileMergeText(&editor_, &fields, nullptr), -1);
}

TEST_F(MergeBlockTextTest, PreparingNumbersTheLiveBlocksAndMarksWhatTheyReferTo) {
  FEDMerge* plain = block({0, 0, 5, 1}, u"Words only");
  FEDMerge* deleted = block({0, 1, 5, 2}, u"{Name}");
  deleted->flags |= kObjectDeleted;
  deleted->identifier = 77;
  FEDMerge* both = block({0, 2, 5, 3}, u"{Name} on {*Page}");
  // Starts with the wrong flag set, so the check must clear it and not merely add the right one.
  both->mergeFlags = kMergeHasNoFields;
  FEDMerge* failed = nullptr;
  ASSERT_TRUE(PrepareMergeBlocks(&editor_, &failed));
  EXPECT_EQ(failed, nullptr);
  // The block placed later gets the first number, so numbers follow the editor's list and not the
  // order of placing. The deleted block between them uses up none.
  EXPECT_EQ(both->identifier, 0x4000);
  EXPECT_EQ(plain->identifier, 0x4001);
  EXPECT_EQ(deleted->identifier, 77);
  EXPECT_EQ(plain->mergeFlags, kMergeHasNoFields);
  EXPECT_EQ(both->mergeFlags, kMergeHasKeywords);
  // The field takes 4 bytes, " on " another 4, the page keyword 2 and the closing pair 2.
  EXPECT_EQ(both->workSize, 12);
  EXPECT_EQ(both->workValue, 5);

  FEDMerge* bad = block({0, 4, 5, 5}, u"{Nobody}");
  EXPECT_FALSE(PrepareMergeBlocks(&editor_, &failed));
  EXPECT_EQ(failed, bad);
  EXPECT_EQ(LastMergeTextError().message, kMergeErrorNoSuchField);
}

TEST_F(MergeBlockTextTest, AnAutomaticWidthBlockGrowsToWhatStandsInItsWay) {
  editor_.pageRight = 60;
  FEDMerge* inBox = block({5, 5, 10, 6}, u"x");
  inBox->mergeFlags = kMergeAutomaticWidth;
  place(kKindLine, {2, 4, 30, 7});    // encloses it
  place(kKindField, {40, 5, 45, 6});  // beyond the box
  // Spans the rows of all three blocks and starts at column 12, so it would stop them there if
  // backgrounds counted as obstacles.
  place<FEDGraphic>(kKindGraphic, {12, 0, 20, 20})->options |= kGraphicBackground;
  FEDMerge* free = block({5, 10, 10, 11}, u"y");
  free->mergeFlags = kMergeAutomaticWidth;
  place(kKindText, {20, 12, 25, 13});  // on other rows
  FEDMerge* blocked = block({5, 15, 10, 16}, u"z");
  blocked->mergeFlags = kMergeAutomaticWidth;
  place(kKindLine, {25, 14, 26, 18});  // a vertical line in its way
  ASSERT_TRUE(PrepareMergeBlocks(&editor_, nullptr));
  // The box's right edge is 30, so the limit is 29 and the field at 40 is never reached.
  EXPECT_EQ(inBox->workValue, 29);
  EXPECT_EQ(free->workValue, 60);
  // The line reaches above and below the block but does not start left of it, so it is an obstacle
  // at 25 and not an enclosing box.
  EXPECT_EQ(blocked->workValue, 25);
  EXPECT_TRUE(editor_.flags & kEditorMergeReachesRightEdge);

  // This block alone had reached the page edge. With a fixed width it keeps its own right edge,
  // 10, and the editor's flag must go.
  free->mergeFlags = 0;
  ASSERT_TRUE(PrepareMergeBlocks(&editor_, nullptr));
  EXPECT_EQ(free->workValue, 10);
  EXPECT_FALSE(editor_.flags & kEditorMergeReachesRightEdge);
}

TEST_F(MergeBlockTextTest, FieldReferencesInThePageFooting) {
  editor_.pageBottom = 20;
  editor_.pageFootingRows = 2;
  block({0, 5, 5, 6}, u"{Name}");     // in the body
  block({0, 18, 5, 19}, u"{*Page}");  // in the footing, no field
  block({0, 19, 5, 20}, u"");
  // The footing covers rows 18 and 19. The blocks there hold a keyword or nothing, and the only
  // field reference is in the body.
  EXPECT_FALSE(PageFootingHasFieldRefs(&editor_));
  FEDMerge* footing = block({0, 19, 5, 20}, u"by {Name}");
  EXPECT_TRUE(PageFootingHasFieldRefs(&editor_));
  footing->flags |= kObjectDeleted;
  EXPECT_FALSE(PageFootingHasFieldRefs(&editor_));
}

}  // namespace
}  // namespace norvane::designer
