#pragma once
// What the Customise Toolbar and Special Menu dialogs edit, apart from
// their windows: a chain of copies of a set and its parents (slot 0 the
// highest level, the last slot the built-in one), the rows of the level on
// show, and the row edits the dialogs' buttons make. Leaving a level
// stores its rows as that level's differences from the level below and
// merges every higher level again; nothing reaches the sets until
// ApplyChain.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"

namespace norvane {

class ToolbarSet;

inline constexpr int kChainSlots = 5;

struct CustomiseSlot {
  ToolbarItemList effective;
  ToolbarItemList own;
  int level = 0;
  bool modified = false;
};

struct CustomiseChain {
  CustomiseSlot slot[kChainSlots];
  int count = 0;
};

// The set and its parents down to the built-in one, at most five.
void FillChainFromSet(ToolbarSet* set, CustomiseChain* chain);
// Every modified slot's own list to the set of its level in the set's
// chain.
void ApplyChain(const CustomiseChain& chain, ToolbarSet* set);
void MarkLevelModified(CustomiseChain* chain, int level);
// The slot of a level, -1 when the chain has none.
int SlotOfLevel(const CustomiseChain& chain, int level);

// The preview's form of rows: the Sequence and Play buttons (530 and 8912
// are listed by their canonical commands).
void PreviewItems(const ToolbarItemList& rows, ToolbarItemList* preview);

class CustomiseEditor {
 public:
  CustomiseChain& chain() { return chain_; }
  const CustomiseChain& chain() const { return chain_; }
  ToolbarItemList& rows() { return rows_; }
  const ToolbarItemList& rows() const { return rows_; }
  // -1 before a level is shown.
  int level() const { return slot_ >= 0 ? chain_.slot[slot_].level : -1; }
  int selected() const { return selected_; }
  void select(int row) { selected_ = row >= 0 && row < rows_.count() ? row : -1; }

  // Stores the level on show when it is another, then shows the level's
  // effective list with canonical commands, the first row selected. False
  // for a level without a slot above the built-in one.
  bool showLevel(int level);
  // The rows as the level's effective list, its own list the difference
  // from the level below, every higher level merged again.
  void storeLevel();
  // The level's own list emptied, this level and those above merged
  // again, the rows refilled.
  void resetLevel();

  // A new command item (a separator, a new line) after the selection or at
  // the end, selected; its row.
  int add(std::uint16_t command);
  // A submenu start and its end after the selection, the start selected.
  int addSubmenu();
  // Hides an inherited item; deletes one of this level (a submenu start
  // with its end). False without a selection.
  bool remove();
  bool setHidden(bool hidden);
  // Checked: the selected separator becomes the new line and any other
  // new line a separator. Unchecked: the new line becomes a separator.
  bool setNewLine(bool newLine);
  bool canMoveUp() const;
  bool canMoveDown() const;
  bool moveUp();
  bool moveDown();

  // The row of the end of the submenu that starts at row, or of the start
  // of the one that ends there; -1 for none.
  int matchingEnd(int row) const;
  int matchingStart(int row) const;
  // Whether the row shows: a submenu end takes its start's flag.
  bool rowShown(int row) const;

 private:
  std::int32_t nextKey() const;
  int insertAt() const;

  CustomiseChain chain_;
  ToolbarItemList rows_;
  int slot_ = -1;
  int selected_ = -1;
};

}  // namespace norvane
