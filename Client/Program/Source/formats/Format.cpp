#include "Client/Program/Source/formats/Format.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Client/Program/Source/formats/BlobMemory.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/AnsiText.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::formats {

using namespace format_blob;

namespace {

// Field numbers a layout's own tab order can hold.
constexpr int kTabOrderFieldLimit = 4096;

bool isMergeNumber(int field) { return field >= kFirstMergeNumber; }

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

Format::Format(FormatFile* file, std::u16string name, FontTable* table)
    : file_(file),
      name_(std::move(name)),
      fontSet_(DefaultFontSetDescription()),
      fontTable_(table) {
  if (file_) file_->addRef();
}

Format::~Format() {
  dropRequest();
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

int Format::getName(char* buffer) {
  const std::string name = Utf16ToAnsiText(name_);
  if (buffer) std::memcpy(buffer, name.c_str(), name.size() + 1);
  return static_cast<int>(name.size());
}

bool Format::fieldHasControl(int field) {
  if (isMergeNumber(field)) return false;
  const LayoutItemData* item = firstItemOf(field);
  return item && (item->flags() & (kItemHasControl | kItemFieldShown)) ==
                     (kItemHasControl | kItemFieldShown);
}

int Format::nextField(int field) {
  if (!file_) return -1;
  const auto usableAndShown = [&](int f) { return file_->isFieldUsable(f) && isFieldLive(f); };
  if (hasTabOrder_) {
    // From the end, as the format file's order is searched; a field not
    // in the order starts from the beginning.
    const auto found = isMergeNumber(field)
                           ? tabOrder_.rend()
                           : std::find(tabOrder_.rbegin(), tabOrder_.rend(), field);
    auto at = found == tabOrder_.rend() ? tabOrder_.begin() : found.base();
    for (; at != tabOrder_.end(); ++at)
      if (usableAndShown(*at)) return *at;
    return -1;
  }
  int next = std::as_const(*file_).nextFieldInOrder(isMergeNumber(field) ? -1 : field);
  // Each step moves on in the order, so the walk ends.
  for (size_t steps = 0; next >= 0 && !isFieldLive(next) && steps <= file_->fieldOrder().size();
       ++steps)
    next = std::as_const(*file_).nextFieldInOrder(next);
  return next >= 0 && isFieldLive(next) ? next : -1;
}

const TermRules* Format::termRules() { return file_ ? file_->termRules() : nullptr; }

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

Status Format::loadFromReply(const void* blob, size_t length) {
  const Status status =
      ReadReplyBlob(blob, length, [this](CMem* memory) { return ReadFormatBlob(this, memory); });
  if (status == kStatusOk) markShownFields();
  return status;
}

void Format::markShownFields() {
  for (LayoutItemData& item : items_) {
    if (item.tag() != kFieldItemTag) continue;
    const bool usable = file_ && file_->isFieldUsable(item.fieldWord());
    item.setFlags(usable ? item.flags() | kItemFieldShown : item.flags() & ~kItemFieldShown);
  }
  // The tab order holds the fields shown: placed at reading from the
  // stored flags, it is placed again from these, so that what is written
  // reads back as the same order.
  if (hasTabOrder_) applyTabOrder();
}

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
  if (isMergeNumber(field)) return true;
  return file_ && field >= 0 && field < file_->getFieldCount() &&
         !(file_->attributes(field) & kFieldHidden);
}

bool Format::isFieldProtected(int field) const {
  if (field < 0 || isMergeNumber(field) || !file_ || field >= file_->getFieldCount()) return true;
  const LayoutItemData* item = firstItemOf(field);
  if (!item || (item->flags() & kItemNotEditable)) return true;
  return (file_->attributes(field) & kFieldProtected) != 0;
}

const FormatItem* Format::findFieldItem(int field) const {
  const auto at = std::lower_bound(fieldIndex_.begin(), fieldIndex_.end(), field,
                                   [](const auto& entry, int f) { return entry.first < f; });
  return at != fieldIndex_.end() && at->first == field ? at->second : nullptr;
}

Status Format::buildItems() {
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
      marked[field] = false;
      tabOrder_.push_back(field);
    }
  };
  for (uint16_t field : storedTabOrder_) place(field);
  if (file_)
    for (int16_t field : file_->fieldOrder()) place(field);
  for (int field = 1; field < kTabOrderFieldLimit; ++field) place(field);
  place(0);
  hasTabOrder_ = true;
}

}  // namespace norvane::formats
