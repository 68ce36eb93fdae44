/*
 * Checks the class chosen from given capabilities on a table of cases, then the limits and palette
 * flags on the real screen record. The second test needs a true colour screen.
 */
#include "Client/Program/Source/pictures/PictureDisplay.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

TEST(PictureDisplay, ThePaletteBitOrFewerThanFifteenBitsMakeTheClass) {
  const struct {
    std::uint32_t rasterCaps;
    int planes, bits, displayClass;
  } cases[] = {
      {kRasterPalette, 1, 8, kDisplayPalette}, {kRasterPalette, 1, 32, kDisplayPalette},
      {0, 1, 8, kDisplayFewColours},           {0, 1, 14, kDisplayFewColours},
      {0, 1, 15, kDisplayTrueColour},          {0, 1, 32, kDisplayTrueColour},
      {0, 4, 4, kDisplayTrueColour},  // planes times bits
  };
  for (const auto& each : cases) {
    EXPECT_EQ(DisplayClassOf(each.rasterCaps, each.planes, each.bits), each.displayClass)
        << each.rasterCaps << " " << each.planes << " " << each.bits;
  }
}

TEST(PictureDisplay, AFullColourScreenNeverWantsAPaletteReset) {
  ui_test::EnsureUiThread();
  ASSERT_EQ(DisplayClass(), kDisplayTrueColour);
  EXPECT_EQ(TileWidthLimit() % 8, 0);
  EXPECT_LE(TileWidthLimit(), 1920);
  EXPECT_LE(TileHeightLimit(), 1200);
  // With the palette lost and the program active, only the display class still holds the reset
  // back.
  SetPaletteLost(true);
  SetAppActive(true);
  EXPECT_FALSE(NotePaletteImageDrawn());
  EXPECT_FALSE(PaletteResetDue());
  RIMAGE* picture = RIMAGE::create("");
  EXPECT_EQ(QueryNewPalette(picture, 0), 0);
  EXPECT_EQ(QueryNewPalette(nullptr, 0), 0);
  picture->release();
  // The flags live in one record for the whole process, so they are put back for the tests that
  // follow.
  SetPaletteLost(false);
  SetAppActive(false);
  ClearPaletteImageDrawn();
}

}  // namespace
}  // namespace norvane
