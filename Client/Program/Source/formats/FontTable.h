#pragma once
// The font table of a layout: the fonts its items refer to by index, each
// entry a use count and a stored font (52 bytes as stored in block 'f'), and
// the operations that turn a stored font into a device font and measure
// fonts. An entry whose use count is 0 is free (all bytes zero).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/FontSet.h"

namespace norvane {

struct FontTableEntry {
  uint16_t useCount;
  StoredFont font;
};
static_assert(sizeof(FontTableEntry) == 52);

class FontTable {
 public:
  // An empty table with count 1; null when memory runs out.
  static FontTable* create();
  // A new table with a copy of other's entries (null other: an empty one).
  static FontTable* copy(const FontTable* other);
  // A new table holding the entries as given (at most 65535); null when
  // memory runs out.
  static FontTable* fromEntries(const FontTableEntry* entries, int count);
  void addRef() { ++refCount_; }
  // The last release clears every entry and frees the table.
  static void release(FontTable* table);

  int size() const { return count_; }
  const FontTableEntry& entry(int index) const { return entries_[index]; }

  // The first entry in use with the same numbers and the same face in any
  // case; -1 when none.
  int find(const StoredFont& font) const;
  // find's entry with one use more, else the highest free entry or a new
  // one at the end with use count 1; -1 when out of memory (unchanged).
  int add(const StoredFont& font);
  // Adds fonts[0 .. indices[0] - 1], writing each index to indices[i + 1];
  // false when an add fails.
  bool addList(const StoredFont* fonts, int16_t* indices);
  // One use less; an entry that reaches 0 is cleared.
  void releaseEntry(int index);
  void releaseList(const int16_t* indices);
  // Adds by to every index of the list above from.
  static void shiftIndices(int16_t* indices, int from, int by);
  // The highest free entry, -1 when none (also for no table).
  static int lastFree(const FontTable* table);
  // The font at indices[position + 1] as a LogFont; zeros without a list.
  void getLogFont(const int16_t* indices, int position, LogFont* out) const;

  // One trace line describing a font (useCount < 0: not shown).
  static void dump(const char* label, int number, int useCount, const StoredFont& font);

 private:
  friend void CompressFontList(FontTable* table);
  bool grow();

  int32_t refCount_ = 1;
  uint16_t count_ = 0;
  FontTableEntry* entries_ = nullptr;
};

// Moves the used entries to the front in order and drops the rest, when
// the table has a free entry; indices held elsewhere are not adjusted.
void CompressFontList(FontTable* table);

// The stored font as a device font from the shared cache: the height in
// twips converted with the device's vertical resolution (sign kept), then
// scaled by percent / 100 unless percent is -1; the width left to the font
// mapper.
GdiHandle ScaleFontToDevice(DcHandle dc, const StoredFont& font, int percent);

struct FontMeasure {
  int width = 0;   // in/out: at least the nominal width
  int height = 0;  // in/out: at least the font's height
  int descent = 0;
  int ascent = 0;
};
// Raises measure by the font selected into dc at the width percentage.
void MeasureFont(DcHandle dc, GdiHandle font, int percent, FontMeasure* measure);
// The largest measure of the four fonts of the description on dc.
void MeasureFontSet(const FontSetDescription& description, DcHandle dc, FontMeasure* measure);

// The text alignment of an item's flags.
int AlignmentCode(uint32_t flags);

}  // namespace norvane
