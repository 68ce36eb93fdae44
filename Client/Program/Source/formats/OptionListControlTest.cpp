/*
 * Checks an option list from its text form to the screen: a list of codes and labels is parsed,
 * matched against the cells of a field, written back into them, laid out and drawn. Each test
 * builds its control through Parsed; plain field text goes in through Cells or TextHolder and
 * comes out through Shown, which puts a style digit after every character. Tests that need text
 * widths or drawing use the fixture OptionLayoutTest, whose device records its calls so that exact
 * coordinates can be compared. Options are measured before they are laid out, and laid out before
 * a hit test.
 */
#include "Client/Program/Source/formats/OptionListControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/FontCache.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Engine/storage/shared/RuleSetUse.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::formats {
namespace {

// Cuts each UTF-16 unit to one char, so it suits ASCII text only; the parse test, which has an
// umlaut, goes through Utf16ToUtf8 instead.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// A failed parse is reported with EXPECT because ASSERT needs a function returning void; the
// caller still gets the control and runs on.
OptionListControl Parsed(int kind, std::string_view list) {
  OptionListControl control(kind, nullptr, 1);
  EXPECT_TRUE(control.parse(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
  return control;
}

TEST(OptionListControl, ParsesCodesAndLabels) {
  const struct {
    const char* name;
    std::string list;
    // Runs parallel to labels: entry i of both describes option i.
    std::vector<std::string> codes;
    std::vector<std::string> labels;  // as shown
  } rows[] = {
      {"codes with labels, a bare code, underscore shown as blank",
       "A=First B=Second_choice C",
       {"A", "B", "C"},
       {"First", "Second choice", "C"}},
      {"any character 1 to 32 separates", "\tX=1\r\n\x01Y  ", {"X", "Y"}, {"1", "Y"}},
      {"split at the first '=' only", "K==v=w", {"K"}, {"=v=w"}},
      {"empty code", "=Blank", {""}, {"Blank"}},
      {"nothing but blanks", "  \n ", {}, {}},
      {"UTF-8 after the byte-order mark",
       "\xEF\xBB\xBF\xC3\x9C=\xC3\x9C"
       "ber N=No",
       {"\xC3\x9C", "N"},
       {"\xC3\x9C"
        "ber",
        "No"}},
  };
  for (const auto& row : rows) {
    const OptionListControl control = Parsed(kOptionRadioButtons, row.list);
    // Stops the test on a wrong count, since the loop below uses the option index on the expected
    // vectors and would read past their end.
    ASSERT_EQ(control.optionCount(), int(row.codes.size())) << row.name;
    for (int i = 0; i < control.optionCount(); ++i) {
      EXPECT_EQ(Utf16ToUtf8(control.optionCode(i)), row.codes[std::size_t(i)]) << row.name;
      EXPECT_EQ(Utf16ToUtf8(control.shownLabel(i)), row.labels[std::size_t(i)]) << row.name;
    }
    // One past the last option and -1 both give empty text, so callers may pass an index that
    // found nothing.
    EXPECT_TRUE(control.optionCode(control.optionCount()).empty()) << row.name;
    EXPECT_TRUE(control.optionLabel(-1).empty()) << row.name;
  }
}

TEST(OptionListControl, AParseAgainReplacesTheOptions) {
  OptionListControl control = Parsed(kOptionCheckBoxes, "A B C D");
  const std::string shorter = "Y=Yes";
  ASSERT_TRUE(control.parse(reinterpret_cast<const std::uint8_t*>(shorter.data()), shorter.size()));
  // One option, not five: the second parse drops the four old ones before it adds its own.
  ASSERT_EQ(control.optionCount(), 1);
  EXPECT_EQ(Narrow(control.optionLabel(0)), "Yes");
}

// Field text as cells: '|' stands for separator byte 2 and '/' for byte 3,
// each character with the style given.
std::vector<TextCell> Cells(std::string_view text, std::uint8_t style) {
  std::vector<TextCell> cells;
  for (const char c : text) {
    // Since '|' and '/' are translated, neither can appear as an ordinary character of a test
    // value.
    const std::uint8_t ch = c == '|' ? 2 : c == '/' ? 3 : static_cast<std::uint8_t>(c);
    cells.push_back(MakeCell(ch, style));
  }
  return cells;
}

// The reverse of Cells, with the low two style bits as a digit after each character: "A|C" in
// style 2 reads "A2|2C2". Separators show their style too, so a wrongly styled separator fails the
// comparison.
std::string Shown(const AttributedText& text) {
  std::string out;
  for (std::int32_t i = 0; i < text.length(); ++i) {
    const std::uint8_t ch = CellChar(text.cells()[i]);
    out += ch == 2 ? '|' : ch == 3 ? '/' : char(ch);
    out += char('0' + (CellAttribute(text.cells()[i]) & 3));
  }
  return out;
}

// Owns the reference that create returns and gives it back on destruction, so text is valid only
// as long as the holder lives.
struct TextHolder {
  explicit TextHolder(std::string_view value, std::uint8_t style = 2)
      : text(AttributedText::create(0)) {
    const std::vector<TextCell> cells = Cells(value, style);
    text->setCells(cells.data(), std::int32_t(cells.size()));
  }
  ~TextHolder() { text->release(); }
  AttributedText* text;
};

// Meets every condition for a change as long as the attributes leave out kFieldProtected; the
// refusal test below spoils one condition at a time.
OptionFieldState Writable(std::uint16_t attributes) {
  OptionFieldState state;
  state.inFile = true;
  state.attributes = attributes;
  state.received = true;
  return state;
}

TEST(OptionListControl, CheckBoxesToggleValuesOfAMultiValuedField) {
  RuleSetUse rules(CreateTermRules(0, false));
  // The row with the lower-case "a" depends on these rules, so there is no point in going on
  // without them.
  ASSERT_NE(rules.rules, nullptr);
  OptionFieldState multi = Writable(kFieldDefined | kFieldMultiValued);
  multi.rules = rules.rules;
  OptionFieldState single = Writable(kFieldDefined);
  single.rules = rules.rules;
  // Values and results: each cell followed by its style.
  const struct {
    const char* name;
    OptionFieldState field;
    const char* value;
    int option;
    bool on;
    const char* result;
  } rows[] = {
      {"B on appends separator 2 and B, Indexed", multi, "A|C", 1, true, "A2|2C2|2B2"},
      {"A off takes the separator after the first value", multi, "A|C", 0, false, "C2"},
      {"C off takes the separator before it", multi, "A|C", 2, false, "A2"},
      {"A on when present adds nothing", multi, "A|C", 0, true, "A2|2C2"},
      {"a value in other case matches under the rules", multi, "a|C", 0, false, "C2"},
      {"B off when absent changes nothing", multi, "A|C", 1, false, "A2|2C2"},
      {"on into an empty field writes no separator", multi, "", 1, true, "B2"},
      {"single-valued: separator 3 and Normal", single, "A", 2, true, "A2/1C1"},
  };
  for (const auto& row : rows) {
    // A new control and text for each row. The value is never read with readChosen first, so
    // toggleOption has to find the present values in the text itself.
    OptionListControl control = Parsed(kOptionCheckBoxes, "A=First B=Second_choice C");
    TextHolder holder(row.value);
    // The result is 1 whenever the field may be changed, even if the value was already as asked,
    // as in "A on when present".
    EXPECT_EQ(control.toggleOption(row.field, holder.text, row.option, row.on), 1) << row.name;
    EXPECT_EQ(Shown(*holder.text), row.result) << row.name;
    EXPECT_EQ(control.options()[std::size_t(row.option)].chosen, row.on) << row.name;
    // Expected in every row, including those whose text comes out the same.
    EXPECT_TRUE(holder.text->changed()) << row.name;
  }
}

TEST(OptionListControl, ChosenOptionsFollowTheTermRules) {
  RuleSetUse rules(CreateTermRules(0, false));
  ASSERT_NE(rules.rules, nullptr);
  // One control serves all rows, so each read must also clear old marks: the second row expects
  // three unchosen options right after the first has chosen A and C.
  OptionListControl control = Parsed(kOptionCheckBoxes, "A=First B C");
  const struct {
    const char* name;
    const char* value;
    std::uint8_t style;
    TermRules* rules;
    // The lowest matching option, not the first value in the text: "C|A" starts with C, which is
    // option 2, yet gives 0 for A. With no match it is -1.
    int first;
    std::vector<bool> chosen;
  } rows[] = {
      {"two values", "C|A", 2, rules.rules, 0, {true, false, true}},
      {"no value matches", "X|Y", 2, rules.rules, -1, {false, false, false}},
      {"case ignored by the rules", "a", 1, rules.rules, 0, {true, false, false}},
      {"exact without rules", "a", 1, nullptr, -1, {false, false, false}},
      {"leading and doubled separators", "||B||", 1, rules.rules, 1, {false, true, false}},
      {"a label is no code", "First", 1, rules.rules, -1, {false, false, false}},
  };
  for (const auto& row : rows) {
    const std::vector<TextCell> cells = Cells(row.value, row.style);
    EXPECT_EQ(control.readChosen(cells.data(), std::int32_t(cells.size()), false, row.rules),
              row.first)
        << row.name;
    for (std::size_t i = 0; i < row.chosen.size(); ++i) {
      EXPECT_EQ(control.options()[i].chosen, row.chosen[i]) << row.name << " option " << i;
      // An option counts as chosen in either style, but as chosenIndexed only when its value
      // stands in style 2, so the rows in style 1 expect false throughout.
      EXPECT_EQ(control.options()[i].chosenIndexed, row.chosen[i] && row.style == 2) << row.name;
    }
  }
}

TEST(OptionListControl, ReadsUtf8FieldText) {
  // The byte-order mark makes the list UTF-8, while the third argument of readChosen says the same
  // of the cells. The umlaut takes two cells there and must still match one character of the code,
  // here without any rules.
  OptionListControl control = Parsed(kOptionComboBox, "\xEF\xBB\xBF\xC3\x9C=Over N");
  std::vector<TextCell> cells;
  for (const char c : std::string("\xC3\x9C")) cells.push_back(MakeCell(std::uint8_t(c), 1));
  EXPECT_EQ(control.readChosen(cells.data(), std::int32_t(cells.size()), true, nullptr), 0);
}

TEST(OptionListControl, SetSingleOptionRefusesAFieldThatMayNotChange) {
  OptionFieldState isProtected = Writable(kFieldDefined | kFieldProtected);
  OptionFieldState outside = Writable(kFieldDefined);
  outside.inFile = false;
  OptionFieldState pending = Writable(kFieldDefined);
  pending.received = false;
  // Each row breaks exactly one condition, so a check that is dropped shows up under its own name.
  const struct {
    const char* name;
    OptionFieldState field;
  } rows[] = {{"protected", isProtected}, {"outside the file", outside}, {"not received", pending}};
  for (const auto& row : rows) {
    OptionListControl radio = Parsed(kOptionRadioButtons, "Y=Yes N=No");
    // Starts on the other option: had either call gone through, N would appear in the text.
    TextHolder holder("Y", 1);
    EXPECT_EQ(radio.setSingleOption(row.field, holder.text, 1), 0) << row.name;
    EXPECT_EQ(radio.toggleOption(row.field, holder.text, 1, true), 0) << row.name;
    EXPECT_EQ(Shown(*holder.text), "Y1") << row.name;
    EXPECT_FALSE(radio.options()[1].chosen) << row.name;
  }
}

TEST(OptionListControl, SetSingleOptionReplacesTheWholeValue) {
  OptionListControl radio = Parsed(kOptionRadioButtons, "Y=Yes N=No");
  // "Maybe" is no option of the list, but it goes as well: setting an option replaces the text,
  // not just the matching value.
  TextHolder holder("Y|Maybe", 2);
  EXPECT_EQ(radio.setSingleOption(Writable(kFieldDefined | kFieldMultiValued), holder.text, 1), 1);
  EXPECT_EQ(Shown(*holder.text), "N2");
  EXPECT_FALSE(radio.options()[0].chosen);
  EXPECT_TRUE(radio.options()[1].chosen);
  // Works on the text and marks left by the call above. The field is now single-valued, so the new
  // value is written in style 1 where the multi-valued one got style 2.
  EXPECT_EQ(radio.setSingleOption(Writable(kFieldDefined), holder.text, 0), 1);
  EXPECT_EQ(Shown(*holder.text), "Y1");
  // An index out of range writes an empty value.
  EXPECT_EQ(radio.setSingleOption(Writable(kFieldDefined), holder.text, 7), 1);
  EXPECT_EQ(holder.text->length(), 0);
}

// Gives each test a recording device with a font of fixed width, so that expected positions can be
// worked out by hand.
class OptionLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    dc_ = CreateRecordingDc(400, 200, 96);
    LogFont font;
    font.height = -16;  // Courier New on the test device: 10 pixels a character
    const std::u16string face = u"Courier New";
    // copy adds no terminator; the end of the name rests on what LogFont left in the remainder of
    // faceName.
    face.copy(font.faceName, face.size());
    font_ = CreateFontIndirect(font);
    previous_ = SelectObject(dc_, font_);
  }
  void TearDown() override {
    // The old font goes back first, because a GDI object should not be deleted while it is
    // selected into a device context.
    SelectObject(dc_, previous_);
    DeleteObject(font_);
    DeleteDC(dc_);
  }

  struct Place {
    int x, y;
    bool operator==(const Place&) const = default;
  };
  // Box 12 (16 with its gap), character width 10, lines 20 apart.
  std::vector<Place> laidOut(OptionListControl* control, int width, int* columns) {
    // layoutOptions places options by the widths that measure stores, so measuring has to come
    // first.
    control->measure(dc_, 12, 10);
    *columns = control->layoutOptions(Rect{0, 0, width, 200}, 10, 20);
    std::vector<Place> places;
    for (const OptionEntry& e : control->options()) places.push_back({e.x, e.y});
    return places;
  }

  DcHandle dc_ = 0;
  GdiHandle font_ = 0;
  GdiHandle previous_ = 0;
};

TEST_F(OptionLayoutTest, WidthsAreWholeCharacterCells) {
  OptionListControl control = Parsed(kOptionCheckBoxes, "a=Ab b=Abc_de");
  control.measure(dc_, 12, 10);
  // 16 + 20 = 36 and 16 + 60 = 76, rounded up to tens.
  EXPECT_EQ(control.options()[0].width, 40);
  // The blank shown for the underscore takes a cell like any letter: "Abc de" is six characters,
  // 60 pixels.
  EXPECT_EQ(control.options()[1].width, 80);
}

TEST_F(OptionLayoutTest, PlacesOptionsByTheLayout) {
  // Options stand 10 apart, so they start every 50 pixels. At width 150 the third ends at 140 and
  // a fourth would not fit; all five need 5 * 40 + 4 * 10 = 240. Two columns take 90, which is too
  // much for a width of 80.
  const std::string five = "1=Aa 2=Bb 3=Cc 4=Dd 5=Ee";  // each 40 wide
  // The fourth is 16 + 80 = 96, so 100 wide. With three columns it falls in the first one, and 100
  // + 40 + 40 with two gaps is 200, over 150. With two columns it falls in the second, and 40 + 10
  // + 100 is exactly 150.
  const std::string longFourth = "1=Aa 2=Bb 3=Cc 4=Abcdefgh 5=Ee";
  const struct {
    const char* name;
    std::uint8_t layout;
    std::string list;
    int width;
    int columns;
    std::vector<Place> places;
  } rows[] = {
      {"packed wraps at the right edge",
       kOptionsPacked,
       five,
       150,
       1,
       {{0, 0}, {50, 0}, {100, 0}, {0, 20}, {50, 20}}},
      {"list: one per row",
       kOptionsList,
       five,
       400,
       1,
       {{0, 0}, {0, 20}, {0, 40}, {0, 60}, {0, 80}}},
      {"table: five options in three columns",
       kOptionsTable,
       five,
       150,
       3,
       {{0, 0}, {50, 0}, {100, 0}, {0, 20}, {50, 20}}},
      {"table: all in one row when they fit",
       kOptionsTable,
       five,
       400,
       5,
       {{0, 0}, {50, 0}, {100, 0}, {150, 0}, {200, 0}}},
      {"table: a long label forces two columns",
       kOptionsTable,
       longFourth,
       150,
       2,
       {{0, 0}, {50, 0}, {0, 20}, {50, 20}, {0, 40}}},
      {"table: no room for two columns falls back to the list",
       kOptionsTable,
       five,
       80,
       1,
       {{0, 0}, {0, 20}, {0, 40}, {0, 60}, {0, 80}}},
  };
  for (const auto& row : rows) {
    OptionListControl control = Parsed(kOptionRadioButtons, row.list);
    control.setLayout(row.layout);
    int columns = 0;
    EXPECT_EQ(laidOut(&control, row.width, &columns), row.places) << row.name;
    // Rows of a packed layout do not count as columns: it reports 1 although three options stand
    // side by side.
    EXPECT_EQ(columns, row.columns) << row.name;
    EXPECT_EQ(control.columnCount(), row.columns) << row.name;
  }
}

TEST_F(OptionLayoutTest, HitTestTakesTheOptionUnderThePoint) {
  OptionListControl control = Parsed(kOptionRadioButtons, "1=Aa 2=Bb 3=Cc");
  int columns = 0;
  // Called for its effect on the control: hitTest goes by the stored positions. The options cover
  // 0 to 40, 50 to 90 and 100 to 140.
  laidOut(&control, 400, &columns);
  EXPECT_EQ(control.hitTest(55, 5, 20), 1);
  EXPECT_EQ(control.hitTest(45, 5, 20), -1);  // the gap between options
  EXPECT_EQ(control.hitTest(5, 25, 20), -1);  // below the row
}

TEST_F(OptionLayoutTest, DrawsMarksAndLabelsWhereTheLayoutPutsThem) {
  OptionDrawing drawing;
  drawing.box = 12;
  drawing.charWidth = 10;
  drawing.lineHeight = 20;
  const GdiHandle background = CreateSolidBrush(0xFFFFFF);
  drawing.background = background;
  const struct {
    const char* name;
    int kind;
    // LineTo leaves out its end point, so the second diagonal runs from 71 to 59 to cover the
    // pixels 71 down to 60 of the box. The dot lies 3 pixels inside the circle on every side.
    std::vector<std::string> calls;
  } rows[] = {
      {"check boxes: a square, crossed when chosen",
       kOptionCheckBoxes,
       {"Rectangle 0 0 12 12", "TextOut 16 0 Yes", "Rectangle 60 0 72 12", "LineTo 60 0 72 12",
        "LineTo 71 0 59 12", "TextOut 76 0 No way", "Rectangle 0 20 12 32", "TextOut 16 20 M"}},
      {"option buttons: a circle with a dot when chosen",
       kOptionRadioButtons,
       {"Ellipse 0 0 12 12", "TextOut 16 0 Yes", "Ellipse 60 0 72 12", "Ellipse 63 3 69 9",
        "TextOut 76 0 No way", "Ellipse 0 20 12 32", "TextOut 16 20 M"}},
  };
  for (const auto& row : rows) {
    // "Yes" is 46 rounded to 50 wide, so "No way" starts at 60 and ends at 140; M would start at
    // 150, the right edge, and goes to the next line. Labels start 16 after their box.
    OptionListControl control = Parsed(row.kind, "Y=Yes N=No_way M");
    const std::vector<TextCell> value = Cells("N", 1);
    control.readChosen(value.data(), std::int32_t(value.size()), false, nullptr);
    // The device keeps the calls of earlier rows, so only those after this count belong to the
    // present one.
    const std::size_t before = RecordedCalls(dc_).size();
    control.drawOptions(dc_, Rect{0, 0, 150, 100}, drawing);
    const std::vector<std::string> calls = RecordedCalls(dc_);
    std::vector<std::string> drawn;
    for (std::size_t i = before; i < calls.size(); ++i) {
      const std::string& call = calls[i];
      // Only shapes and text are compared; other calls on the device may change without failing
      // the test.
      if (call.rfind("Rectangle", 0) == 0 || call.rfind("Ellipse", 0) == 0 ||
          call.rfind("LineTo", 0) == 0 || call.rfind("TextOut", 0) == 0) {
        drawn.push_back(call);
      }
    }
    EXPECT_EQ(drawn, row.calls) << row.name;
  }
  DeleteObject(background);
}

TEST_F(OptionLayoutTest, ADropDownListDrawsItsChoiceAndTheArrowOnlyWhereAsked) {
  // Cleared before and after, so that no cached font passes between this test and others.
  FontCache::resetForTests();
  const GdiHandle background = CreateSolidBrush(0xFFFFFF);
  const struct {
    const char* name;
    const char* value;
    bool arrowShown;
    std::vector<std::string> texts;  // face and text of each output
  } rows[] = {
      {"nothing chosen: the background alone", "X", true, {}},
      {"the current record in edit mode", "N", true, {"Marlett 7", "Courier New No way"}},
      {"elsewhere, and in print", "N", false, {"Courier New No way"}},
  };
  for (const auto& row : rows) {
    OptionListControl control = Parsed(kOptionComboBox, "Y=Yes N=No_way");
    const std::vector<TextCell> value = Cells(row.value, 1);
    control.readChosen(value.data(), std::int32_t(value.size()), false, nullptr);
    ChoiceDrawing drawing;
    drawing.background = background;
    drawing.lineHeight = 20;
    // Not enough by itself: the first row asks for the arrow too, but with nothing chosen no text
    // is drawn at all.
    drawing.arrowShown = row.arrowShown;
    const std::size_t before = RecordedTexts(dc_).size();
    const std::size_t fills = RecordedFills(dc_).size();
    control.drawChoice(dc_, Rect{10, 5, 200, 25}, drawing);
    const std::vector<RecordedText> texts = RecordedTexts(dc_);
    std::vector<std::string> drawn;
    for (std::size_t i = before; i < texts.size(); ++i) {
      drawn.push_back(Narrow(texts[i].font.faceName) + " " + Narrow(texts[i].text));
      // The arrow is placed at the right edge of the rectangle, the label at its left edge, both
      // at the top.
      const int x = texts[i].text == u"7" ? 200 : 10;
      EXPECT_EQ(texts[i].at.x, x) << row.name;
      EXPECT_EQ(texts[i].at.y, 5) << row.name;
    }
    EXPECT_EQ(drawn, row.texts) << row.name;
    // Exactly one fill per call, with or without a choice, so a label drawn earlier does not stay
    // behind.
    EXPECT_EQ(RecordedFills(dc_).size(), fills + 1) << row.name;
  }
  DeleteObject(background);
  FontCache::resetForTests();
}

}  // namespace
}  // namespace norvane::formats
