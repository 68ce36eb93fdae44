/*
 * Picks a link colour from a fixed palette so that it differs from two text colours and the
 * background. Each of the three is first mapped to its nearest palette entry, and those entries
 * are ruled out. Among the rest, the choice is the one closest in brightness to the text, on the
 * side away from the background where possible.
 */
#include "Client/Program/Source/formats/FontSet.h"

namespace norvane {
namespace {

struct PaletteColour {
  ColorRef colour;
  int brightness;  // (77 R + 150 G + 29 B) >> 8
};

// The 16 standard VGA colours in the order the choice walks them.
constexpr PaletteColour kPalette[] = {
    {Rgb(0, 0, 0), 0},        {Rgb(0, 0, 128), 14},      {Rgb(0, 128, 0), 75},
    {Rgb(0, 128, 128), 89},   {Rgb(128, 0, 0), 38},      {Rgb(128, 0, 128), 53},
    {Rgb(128, 128, 0), 113},  {Rgb(128, 128, 128), 128}, {Rgb(192, 192, 192), 192},
    {Rgb(0, 0, 255), 28},     {Rgb(0, 255, 0), 149},     {Rgb(0, 255, 255), 178},
    {Rgb(255, 0, 0), 76},     {Rgb(255, 0, 255), 105},   {Rgb(255, 255, 0), 226},
    {Rgb(255, 255, 255), 255}};
constexpr int kPaletteSize = static_cast<int>(std::size(kPalette));

int brightnessOf(ColorRef c) { return (77 * RedOf(c) + 150 * GreenOf(c) + 29 * BlueOf(c)) >> 8; }

}  // namespace

// A skip of -1 leaves no entry out. The comparison is strict, so ties go to the earlier entry:
// (64, 0, 0) is equally far from black and (128, 0, 0) and gives black.
int NearestPaletteColour(ColorRef colour, int skip) {
  int best = -1;
  int bestDistance = 0;
  for (int i = 0; i < kPaletteSize; ++i) {
    if (i == skip) continue;
    const int dr = RedOf(colour) - RedOf(kPalette[i].colour);
    const int dg = GreenOf(colour) - GreenOf(kPalette[i].colour);
    const int db = BlueOf(colour) - BlueOf(kPalette[i].colour);
    // Blue differences weigh a quarter: (0, 0, 200) is 756 from entry 9 and 1296 from entry 1.
    const int distance = dr * dr + dg * dg + (db * db) / 4;
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

ColorRef ChooseLinkColour(ColorRef text, ColorRef secondText, ColorRef background) {
  const int taken[] = {NearestPaletteColour(text, -1), NearestPaletteColour(secondText, -1),
                       NearestPaletteColour(background, -1)};
  const int textBrightness = brightnessOf(text);
  int brighter = -1;     // the darkest entry brighter than the text
  int notBrighter = -1;  // the brightest entry not brighter than the text
  for (int i = 0; i < kPaletteSize; ++i) {
    if (i == taken[0] || i == taken[1] || i == taken[2]) continue;
    const int b = kPalette[i].brightness;
    if (b > textBrightness) {
      if (brighter < 0 || b < kPalette[brighter].brightness) brighter = i;
    } else if (notBrighter < 0 || b > kPalette[notBrighter].brightness) {
      notBrighter = i;
    }
  }
  // Black text on white wants a darker entry, but only black qualifies and it is taken, so (0, 0,
  // 128) is chosen. White text on black finds nothing brighter and gets yellow, brightness 226.
  int chosen = textBrightness < brightnessOf(background)
                   ? (notBrighter >= 0 ? notBrighter : brighter)
                   : (brighter >= 0 ? brighter : notBrighter);
  // At most three of the sixteen entries are ruled out, so a candidate is always found.
  return chosen >= 0 ? kPalette[chosen].colour : text;
}

}  // namespace norvane
