/*
 * Tests of the three palette helpers with small palettes written by hand. The snapping and
 * counting tests run tables of cases whose edge text is printed on failure, while the logical
 * palette test checks single slots. The values sit on either side of the limits in the code: 239
 * and 245 around 240, four entries against three, and components that differ only in their two
 * lowest bits or just above them.
 */
#include "Client/Program/Source/pictures/PicturePalette.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace norvane {
namespace {

// Each level must lie in 0 to 255, since the cast would silently wrap anything larger.
std::vector<PaletteColour> Greys(std::initializer_list<int> levels) {
  std::vector<PaletteColour> palette;
  for (int level : levels) {
    const auto v = static_cast<std::uint8_t>(level);
    palette.push_back({v, v, v});
  }
  return palette;
}

TEST(PicturePalette, SnapPaletteExtremes) {
  const struct {
    const char* edge;
    std::vector<PaletteColour> palette;
    std::vector<PaletteColour> expected;
  } cases[] = {
      {"trailing black dropped, near-white becomes white", Greys({250, 0}), Greys({255, 0})},
      {"four entries: darkest black, brightest white", Greys({20, 128, 200, 245}),
       Greys({0, 128, 200, 255})},
      {"eight entries left alone", Greys({250, 10, 20, 30, 40, 50, 60, 70}),
       Greys({250, 10, 20, 30, 40, 50, 60, 70})},
      {"three entries: no darkest", Greys({20, 128, 245}), Greys({20, 128, 255})},
      {"brightest not grey", {{250, 250, 240}, {0, 0, 0}}, {{250, 250, 240}, {0, 0, 0}}},
      {"brightest below 240", Greys({239, 0}), Greys({239, 0})},
      {"first of equal brightest wins", Greys({245, 245}), Greys({255, 245})},
      {"all black", Greys({0, 0}), Greys({0, 0})},
      {"more than 16 in use", std::vector<PaletteColour>(17, {250, 250, 250}),
       std::vector<PaletteColour>(17, {250, 250, 250})},
  };
  for (const auto& c : cases) {
    // The helper edits its argument in place and the case is const, so each run works on a copy.
    std::vector<PaletteColour> palette = c.palette;
    SnapPaletteExtremes(palette, static_cast<int>(palette.size()));
    EXPECT_EQ(palette, c.expected) << c.edge;
  }
}

TEST(PicturePalette, ImagePaletteKeepsTopSixBitsAndFollowsTheMap) {
  std::array<PaletteColour, 256> palette{};
  palette[0] = {0xFF, 0x81, 0x03};
  palette[1] = {10, 20, 30};
  palette[20] = {40, 40, 40};
  // Four entries are in use here, so only the missing arrival makes the result empty.
  EXPECT_TRUE(CreateImagePalette(palette, 4, false, nullptr).empty());

  const std::vector<LogicalPaletteEntry> plain = CreateImagePalette(palette, 2, true, nullptr);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0], (LogicalPaletteEntry{0xFC, 0x80, 0x00, 0}));
  // Clearing the two lowest bits takes 10 to 8 and 30 to 28, while 20 is a multiple of 4 and
  // stays.
  EXPECT_EQ(plain[1], (LogicalPaletteEntry{8, 20, 28, 0}));

  // A map that sends entries past the count stays inside the palette.
  std::uint8_t map[16] = {1, 200};
  // Entry 0 goes to slot 1 and entry 1 to slot 200, which the count of 2 cuts off. The map's other
  // elements are zero, so entries 2 to 15 all land in slot 0.
  const std::vector<LogicalPaletteEntry> mapped = CreateImagePalette(palette, 2, true, map);
  ASSERT_EQ(mapped.size(), 2u);
  EXPECT_EQ(mapped[1], (LogicalPaletteEntry{0xFC, 0x80, 0x00, 0}));
  EXPECT_EQ(CreateImagePalette(palette, 300, true, nullptr).size(), 256u);
}

TEST(PicturePalette, MissingSystemColours) {
  // The third entry has non-zero flags, so it must not serve as a match even for an identical
  // colour.
  const std::vector<LogicalPaletteEntry> system{
      {129, 67, 0, 0}, {255, 255, 255, 0}, {10, 10, 10, 1}};
  const struct {
    const char* edge;
    LogicalPaletteEntry entry;
    int missing;
  } cases[] = {
      {"agrees in the top six bits", {130, 64, 2, 0}, 0},
      {"differs in a top bit", {132, 64, 2, 0}, 1},
      {"only a reserved system entry matches", {10, 10, 10, 0}, 1},
      {"own entry not counted when reserved", {1, 2, 3, 4}, 0},
  };
  for (const auto& c : cases) {
    // A span over a single entry keeps the count at 0 or 1, so each case shows the verdict on its
    // own entry.
    EXPECT_EQ(CountMissingSystemColours(std::span(&c.entry, 1), system), c.missing) << c.edge;
  }
  const LogicalPaletteEntry any{1, 2, 3, 0};
  EXPECT_EQ(CountMissingSystemColours(std::span(&any, 1), {}), 0) << "no system palette";
}

}  // namespace
}  // namespace norvane
