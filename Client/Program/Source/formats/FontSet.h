#pragma once
// A font set: the four text styles of a format, record window or field
// item (font, text colour, background) made ready for drawing, built from
// a stored FontSetDescription. Every combination of style, bold, italic and
// underline (the low five bits of a StyleAttribute) maps onto as few
// distinct fonts as possible: combinations that look the same and equal
// base fonts share a slot, and each slot's font comes from the FontCache
// the first time it is drawn or measured. A set is made for one device
// resolution (the device given to CreateFontSet, else the screen).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/FontCache.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/services/text/MergeText.h"

namespace norvane {

struct DrawingSurface;

// Bits of the attribute byte kept with every character of field text.
inline constexpr uint8_t kStyleBitsMask = 0x03;
// kStyleItalic 0x04, kStyleBold 0x08 and kStyleUnderline 0x10 are the
// merge texts' own (services/text/MergeText.h).
inline constexpr uint8_t kStyleLink = 0x20;
inline constexpr uint8_t kStyleSelected = 0x40;
inline constexpr uint8_t kStyleWavy = 0x80;
inline constexpr uint8_t kStyleHidden = 255;
inline constexpr int kStyleCombinations = 32;  // the values of bits 0-4

// Numbers of the stored words of a set.
inline constexpr int kWordBrushes = 0;  // 0-3: background brushes of styles 0-3 (2 stays 0)
inline constexpr int kWordResolutionX = 4;
inline constexpr int kWordResolutionY = 5;
inline constexpr int kWordNominalWidth = 6;  // group 0 (styles 0-2), group 1 (style 3), both
inline constexpr int kWordLineHeight = 9;
inline constexpr int kWordAscent = 12;
inline constexpr int kFontSetWords = 15;

struct FontSlot {
  FontCacheEntry* entry;  // null until the font is first asked for
  int32_t filled;         // 0x7FFFFFFF once the font is made
  int32_t fixedWidth;     // the average width of a fixed-pitch font, else 0
  int32_t overhang;
  bool underlined;
};

class FontTable;

struct FontSet {
  int32_t refCount;
  ColorRef linkColour;
  GdiHandle lineBrush;
  int32_t words[kFontSetWords];
  uint8_t styleMap[kStyleCombinations];
  int32_t slotCount;
  FontSlot fontSlots[kStyleCombinations];
  FontSetDescription description;
  bool underscoresAsBlanks;
  uint32_t serial;
  bool linkMarking;

  void addRef() { ++refCount; }
  // Null is ignored; the last reference destroys the set.
  static void release(FontSet* set);
  static void destroy(FontSet* set);
  static void getDescription(const FontSet* set, FontSetDescription* out);
  // The font of the combination (attribute & 31), made on first use with
  // dc's metrics; entry (may be null) receives the slot's cache entry.
  static GdiHandle getFont(FontSet* set, DcHandle dc, uint8_t attribute, FontCacheEntry** entry);
  static void unrealize(FontSet* set);
  // Line height: 0 of group 0, 1 of group 1, 2 of both.
  static int metric(const FontSet* set, int index);
  // The line width in pixels across (cx) and down (cy); 0 for no set.
  static Size lineWidth(const FontSet* set);
  // The ABC A width of an 8-bit character in the attribute's font (a line
  // feed measured as a blank); 0 without a set or DC, or when the device
  // cannot give character bearings.
  static int charLeftBearing(FontSet* set, DcHandle dc, char character, uint8_t attribute);
  // A line of the set's line width along the edges given, in the line
  // brush: the rectangle pushed out by the width (left and top by
  // w - w/2, right and bottom by w/2). With inside, the vertical thickness
  // lies within top..bottom. Nothing for a null set.
  static void drawLine(DrawingSurface* surface, const FontSet* set, int left, int top, int right,
                       int bottom, bool inside);

  // A set for an item with style overrides: record is the override record
  // (16-bit words; word 3 the line width, word 4 the byte length L of what
  // follows: L / 10 font-table indexes, then as many text colours and
  // background colours) of length bytes, fonts the format's font table.
  // Without a record the result is base with its count raised; null base
  // gives null. formatDefault is the set of the format's own description.
  static FontSet* withItemStyle(DcHandle dc, const uint8_t* record, size_t length,
                                const FontTable* fonts, FontSet* base,
                                const FontSet* formatDefault);
  // The same for a field's entry of a field appearance list (entries of a
  // kind byte, one more byte, the field number, the entry length, then the
  // override record from word 3 on), sorted by field number.
  static FontSet* withFieldAppearance(const uint8_t* list, size_t size, uint16_t field, DcHandle dc,
                                      const FontTable* fonts, FontSet* base,
                                      const FontSet* formatDefault);
};

// A new set with count 1, or null when memory runs out. dc 0: the screen.
FontSet* CreateFontSet(DcHandle dc, const FontSetDescription& description,
                       bool underscoresAsBlanks);
// The shared set of the built-in description, its count raised.
FontSet* GetDefaultFontSet();

// Called with every set about to be destroyed, so that records kept about
// it elsewhere are dropped.
using FontSetDestroyListener = void (*)(FontSet* set);
void AddFontSetDestroyListener(FontSetDestroyListener listener);

// The colour of link text: a colour of the 16-colour palette that stands
// out from the text as much as the background allows.
ColorRef ChooseLinkColour(ColorRef text, ColorRef secondText, ColorRef background);
// The index of the first palette entry nearest colour, never skip (-1: none).
int NearestPaletteColour(ColorRef colour, int skip);

}  // namespace norvane
