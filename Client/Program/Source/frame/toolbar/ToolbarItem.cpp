/*
 * Keeps toolbar items and works out how a list of them differs from one customisation level to the
 * next. An item counts its use of a macro command and of a picture block: code that replaces
 * either takes the new use and drops the old one, and release() gives both back. For lists, diff()
 * reduces an edited full list to what differs from its parent, and merge() applies such a list to
 * the parent again. The two depend on each other through the item keys, the three set flags and
 * the hidden markers, so a change to one can need a matching change in the other.
 */
#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"

#include <cstring>
#include <new>

#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {

namespace {

// A null block means no picture and is not counted, so callers need not test for it.
void usePicture(HGLOBAL block) {
  if (block != nullptr) ThingUse(kThingGlobal, reinterpret_cast<ThingHandle>(block));
}
void dropPicture(HGLOBAL block) {
  if (block != nullptr) ThingUnuse(kThingGlobal, reinterpret_cast<ThingHandle>(block));
}

}  // namespace

bool IsMacroCommand(std::uint16_t command) {
  return command >= kFirstMacroCommand && command <= kLastMacroCommand;
}

ToolbarItem::ToolbarItem() : image(ColourImage(GetSysColor(kColorBtnFace))) {}

// The uses are taken in the body, after the members are copied: if copying the text throws, no use
// has been counted that no destructor would drop.
ToolbarItem::ToolbarItem(const ToolbarItem& other)
    : key(other.key),
      shown(other.shown),
      image(other.image),
      commandSet(other.commandSet),
      textSet(other.textSet),
      imageSet(other.imageSet),
      command_(other.command_),
      textId_(other.textId_),
      ownsText_(other.ownsText_),
      text_(other.text_),
      picture_(other.picture_) {
  if (IsMacroCommand(command_)) AddShortcutMacroRef(command_);
  usePicture(picture_);
}

ToolbarItem& ToolbarItem::operator=(const ToolbarItem& other) {
  if (this == &other) return *this;
  // Uses of the new command and picture are taken before the old ones go,
  // so that an item assigned its own command or picture keeps them.
  if (IsMacroCommand(other.command_)) AddShortcutMacroRef(other.command_);
  usePicture(other.picture_);
  release();
  key = other.key;
  shown = other.shown;
  image = other.image;
  commandSet = other.commandSet;
  textSet = other.textSet;
  imageSet = other.imageSet;
  command_ = other.command_;
  textId_ = other.textId_;
  ownsText_ = other.ownsText_;
  text_ = other.text_;
  picture_ = other.picture_;
  return *this;
}

ToolbarItem::~ToolbarItem() { release(); }

// Clears both fields after dropping their uses, so a second call drops nothing. The text is left
// alone: assignment overwrites it and destruction frees it.
void ToolbarItem::release() {
  if (IsMacroCommand(command_)) ReleaseShortcutMacro(command_);
  dropPicture(picture_);
  command_ = 0;
  picture_ = nullptr;
}

void ToolbarItem::setCommand(std::uint16_t command) {
  if (command == command_) return;
  if (IsMacroCommand(command)) AddShortcutMacroRef(command);
  if (IsMacroCommand(command_)) ReleaseShortcutMacro(command_);
  command_ = command;
}

void ToolbarItem::setMacro(bool databaseOnly, const char* name, int length,
                           bool storedOutsideDatabase) {
  // A negative length reads up to the terminator, so name must not be null.
  const std::string macro =
      length < 0 ? std::string(name) : std::string(name, static_cast<std::size_t>(length));
  const int command = RegisterShortcutMacro(databaseOnly, macro, storedOutsideDatabase ? 1 : 0);
  // A negative result leaves the old command and its use in place.
  if (command < 0) return;
  // The table gave one use, which the item keeps.
  if (IsMacroCommand(command_)) ReleaseShortcutMacro(command_);
  command_ = static_cast<std::uint16_t>(command);
}

// Both outputs are optional and are written on failure too, so the caller's variables hold no
// stale value. A number in the macro range still gives false when GetShortcutMacro does not find
// it.
bool ToolbarItem::macroOf(bool* databaseOnly, std::string* name) const {
  bool flag = false;
  std::string macro;
  const bool known = IsMacroCommand(command_) && GetShortcutMacro(command_, &flag, &macro);
  if (databaseOnly != nullptr) *databaseOnly = known && flag;
  if (name != nullptr) *name = known ? macro : std::string();
  return known;
}

// The old text is cleared before the new one is read, so text must not point into this item's own
// text_. An empty string still counts as own text, and hasText() is then true.
void ToolbarItem::setText(const char* text, int length) {
  clearText();
  if (text == nullptr) return;
  text_ = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
  ownsText_ = true;
}

void ToolbarItem::setTextId(std::uint32_t id) {
  clearText();
  if (id < kFirstTextPointer) textId_ = id;
}

void ToolbarItem::clearText() {
  textId_ = 0;
  ownsText_ = false;
  text_.clear();
}

// Own texts compare by content and ids by number. An empty own text differs from no text, because
// ownsText_ differs.
bool ToolbarItem::sameText(const ToolbarItem& other) const {
  if (ownsText_ != other.ownsText_) return false;
  return ownsText_ ? text_ == other.text_ : textId_ == other.textId_;
}

void ToolbarItem::setPicture(HGLOBAL block) {
  if (block == picture_) return;
  usePicture(block);
  dropPicture(picture_);
  picture_ = block;
}

void ToolbarItem::takeImageOf(const ToolbarItem& other) {
  image = other.image;
  setPicture(other.picture_);
}

// Pictures match only when they are the same block: two blocks with equal pixels differ. A
// picture_ held while image is not -1 is ignored.
bool ToolbarItem::sameImage(const ToolbarItem& other) const {
  if (image != other.image) return false;
  return image != kImagePicture || picture_ == other.picture_;
}

// The set flags are not compared: they say what a level stores, not what the item is.
bool ToolbarItem::equals(const ToolbarItem& other) const {
  return shown == other.shown && key == other.key &&
         CanonicalCommand(command_) == CanonicalCommand(other.command_) && sameText(other) &&
         sameImage(other);
}

// With the three set flags off, merge() takes nothing from a marker but shown = false. Command,
// text and image stay the parent's, and the colour put here is not applied.
ToolbarItem HiddenMarker(std::int32_t key) {
  ToolbarItem marker;
  marker.key = key;
  marker.shown = false;
  marker.image = static_cast<std::int32_t>(0x80000080u);
  marker.commandSet = false;
  marker.textSet = false;
  marker.imageSet = false;
  return marker;
}

// --- Lists ------------------------------------------------------------------

void ToolbarItemList::resize(std::size_t count) {
  // Clearing first makes each item after the call a default one, even when the list had entries
  // before.
  items_.clear();
  try {
    items_.resize(count);
  } catch (const std::bad_alloc&) {
    items_.clear();
  }
}

void ToolbarItemList::copyFrom(const ToolbarItemList& list) {
  if (&list == this) return;
  try {
    items_ = list.items_;
  } catch (const std::bad_alloc&) {
    items_.clear();
  }
}

namespace {

struct MergeSlot {
  int parent = -1;
  int own = -1;
};

}  // namespace

// Settles the order first, as slots holding an index into parent and one into own (-1 for none),
// and then builds the items. With parent keys 1, 2, 3 and own keys 3, 1 the slots start as 3, 1;
// key 2 then goes behind key 1, which gives 3, 1, 2.
void ToolbarItemList::merge(const ToolbarItemList& parent, const ToolbarItemList& own,
                            std::int32_t level) {
  // Computed in 64 bits because level * 2^24 leaves the signed 32-bit range from level 128 on.
  const std::int64_t ownFloor = static_cast<std::int64_t>(level) * kLevelKeySpan;
  const int parentCount = parent.count();
  std::vector<MergeSlot> mergeSlots;
  std::vector<bool> used(static_cast<std::size_t>(parentCount), false);
  // Own items in their order: inherited ones where the parent still has
  // their key, then the ones made at this level.
  for (int d = 0; d < own.count(); ++d) {
    const std::int32_t key = own[d].key;
    if (key >= ownFloor) {
      mergeSlots.push_back({-1, d});
      continue;
    }
    // An own item whose key the parent no longer has gets no slot and so drops out of the result.
    for (int j = parentCount - 1; j >= 0; --j) {
      if (parent[j].key == key) {
        mergeSlots.push_back({j, d});
        used[j] = true;
        break;
      }
    }
  }
  // Parent items the own list does not name keep their place behind the
  // nearest earlier parent item that is placed; hidden ones are dropped.
  for (int j = 0; j < parentCount; ++j) {
    if (used[j] || !parent[j].shown) continue;
    // The front is the place for an item with no placed parent item before it.
    auto at = mergeSlots.begin();
    for (int k = j - 1; k >= 0; --k) {
      if (!used[k]) continue;
      for (auto slot = mergeSlots.begin(); slot != mergeSlots.end(); ++slot) {
        if (slot->parent == k) {
          at = slot + 1;
          break;
        }
      }
      break;
    }
    mergeSlots.insert(at, MergeSlot{j, -1});
    // Marking it as placed lets the next unnamed parent item go behind this one, so a run of them
    // keeps its order.
    used[j] = true;
  }
  std::vector<ToolbarItem> result;
  try {
    result.reserve(mergeSlots.size());
    for (const MergeSlot& slot : mergeSlots) {
      if (slot.parent < 0) {
        result.push_back(own[slot.own]);
        continue;
      }
      ToolbarItem item = parent[slot.parent];
      if (slot.own >= 0) {
        const ToolbarItem& change = own[slot.own];
        item.shown = change.shown;
        if (change.imageSet) item.takeImageOf(change);
        if (change.textSet) {
          if (change.ownsText()) {
            item.setText(change.ownText().c_str(), static_cast<int>(change.ownText().size()));
          } else {
            item.setTextId(change.textId());
          }
        }
        if (change.commandSet) item.setCommand(change.command());
      }
      // ToolbarItem declares a copy constructor and no move constructor, so this copies: the copy
      // adds its uses and the local item drops its own.
      result.push_back(std::move(item));
    }
  } catch (const std::bad_alloc&) {
    result.clear();
  }
  // One toolbar holds two rows at most: later new lines become separators.
  bool newLineSeen = false;
  for (ToolbarItem& item : result) {
    if (item.command() != kItemNewLine) continue;
    if (newLineSeen) item.setCommand(kItemSeparator);
    newLineSeen = true;
  }
  items_ = std::move(result);
}

// For parent A B C and edited A C, B becomes a hidden marker, A and C match in order, and the
// marker alone is stored. For edited A C B there is no marker, only A matches, and C and B are
// stored.
void ToolbarItemList::diff(const ToolbarItemList& edited, const ToolbarItemList& parent) {
  auto editedHas = [&edited](std::int32_t key) {
    for (const ToolbarItem& item : edited.items_) {
      if (item.key == key) return true;
    }
    return false;
  };
  auto parentItem = [&parent](std::int32_t key) -> const ToolbarItem* {
    for (const ToolbarItem& item : parent.items_) {
      if (item.key == key) return &item;
    }
    return nullptr;
  };
  std::vector<ToolbarItem> result;
  try {
    std::vector<bool> marker(parent.items_.size(), false);
    for (std::size_t j = 0; j < parent.items_.size(); ++j) {
      const ToolbarItem& item = parent.items_[j];
      if (editedHas(item.key) || !item.shown) continue;
      result.push_back(HiddenMarker(item.key));
      marker[j] = true;
    }
    // The edited items that open the list as the parent's do need nothing.
    std::size_t cursor = 0;
    for (std::size_t j = 0; j < parent.items_.size(); ++j) {
      if (marker[j]) continue;
      const ToolbarItem& item = parent.items_[j];
      if (cursor < edited.items_.size() && edited.items_[cursor].key == item.key &&
          edited.items_[cursor].equals(item)) {
        ++cursor;
      } else {
        break;
      }
    }
    // From the first difference on, items are stored even when they equal the parent's, because
    // merge() reads the order from the own list.
    for (std::size_t e = cursor; e < edited.items_.size(); ++e) {
      const ToolbarItem& item = edited.items_[e];
      ToolbarItem copy = item;
      if (const ToolbarItem* inherited = parentItem(item.key)) {
        if (CanonicalCommand(item.command()) == CanonicalCommand(inherited->command())) {
          copy.commandSet = false;
        }
        if (item.sameText(*inherited)) copy.textSet = false;
        if (item.sameImage(*inherited)) copy.imageSet = false;
      }
      result.push_back(std::move(copy));
    }
  } catch (const std::bad_alloc&) {
    result.clear();
  }
  items_ = std::move(result);
}

}  // namespace norvane
