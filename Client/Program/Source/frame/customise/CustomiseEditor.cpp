/*
 * Keeps a copy of a toolbar's or menu's items consistent across its levels while they are edited.
 * FillChainFromSet copies each set's lists into slots, CustomiseEditor edits rows_, a flat list
 * taken from one slot, and ApplyChain hands back the own lists of modified slots. Row edits touch
 * only rows_ and selected_, so storeLevel has to run before ApplyChain for edits of the level on
 * show to count. A submenu is no nested object: a start row and an end row bracket its contents.
 */
#include "Client/Program/Source/frame/customise/CustomiseEditor.h"

#include <algorithm>
#include <utility>

#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/ui/KeyboardMap.h"

namespace norvane {
namespace {

constexpr std::uint16_t kCommandSequenceListed = 530;
constexpr std::uint16_t kCommandPlayListed = 8912;
constexpr std::uint16_t kCommandPlayButton = 532;

bool IsSubmenuStart(const ToolbarItem& item) { return item.command() == kItemSubmenuStart; }
bool IsSubmenuEnd(const ToolbarItem& item) { return item.command() == kItemSubmenuEnd; }

// Slot `from` and every higher one merged again from the slot below.
void MergeFrom(CustomiseChain* chain, int from) {
  // Slot numbers fall as levels rise, so counting down refreshes each slot before the one above it
  // reads its effective list.
  for (int slot = from; slot >= 0; --slot) {
    // The last slot has nothing below it to merge from and keeps the effective list it was filled
    // with.
    if (slot + 1 >= chain->count) continue;
    CustomiseSlot& here = chain->slot[slot];
    ToolbarItemList merged;
    merged.merge(chain->slot[slot + 1].effective, here.own, here.level);
    here.effective = std::move(merged);
  }
}

}  // namespace

void FillChainFromSet(ToolbarSet* set, CustomiseChain* chain) {
  *chain = CustomiseChain();
  for (ToolbarSet* at = set; at != nullptr && chain->count < kChainSlots; at = at->parent()) {
    CustomiseSlot& slot = chain->slot[chain->count++];
    slot.effective.copyFrom(at->effectiveList());
    slot.own.copyFrom(at->ownList());
    slot.level = at->level();
  }
}

void ApplyChain(const CustomiseChain& chain, ToolbarSet* set) {
  for (int slot = 0; slot < chain.count; ++slot) {
    if (!chain.slot[slot].modified) continue;
    // Sets are matched by level rather than by position; a level missing from the set's chain is
    // skipped.
    for (ToolbarSet* at = set; at != nullptr; at = at->parent()) {
      if (at->level() == chain.slot[slot].level) {
        at->setOwnList(chain.slot[slot].own);
        break;
      }
    }
  }
}

void MarkLevelModified(CustomiseChain* chain, int level) {
  if (const int slot = SlotOfLevel(*chain, level); slot >= 0) chain->slot[slot].modified = true;
}

int SlotOfLevel(const CustomiseChain& chain, int level) {
  for (int slot = 0; slot < chain.count; ++slot)
    if (chain.slot[slot].level == level) return slot;
  return -1;
}

void PreviewItems(const ToolbarItemList& rows, ToolbarItemList* preview) {
  preview->copyFrom(rows);
  // Only the copy is changed, so the rows keep their listed commands: 8912 becomes 532 in the
  // preview alone.
  for (ToolbarItem& item : preview->items()) {
    if (item.command() == kCommandSequenceListed) item.setCommand(kCommandSequence);
    if (item.command() == kCommandPlayListed) item.setCommand(kCommandPlayButton);
  }
}

bool CustomiseEditor::showLevel(int level) {
  const int slot = SlotOfLevel(chain_, level);
  // The last slot is refused because storing needs a slot below to take the difference from.
  if (slot < 0 || slot + 1 >= chain_.count) return false;
  // Showing the same level again stores nothing: the rows are refilled from the slot and unstored
  // edits are lost.
  if (slot_ >= 0 && slot_ != slot) storeLevel();
  slot_ = slot;
  rows_.copyFrom(chain_.slot[slot].effective);
  for (ToolbarItem& item : rows_.items()) item.setCommand(CanonicalCommand(item.command()));
  selected_ = rows_.empty() ? -1 : 0;
  return true;
}

void CustomiseEditor::storeLevel() {
  if (slot_ < 0 || slot_ + 1 >= chain_.count) return;
  CustomiseSlot& here = chain_.slot[slot_];
  here.effective.copyFrom(rows_);
  ToolbarItemList own;
  own.diff(rows_, chain_.slot[slot_ + 1].effective);
  here.own = std::move(own);
  here.modified = true;
  // This slot's effective list was just set from the rows, so merging starts one slot higher.
  MergeFrom(&chain_, slot_ - 1);
}

void CustomiseEditor::resetLevel() {
  if (slot_ < 0 || slot_ + 1 >= chain_.count) return;
  chain_.slot[slot_].own.clear();
  chain_.slot[slot_].modified = true;
  MergeFrom(&chain_, slot_);
  const int slot = slot_;
  // With no level on show, showLevel cannot store the old rows over the list just emptied.
  slot_ = -1;
  showLevel(chain_.slot[slot].level);
}

// Each level owns the keys from level * kLevelKeySpan up to the next multiple. The result is one
// past the highest key used in that range, so with first and first + 3 taken it is first + 4; gaps
// are not filled.
std::int32_t CustomiseEditor::nextKey() const {
  const std::int32_t first = static_cast<std::int32_t>(level()) * kLevelKeySpan;
  std::int32_t next = first;
  for (const ToolbarItem& item : rows_.items()) {
    if (item.key >= first && item.key - first < kLevelKeySpan) next = std::max(next, item.key + 1);
  }
  return next;
}

int CustomiseEditor::insertAt() const { return selected_ >= 0 ? selected_ + 1 : rows_.count(); }

int CustomiseEditor::add(std::uint16_t command) {
  if (slot_ < 0) return -1;
  ToolbarItem item;
  item.key = nextKey();
  item.setCommand(command);
  const int at = insertAt();
  rows_.items().insert(rows_.items().begin() + at, item);
  selected_ = at;
  return at;
}

int CustomiseEditor::addSubmenu() {
  if (slot_ < 0) return -1;
  ToolbarItem start;
  start.key = nextKey();
  start.setCommand(kItemSubmenuStart);
  ToolbarItem end;
  // The start is not in rows_ yet, so a second nextKey call would return the same key again.
  end.key = start.key + 1;
  end.setCommand(kItemSubmenuEnd);
  const int at = insertAt();
  rows_.items().insert(rows_.items().begin() + at, {start, end});
  selected_ = at;
  return at;
}

int CustomiseEditor::matchingEnd(int row) const {
  if (row < 0 || row >= rows_.count() || !IsSubmenuStart(rows_[row])) return -1;
  int depth = 0;
  for (int at = row + 1; at < rows_.count(); ++at) {
    if (IsSubmenuStart(rows_[at])) ++depth;
    // The depth drops only at an end row. For start, start, end, end from row 0, row 2 finds depth
    // 1 and lowers it to 0, then row 3 finds 0 and is returned.
    if (IsSubmenuEnd(rows_[at]) && depth-- == 0) return at;
  }
  return -1;
}

int CustomiseEditor::matchingStart(int row) const {
  if (row < 0 || row >= rows_.count() || !IsSubmenuEnd(rows_[row])) return -1;
  int depth = 0;
  for (int at = row - 1; at >= 0; --at) {
    if (IsSubmenuEnd(rows_[at])) ++depth;
    if (IsSubmenuStart(rows_[at]) && depth-- == 0) return at;
  }
  return -1;
}

bool CustomiseEditor::rowShown(int row) const {
  if (row < 0 || row >= rows_.count()) return false;
  // matchingStart gives -1 for a row that is no submenu end, and such a row answers with its own
  // flag.
  if (const int start = matchingStart(row); start >= 0) return rows_[start].shown;
  return rows_[row].shown;
}

bool CustomiseEditor::remove() {
  if (selected_ < 0) return false;
  ToolbarItem& item = rows_[selected_];
  if (IsSubmenuEnd(item)) return false;
  // A key below this level's range came from a lower level, so the item is hidden, not erased.
  if (item.key < static_cast<std::int32_t>(level()) * kLevelKeySpan) {
    item.shown = false;
    return true;
  }
  const int end = matchingEnd(selected_);
  // The end goes first because it lies further down; erasing the start first would shift its
  // index. Rows between the two stay and join the surrounding menu.
  if (end >= 0) rows_.items().erase(rows_.items().begin() + end);
  rows_.items().erase(rows_.items().begin() + selected_);
  // The selection moves to the row that slid into place, or to the new last row; an emptied list
  // gives -1.
  if (selected_ >= rows_.count()) selected_ = rows_.count() - 1;
  return true;
}

bool CustomiseEditor::setHidden(bool hidden) {
  if (selected_ < 0 || IsSubmenuEnd(rows_[selected_])) return false;
  rows_[selected_].shown = !hidden;
  return true;
}

bool CustomiseEditor::setNewLine(bool newLine) {
  if (selected_ < 0) return false;
  const std::uint16_t command = rows_[selected_].command();
  if (command != kItemSeparator && command != kItemNewLine) return false;
  if (!newLine) {
    rows_[selected_].setCommand(kItemSeparator);
    return true;
  }
  // Clearing every new line before setting the selected one leaves at most one in the list.
  for (ToolbarItem& item : rows_.items())
    if (item.command() == kItemNewLine) item.setCommand(kItemSeparator);
  rows_[selected_].setCommand(kItemNewLine);
  return true;
}

bool CustomiseEditor::canMoveUp() const {
  if (selected_ <= 0) return false;
  // A start directly above an end is that end's own start, and swapping them would turn the pair
  // round.
  return !(IsSubmenuEnd(rows_[selected_]) && IsSubmenuStart(rows_[selected_ - 1]));
}

bool CustomiseEditor::canMoveDown() const {
  if (selected_ < 0 || selected_ + 1 >= rows_.count()) return false;
  return !(IsSubmenuStart(rows_[selected_]) && IsSubmenuEnd(rows_[selected_ + 1]));
}

bool CustomiseEditor::moveUp() {
  if (!canMoveUp()) return false;
  // Only the one row moves, so it can cross a submenu's border: moving the row just below a start
  // up takes it out of that submenu.
  std::swap(rows_[selected_], rows_[selected_ - 1]);
  --selected_;
  return true;
}

bool CustomiseEditor::moveDown() {
  if (!canMoveDown()) return false;
  std::swap(rows_[selected_], rows_[selected_ + 1]);
  ++selected_;
  return true;
}

}  // namespace norvane
