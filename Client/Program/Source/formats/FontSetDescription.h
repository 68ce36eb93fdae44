#pragma once
// The stored form of a text style: four font records of 50 bytes and their
// colours, the character-width percentage and the line width, 236 bytes in
// all, little-endian, as formats, print specifications and workspaces keep
// it. The structs below are that layout byte for byte (checked at compile
// time), so a stored block is read and written with memcpy.

#include <cstddef>
#include <cstdint>

#include "Platform/ui/GdiObjects.h"

namespace norvane {

// The four text styles, by index.
inline constexpr int kStyleCaptions = 0;
inline constexpr int kStyleNormal = 1;
inline constexpr int kStyleIndexed = 2;
inline constexpr int kStyleExtraText = 3;
inline constexpr int kFontSetStyles = 4;

// A background that brushes paint white and the record painter treats as
// no background of its own.
inline constexpr ColorRef kNoOwnBackground = 0xFFFEFF;

struct StoredFont {
  int16_t height;  // twips; negative: character height, positive: cell height
  int16_t width;   // average character width in twips, 0: the font mapper's
  int16_t escapement;
  int16_t orientation;
  int16_t weight;  // 400 normal, 700 bold
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeOut;
  uint8_t charSet;
  uint8_t outPrecision;
  uint8_t clipPrecision;
  uint8_t quality;
  uint8_t pitchAndFamily;
  char faceName[32];  // Windows-1252, NUL-terminated
};

struct FontSetDescription {
  StoredFont fonts[kFontSetStyles];
  ColorRef textColours[kFontSetStyles];  // style 0's is also the colour of lines
  ColorRef backgrounds[kFontSetStyles];  // style 2's is not used for painting
  uint8_t widthPercentage;               // 0-100: nominal width from average towards maximum
  uint8_t reserved;                      // carried along unchanged
  int16_t lineWidth;                     // twips
};

inline constexpr size_t kStoredFontSize = 50;
inline constexpr size_t kFontSetDescriptionSize = 236;
// The bytes of a font record before its face: its numbers and flags.
inline constexpr size_t kStoredFontLookBytes = 18;

static_assert(sizeof(StoredFont) == kStoredFontSize);
static_assert(offsetof(StoredFont, italic) == 10 && offsetof(StoredFont, pitchAndFamily) == 17 &&
              offsetof(StoredFont, faceName) == 18);
static_assert(sizeof(FontSetDescription) == kFontSetDescriptionSize);
static_assert(offsetof(FontSetDescription, textColours) == 200 &&
              offsetof(FontSetDescription, backgrounds) == 216 &&
              offsetof(FontSetDescription, widthPercentage) == 232 &&
              offsetof(FontSetDescription, reserved) == 233 &&
              offsetof(FontSetDescription, lineWidth) == 234);

// The record as a LogFont: the five numbers widened, the eight bytes and
// the face copied (Windows-1252 to UTF-16), the rest zero.
void UnpackLogFont(const StoredFont& stored, LogFont* out);
// The reverse; the record is zeroed first and the face cut to 31 bytes.
void PackLogFont(const LogFont& font, StoredFont* out);
void ClearStoredFont(StoredFont* font);

bool StoredFontsEqual(const StoredFont& a, const StoredFont& b);
bool FontSetDescriptionsEqual(const FontSetDescription& a, const FontSetDescription& b);

// The built-in description of the shared default font set.
const FontSetDescription& DefaultFontSetDescription();

// Stored bytes to the description and back; false when size is not 236.
bool ReadFontSetDescription(const void* bytes, size_t size, FontSetDescription* out);
void WriteFontSetDescription(const FontSetDescription& description, uint8_t* out236);

}  // namespace norvane
