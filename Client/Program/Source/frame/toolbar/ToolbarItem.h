#pragma once
// One toolbar button or Special-menu entry, and a list of them. An item is
// identified across customisation levels by its key: the built-in items by
// their row in the built-in table, an item made at level L by a key in
// L * 2^24 .. L * 2^24 + 2^24 - 1. Its text is nothing, a UI string id or
// its own text; its image is a strip index (0 or more), a solid colour
// (top byte 0x80, a COLORREF below) or a picture (-1, a packed DIB in a
// global block that the handle tracker counts as kind 3).
//
// An item holds one use of its macro command (11000-11999) and of its
// picture: copies add a use, destruction drops it.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/GlobalMemory.h"

namespace norvane {

inline constexpr std::uint16_t kItemSeparator = 0xFFFF;
// Toolbar: start of the second row; menu: start of a new column.
inline constexpr std::uint16_t kItemNewLine = 0xFFFE;
inline constexpr std::uint16_t kItemSubmenuStart = 0xFFFD;
inline constexpr std::uint16_t kItemSubmenuEnd = 0xFFFC;

inline constexpr std::int32_t kLevelKeySpan = 1 << 24;
inline constexpr std::int32_t kImagePicture = -1;
inline constexpr std::uint32_t kImageColourFlag = 0x80000000u;
// Texts below this value are UI string ids.
inline constexpr std::uint32_t kFirstTextPointer = 0x10000;

// The image value of a solid colour.
inline constexpr std::int32_t ColourImage(std::uint32_t rgb) {
  return static_cast<std::int32_t>(kImageColourFlag | (rgb & 0xFFFFFFu));
}
inline constexpr bool IsColourImage(std::int32_t image) {
  return (static_cast<std::uint32_t>(image) >> 24) == 0x80;
}

class ToolbarItem {
 public:
  // A new item: command 0, key 0, shown, no text, the button-face colour,
  // no picture, every "set" flag on.
  ToolbarItem();
  ToolbarItem(const ToolbarItem& other);
  ToolbarItem& operator=(const ToolbarItem& other);
  ~ToolbarItem();

  std::uint16_t command() const { return command_; }
  // Holds a use of the new macro command and drops the old one.
  void setCommand(std::uint16_t command);
  // Makes the command the macro table's entry for that macro (added when
  // needed); the command stays as it was when the table is full.
  void setMacro(bool databaseOnly, const char* name, int length, bool storedOutsideDatabase);
  // The "database macros only" flag and name of a macro command; false, 0
  // and an empty name for any other command.
  bool macroOf(bool* databaseOnly, std::string* name) const;

  bool hasText() const { return textId_ != 0 || ownsText_; }
  bool ownsText() const { return ownsText_; }
  std::uint32_t textId() const { return textId_; }
  const std::string& ownText() const { return text_; }
  // Length -1: up to the terminator.
  void setText(const char* text, int length);
  // An id of 0x10000 or more is refused (the text is cleared).
  void setTextId(std::uint32_t id);
  void clearText();
  bool sameText(const ToolbarItem& other) const;

  HGLOBAL picture() const { return picture_; }
  // Holds a use of the block (null: none) and drops the previous one.
  void setPicture(HGLOBAL block);
  // The image and picture of another item.
  void takeImageOf(const ToolbarItem& other);
  bool sameImage(const ToolbarItem& other) const;

  // Same shown flag, key, canonical command, text, image and, for
  // pictures, the same block.
  bool equals(const ToolbarItem& other) const;

  std::int32_t key = 0;
  bool shown = true;
  std::int32_t image = 0;
  bool commandSet = true;
  bool textSet = true;
  bool imageSet = true;

 private:
  void release();

  std::uint16_t command_ = 0;
  std::uint32_t textId_ = 0;
  bool ownsText_ = false;
  std::string text_;
  HGLOBAL picture_ = nullptr;
};

bool IsMacroCommand(std::uint16_t command);

// A hidden marker: the item of a parent that this level hides.
ToolbarItem HiddenMarker(std::int32_t key);

class ToolbarItemList {
 public:
  const std::vector<ToolbarItem>& items() const { return items_; }
  std::vector<ToolbarItem>& items() { return items_; }
  std::int32_t count() const { return static_cast<std::int32_t>(items_.size()); }
  bool empty() const { return items_.empty(); }
  const ToolbarItem& operator[](std::size_t at) const { return items_[at]; }
  ToolbarItem& operator[](std::size_t at) { return items_[at]; }

  void copyFrom(const ToolbarItemList& list);
  // The parent's list with the own list of a level applied.
  void merge(const ToolbarItemList& parent, const ToolbarItemList& own, std::int32_t level);
  // The own list a level stores for an edited full list over its parent.
  void diff(const ToolbarItemList& edited, const ToolbarItemList& parent);
  // Count new items (an allocation failure leaves the list empty).
  void resize(std::size_t count);
  void clear() { items_.clear(); }

 private:
  std::vector<ToolbarItem> items_;
};

}  // namespace norvane
