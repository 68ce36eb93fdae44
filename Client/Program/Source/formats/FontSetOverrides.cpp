/*
 * Derives a font set for an item or field from the window's set and a stored override record.
 * withFieldAppearance finds the field's entry in a list and passes it to withItemStyle, which
 * overlays the record on the format default and then replaces whatever still equals that default
 * with the window's value. The caller gets a reference to release in either case, a new set or
 * base with its count raised; only a null base gives null.
 */
#include <cstring>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Platform/core/ByteOrder.h"

namespace norvane {
namespace {

constexpr size_t kOverrideHeader = 10;  // words 0-4
constexpr size_t kBytesPerStyle = 10;   // font index, text colour, background
// Kind, one more byte, field number and length fill the same 6 bytes as words 0-2 of an override
// record, so an entry can be handed to withItemStyle from its start.
constexpr size_t kAppearanceEntryHeader = 6;
constexpr uint8_t kAppearanceSkipped = '0';

uint16_t u16At(const uint8_t* bytes, size_t at) {
  return ReadLittleEndian<uint16_t>(reinterpret_cast<const char*>(bytes) + at);
}
uint32_t u32At(const uint8_t* bytes, size_t at) {
  return ReadLittleEndian<uint32_t>(reinterpret_cast<const char*>(bytes) + at);
}

// N's value, unless it equals the format default's: then the window's.
template <class T>
T pick(T overridden, T formatDefault, T window) {
  // Equality is the only sign of "not overridden": an override that deliberately repeats the
  // format default also follows the window.
  return overridden == formatDefault ? window : overridden;
}

void mergeFont(const StoredFont& window, const StoredFont& formatDefault, StoredFont* font) {
  // An untouched font takes the window's whole record, including fields such as width and
  // character set that are not merged one by one below.
  if (StoredFontsEqual(*font, formatDefault)) {
    *font = window;
    return;
  }
  // For a font that differs only in height, say -400 against -240, the height stays and the face
  // still comes from the window.
  if (std::memcmp(font->faceName, formatDefault.faceName, sizeof font->faceName) == 0) {
    std::memcpy(font->faceName, window.faceName, sizeof font->faceName);
  }
  font->height = pick(font->height, formatDefault.height, window.height);
  font->weight = pick(font->weight, formatDefault.weight, window.weight);
  font->italic = pick(font->italic, formatDefault.italic, window.italic);
  font->underline = pick(font->underline, formatDefault.underline, window.underline);
  font->pitchAndFamily =
      pick(font->pitchAndFamily, formatDefault.pitchAndFamily, window.pitchAndFamily);
}

}  // namespace

FontSet* FontSet::withItemStyle(DcHandle dc, const uint8_t* record, size_t length,
                                const FontTable* fonts, FontSet* base,
                                const FontSet* formatDefault) {
  if (base == nullptr) return nullptr;
  // The length word is read only when the header is complete; that same check keeps the
  // subtraction below from wrapping.
  const size_t styleBytes = record != nullptr && length >= kOverrideHeader ? u16At(record, 8) : 0;
  if (record == nullptr || length < kOverrideHeader || styleBytes > length - kOverrideHeader) {
    base->addRef();
    return base;
  }
  // The arrays are laid out for every style the record holds; only styles
  // 0-3 exist, so a longer record's surplus is passed over.
  const size_t held = styleBytes / kBytesPerStyle;
  const size_t styles = std::min<size_t>(held, kFontSetStyles);
  const FontSetDescription& b =
      formatDefault != nullptr ? formatDefault->description : DefaultFontSetDescription();
  const FontSetDescription& a = base->description;
  // Starting from the format default makes everything the record does not mention compare equal
  // later and so fall to the window.
  FontSetDescription n = b;
  n.lineWidth = static_cast<int16_t>(u16At(record, 6));
  for (size_t i = 0; i < styles; ++i) {
    const int16_t index = static_cast<int16_t>(u16At(record, kOverrideHeader + 2 * i));
    // An index outside the table, such as -1, leaves the format default's font in place, which
    // mergeFont then turns into the window's.
    if (fonts != nullptr && index >= 0 && index < fonts->size())
      n.fonts[i] = fonts->entry(index).font;
    // Offsets use held, not styles. With six styles held the indexes start at 10, the text colours
    // at 22 and the backgrounds at 46, and the record ends at 70.
    n.textColours[i] = u32At(record, kOverrideHeader + 2 * held + 4 * i);
    n.backgrounds[i] = u32At(record, kOverrideHeader + 6 * held + 4 * i);
  }
  n.lineWidth = pick(n.lineWidth, b.lineWidth, a.lineWidth);
  // Runs over all four styles, so those beyond the record's are taken from the window too.
  for (int i = 0; i < kFontSetStyles; ++i) {
    n.textColours[i] = pick(n.textColours[i], b.textColours[i], a.textColours[i]);
    n.backgrounds[i] = pick(n.backgrounds[i], b.backgrounds[i], a.backgrounds[i]);
    mergeFont(a.fonts[i], b.fonts[i], &n.fonts[i]);
  }
  return CreateFontSet(dc, n, base->underscoresAsBlanks);
}

FontSet* FontSet::withFieldAppearance(const uint8_t* list, size_t size, uint16_t field, DcHandle dc,
                                      const FontTable* fonts, FontSet* base,
                                      const FontSet* formatDefault) {
  size_t at = 0;
  while (list != nullptr && at + kAppearanceEntryHeader <= size && list[at] != 0) {
    const uint16_t entryField = u16At(list, at + 2);
    const size_t entryLength = u16At(list, at + 4);
    // The list is sorted, so a larger field number ends the search. A length below 6 has to end it
    // as well: a length of 0 would never advance.
    if (entryField > field || entryLength < kAppearanceEntryHeader || entryLength > size - at)
      break;
    if (list[at] != kAppearanceSkipped && entryField == field) {
      return withItemStyle(dc, list + at, entryLength, fonts, base, formatDefault);
    }
    at += entryLength;
  }
  // Raises the count as withItemStyle does, so callers release the result without asking where it
  // came from.
  if (base != nullptr) base->addRef();
  return base;
}

}  // namespace norvane
