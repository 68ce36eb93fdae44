#pragma once
// The items a save makes of the canvas, in drawing order (the tail of the
// editor's list first): one stored layout item per object
// that has something to show (a box taller than a row and a background
// graphic take two item numbers, a growing merge block two), the extra-text
// item and the growth item after them, the font table made from the
// objects' own styles and the item appearance entries that tie each styled
// object to its fonts and colours. The items are in the form a layout keeps
// them (formats/FormatItems.h): their picture and field-control slots 0,
// each picture's block attached beside its item, so that the layout writer
// stores them as they are.
//
// After a build an object's saveScratch is its first item number and its
// saveIndex its place among the objects that made an item (-1 for none);
// a merge block keeps its push set and the field-control bit of options.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/formats/FormatItems.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class BlobWriter;
class FontTable;
}  // namespace norvane

namespace norvane::designer {

// An item's 16-bit length: the largest even one.
inline constexpr size_t kMostItemBytes = 65534;

struct FormatItemBlock {
  FormatItemBlock() = default;
  FormatItemBlock(const FormatItemBlock&) = delete;
  FormatItemBlock& operator=(const FormatItemBlock&) = delete;
  ~FormatItemBlock();

  std::vector<formats::LayoutItemData> items;
  int32_t itemCount = 0;       // N after the objects: the item numbers handed out
  int32_t growingCount = 0;    // m: merge blocks of automatic height
  int growthItem = -1;         // the '>' item's place in items, -1 for none
  FontTable* fonts = nullptr;  // owned; null when no object has a style of its own
  // The appearance entries with their 10-byte end; empty for none.
  std::vector<uint8_t> appearance;
};

// Builds the items of the editor's live objects in drawing order. 0; 20
// (kStatusItemTooLong) when an item would pass 65,534 bytes or a merge
// text does not compile, the object in *failed; 255 when a picture or the
// growth sets cannot be made. On failure *block is left as it was.
[[nodiscard]] Status BuildFormatItemBlock(FormatEditor* editor, FormatItemBlock* block,
                                          FEDObject** failed);

// The block's parts of a layout blob: the item list, the pictures' blocks,
// the font table and the appearance entries.
void WriteItemBlock(BlobWriter* w, const FormatItemBlock& block);

// The font table of the styled objects (not lines or boxes), each font
// once whatever the case of its face name, the objects' font numbers set
// to its entries; null when no object has a font or memory runs out.
FontTable* CollectObjectFonts(FormatEditor* editor);

// The appearance entries of the live styled objects that made an item, by
// saveIndex, each with its item's tag, with the 10-byte end; empty when
// none qualifies.
std::vector<uint8_t> BuildItemAppearanceBlock(const FormatEditor* editor);

}  // namespace norvane::designer
