/*
 * Checks three things: the expansion of merge item records into cells, the conversion of cells to
 * HTML or plain text, and the walk over the field numbers a merge text names. The expansion tests
 * put a header before the merge text with item, let FakeFields and FixedProvider supply the
 * inserted text, and compare cells or the string charsOf makes of them. Merge texts that hold 0
 * bytes are built with an explicit length, because a bare literal would end at the first escape.
 */
#include "Client/Program/Source/services/text/MergeText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace norvane {
namespace {

// A merge item record: the 30-byte header (byte 1 and byte 28 as given),
// then the merge text.
std::vector<std::uint8_t> item(const std::string& text, std::uint8_t byte1 = 0,
                               std::uint8_t byte28 = 0) {
  // All header bytes but 1 and 28 stay 0, so a case turns on just the flags it passes. With the
  // default byte 1 the header is the 30-byte one and separators 4 and 5 do not break lines.
  std::vector<std::uint8_t> bytes(kMergeItemHeaderLength, 0);
  bytes[1] = byte1;
  bytes[kMergeItemFlagsOffset] = byte28;
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// Drops the attributes, so a comparison of these strings says nothing about styles; the tests
// check attributes separately.
std::string charsOf(const std::vector<TextCell>& cells) {
  std::string s;
  for (TextCell c : cells) s += char(CellChar(c));
  return s;
}

// Fields of a record by number; expandable unless listed as hidden.
class FakeFields : public MergeTextFields {
 public:
  // Only the presence of the key counts; the bool stored with it is not read.
  bool expandsField(std::uint16_t field) override { return hidden.count(field) == 0; }
  TextSource* fieldSource(std::uint16_t field) override {
    const auto found = texts.find(field);
    if (found == texts.end()) return nullptr;
    // The cells live in the map and not in a local vector, so they outlast this call while the
    // source is in use. Asking for the same field again refills its block.
    std::vector<TextCell>& cells = blocks[field];
    cells.clear();
    // Attribute 1 gives field cells a bit that no style uses, which lets a test see that a style
    // is added to the cell's own attribute and does not replace it.
    for (unsigned char c : found->second) cells.push_back(MakeCell(c, 1));
    return CellBlockTextSource::create(cells.data(), std::int32_t(cells.size()), false, false);
  }
  std::map<std::uint16_t, std::string> texts;
  std::map<std::uint16_t, bool> hidden;
  std::map<std::uint16_t, std::vector<TextCell>> blocks;
};

// Spells out the operation it was asked for, so the expected string shows which escape led to
// which operation: code 0x5B with the argument "arg" gives "op4arg". The text is built the same
// way whether out is null or not, so the counting call and the writing call agree on the length.
class FixedProvider : public GeneratedTextProvider {
 public:
  std::int32_t generate(int operation, const char* argument, bool, TextCell* out) override {
    const std::string text =
        "op" + std::to_string(operation) + (argument != nullptr ? argument : "");
    if (out != nullptr) {
      for (std::size_t i = 0; i < text.size(); ++i) out[i] = MakeCell(std::uint8_t(text[i]), 0);
    }
    return std::int32_t(text.size());
  }
};

std::vector<TextCell> cells(const std::string& text, std::uint8_t attribute) {
  std::vector<TextCell> out;
  for (unsigned char c : text) out.push_back(MakeCell(c, attribute));
  return out;
}

TEST(MergeText, MarkupEscapesStylesBreaksAndCharactersAboveAscii) {
  // Two styles that touch without a plain cell between them: the bold tag has to close before the
  // italic one opens, or the tags would overlap.
  std::vector<TextCell> boldThenItalic = cells("a<b", kStyleBold);
  const std::vector<TextCell> italic = cells("&c", kStyleItalic);
  boldThenItalic.insert(boldThenItalic.end(), italic.begin(), italic.end());
  const std::vector<TextCell> broken = cells("x\x04y\x02z", 0);
  // The cells "x 4 y 2 z" show how separators depend on mode and flag. With breaksCount, 4 becomes
  // a line break or a paragraph boundary while 2 is a blank; without it both are blanks. Plain
  // text writes 5 as CR LF and drops the bold tags, yet still escapes ">" as "&gt;". Byte 0x80 and
  // the UTF-8 bytes E2 82 AC both end as 8364, the number of U+20AC.
  const struct {
    const char* name;
    std::vector<TextCell> cells;
    int mode;
    bool breaksCount;
    bool utf8;
    std::string expected;
  } cases[] = {
      {"BoldLessThan", cells("a<b", kStyleBold), kMarkupLineBreaks, true, false, "<b>a&lt;b</b>"},
      {"BoldToItalicClosesFirst", boldThenItalic, kMarkupLineBreaks, true, false,
       "<b>a&lt;b</b><i>&amp;c</i>"},
      {"ParagraphsAroundAndBetween", broken, kMarkupParagraphs, true, false, "<p>x</p><p>y z</p>"},
      {"LineBreak", broken, kMarkupLineBreaks, true, false, "x<br>y z"},
      {"BreaksNotCountingAreBlanks", broken, kMarkupLineBreaks, false, false, "x y z"},
      {"PlainTextDropsStyles",
       cells("a>b\x05"
             "c",
             kStyleBold),
       kMarkupPlainText, true, false, "a&gt;b\r\nc"},
      {"Latin1ByteIsItsCodePoint", cells("\xE9", 0), kMarkupLineBreaks, true, false, "&#233;"},
      {"EuroByteIsTheEuroSign", cells("\x80", 0), kMarkupLineBreaks, true, false, "&#8364;"},
      {"Utf8EuroIsTheEuroSign", cells("\xE2\x82\xAC", 0), kMarkupLineBreaks, true, true, "&#8364;"},
      {"ControlsAreDropped",
       cells("a\x01\x1F"
             "b",
             0),
       kMarkupLineBreaks, true, false, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TextCell> out =
        CellsToMarkup(c.cells.data(), std::int32_t(c.cells.size()), c.mode, c.breaksCount, c.utf8);
    EXPECT_EQ(charsOf(out), c.expected);
    // Styles must survive only as tags; the output cells themselves carry attribute 0.
    for (TextCell cell : out) EXPECT_EQ(CellAttribute(cell), 0);
  }
}

TEST(MergeText, ExpansionFollowsStylesFieldReferencesAndGeneratedTexts) {
  FakeFields fields;
  fields.texts = {{1, "one"}, {0, "zero"}, {200, "wide"}, {3, ""}};
  fields.hidden[4] = true;
  fields.texts[4] = "secret";
  FixedProvider provider;
  // Code 65 first counts as 33 and then, being above 27, means field 32, which has no text here
  // and so expands to nothing. The two-byte form 01 48 is 1 * 128 + 72 = 200. An empty or hidden
  // field takes the line break behind it along, and with 0x10 in byte 28 also the separators 2 and
  // 3, so each of these cases leaves "ab".
  const struct {
    const char* name;
    std::vector<std::uint8_t> item;
    std::string expected;
  } cases[] = {
      {"PlainCharacters", item("ab"), "ab"},
      {"OneByteReference", item(std::string("<\0\x01>", 4)), "<one>"},
      {"Code27IsFieldZero", item(std::string("\0\x1B", 2)), "zero"},
      {"Code65CountsAs33", item(std::string("\0\x41", 2)), ""},
      {"TwoByteReference", item(std::string("\0\x5F\x01\x48", 4)), "wide"},
      {"EmptyFieldDropsTheLineBreakBehind",
       item(std::string("a\0\x03\x04"
                        "b",
                        5)),
       "ab"},
      {"HiddenFieldIsNotExpanded",
       item(std::string("a\0\x04\x05"
                        "b",
                        5)),
       "ab"},
      {"ItemSeparatorsGoWhenTheItemSaysSo",
       item(std::string("a\0\x03\x02\x03"
                        "b",
                        6),
            0, 0x10),
       "ab"},
      {"GeneratedWithArgument",
       item(std::string("\0\x5B"
                        "arg\0"
                        "!",
                        7)),
       "op4arg!"},
      {"GeneratedOperations", item(std::string("\0\x5A\0\x5C\0\x5D\0\x5E", 8)), "op3op1op0op2"},
      {"EndEscapeStops", item(std::string("a\0\0b", 4)), "a"},
      {"Utf8TextToAnsi",
       item("\xEF\xBB\xBF"
            "\xC3\xA9"),
       "\xE9"},
      {"MarkedHtml",
       item(std::string("\0\x60\0\x22"
                        "a<b",
                        7)),
       "<b>a&lt;b</b>"},
      {"LongHeaderSkipsFourMore",
       [] {
         // The four dots fill bytes 30 to 33, which belong to the long header; only "x" is merge
         // text.
         std::vector<std::uint8_t> long_item = item("....x", kMergeItemLongHeader);
         return long_item;
       }(),
       "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(charsOf(ExpandMergeText(c.item.data(), c.item.size(), false, &fields, &provider)),
              c.expected);
  }

  // Styles go into the attributes of characters and field cells alike.
  const std::vector<std::uint8_t> styled =
      item(std::string("\0\x22"
                       "a\0\x01\0\x32"
                       "b",
                       9));
  const std::vector<TextCell> out =
      ExpandMergeText(styled.data(), styled.size(), false, &fields, &provider);
  // One cell for "a", three for the text of field 1, one for "b"; the style escapes leave no
  // cells.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], MakeCell('a', kStyleBold));
  // The field's own attribute 1 is kept and bold is added: 8 | 1 = 9.
  EXPECT_EQ(out[1], MakeCell('o', kStyleBold | 1));
  EXPECT_EQ(out[4], MakeCell('b', 0));
}

TEST(MergeText, ASourceIsMadeOnlyWhenThereAreCells) {
  FakeFields fields;
  fields.texts = {{1, ""}};
  // Bold on, then a reference to the empty field 1: both are valid escapes, but neither yields a
  // cell. The provider may be null here because no text in this test asks for a generated value.
  const std::vector<std::uint8_t> onlyEscapes = item(std::string("\0\x22\0\x01", 4));
  EXPECT_EQ(CreateMergeTextSource(onlyEscapes.data(), onlyEscapes.size(), false, &fields, nullptr),
            nullptr);
  // A paragraph mark with nothing behind it must not produce an empty pair of paragraph tags.
  const std::vector<std::uint8_t> onlyMark = item(std::string("\0\x61", 2));
  EXPECT_EQ(CreateMergeTextSource(onlyMark.data(), onlyMark.size(), false, &fields, nullptr),
            nullptr);

  // Byte 0x80 is the euro sign in Windows-1252. A Unicode database gets it as the three UTF-8
  // cells E2 82 AC, which readWide joins into one UTF-16 unit.
  const std::vector<std::uint8_t> euro = item("\x80");
  TextSource* source = CreateMergeTextSource(euro.data(), euro.size(), true, &fields, nullptr);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->length(), 3);  // UTF-8 for a Unicode database
  char16_t wide[2] = {};
  std::int32_t delivered = 0;
  ASSERT_EQ(source->readWide(wide, nullptr, 0, 2, &delivered), kStatusOk);
  EXPECT_EQ(std::u16string(wide, std::size_t(delivered)), u"\u20AC");
  source->release();
}

TEST(MergeText, TheFieldsOfAMergeTextAreNamedInTextOrder) {
  // One-byte codes (27 is field 0, above 27 one less, 64-89 as n - 32),
  // the two-byte form, and a generated text whose argument holds bytes
  // that are no references.
  const std::string text(
      "a\0\x03"
      "b\0\x1B\0\x1C\0\x41\0\x5F\x01\x05\0\x5Bx\x01\0\0\x22\0\x09",
      23);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::vector<std::uint16_t> fields;
  EXPECT_TRUE(ForEachFieldInMergeText(bytes, text.size(), [&](std::uint16_t field) {
    fields.push_back(field);
    return true;
  }));
  // Code 0x1C is 28 and gives 27; 0x41 is 65, counts as 33 and gives 32; 01 05 is 128 + 5 = 133.
  // The 01 inside the argument of 0x5B is passed over, and the walk resumes behind the argument's
  // terminator, where it meets a style switch and then field 9.
  EXPECT_EQ(fields, (std::vector<std::uint16_t>{3, 0, 27, 32, 133, 9}));
  fields.clear();
  // The callback refuses at the second field, so the walk ends there and reports false; the field
  // that was refused has already been delivered.
  EXPECT_FALSE(ForEachFieldInMergeText(bytes, text.size(), [&](std::uint16_t field) {
    fields.push_back(field);
    return fields.size() < 2;
  }));
  EXPECT_EQ(fields, (std::vector<std::uint16_t>{3, 0}));

  // The text of an item starts behind its header, 34 bytes long with bit 7.
  const std::vector<std::uint8_t> longItem = item(std::string(4, 'h') + "rest", 0x80);
  const MergeTextSpan span = MergeTextOfItem(longItem.data(), longItem.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(span.text), span.length), "rest");
  // 20 bytes cannot hold even the short header, so there is no text to point to.
  EXPECT_EQ(MergeTextOfItem(longItem.data(), 20).text, nullptr);
}

}  // namespace
}  // namespace norvane
