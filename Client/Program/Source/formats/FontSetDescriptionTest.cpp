/*
 * Pins the stored layout to literal byte offsets and checks that both conversions lose nothing.
 * The first test writes the default description and reads it back, the second sends a font record
 * through LogFont and back, and the third packs a face that is too long.
 */
#include "Client/Program/Source/formats/FontSetDescription.h"

#include <gtest/gtest.h>

#include <cstring>

namespace norvane {
namespace {

TEST(FontSetDescription, DefaultDescriptionHasItsStoredBytesAtTheirOffsets) {
  uint8_t bytes[kFontSetDescriptionSize];
  WriteFontSetDescription(DefaultFontSetDescription(), bytes);
  // Style 0: height -195 (0xFF3D) little-endian, weight 400, face at 18.
  EXPECT_EQ(bytes[0], 0x3D);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[8] | bytes[9] << 8, 400);
  // Font records are 50 bytes apart with the weight at offset 8, so style 2's weight is at 108.
  EXPECT_EQ(bytes[50 * 2 + 8] | bytes[50 * 2 + 9] << 8, 700);
  EXPECT_EQ(bytes[17], 0x22);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 18), "MS Sans Serif");
  // Text colours start at 200 with four bytes each, which puts style 2 at 208.
  EXPECT_EQ(bytes[208], 0x80);  // text colour of style 2: 0x000080
  EXPECT_EQ(bytes[216], 0xE0);
  EXPECT_EQ(bytes[233], 0x0F);
  EXPECT_EQ(bytes[234] | bytes[235] << 8, 60);

  FontSetDescription back;
  ASSERT_TRUE(ReadFontSetDescription(bytes, sizeof bytes, &back));
  EXPECT_TRUE(FontSetDescriptionsEqual(back, DefaultFontSetDescription()));
  // One byte short is enough for a refusal.
  EXPECT_FALSE(ReadFontSetDescription(bytes, sizeof bytes - 1, &back));
}

TEST(FontSetDescription, PackAndUnpackKeepEveryFieldAndTheAnsiFace) {
  StoredFont stored;
  ClearStoredFont(&stored);
  stored.height = -281;
  stored.width = 0;
  stored.escapement = 900;
  stored.orientation = -900;
  stored.weight = 700;
  stored.italic = 1;
  stored.underline = 1;
  stored.strikeOut = 1;
  stored.charSet = 2;
  stored.outPrecision = 3;
  stored.clipPrecision = 4;
  stored.quality = 5;
  stored.pitchAndFamily = 0x31;
  // Copies nine characters without a NUL; the cleared record supplies it.
  std::memcpy(stored.faceName, "Caf\xE9 Sans", 9);  // e-acute in Windows-1252

  LogFont font;
  UnpackLogFont(stored, &font);
  EXPECT_EQ(font.height, -281);
  EXPECT_EQ(font.escapement, 900);
  EXPECT_EQ(font.orientation, -900);
  EXPECT_EQ(font.charSet, 2);
  EXPECT_EQ(font.pitchAndFamily, 0x31);
  EXPECT_EQ(std::u16string(font.faceName), u"Caf\u00E9 Sans");

  StoredFont again;
  // The filler makes the comparison fail if PackLogFont leaves any byte unwritten.
  std::memset(&again, 0xAA, sizeof again);
  PackLogFont(font, &again);
  EXPECT_TRUE(StoredFontsEqual(again, stored));
}

TEST(FontSetDescription, PackCutsALongFaceAndTerminatesIt) {
  LogFont font;
  // Fills all 32 units, leaving no terminator for PackLogFont to find.
  for (int i = 0; i < 32; ++i) font.faceName[i] = u'x';
  StoredFont stored;
  PackLogFont(font, &stored);
  EXPECT_EQ(std::strlen(stored.faceName), 31u);
}

}  // namespace
}  // namespace norvane
