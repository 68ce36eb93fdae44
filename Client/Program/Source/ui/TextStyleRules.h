#pragma once
// The rules of text styles that the appearance page and the printed format
// reports share: the kinds of styled objects and their fonts, sizes kept in
// whole points, the default-colour bits, colour arithmetic, the comparison
// of two styles and the fitting of a style to what a device can show.
//
// REQUIRES: the UI thread (fitting selects fonts into DCs).

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/ui/DeviceContext.h"

namespace norvane {

// Kinds of objects whose style is edited.
inline constexpr int kStyleKindFieldItem = 0;
inline constexpr int kStyleKindText = 1;
inline constexpr int kStyleKindLine = 2;
inline constexpr int kStyleKindCaptioned = 3;
inline constexpr int kStyleKindNone = 4;
inline constexpr int kStyleKindMergeBlock = 5;
inline constexpr int kStyleKindCount = 6;
// The labels of a kind's fonts: string kStyleLabelBase + 4 x kind + font.
inline constexpr uint32_t kStyleLabelBase = IDS_STYLE_FONT_LABELS;

int StyleFontCount(int kind);
int StyleFirstFont(int kind);

// The grid spacing and the default-colour flags live in the description's
// percentage and reserved bytes.
inline uint8_t& GridSpacingOf(FontSetDescription& d) { return d.widthPercentage; }
inline uint8_t& DefaultColourFlagsOf(FontSetDescription& d) { return d.reserved; }
// 16, 0, 32, 8 for fonts 0 to 3 (other values unchanged); the flags byte
// keeps only the bits that fit in it, so font 2's background (256) is
// never recorded as the default.
uint32_t TextDefaultBit(int font);
uint32_t BackgroundDefaultBit(int font);
void SetDefaultColourBit(FontSetDescription* d, uint32_t bit, bool set);

// Sizes in whole points: a height h reads as (10 - h) / 20 and is written
// as -20 x points - 1.
inline int PointsOfHeight(int height) { return (10 - height) / 20; }
inline int16_t HeightOfPoints(int points) { return static_cast<int16_t>(-20 * points - 1); }
inline bool IsBoldWeight(int weight) { return weight > 400; }

// Colours.
ColorRef HsvToColour(double hue, double saturation, double value);
ColorRef GreyOf(ColorRef colour);       // (30 R + 59 G + 11 B) / 100 in each channel
int LuminanceOf(ColorRef colour);       // 77 R + 150 G + 29 B, in 1/256
ColorRef GreyLevelOf(ColorRef colour);  // LuminanceOf / 256 in each channel

// The text of a user-interface string (empty when there is none), and a
// number as decimal text.
std::u16string StyleUiText(uint32_t id);
std::u16string DecimalText(int value);

// The decimal number at the start of a text after blanks; 0 when none.
int LeadingNumber(std::u16string_view text);

// Whether two styles differ in line width, grid spacing, a colour, a face
// (compared without case) or the numbers and flags of a font record (the
// 18 bytes before the face; the face itself only counts without case).
bool StylesDiffer(const FontSetDescription& a, const FontSetDescription& b);

// Whether a device prints in colour: more than one plane, or more than one
// bit per pixel unless the nearest colour to pure red is a grey; a device
// of one bit per pixel does not.
bool IsColourDevice(DcHandle device);

// The colour step of fitting a style to a device that shows no colour:
// with differs, light backgrounds become white; then, when the device
// cannot show mid grey exactly, texts become grey levels on white or black
// whichever contrasts, else texts and backgrounds become grey levels.
void FitColoursToMonochrome(FontSetDescription* d, bool differs, bool showsGreyExactly);
// The whole fitting: each font as the device realises it (its face and
// character height), then the colours when the device shows none.
void FitStyleToDevice(FontSetDescription* d, DcHandle device, bool differs);

}  // namespace norvane
