// The small questions record windows and edit mode ask of a layout: which
// item shows a field, which merge items follow one another, whether the
// layout refers to hidden fields and how much of it the current profile
// may edit, and the walk over the fields it shows.

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::formats {
namespace {

using format_blob::kFieldItemTag;
using format_blob::kMergeItemTag;

// Merge setting: the item is left out of the merge-item walk (filter 0x02).
constexpr uint16_t kMergeSkippedByWalk = 0x20;
// Layout flags of the edit class.
constexpr uint16_t kLayoutEditNothing = 0x80;
constexpr uint16_t kLayoutEditSome = 0x100;
// The two bits are cleared together before a class is set, so a layout does not keep the bit of
// its former class.
constexpr uint16_t kLayoutEditClassBits = kLayoutEditNothing | kLayoutEditSome;
// Rights bits that allow editing through a layout, by its name.
constexpr uint32_t kRightEditDefaultLayout = 2048;
constexpr uint32_t kRightEditNamedLayout = 4096;
constexpr uint32_t kRightEditBangLayout = 8192;
// Format-file flag: the unnamed layout edits only some fields.
constexpr uint32_t kFileDefaultLayoutLimited = 0x100;
// Flags of the layout's request: bit 0 nothing may be edited, bit 1 the
// edit class is not to be applied.
constexpr int32_t kRequestNoEditing = 0x1;
constexpr int32_t kRequestKeepEditClass = 0x2;

// The range is checked before the attributes are read, so item and merge numbers outside the field
// table, -1 among them, simply answer false.
bool usableField(const FormatFile* file, int field) {
  if (file == nullptr || field < 0 || field >= file->getFieldCount()) return false;
  const uint16_t attributes = file->attributes(field);
  return (attributes & kFieldDefined) != 0 && (attributes & kFieldHidden) == 0;
}

}  // namespace

// The answer is an empty string, not null, when there is no file or conversation, so it can be
// printed or compared at once.
const char* FormatFile::getProfileName(const FormatFile* file) {
  return file != nullptr && file->conversation_ != nullptr
             ? file->conversation_->currentProfileName()
             : "";
}

FormatFile* Format::getFormatFile(const Format* format) {
  return format != nullptr ? format->file_ : nullptr;
}

uint16_t Format::getLayoutFlags(const Format* format) {
  return format != nullptr ? format->header_.layoutFlags : 0;
}

int Format::getWidth(const Format* format) { return format != nullptr ? format->header_.width : 0; }

// The negative test comes before the cast, and an index past the last band gives 0 lines like a
// missing layout.
int Format::getBandLines(const Format* format, int index) {
  if (format == nullptr || index < 0 ||
      static_cast<size_t>(index) >= format_blob::ClientLayoutHeader::kBandCount) {
    return 0;
  }
  return format->header_.bandHeights[index];
}

bool Format::isEmpty(const Format* format) { return format == nullptr || format->objects_.empty(); }

// Negative numbers are turned away first. When several items carry the same number, the first one
// answers.
const LayoutItemData* Format::findItemRecord(const Format* format, int id) {
  if (format == nullptr || id < 0) return nullptr;
  return format->firstItemOf(id);
}

// One field item with the shown flag is enough to answer 0. A list layout answers 1 whatever its
// items are, and so does a layout without such a field item; a null layout answers 0.
int Format::isDisplayOnly(const Format* format) {
  if (format == nullptr) return 0;
  if (format->isListLayout()) return 1;
  for (const LayoutItemData& item : format->items_) {
    if (item.tag() == kFieldItemTag && (item.flags() & kItemFieldShown) != 0) return 0;
  }
  return 1;
}

bool Format::hasEditableField(const Format* format) {
  return format != nullptr && format->keyField() != -1;
}

// Returns the number of the merge item after the one numbered id, in item order, or of the first
// for id -1. The answer is -1 at the end, and also when id is not among the merge items.
int Format::nextMergeItem(const Format* format, int id, int filter) {
  if (format == nullptr) return -1;
  bool passed = id == -1;
  for (const LayoutItemData& item : format->items_) {
    if (item.tag() != kMergeItemTag) continue;
    if (!passed) {
      // The item walked from is only recognised, not tested against the filter, so a walk can go
      // on from an item the filter itself would skip.
      passed = item.fieldWord() == id;
      continue;
    }
    const ItemRectangle cells = item.storedRectangle();
    if (cells.top >= format->header_.height) continue;
    if ((filter & kMergeFilterAnyBottom) == 0 && cells.bottom <= 0) continue;
    if ((filter & kMergeFilterNoSetting20) != 0) {
      const uint16_t setting =
          getLe16(item.bytes.data() + format_blob::MergeLayoutItem::kMergeFlagsOffset);
      if ((setting & kMergeSkippedByWalk) != 0) continue;
    }
    return item.fieldWord();
  }
  return -1;
}

bool Format::mergeRefersToField(const Format* format, int field) {
  // A hidden or undefined field answers false here even when a merge text names it.
  if (format == nullptr || !usableField(format->file_, field)) return false;
  for (const LayoutItemData& item : format->items_) {
    if (item.tag() != kMergeItemTag) continue;
    std::size_t length = 0;
    const std::uint8_t* text = MergeItemText(item, &length);
    if (text != nullptr && MergeTextRefersToField(text, length, field)) return true;
  }
  return false;
}

bool Format::refersToHiddenField(const Format* format) {
  if (format == nullptr || format->file_ == nullptr) return false;
  const FormatFile* file = format->file_;
  for (const LayoutItemData& item : format->items_) {
    if (item.tag() == kFieldItemTag) {
      const int field = item.fieldWord();
      // A number outside the field table does not count as hidden; the range test also guards the
      // attribute read.
      if (field >= 0 && field < file->getFieldCount() && (file->attributes(field) & kFieldHidden))
        return true;
    } else if (item.tag() == kMergeItemTag) {
      std::size_t length = 0;
      const std::uint8_t* text = MergeItemText(item, &length);
      if (text != nullptr && MergeTextRefersToHiddenField(file, text, length)) return true;
    }
  }
  return false;
}

// Answers 0 when nothing may be edited, 1 for some fields and 2 for all. Without a file, a
// conversation or any profile there are no rights to apply, so the answer is 2. The order matters:
// a missing right or the request's bit gives 0 before the limits that give 1 are looked at.
int Format::editClass(const Format* format) {
  if (format == nullptr || format->file_ == nullptr) return 2;
  FormatFile* file = format->file_;
  RFORMATFILE* conversation = file->conversation();
  if (conversation == nullptr || conversation->profileCount() == 0) return 2;
  const std::u16string& name = format->name_;
  const bool unnamed = name.empty();
  // The empty name is decided first, because front() may not be called on an empty string.
  const uint32_t right = unnamed                ? kRightEditDefaultLayout
                         : name.front() == u'!' ? kRightEditBangLayout
                                                : kRightEditNamedLayout;
  const int32_t requestFlags = format->request_ != nullptr ? format->request_->formatStatus() : 0;
  if ((file->rights() & right) == 0 || (requestFlags & kRequestNoEditing) != 0) return 0;
  if (unnamed && (file->flags() & kFileDefaultLayoutLimited) != 0) return 1;
  return refersToHiddenField(format) ? 1 : 2;
}

int Format::updateEditability(Format* format) {
  if (format == nullptr) return 1;
  static constexpr uint16_t kClassFlags[] = {kLayoutEditNothing, kLayoutEditSome, 0};
  uint16_t& flags = format->header_.layoutFlags;
  // The edit class is the index into kClassFlags, so it must stay within 0 to 2. Other flags are
  // kept: 0x181 with class 1 becomes 0x101.
  flags = static_cast<uint16_t>((flags & ~kLayoutEditClassBits) | kClassFlags[editClass(format)]);
  const int32_t requestFlags = format->request_ != nullptr ? format->request_->formatStatus() : 0;
  // The flags have been changed by now in either case; the request's bit only turns the answer to
  // 0.
  return (requestFlags & kRequestKeepEditClass) != 0 ? 0 : 1;
}

// Calls back in item order, once for each mention, so a field shown by two items comes twice. A
// callback result of 0 ends the whole walk.
void Format::forEachField(const Format* format, FieldCallback callback, void* data) {
  if (format == nullptr) return;
  for (const LayoutItemData& item : format->items_) {
    if (item.tag() == kFieldItemTag) {
      const int field = item.fieldWord();
      if (usableField(format->file_, field) && callback(field, data) == 0) return;
    } else if (item.tag() == kMergeItemTag) {
      std::size_t length = 0;
      const std::uint8_t* text = MergeItemText(item, &length);
      // A 0 from the merge text's walk means the callback asked to stop, so the remaining items
      // are skipped as well.
      if (text != nullptr &&
          ForEachFieldInMergeText(format->file_, text, length, callback, data) == 0) {
        return;
      }
    }
  }
}

}  // namespace norvane::formats
