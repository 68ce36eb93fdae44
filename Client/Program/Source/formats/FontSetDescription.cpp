/*
 * Converts font records between their stored form and LogFont, compares and copies descriptions as
 * raw bytes, and supplies the built-in default. The byte comparisons work because the structs have
 * no padding and because PackLogFont and the default description zero their memory before filling
 * it. Stored blocks are checked for size alone; their field values are taken as they come.
 */
#include "Client/Program/Source/formats/FontSetDescription.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/text/AnsiText.h"

namespace norvane {

static_assert(std::endian::native == std::endian::little,
              "the stored description is little-endian and is copied as it stands");

void UnpackLogFont(const StoredFont& stored, LogFont* out) {
  *out = LogFont{};
  out->height = stored.height;
  out->width = stored.width;
  out->escapement = stored.escapement;
  out->orientation = stored.orientation;
  out->weight = stored.weight;
  out->italic = stored.italic;
  out->underline = stored.underline;
  out->strikeOut = stored.strikeOut;
  out->charSet = stored.charSet;
  out->outPrecision = stored.outPrecision;
  out->clipPrecision = stored.clipPrecision;
  out->quality = stored.quality;
  out->pitchAndFamily = stored.pitchAndFamily;
  // strnlen stops at 32, so a stored face that fills its array without a NUL is not read past its
  // end.
  const std::u16string face =
      AnsiToUtf16Text(std::string_view(stored.faceName, strnlen(stored.faceName, 32)));
  // At most 31 units are copied, which leaves the last one at the zero set above as terminator.
  const size_t count = std::min<size_t>(face.size(), 31);
  std::copy_n(face.data(), count, out->faceName);
}

void PackLogFont(const LogFont& font, StoredFont* out) {
  // Bytes behind a short face have to be zero, or StoredFontsEqual would tell apart two records
  // with the same face.
  ClearStoredFont(out);
  // The numbers are narrowed to 16 bits; values outside -32768 to 32767 do not survive.
  out->height = static_cast<int16_t>(font.height);
  out->width = static_cast<int16_t>(font.width);
  out->escapement = static_cast<int16_t>(font.escapement);
  out->orientation = static_cast<int16_t>(font.orientation);
  out->weight = static_cast<int16_t>(font.weight);
  out->italic = font.italic;
  out->underline = font.underline;
  out->strikeOut = font.strikeOut;
  out->charSet = font.charSet;
  out->outPrecision = font.outPrecision;
  out->clipPrecision = font.clipPrecision;
  out->quality = font.quality;
  out->pitchAndFamily = font.pitchAndFamily;
  size_t length = 0;
  while (length < 32 && font.faceName[length] != 0) ++length;
  const std::string face = Utf16ToAnsiText(std::u16string_view(font.faceName, length));
  // Byte 31 keeps its zero, so a face of 32 or more bytes is cut and still terminated.
  std::memcpy(out->faceName, face.data(), std::min<size_t>(face.size(), 31));
}

void ClearStoredFont(StoredFont* font) { std::memset(font, 0, sizeof(StoredFont)); }

bool StoredFontsEqual(const StoredFont& a, const StoredFont& b) {
  // Compares all 50 bytes, including those behind the face's NUL: equal-looking fonts with
  // different leftovers there count as different.
  return std::memcmp(&a, &b, sizeof(StoredFont)) == 0;
}

bool FontSetDescriptionsEqual(const FontSetDescription& a, const FontSetDescription& b) {
  return std::memcmp(&a, &b, sizeof(FontSetDescription)) == 0;
}

const FontSetDescription& DefaultFontSetDescription() {
  // Built once, on the first call; later calls return a reference to the same object.
  static const FontSetDescription description = [] {
    FontSetDescription d;
    // Also supplies the NUL behind the face, since only its 13 letters are copied below.
    std::memset(&d, 0, sizeof d);
    for (int i = 0; i < kFontSetStyles; ++i) {
      StoredFont& font = d.fonts[i];
      // 9.75 points, which is 13 pixels at 96 dpi.
      font.height = -195;
      font.weight = static_cast<int16_t>(i == kStyleIndexed ? 700 : 400);
      font.outPrecision = 1;
      font.clipPrecision = 2;
      font.quality = 1;
      font.pitchAndFamily = 0x22;
      std::memcpy(font.faceName, "MS Sans Serif", 13);
    }
    const ColorRef text[] = {0x000000, 0x000000, 0x000080, 0x000000};
    const ColorRef back[] = {0xE0E0E0, 0xC0FFFF, 0xC0FFFF, 0xFFFFFF};
    std::memcpy(d.textColours, text, sizeof text);
    std::memcpy(d.backgrounds, back, sizeof back);
    d.reserved = 0x0F;
    // 60 twips are 4 pixels at 96 dpi.
    d.lineWidth = 60;
    return d;
  }();
  return description;
}

bool ReadFontSetDescription(const void* bytes, size_t size, FontSetDescription* out) {
  // A longer block is refused as well as a shorter one, and out is left untouched.
  if (bytes == nullptr || size != kFontSetDescriptionSize) return false;
  std::memcpy(out, bytes, kFontSetDescriptionSize);
  return true;
}

void WriteFontSetDescription(const FontSetDescription& description, uint8_t* out236) {
  // The caller provides room for all 236 bytes; no size is passed to check.
  std::memcpy(out236, &description, kFontSetDescriptionSize);
}

}  // namespace norvane
