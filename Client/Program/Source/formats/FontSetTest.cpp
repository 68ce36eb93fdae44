/*
 * Exercises font sets on a test device with fixed metrics at 96 dpi, where 15 twips make one pixel
 * and expected sizes can be worked out by hand. The tests cover slot sharing, font creation and
 * release, line metrics, the default set, bearings, style overrides and workspace storage.
 * Reference counts are part of what is checked, so each test balances its creations and lookups
 * with releases.
 */
#include "Client/Program/Source/formats/FontSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/formats/FontSetWorkspace.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/services/files/WorkspaceItemsTestSupport.h"
#include "Platform/ui/TestDevices.h"

namespace norvane {
namespace {

using formats_test::MakeStoredFont;

class FontSetTest : public formats_test::DrawingTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before the DC is made and torn down after it is deleted.
    DrawingTest::SetUp();
    dc = CreateFixedMetricDc(400, 400, 96, 32);
  }
  void TearDown() override {
    DeleteDC(dc);
    DrawingTest::TearDown();
  }
  // Four plain fonts of 12 points, all equal.
  static FontSetDescription plain() {
    FontSetDescription d = DefaultFontSetDescription();
    // -240 twips give a character height of 16 pixels on the test device.
    for (StoredFont& font : d.fonts) font = MakeStoredFont("Arial", -240);
    return d;
  }
  DcHandle dc = 0;
};

TEST_F(FontSetTest, CombinationsThatLookTheSameShareSlots) {
  FontSet* equal = CreateFontSet(dc, plain(), false);
  ASSERT_NE(equal, nullptr);
  // Four equal base fonts act as one, leaving three independent look bits: 2 x 2 x 2 = 8.
  EXPECT_EQ(equal->slotCount, 8) << "plain, italic, bold, bold italic, each underlined or not";
  for (int k = 0; k < kStyleCombinations; ++k) {
    // Clearing the style bits gives style 0 with the same look, the representative of all four.
    EXPECT_EQ(equal->styleMap[k], equal->styleMap[k & ~kStyleBitsMask]) << k;
  }

  FontSetDescription d = plain();
  d.fonts[kStyleNormal].weight = 700;
  FontSet* bold = CreateFontSet(dc, d, false);
  // Bold adds nothing to a font that is bold already, with or without italic.
  EXPECT_EQ(bold->styleMap[kStyleNormal | kStyleBold], bold->styleMap[kStyleNormal]);
  EXPECT_EQ(bold->styleMap[kStyleNormal | kStyleBold | kStyleItalic],
            bold->styleMap[kStyleNormal | kStyleItalic]);
  EXPECT_NE(bold->styleMap[kStyleNormal], bold->styleMap[kStyleCaptions]);
  // The three equal plain styles need 8 slots; the bold style needs 4, for italic and underline
  // only.
  EXPECT_EQ(bold->slotCount, 12);

  // Styles 1 and 2 equal, 0 and 3 each their own: style 2 uses style 1's
  // fonts in every combination, down to the same font handle.
  d = plain();
  d.fonts[kStyleCaptions] = MakeStoredFont("Times New Roman", -200);
  d.fonts[kStyleExtraText] = MakeStoredFont("Courier New", -200);
  FontSet* shared = CreateFontSet(dc, d, false);
  // k runs through style 2 in each look (2, 6, 10 and so on), so k - 1 is style 1 in the same
  // look.
  for (int k = kStyleIndexed; k < kStyleCombinations; k += 4) {
    EXPECT_EQ(shared->styleMap[k], shared->styleMap[k - 1]) << k;
  }
  EXPECT_EQ(FontSet::getFont(shared, dc, kStyleIndexed | kStyleItalic, nullptr),
            FontSet::getFont(shared, dc, kStyleNormal | kStyleItalic, nullptr));
  // Three distinct base fonts with eight looks each.
  EXPECT_EQ(shared->slotCount, 24);
  for (FontSet* set : {equal, bold, shared}) FontSet::release(set);
}

TEST_F(FontSetTest, FontsAreMadeForTheSetsDeviceWithTheAttributesLookAndReleasedWithTheSet) {
  FontSetDescription d = plain();
  d.fonts[kStyleNormal].width = 150;
  FontSet* set = CreateFontSet(dc, d, false);
  FontCacheEntry* entry = nullptr;
  // The link bit lies outside the low five bits and must not affect the font chosen.
  const GdiHandle font =
      FontSet::getFont(set, dc, kStyleNormal | kStyleBold | kStyleUnderline | kStyleLink, &entry);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->font, font);
  EXPECT_EQ(entry->logFont.height, -16) << "-240 twips at 96 dpi";
  // 150 twips x 96 / 1440 = 10 pixels.
  EXPECT_EQ(entry->logFont.width, 10);
  EXPECT_EQ(entry->logFont.weight, kFwBold);
  EXPECT_EQ(entry->logFont.underline, 1);
  EXPECT_EQ(entry->logFont.italic, 0);
  // One use, held by the slot; getFont adds none for its caller.
  EXPECT_EQ(entry->useCount, 1);
  FontSet::release(set);
  // The entry is read after its set is gone: releasing the set only gives up the use, and the
  // cache still holds the record.
  EXPECT_EQ(entry->useCount, 0);
  EXPECT_EQ(FontSet::getFont(nullptr, dc, 0, &entry), 0u);
  // entry still pointed to the earlier record, so this shows that getFont clears it even without a
  // set.
  EXPECT_EQ(entry, nullptr);
}

TEST_F(FontSetTest, LineHeightIsTheLargestAscentAndTheLargestDescentWithLeadingPerGroup) {
  // On the fixed-metric device: a 30-pixel Marlett has ascent 24 and
  // descent 6, a 26-pixel Arial ascent 26 and descent 5; neither alone is
  // as high as their line.
  FontSetDescription d = plain();
  // -450 twips are 30 pixels, -390 are 26 and -480 are 32.
  d.fonts[kStyleCaptions] = MakeStoredFont("Marlett", -450);
  d.fonts[kStyleIndexed] = MakeStoredFont("Arial", -390);
  d.fonts[kStyleExtraText] = MakeStoredFont("Arial", -480);  // ascent 32, descent 6
  d.widthPercentage = 50;
  FontSet* set = CreateFontSet(dc, d, false);
  // The ascent of 26 comes from style 2 and the descent of 6 from style 0.
  EXPECT_EQ(FontSet::metric(set, 0), 26 + 6);
  EXPECT_EQ(FontSet::metric(set, 1), 32 + 6);
  // Across both groups style 3 has the largest ascent, 32, and no descent exceeds 6.
  EXPECT_EQ(FontSet::metric(set, 2), 32 + 6);
  // Style 3's nominal width: halfway from the average ('x', 16 pixels) to
  // the widest ('W', 24).
  EXPECT_EQ(set->words[kWordNominalWidth + 1], 20);
  FontSet::release(set);

  FontSetDescription lines = plain();
  lines.lineWidth = 45;  // twips: 3 pixels at 96 dpi
  set = CreateFontSet(dc, lines, false);
  EXPECT_EQ(FontSet::lineWidth(set), (Size{3, 3}));
  EXPECT_EQ(FontSet::lineWidth(nullptr), (Size{0, 0}));
  FontSet::release(set);
}

TEST_F(FontSetTest, TheDefaultSetIsSharedAndItsLinkColourIsNavy) {
  FontSet* first = GetDefaultFontSet();
  ASSERT_NE(first, nullptr);
  // A count of 1 shows that the global pointer is not counted as a user.
  EXPECT_EQ(first->refCount, 1);
  FontSet* second = GetDefaultFontSet();
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->refCount, 2);
  EXPECT_EQ(first->linkColour, Rgb(0, 0, 128));
  FontSet::release(second);
  FontSet::release(first);
  FontSet* third = GetDefaultFontSet();
  // The two releases above destroyed the set and cleared the global pointer, so this one is newly
  // made with a fresh count.
  EXPECT_EQ(third->refCount, 1) << "made again after its last release";
  FontSet::release(third);

  // White text on black: a colour brighter than the text is not to be had,
  // so the brightest that is not brighter than it, other than those taken.
  EXPECT_EQ(ChooseLinkColour(Rgb(255, 255, 255), Rgb(255, 255, 255), Rgb(0, 0, 0)),
            Rgb(255, 255, 0));
  EXPECT_EQ(NearestPaletteColour(Rgb(0, 0, 120), -1), 1);
  // With entry 1, the nearest, barred by skip, the search settles for entry 0.
  EXPECT_EQ(NearestPaletteColour(Rgb(0, 0, 120), 1), 0);
}

TEST_F(FontSetTest, LeftBearingsComeFromTheDeviceThatCanGiveThem) {
  FontSet* set = CreateFontSet(dc, plain(), false);
  // The first number is the left bearing expected below.
  SetFixedMetricBearings(dc, 2, 1);
  EXPECT_EQ(FontSet::charLeftBearing(set, dc, 'a', kStyleNormal), 2);
  // The line feed is measured as a blank, which has the same bearing on this device.
  EXPECT_EQ(FontSet::charLeftBearing(set, dc, '\n', kStyleNormal), 2);
  EXPECT_EQ(FontSet::charLeftBearing(set, 0, 'a', kStyleNormal), 0);
  EXPECT_EQ(FontSet::charLeftBearing(nullptr, dc, 'a', kStyleNormal), 0);
  FontSet::release(set);
}

// An override record for styles: line width, then the font indexes, text
// colours and backgrounds of `styles` styles.
std::vector<uint8_t> overrideRecord(int16_t lineWidth, const std::vector<int16_t>& fonts,
                                    const std::vector<ColorRef>& text,
                                    const std::vector<ColorRef>& back) {
  // The ten header bytes start at zero; only the line width and the byte length are filled in.
  std::vector<uint8_t> r(10, 0);
  auto put16 = [&](uint16_t v) {
    r.push_back(static_cast<uint8_t>(v));
    r.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(static_cast<uint16_t>(v));
    put16(static_cast<uint16_t>(v >> 16));
  };
  r[6] = static_cast<uint8_t>(lineWidth);
  r[7] = static_cast<uint8_t>(lineWidth >> 8);
  // Only the low byte of the length is written, which is enough for up to 25 styles. The count
  // comes from fonts, so text and back have to be equally long.
  r[8] = static_cast<uint8_t>(fonts.size() * 10);
  for (int16_t f : fonts) put16(static_cast<uint16_t>(f));
  for (ColorRef c : text) put32(c);
  for (ColorRef c : back) put32(c);
  return r;
}

TEST_F(FontSetTest, ItemOverridesEqualToTheFormatDefaultFollowTheWindowsStyle) {
  const FontSetDescription formatDescription = plain();
  FontSetDescription windowDescription = plain();
  // Colour, font and line width differ from the format's, so each value in the result shows which
  // side it came from.
  windowDescription.textColours[kStyleNormal] = Rgb(0, 128, 0);
  windowDescription.fonts[kStyleNormal] = MakeStoredFont("Times New Roman", -300);
  windowDescription.lineWidth = 30;
  FontSet* formatSet = CreateFontSet(dc, formatDescription, false);
  FontSet* window = CreateFontSet(dc, windowDescription, true);
  FontTable* table = FontTable::create();
  StoredFont big = formatDescription.fonts[kStyleCaptions];
  // Differs from the format's font in height alone, so only the height counts as overridden.
  big.height = -400;
  const int bigIndex = table->add(big);

  // Style 0: a font of its own height; style 1: everything as the format
  // has it; a line width as the format's.
  const std::vector<uint8_t> record =
      overrideRecord(formatDescription.lineWidth, {static_cast<int16_t>(bigIndex), -1},
                     {Rgb(255, 0, 0), formatDescription.textColours[kStyleNormal]},
                     {formatDescription.backgrounds[0], formatDescription.backgrounds[1]});
  FontSet* item =
      FontSet::withItemStyle(dc, record.data(), record.size(), table, window, formatSet);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item, window);
  const FontSetDescription& d = item->description;
  // The record repeats the format's line width, so the window's 30 is used.
  EXPECT_EQ(d.lineWidth, 30);
  EXPECT_EQ(d.textColours[kStyleCaptions], Rgb(255, 0, 0));
  EXPECT_EQ(d.textColours[kStyleNormal], Rgb(0, 128, 0));
  // Index -1 left style 1 at the format default, which hands over the window's whole font.
  EXPECT_TRUE(StoredFontsEqual(d.fonts[kStyleNormal], windowDescription.fonts[kStyleNormal]));
  EXPECT_EQ(d.fonts[kStyleCaptions].height, -400);
  // Taken from the window's set; the format's set was made with false.
  EXPECT_TRUE(item->underscoresAsBlanks);
  FontSet::release(item);

  // No record: the window's set itself.
  EXPECT_EQ(FontSet::withItemStyle(dc, nullptr, 0, table, window, formatSet), window);
  // The returned set is the window's with one more reference, given back on the next line.
  EXPECT_EQ(window->refCount, 2);
  FontSet::release(window);
  EXPECT_EQ(FontSet::withItemStyle(dc, record.data(), record.size(), table, nullptr, formatSet),
            nullptr);

  // Six styles held: the arrays are laid out for six, styles 0-3 are used,
  // and a length beyond the record is refused rather than read past.
  std::vector<uint8_t> six = overrideRecord(
      0, {-1, -1, -1, -1, -1, -1},
      {Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3), Rgb(4, 4, 4), Rgb(5, 5, 5), Rgb(6, 6, 6)},
      {Rgb(7, 7, 7), Rgb(8, 8, 8), Rgb(9, 9, 9), Rgb(10, 10, 10), Rgb(11, 11, 11),
       Rgb(12, 12, 12)});
  item = FontSet::withItemStyle(dc, six.data(), six.size(), table, window, formatSet);
  // The fourth text colour is at 22 + 12 = 34. Had the arrays been laid out for four styles, the
  // text colours would start at 18 and other bytes would be read.
  EXPECT_EQ(item->description.textColours[3], Rgb(4, 4, 4));
  EXPECT_EQ(item->description.backgrounds[0], Rgb(7, 7, 7));
  EXPECT_EQ(item->description.backgrounds[3], Rgb(10, 10, 10));
  FontSet::release(item);
  // The header announces 60 bytes, but only 59 follow in the shortened length.
  EXPECT_EQ(FontSet::withItemStyle(dc, six.data(), six.size() - 1, table, window, formatSet),
            window);
  FontSet::release(window);

  // A field appearance list: entries of other fields and kind '0' are passed over.
  std::vector<uint8_t> list;
  auto entry = [&](uint8_t kind, uint16_t field, std::vector<uint8_t> body) {
    // Writes the entry header over the unused words 0-2 of an override record. Field number and
    // length get only their low bytes, which is enough for the small values here.
    body[0] = kind;
    body[2] = static_cast<uint8_t>(field);
    body[4] = static_cast<uint8_t>(body.size());
    list.insert(list.end(), body.begin(), body.end());
  };
  entry('1', 2, overrideRecord(0, {-1}, {Rgb(9, 0, 0)}, {0}));
  entry('0', 5, overrideRecord(0, {-1}, {Rgb(8, 0, 0)}, {0}));
  entry('1', 5, overrideRecord(0, {-1}, {Rgb(7, 0, 0)}, {0}));
  // A kind byte of 0 ends the list.
  list.push_back(0);
  item = FontSet::withFieldAppearance(list.data(), list.size(), 5, dc, table, window, formatSet);
  // The kind '0' entry for field 5 comes first, so a colour of 8 here would mean it had not been
  // skipped.
  EXPECT_EQ(item->description.textColours[0], Rgb(7, 0, 0));
  FontSet::release(item);
  // Field 4 has no entry: the search passes field 2 and stops at field 5. The window's set comes
  // back with another reference, released next.
  EXPECT_EQ(FontSet::withFieldAppearance(list.data(), list.size(), 4, dc, table, window, formatSet),
            window);
  FontSet::release(window);

  FontTable::release(table);
  FontSet::release(window);
  FontSet::release(formatSet);
}

TEST_F(FontSetTest, AWorkspaceHoldsEachSetOnceAndThawsOnlyWholeDescriptions) {
  workspace_test::MemoryWorkspace workspace;
  FontSetDescription d = plain();
  d.textColours[kStyleNormal] = Rgb(1, 2, 3);
  FontSet* set = CreateFontSet(0, d, false);
  const int32_t item = FreezeFontSet(set, &workspace);
  EXPECT_GT(item, 0);
  // Freezing the same set again returns the first item, and the single write below confirms that
  // nothing was stored twice.
  EXPECT_EQ(FreezeFontSet(set, &workspace), item);
  EXPECT_EQ(workspace.writes, 1);
  EXPECT_EQ(workspace.find(item)->type, kItemFontSet);
  EXPECT_EQ(workspace.find(item)->data.size(), kFontSetDescriptionSize);
  FontSet::release(set);

  FontSet* thawed = ThawFontSet(&workspace, item);
  ASSERT_NE(thawed, nullptr);
  EXPECT_EQ(thawed->description.textColours[kStyleNormal], Rgb(1, 2, 3));
  EXPECT_EQ(ThawFontSet(&workspace, item), thawed) << "one set per item";
  // Two of the three references belong to the two calls above and are released next; the third is
  // not this test's to release.
  EXPECT_EQ(thawed->refCount, 3);
  FontSet::release(thawed);
  FontSet::release(thawed);

  // One byte less than a whole description, which is refused rather than filled up.
  const std::vector<uint8_t> short235(235, 0);
  const int32_t shortItem = workspace.addStoredItem(kItemFontSet, short235.data(), 235);
  EXPECT_EQ(ThawFontSet(&workspace, shortItem), nullptr);
  EXPECT_EQ(ThawFontSet(&workspace, 0), nullptr);
  workspace.closeReader();
}

}  // namespace
}  // namespace norvane
