#pragma once
// One named layout of a format file, read from a Format blob and written
// back to one: the header, the items with their pictures and field
// controls, the font set and font table, the item appearance entries, the
// keyboard shortcuts and customisation lists (kept as read) and the
// layout's own tab order; the item objects and the field index built from
// them answer which fields the layout shows.
//
// In namespace formats beside FormatFile, deriving as it does from the
// frame's abstract format of the same name (see FormatFile.h).
//
// UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Client/Program/Source/formats/FormatItems.h"
#include "Client/Program/Source/formats/FormatKeyboardMaps.h"
#include "Client/Program/Source/formats/FormatToolbarSets.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
struct CMem;
class RFORMAT;
}  // namespace norvane

namespace norvane::formats {

class FieldControl;
class FormatFile;
template <typename Object>
class ReplyReader;

// Summary flags of a layout's merge texts.
inline constexpr uint32_t kMergeUsesRecordCount = 0x02;   // code 0x5C
inline constexpr uint32_t kMergeUsesRecordNumber = 0x04;  // code 0x5D
// Layout flags cleared when the header is written.
inline constexpr uint16_t kLayoutFlagsNotStored = 0x0019;
// Layout flag set while the layout is being loaded anew.
inline constexpr uint16_t kLayoutReloading = 0x0200;
// Layout flags of the designer, never stored: this program holds the
// layout's editing lock; the layout is a preview of changes not saved.
inline constexpr uint16_t kLayoutEditLocked = 0x0008;
inline constexpr uint16_t kLayoutPreview = 0x0010;
// Layout flag: the identifier field counts as shown; it stands as this bit
// in the identifier field's state.
inline constexpr uint16_t kLayoutShowsIdField = 0x0004;
inline constexpr int kIdFieldCounts = 0x400;

class Format : public ::norvane::Format {
 public:
  // An empty layout of the file (one more reference on it) with an empty
  // font table; null when memory runs out.
  static Format* create(FormatFile* file, std::u16string name);
  // 1 when destroyed or given null, else 0.
  static int release(Format* format);
  using CountedNeighbour::release;

  // The frame's view.
  ::norvane::FormatFile* formatFile() override;
  // The name in the ANSI code page.
  int getName(char* buffer) override;
  // Item flags 0x84 both set on the field's item; false for merge numbers.
  bool fieldHasControl(int field) override;
  // The next usable shown field after `field` in the layout's own tab
  // order, else in the format file's field order; a merge number starts
  // from the beginning; -1 after the last.
  int nextField(int field) override { return std::as_const(*this).nextField(field); }
  int nextField(int field) const;
  const TermRules* termRules() override;
  // The newest layout of the file with that name (compared ignoring case)
  // that is neither excluded from lookups nor being reloaded; null if none.
  static Format* findLoaded(const FormatFile* file, std::u16string_view name);
  void setExcludedFromLookup(bool excluded) { excluded_ = excluded; }
  // Sets or clears kLayoutReloading.
  void setReloading(bool reloading);
  // Sets or clears kLayoutEditLocked or kLayoutPreview (other bits are
  // left alone).
  void setDesignerFlag(uint16_t flag, bool on);

  // Asks the format file's conversation for this layout by name (RFORMAT);
  // the reply's blob is read into it (loadFromReply). 0x41200 (pending)
  // with the request in *out (one more reference; it is also the layout's),
  // E_HANDLE without a format file or conversation, E_OUTOFMEMORY, or
  // E_FAIL when the request cannot start.
  int32_t startLoad(RFORMAT** out);
  RFORMAT* request() const { return request_; }
  // The layout's request becomes request (one more reference; may be
  // null), the old one released: a saved layout takes the conversation of
  // the one it replaces, or of the format it was created as.
  void setRequest(RFORMAT* request);
  IRConv* formatConversation() override;
  // When the request says the layout changed on its server (its flag,
  // cleared here): loads the layout anew by name and waits for it, this
  // layout marked as being reloaded meanwhile so that the lookup passes
  // over it. 0 and the new layout in *result (one reference), the load's
  // status, or 600 when no reload is due.
  [[nodiscard]] Status reload(Format** result);
  // Gives back the editing lock on the request (C_FORMAT_EDIT_STOP when it
  // is held): 0, or 242 when it cannot be sent. 0 without a request.
  [[nodiscard]] Status stopEditing();
  // Sends the font set on the request (C_FORMAT_SAVE_APPEARANCE, one 'A'
  // item): 0, 245 without a request, 255, or 242 when it cannot be sent.
  [[nodiscard]] Status saveAppearance();

  // The layout's print data as its server stores it, fetched and waited
  // for: 0, 245 without a request, or the request's status.
  [[nodiscard]] Status fetchPrintData(std::vector<uint8_t>* out);

  // Reads the blob of an open reply (wrapped as a memory handle); on
  // success marks the shown fields. The read's status.
  [[nodiscard]] Status loadFromReply(const void* blob, size_t length);

  FormatFile* formatFile() const { return file_; }
  const std::u16string& getName() const { return name_; }

  const ClientLayoutHeaderRef& header() const { return header_; }
  const std::vector<LayoutItemData>& items() const { return items_; }
  const std::vector<std::unique_ptr<FormatItem>>& itemObjects() const { return objects_; }
  const FontSetDescription& fontSet() const { return fontSet_; }
  bool hasOwnFontSet() const { return hasFontSet_; }
  // The layout's default font set: made from its 'A' item on first use,
  // else the shared default set. Held by the layout (no reference is
  // handed out); null when memory runs out.
  FontSet* getFontSet() override;
  const FontTable* fontTable() const { return fontTable_; }
  // The appearance entries as read, with their 10-byte end mark.
  const std::vector<uint8_t>& appearance() const { return appearance_; }
  bool hasAppearance() const { return hasAppearance_; }
  const std::vector<uint8_t>& keyboardBytes() const { return keyboard_; }
  // The own lists of the four sets as stored (kept up to date by the sets).
  const StoredToolbarBytes& customisationBytes() const { return customisation_; }
  // The keyboard map loaded with the 'K' records (kind 4, below the format
  // file's map), made when the layout is read while the toolkit's seam is
  // installed; else null.
  KeyboardMap* keyboardMap() const { return keyboardMap_.map(); }
  // The four toolbar and Special-menu sets of the 'T' lists (level 4,
  // below the format file's), made when the layout is read while the
  // toolbar library's seam is installed; else null.
  ToolbarSet* toolbarSet(ToolbarSetKind kind) override { return toolbarSets_.set(kind); }
  bool hasOwnTabOrder() const { return hasTabOrder_; }
  const std::vector<int>& tabOrder() const { return tabOrder_; }
  uint16_t generation() const { return generation_; }
  uint32_t summaryFlags() const { return summary_; }
  // Some item's appearance entry has fonts and no background of its own.
  bool hasItemsWithoutBackground() const { return itemsWithoutBackground_; }
  bool isListLayout() const { return growthItem_ >= 0; }
  // The '>' item of a list layout; null for other layouts.
  const LayoutItemData* growthItem() const {
    return growthItem_ >= 0 ? &items_[static_cast<size_t>(growthItem_)] : nullptr;
  }

  // What printing and the record display ask of a layout (FaceGeometry.cpp).
  // kListLayoutStyle for a list layout, with layout flag 0x20; 0 without a
  // layout.
  static constexpr uint32_t kListLayoutStyle = 0x10000;
  static uint32_t getStyleFlags(const Format* format);
  struct PageMetrics {
    int32_t width = 0;    // pixels
    int32_t height = 0;   // pixels
    int32_t heading = 0;  // heading 1 in pixels when layout flag 0x40 is set
    int32_t flags10 = 0;  // layout flag bits 10-11
    int32_t flags12 = 0;  // layout flag bits 12-13
  };
  // All 0 without a layout.
  static PageMetrics getPageMetrics(const FontSet* face, const Format* format);
  // height << 16 | width; 0x00010001 without a layout.
  static uint32_t getSize(const Format* format);

  // Every 'F' item shows its field exactly when the field is usable; an
  // own tab order is placed again over the fields now shown.
  void markShownFields();
  // The shown bit of the first 'F' item (field below 0x4000) or 'M' item
  // of that number.
  bool isFieldLive(int field) const;
  bool isFieldVisible(int field) const;
  bool isFieldProtected(int field) const;
  // An item object of the field (any of several); null when none.
  const FormatItem* findFieldItem(int field) const;
  // The usable shown field before `field`, as nextField goes after it.
  int previousField(int field) const;
  // The format file's count and ordinals, over the own tab order when
  // there is one (usable fields only), else over the fields shown.
  int countFields() const;
  int fieldToOrdinal(int field) const;
  int ordinalToField(int ordinal) const;
  // 0 without a format file or fields, or when field 0 is hidden; else the
  // shown bit of field 0's item, with layout flag 0x04 as bit 0x400.
  int idFieldState() const;
  bool getIdFieldState() override { return idFieldState() != 0; }
  // -1 without a format file or key field; the key field when the layout
  // shows it visibly; else the first item's key field that is not hidden.
  int keyField() const;
  // Some item has no background of its own, or the set has none.
  bool paintsOwnBack(const FontSet* set) const;

  // ---- queries of the record display and edit mode (FormatQueries.cpp);
  // each accepts a null layout and then answers none, 0, false or -1.
  static FormatFile* getFormatFile(const Format* format);
  static uint16_t getLayoutFlags(const Format* format);
  static int getWidth(const Format* format);
  // Lines of heading 1, heading 2, footing 1 and footing 2 for index 0-3.
  static int getBandLines(const Format* format, int index);
  // No layout, or no item objects.
  static bool isEmpty(const Format* format);
  // The first stored 'F' item of the field (below 0x4000) or 'M' item of
  // the merge number; null for negative ids.
  static const LayoutItemData* findItemRecord(const Format* format, int id);
  // 1 for a list layout or when no 'F' item shows its field live.
  static int isDisplayOnly(const Format* format);
  static bool hasEditableField(const Format* format);
  // Filter bits of nextMergeItem.
  static constexpr int kMergeFilterAnyBottom = 0x01;
  static constexpr int kMergeFilterNoSetting20 = 0x02;
  // The merge number after id (-1: the first) among the 'M' items that
  // start above the layout's height and end below line 0 (any bottom with
  // filter 0x01), without merge setting 0x20 with filter 0x02; -1 when none.
  static int nextMergeItem(const Format* format, int id, int filter);
  // The field is defined and not hidden, and some 'M' item's merge text
  // refers to it.
  static bool mergeRefersToField(const Format* format, int field);
  // An 'F' item shows a hidden field, or a merge text refers to one.
  static bool refersToHiddenField(const Format* format);
  // The edit class (0 nothing, 1 some fields, 2 everything may be edited)
  // as layout flags 0x80 / 0x100 / none; 1 unless the layout's request
  // reports bit 1.
  static int updateEditability(Format* format);
  static int editClass(const Format* format);
  // Every field shown: 'F' items of defined, visible fields, and each such
  // field a merge text refers to; stops when the callback returns 0.
  using FieldCallback = int (*)(int field, void* data);
  static void forEachField(const Format* format, FieldCallback callback, void* data);

  // ---- picture buttons (PictureButtons.cpp, PictureButtons.h).
  // The 'P' item of the button id; null when there is none.
  static const LayoutItemData* findPictureItem(const Format* format, int id);
  // Its flags byte; 0 without such a button.
  static std::uint8_t getPictureItemFlags(const Format* format, int id);
  // Its n-th text (from 1): false when it has fewer texts or there is no
  // such button; an empty text without a layout.
  static bool getPictureItemText(const Format* format, int id, int n, std::string* out);

  // ---- field controls (FieldControls.cpp, FieldControls.h).
  // The control of the field's item when its flags hold 0x80 and 0x04;
  // null without one (and until field controls are installed).
  static FieldControl* getFieldControl(const Format* format, int field);
  // The field's item carries a control (flags 0x80 and 0x04), installed or not.
  static bool hasFieldControl(const Format* format, int field);
  // That control's edit window as a child of window, read-only when the
  // field is protected or force is set; 0 without a control or when a is 0.
  static WindowHandle callFieldControl(int selector, const Format* format, int field,
                                       WindowHandle window, std::intptr_t a, std::intptr_t b,
                                       bool force);
  // The child windows of window whose ids are the fields of the items
  // that carry controls: destroyed, or moved down by dy (position only).
  static void destroyFieldControls(WindowHandle window, const Format* format);
  static void moveFieldControls(WindowHandle window, const Format* format, int dy);
  // The control made from the item's kept 'h' block: made on first use
  // and held while the layout lives; null when the block is damaged or
  // names no known kind.
  FieldControl* heldFieldControl(const LayoutItemData& item) const;

  friend Status ReadFormatBlob(Format* format, const uint8_t* blob, size_t length);
  friend size_t WriteFormatBlob(const Format& format, uint8_t* out, size_t capacity);

 private:
  Format(FormatFile* file, std::u16string name, FontTable* table);
  ~Format() override;
  const LayoutItemData* firstItemOf(int field) const;
  [[nodiscard]] Status buildItems();
  void dropRequest();
  struct AppearanceEntry;
  void attachAppearance(FormatItem* object, const AppearanceEntry& entry);
  // The own tab order from the stored one and the fields shown now.
  void applyTabOrder();
  int stepTabOrder(int field, bool forwards) const;
  int stepFileOrder(int field, bool forwards) const;

  Format* next_ = nullptr;  // in the list of all layouts, newest first
  RFORMAT* request_ = nullptr;
  ReplyReader<Format>* reader_ = nullptr;  // of the load request
  bool excluded_ = false;
  FormatFile* file_;
  std::u16string name_;
  ClientLayoutHeaderRef header_;
  std::vector<LayoutItemData> items_;
  int growthItem_ = -1;
  bool hasFontSet_ = false;
  FontSetDescription fontSet_;
  FontSet* fontSetObject_ = nullptr;  // made from fontSet_ when first asked for
  FontTable* fontTable_;
  bool hasAppearance_ = false;
  std::vector<uint8_t> appearance_;
  std::vector<uint8_t> keyboard_;
  HeldKeyboardMap keyboardMap_;
  StoredToolbarBytes customisation_;
  HeldToolbarSets toolbarSets_;  // keeps customisation_ up to date
  bool hasTabOrder_ = false;
  std::vector<uint16_t> storedTabOrder_;  // as read, for each new placing
  std::vector<int> tabOrder_;
  uint16_t generation_ = 0;
  uint32_t summary_ = 0;
  // Where each appearance entry lies in appearance_, in stored order.
  struct AppearanceEntry {
    uint16_t itemIndex = 0;
    size_t offset = 0;
    uint16_t length = 0;
    uint16_t styleCount = 0;
  };
  std::vector<AppearanceEntry> appearanceEntries_;
  bool itemsWithoutBackground_ = false;
  std::vector<std::unique_ptr<FormatItem>> objects_;
  std::vector<std::pair<int, const FormatItem*>> fieldIndex_;  // sorted by field
  // The controls made from items' 'h' blocks (null: none could be made).
  mutable std::vector<std::pair<const LayoutItemData*, std::unique_ptr<FieldControl>>>
      heldControls_;
};

// Reads a Format blob into a fresh layout whose format file is set: 0, or
// 34 for any damage (the layout is then left as it was made).
[[nodiscard]] Status ReadFormatBlob(Format* format, const uint8_t* blob, size_t length);
// The same from a memory handle; its read errors are returned as they are.
[[nodiscard]] Status ReadFormatBlob(Format* format, CMem* blob);
// Writes the blob into out when given; returns its length in every case.
size_t WriteFormatBlob(const Format& format, uint8_t* out, size_t capacity);
// Into the object of a memory handle when given; the length in every case.
size_t WriteFormatBlob(const Format& format, CMem* out);

}  // namespace norvane::formats
