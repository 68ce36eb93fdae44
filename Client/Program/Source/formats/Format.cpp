/*
 * Represents one loaded layout and answers questions about its fields, their order and their
 * visibility. A reply blob is read into the stored items, after which the shown flags are worked
 * out again from the format file; buildItems makes an object for each item that is not skipped and
 * an index by field, and applyTabOrder relies on those objects. Stepping and ordinals use the
 * layout's own tab order when it has one and the format file's order otherwise. Layouts made by
 * create are also linked into one list, which findLoaded searches.
 */
#include "Client/Program/Source/formats/Format.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Client/Program/Source/formats/BlobMemory.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/ReplyReader.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::formats {

using namespace format_blob;

namespace {

// Field numbers a layout's own tab order can hold.
constexpr int kTabOrderFieldLimit = 4096;

// Fields and merge items share one number range, split at this limit; merge numbers must be kept
// away from the format file's field attributes.
bool isMergeNumber(int field) { return field >= kFirstMergeNumber; }

// Head of the list linked through next_, newest first. The destructor takes a layout out again, so
// the list holds no references of its own.
Format* g_newestLayout = nullptr;

bool sameLayoutName(std::u16string_view a, std::u16string_view b) {
  UErrorCode error = U_ZERO_ERROR;
  return u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                          static_cast<int32_t>(b.size()), U_FOLD_CASE_DEFAULT, &error) == 0 &&
         U_SUCCESS(error);
}

// The summary flags that a merge item's text asks for.
uint32_t mergeSummary(const LayoutItemData& item) {
  StoredItemTail tail;
  // The tail's offset and length are used only once the stored item has passed this check; an item
  // that fails adds no flags.
  if (CheckStoredLayoutItem(item.bytes.data(), item.bytes.size(), &tail) != kStatusOk) return 0;
  uint32_t summary = 0;
  MergeTextWalk walk(item.bytes.data() + tail.offset, tail.length);
  MergeRun run;
  while (walk.next(&run)) {
    if (run.code == 0x5C) summary |= kMergeUsesRecordCount;
    if (run.code == 0x5D) summary |= kMergeUsesRecordNumber;
  }
  return summary;
}

}  // namespace

// Takes over the caller's reference to the table but adds its own to the file, which may be null.
Format::Format(FormatFile* file, std::u16string name, FontTable* table)
    : file_(file),
      name_(std::move(name)),
      fontSet_(DefaultFontSetDescription()),
      fontTable_(table) {
  if (file_) file_->addRef();
}

Format::~Format() {
  DropReplyReader(&reader_);
  dropRequest();
  // Below the format file's map: goes before the file may.
  keyboardMap_.reset();
  toolbarSets_.reset();
  FontSet::release(fontSetObject_);
  // Walking the addresses of the links lets the head and any later layout be unlinked by the same
  // assignment.
  for (Format** at = &g_newestLayout; *at; at = &(*at)->next_) {
    if (*at == this) {
      *at = next_;
      break;
    }
  }
  FontTable::release(fontTable_);
  FormatFile::release(file_);
}

Format* Format::create(FormatFile* file, std::u16string name) {
  FontTable* table = FontTable::create();
  if (!table) return nullptr;
  auto* format = new (std::nothrow) Format(file, std::move(name), table);
  if (!format) {
    // No Format exists yet to own the table, so it is released here.
    FontTable::release(table);
    return nullptr;
  }
  format->next_ = g_newestLayout;
  g_newestLayout = format;
  return format;
}

int Format::release(Format* format) {
  if (!format) return 1;
  return format->CountedNeighbour::release();
}

::norvane::FormatFile* Format::formatFile() { return file_; }

// The result leaves out the terminator, so the buffer needs one byte more; a call with null gives
// the length first.
int Format::getName(char* buffer) {
  const std::string name = Utf16ToAnsiText(name_);
  if (buffer) std::memcpy(buffer, name.c_str(), name.size() + 1);
  return static_cast<int>(name.size());
}

bool Format::fieldHasControl(int field) {
  if (isMergeNumber(field)) return false;
  const LayoutItemData* item = firstItemOf(field);
  // Both bits are required; testing the masked value for nonzero would accept either one alone.
  return item && (item->flags() & (kItemHasControl | kItemFieldShown)) ==
                     (kItemHasControl | kItemFieldShown);
}

// The walk of the own tab order: from the field's place (searched from the
// end going forwards, from the start going backwards) on to the first
// usable shown field; a field not in the order, or a merge number, starts
// from the order's end behind the walk.
int Format::stepTabOrder(int field, bool forwards) const {
  const auto shown = [&](int f) { return file_->isFieldUsable(f) && isFieldLive(f); };
  const int n = static_cast<int>(tabOrder_.size());
  // These starting points lie just outside the order, so the first step lands on its first or last
  // entry. With the order 4, 7, 9 and 7 not shown, going forwards from 4 gives 9, and from an
  // unknown field gives 4.
  int at = forwards ? -1 : n;
  if (!isMergeNumber(field)) {
    for (int i = 0; i < n; ++i) {
      const int k = forwards ? n - 1 - i : i;
      if (tabOrder_[k] == field) {
        at = k;
        break;
      }
    }
  }
  for (int k = at + (forwards ? 1 : -1); k >= 0 && k < n; k += forwards ? 1 : -1)
    if (shown(tabOrder_[k])) return tabOrder_[k];
  return -1;
}

int Format::stepFileOrder(int field, bool forwards) const {
  const FormatFile& file = *file_;
  const auto step = [&](int f) {
    return forwards ? file.nextFieldInOrder(f) : file.previousFieldInOrder(f);
  };
  // A merge number has no place in the file's order, so -1 is passed in its stead.
  int next = step(isMergeNumber(field) ? -1 : field);
  // Each step moves on in the order, so the walk ends.
  for (size_t steps = 0; next >= 0 && !isFieldLive(next) && steps <= file.fieldOrder().size();
       ++steps)
    next = step(next);
  // Checked again because the loop can also end at its step limit, with next still on a field that
  // is not live.
  return next >= 0 && isFieldLive(next) ? next : -1;
}

int Format::nextField(int field) const {
  if (!file_) return -1;
  return hasTabOrder_ ? stepTabOrder(field, true) : stepFileOrder(field, true);
}

int Format::previousField(int field) const {
  if (!file_) return -1;
  return hasTabOrder_ ? stepTabOrder(field, false) : stepFileOrder(field, false);
}

int Format::countFields() const {
  if (!file_) return 0;
  if (!hasTabOrder_) return file_->countFields(this);
  return static_cast<int>(std::count_if(tabOrder_.begin(), tabOrder_.end(),
                                        [&](int f) { return file_->isFieldUsable(f); }));
}

// Unusable fields take up no ordinal. In the order 4, 7, 9 with 7 unusable, field 9 has ordinal 1,
// and ordinalToField applies the same filter to lead back from 1 to 9.
int Format::fieldToOrdinal(int field) const {
  if (!file_) return -1;
  if (!hasTabOrder_) return file_->fieldToOrdinal(field, this);
  int ordinal = 0;
  for (int f : tabOrder_) {
    if (!file_->isFieldUsable(f)) continue;
    if (f == field) return ordinal;
    ++ordinal;
  }
  return -1;
}

int Format::ordinalToField(int ordinal) const {
  if (!file_) return -1;
  if (!hasTabOrder_) return file_->ordinalToField(ordinal, this);
  for (int f : tabOrder_)
    if (file_->isFieldUsable(f) && ordinal-- == 0) return f;
  return -1;
}

// The result is a set of bits, not a truth value: the shown bit, joined by kIdFieldCounts if the
// layout's flag asks for it. Without the shown bit the answer is 0, whatever the layout says.
int Format::idFieldState() const {
  if (!file_ || file_->getFieldCount() == 0 || (file_->attributes(0) & kFieldHidden)) return 0;
  const LayoutItemData* item = firstItemOf(0);
  const int shown = item ? item->flags() & kItemFieldShown : 0;
  if (!shown) return 0;
  return shown | ((header_.layoutFlags & kLayoutShowsIdField) ? kIdFieldCounts : 0);
}

// The file's key field is preferred while it is visible. Otherwise the first item object that
// calls itself a key field decides, provided its number is in range and the file does not hide it;
// the range must be tested before the attributes are read.
int Format::keyField() const {
  if (!file_ || file_->keyField() < 0) return -1;
  if (isFieldVisible(file_->keyField())) return file_->keyField();
  for (const auto& object : objects_) {
    const int field = object->fieldNumber();
    if (object->isKeyField() && field >= 0 && field < file_->getFieldCount() &&
        !(file_->attributes(field) & kFieldHidden))
      return field;
  }
  return -1;
}

bool Format::paintsOwnBack(const FontSet* set) const {
  return itemsWithoutBackground_ || (set && set->description.backgrounds[0] == kNoBackground);
}

// The set is obtained on the first call and kept until the destructor releases it. The caller gets
// no reference of its own; if none could be made, the next call tries again.
FontSet* Format::getFontSet() {
  if (!fontSetObject_)
    fontSetObject_ = hasFontSet_ ? CreateFontSet(0, fontSet_, false) : GetDefaultFontSet();
  return fontSetObject_;
}

const TermRules* Format::termRules() { return file_ ? file_->termRules() : nullptr; }

// The file is matched by address and the name without regard to case. Where several layouts
// qualify, the newest is returned, with no reference added.
Format* Format::findLoaded(const FormatFile* file, std::u16string_view name) {
  for (Format* format = g_newestLayout; format; format = format->next_)
    if (format->file_ == file && !format->excluded_ &&
        !(format->header_.layoutFlags & kLayoutReloading) && sameLayoutName(format->name_, name))
      return format;
  return nullptr;
}

void Format::setReloading(bool reloading) {
  header_.layoutFlags =
      reloading ? header_.layoutFlags | kLayoutReloading : header_.layoutFlags & ~kLayoutReloading;
}

void Format::setDesignerFlag(uint16_t flag, bool on) {
  // Limits the change to these two bits, whatever else the caller's flag carries.
  flag &= kLayoutEditLocked | kLayoutPreview;
  header_.layoutFlags =
      static_cast<uint16_t>(on ? header_.layoutFlags | flag : header_.layoutFlags & ~flag);
}

Status Format::loadFromReply(const void* blob, size_t length) {
  const Status status =
      ReadReplyBlob(blob, length, [this](CMem* memory) { return ReadFormatBlob(this, memory); });
  // The shown flags depend on the format file's present fields as well as on the blob, so they are
  // recomputed, but only after a complete read.
  if (status == kStatusOk) markShownFields();
  return status;
}

void Format::markShownFields() {
  for (LayoutItemData& item : items_) {
    if (item.tag() != kFieldItemTag) continue;
    // Without a format file no field is usable, so every field item loses its shown flag. Merge
    // items keep the stored one.
    const bool usable = file_ && file_->isFieldUsable(item.fieldWord());
    item.setFlags(usable ? item.flags() | kItemFieldShown : item.flags() & ~kItemFieldShown);
  }
  // The tab order holds the fields shown: placed at reading from the
  // stored flags, it is placed again from these, so that what is written
  // reads back as the same order.
  if (hasTabOrder_) applyTabOrder();
}

// The tag is compared as well as the number, and the first match in item order speaks for the
// field even when later items show it too.
const LayoutItemData* Format::firstItemOf(int field) const {
  const uint8_t tag = isMergeNumber(field) ? kMergeItemTag : kFieldItemTag;
  for (const LayoutItemData& item : items_)
    if (item.tag() == tag && item.fieldWord() == field) return &item;
  return nullptr;
}

bool Format::isFieldLive(int field) const {
  const LayoutItemData* item = firstItemOf(field);
  return item && (item->flags() & kItemFieldShown);
}

bool Format::isFieldVisible(int field) const {
  if (!isFieldLive(field)) return false;
  // Merge numbers have no attributes in the format file, so being live is enough.
  if (isMergeNumber(field)) return true;
  return file_ && field >= 0 && field < file_->getFieldCount() &&
         !(file_->attributes(field) & kFieldHidden);
}

// Whatever cannot be resolved counts as protected: a negative or merge number, a field beyond the
// file's count, or one without an item.
bool Format::isFieldProtected(int field) const {
  if (field < 0 || isMergeNumber(field) || !file_ || field >= file_->getFieldCount()) return true;
  const LayoutItemData* item = firstItemOf(field);
  if (!item || (item->flags() & kItemNotEditable)) return true;
  return (file_->attributes(field) & kFieldProtected) != 0;
}

// The binary search needs fieldIndex_ sorted by number, as buildItems leaves it. That sort does
// not keep item order among equal numbers, so use firstItemOf where the first item matters.
const FormatItem* Format::findFieldItem(int field) const {
  const auto at = std::lower_bound(fieldIndex_.begin(), fieldIndex_.end(), field,
                                   [](const auto& entry, int f) { return entry.first < f; });
  return at != fieldIndex_.end() && at->first == field ? at->second : nullptr;
}

Status Format::buildItems() {
  // Everything derived from the items is reset first, so that building again does not add to old
  // results.
  objects_.clear();
  fieldIndex_.clear();
  summary_ = 0;
  itemsWithoutBackground_ = false;
  // The entries are sorted by item index: each item takes the entry of its
  // index met while walking alongside.
  size_t entry = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const LayoutItemData& item = items_[i];
    while (entry < appearanceEntries_.size() && appearanceEntries_[entry].itemIndex < i) ++entry;
    // A skipped item gets no object but still uses up its index, so a position in objects_ may be
    // smaller than the item's index.
    if (item.tag() == kSkippedItemTag) continue;
    std::unique_ptr<FormatItem> object = MakeFormatItem(this, &item, static_cast<int>(i));
    if (!object) return kStatusOutOfMemory;
    if (entry < appearanceEntries_.size() && appearanceEntries_[entry].itemIndex == i)
      attachAppearance(object.get(), appearanceEntries_[entry]);
    if (item.tag() == kFieldItemTag || item.tag() == kMergeItemTag)
      fieldIndex_.emplace_back(item.fieldWord(), object.get());
    if (item.tag() == kMergeItemTag) summary_ |= mergeSummary(item);
    objects_.push_back(std::move(object));
  }
  std::sort(fieldIndex_.begin(), fieldIndex_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return kStatusOk;
}

void Format::attachAppearance(FormatItem* object, const AppearanceEntry& entry) {
  const uint8_t* bytes = appearance_.data() + entry.offset;
  object->setAppearance(bytes, entry.length);
  // The background of the first style follows the fonts and text colours.
  const size_t background = ItemAppearanceEntry::kStylesOffset +
                            size_t{entry.styleCount} * (sizeof(int16_t) + sizeof(uint32_t));
  if (entry.styleCount != 0 && getLe32(bytes + background) == kNoBackground)
    itemsWithoutBackground_ = true;
}

void Format::applyTabOrder() {
  // Only fields that an item shows and the format file can use are placed,
  // each once.
  std::vector<bool> marked(kTabOrderFieldLimit, false);
  for (const auto& object : objects_) {
    const int field = object->fieldNumber();
    if (field >= 0 && field < kTabOrderFieldLimit && file_ && file_->isFieldUsable(field))
      marked[field] = true;
  }
  tabOrder_.clear();
  auto place = [&](int field) {
    if (field >= 0 && field < kTabOrderFieldLimit && marked[field]) {
      // Clearing the mark is what keeps a field from being placed twice.
      marked[field] = false;
      tabOrder_.push_back(field);
    }
  };
  // Earlier sources win: the stored order, then the file's order, then the remaining numbers
  // upwards, with field 0 last. If 0, 2, 3, 5 and 7 are marked, a stored order of 7, 3, 7 and a
  // file order of 3, 5 give 7, 3, 5, 2, 0. The stored order itself is left unchanged, so the
  // placing can be repeated.
  for (uint16_t field : storedTabOrder_) place(field);
  if (file_)
    for (int16_t field : file_->fieldOrder()) place(field);
  for (int field = 1; field < kTabOrderFieldLimit; ++field) place(field);
  place(0);
  hasTabOrder_ = true;
}

}  // namespace norvane::formats
