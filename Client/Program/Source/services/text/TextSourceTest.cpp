/*
 * Checks the sources through their public reads, using small texts built by textOf. The cases
 * cover ranges cut at the end, spelling marks, both character encodings and reads that cross from
 * lead text into field text. Reference counts are compared along the way, because each source must
 * give back its hold on the text before the test releases its own.
 */
#include "Client/Program/Source/services/text/TextSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {
namespace {

// Makes one cell a byte, so a multi-byte UTF-8 character takes several cells with the same
// attribute. The caller gets the text with one reference and must release it.
AttributedText* textOf(const std::string& bytes, std::uint8_t attribute, int utf8 = 0) {
  std::vector<TextCell> cells;
  for (unsigned char c : bytes) {
    cells.push_back(MakeCell(c, attribute));
  }
  AttributedText* text = AttributedText::create(utf8);
  EXPECT_EQ(text->setCells(cells.data(), std::int32_t(cells.size())), 1);
  return text;
}

TEST(TextSource, AttributedTextSourceReadsCutToTheTextAndFoldsSpellingMarks) {
  AttributedText* text = textOf("word", 2);
  ASSERT_EQ(text->reserveMarks(4), 1);
  text->marks()[1] = 2;
  TextSource* source = nullptr;
  ASSERT_EQ(AttributedTextSource::create(text, &source), kStatusOk);
  EXPECT_EQ(text->references(), 2);
  std::uint8_t chars[8] = {};
  std::uint8_t attributes[8] = {};
  std::int32_t delivered = 0;
  // Ten cells are asked for from position 1, but only three of the four remain. The mark at text
  // position 1 therefore shows up at output index 0, turning 0x02 into 0x82.
  ASSERT_EQ(source->readChars(chars, attributes, 1, 10, &delivered, 1), kStatusOk);
  EXPECT_EQ(delivered, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chars), 3), "ord");
  EXPECT_EQ(attributes[0], 0x82);
  EXPECT_EQ(attributes[1], 0x02);
  ASSERT_EQ(source->readCells(nullptr, 4, 2, &delivered), kStatusOk);
  EXPECT_EQ(delivered, 0);  // past the end
  source->release();
  EXPECT_EQ(text->references(), 1);
  text->release();

  AttributedText* other = textOf("x", 1);
  // Set after the text exists, so the allocation that fails is the one for the source. The call
  // with 0 afterwards clears the setting.
  PrivateHeapFailNext(1);
  EXPECT_EQ(AttributedTextSource::create(other, &source), kStatusOutOfMemory);
  EXPECT_EQ(source, nullptr);
  PrivateHeapFailNext(0);
  other->release();
}

TEST(TextSource, ReadWideWidensWindows1252AndDecodesUtf8) {
  // The literal is split because a hex escape takes every hex digit after it, and "a" would become
  // part of the number. Byte 0x80 is the euro sign in Windows-1252.
  AttributedText* ansi = textOf(
      "\x80"
      "a",
      1);
  TextSource* source = nullptr;
  ASSERT_EQ(AttributedTextSource::create(ansi, &source), kStatusOk);
  char16_t wide[4] = {};
  std::int32_t delivered = 0;
  ASSERT_EQ(source->readWide(wide, nullptr, 0, 4, &delivered), kStatusOk);
  EXPECT_EQ(std::u16string(wide, std::size_t(delivered)), u"\u20ACa");
  source->release();
  ansi->release();

  AttributedText* utf8 = textOf("\xE2\x82\xAC\xF0\x9F\x98\x80", 2, 1);
  ASSERT_EQ(AttributedTextSource::create(utf8, &source), kStatusOk);
  // Seven cells give three units: one for the euro sign and a surrogate pair for the emoji.
  // Starting at unit 1 below therefore skips the euro sign's three cells and delivers the pair.
  EXPECT_EQ(source->wideLength(), 3);
  std::uint8_t attributes[4] = {};
  ASSERT_EQ(source->readWide(wide, attributes, 1, 4, &delivered), kStatusOk);
  EXPECT_EQ(std::u16string(wide, std::size_t(delivered)), u"\U0001F600");
  EXPECT_EQ(attributes[0], 2);
  source->release();
  utf8->release();
}

TEST(TextSource, LeadTextSourceReadsTheLeadTextThenTheFieldAcrossTheBoundary) {
  AttributedText* text = textOf("abc", 2);
  TextSource* inner = nullptr;
  ASSERT_EQ(AttributedTextSource::create(text, &inner), kStatusOk);
  const std::uint8_t lead[] = {'N', 'o', ':'};
  const char16_t leadWide[] = u"No:";
  LeadTextSource* source = LeadTextSource::create(4, inner, lead, 3, leadWide, 3);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->length(), 6);
  EXPECT_EQ(source->prefixLength(), 3);

  TextCell cells[8] = {};
  std::int32_t delivered = 0;
  // Positions 2 to 4 take the last lead byte and the first two field cells; the attributes 0 and 2
  // show which side each came from.
  ASSERT_EQ(source->readCells(cells, 2, 3, &delivered), kStatusOk);
  EXPECT_EQ(delivered, 3);
  EXPECT_EQ(cells[0], MakeCell(':', 0));
  EXPECT_EQ(cells[1], MakeCell('a', 2));
  EXPECT_EQ(cells[2], MakeCell('b', 2));
  std::uint8_t chars[8] = {};
  std::uint8_t attributes[8] = {};
  ASSERT_EQ(source->readChars(chars, attributes, 0, 8, &delivered, 0), kStatusOk);
  EXPECT_EQ(delivered, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(chars), 6), "No:abc");
  EXPECT_EQ(attributes[2], 0);
  EXPECT_EQ(attributes[3], 2);
  char16_t wide[8] = {};
  // Unit 3 is the first after the lead text, so the inner source is read from its own position 0.
  ASSERT_EQ(source->readWide(wide, attributes, 3, 8, &delivered), kStatusOk);
  EXPECT_EQ(std::u16string(wide, std::size_t(delivered)), u"abc");
  EXPECT_EQ(source->wideLength(), 6);

  // Only stored fields have lead texts.
  EXPECT_EQ(LeadTextSource::create(0x4000, inner, lead, 3, leadWide, 3), nullptr);
  EXPECT_EQ(LeadTextSource::create(-1, inner, lead, 3, leadWide, 3), nullptr);
  // The lead source still holds its own reference to inner, so this release does not end it.
  // Releasing source next ends both, which brings the text back to one reference.
  inner->release();
  source->release();
  EXPECT_EQ(text->references(), 1);
  text->release();
}

}  // namespace
}  // namespace norvane
