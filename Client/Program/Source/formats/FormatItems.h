#pragma once
// The items of a layout: each stored item as read (its bytes, with the
// picture and control slots cleared), the picture block and field control
// attached to it, and the item objects that answer for each kind.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
struct FontSet;
}  // namespace norvane

namespace norvane::formats {

class Format;
struct GrowthRecord;

// Item flags.
inline constexpr uint8_t kItemFieldShown = 0x04;
inline constexpr uint8_t kItemSeveralLines = 0x08;
inline constexpr uint8_t kItemOneLine = 0x20;
inline constexpr uint8_t kItemNotEditable = 0x40;
inline constexpr uint8_t kItemHasControl = 0x80;

// Field numbers from here up name merge items.
inline constexpr int kFirstMergeNumber = 0x4000;

struct ItemRectangle {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ItemRectangle&) const = default;
};

// A picture block ('g' or 'G') attached to a 'B' or 'P' item, kept as read.
struct AttachedPicture {
  uint8_t tag = 0;
  std::vector<uint8_t> body;
  bool operator==(const AttachedPicture&) const = default;
};

// One stored item. `bytes` is the whole stored item, its length field
// included; the accessors decode it.
struct LayoutItemData {
  std::vector<uint8_t> bytes;
  bool hasPicture = false;
  AttachedPicture picture;
  // The body of the 'h' block of an item that carries a field control,
  // kept as read: the control itself is made by the field-control code.
  bool hasControl = false;
  std::vector<uint8_t> control;

  uint8_t tag() const { return bytes[format_blob::LayoutItem::kTagOffset]; }
  uint8_t flags() const { return bytes[format_blob::LayoutItem::kFlagsOffset]; }
  void setFlags(uint8_t flags) { bytes[format_blob::LayoutItem::kFlagsOffset] = flags; }
  uint16_t value1() const;
  // The field word: no field for a 'T' item (-1).
  int fieldWord() const;
  // 'F', 'P' (and 'L', 'M'): the stored rectangle widened.
  ItemRectangle storedRectangle() const;
  bool operator==(const LayoutItemData&) const = default;
};

// The item object of one item. The kinds answer as their stored type asks.
class FormatItem {
 public:
  FormatItem(const Format* format, const LayoutItemData* item, int index)
      : format_(format), item_(item), index_(index) {}
  virtual ~FormatItem() = default;

  // The field the item shows; -1 when none.
  virtual int fieldNumber() const { return -1; }
  // Bytes of the label (UTF-8 or ANSI).
  virtual size_t textLength(bool utf8) const {
    (void)utf8;
    return 0;
  }
  virtual int sizeA() const { return -1; }
  virtual int sizeB() const { return -1; }
  // Empty for kinds without one.
  virtual ItemRectangle rectangle() const { return {}; }
  virtual bool isKeyField() const { return false; }
  // The item is drawn anew when edit mode starts or ends: mode 1 for the
  // current record, 0 for the others.
  virtual bool needsUpdate(int mode) const {
    (void)mode;
    return false;
  }
  // Has what the item shows in window drawn anew: its rectangle on the
  // face (with growth, may be null) moved by offset; without an offset a
  // heading item lies in heading 1 at the window's top.
  virtual void update(WindowHandle window, const Point* offset, FontSet* face,
                      GrowthRecord* growth) const {
    (void)window, (void)offset, (void)face, (void)growth;
  }

  int index() const { return index_; }
  const LayoutItemData& item() const { return *item_; }
  // The item's appearance entry ('a'), null when it has none.
  const uint8_t* appearance() const { return appearance_; }
  size_t appearanceLength() const { return appearanceLength_; }
  void setAppearance(const uint8_t* entry, size_t length) {
    appearance_ = entry;
    appearanceLength_ = length;
  }

 protected:
  const Format* format_;
  const LayoutItemData* item_;
  int index_;
  const uint8_t* appearance_ = nullptr;
  size_t appearanceLength_ = 0;
};

class FieldItem : public FormatItem {
 public:
  FieldItem(const Format* format, const LayoutItemData* item, int index);
  int fieldNumber() const override;
  size_t textLength(bool utf8) const override { return utf8 ? utf8_.size() : ansi_.size(); }
  int sizeA() const override { return item_->value1(); }
  int sizeB() const override { return item_->value1(); }
  ItemRectangle rectangle() const override { return item_->storedRectangle(); }
  bool isKeyField() const override;
  // As its field control says (none: never).
  bool needsUpdate(int mode) const override;
  // The control is given the field's rectangle and font set to invalidate.
  void update(WindowHandle window, const Point* offset, FontSet* face,
              GrowthRecord* growth) const override;
  const std::u16string& label() const { return wide_; }
  const std::string& utf8Label() const { return utf8_; }
  const std::string& ansiLabel() const { return ansi_; }

 private:
  std::u16string wide_;
  std::string utf8_;
  std::string ansi_;
};

class MergeItem : public FormatItem {
 public:
  using FormatItem::FormatItem;
  int fieldNumber() const override { return item_->fieldWord(); }
};

class LineItem : public FormatItem {
 public:
  using FormatItem::FormatItem;
};
class TextItem : public FormatItem {
 public:
  using FormatItem::FormatItem;
};
class BitmapItem : public FormatItem {
 public:
  using FormatItem::FormatItem;
};

class PictureItem : public FormatItem {
 public:
  using FormatItem::FormatItem;
  // PictureButtonNeedsUpdate (PictureButtons.h).
  bool needsUpdate(int mode) const override;
  // The button's rectangle (PictureItemRect) invalidated, erasing.
  void update(WindowHandle window, const Point* offset, FontSet* face,
              GrowthRecord* growth) const override;
  int sizeA() const override { return item_->value1(); }
  int sizeB() const override { return item_->value1(); }
  ItemRectangle rectangle() const override { return item_->storedRectangle(); }
};

// The object of the item's kind.
std::unique_ptr<FormatItem> MakeFormatItem(const Format* format, const LayoutItemData* item,
                                           int index);

}  // namespace norvane::formats
