/*
 * Turns a toolbar item list into bytes and back. Writing appends to the caller's vector through
 * writeItem, which puts a flags byte ahead of the optional fields it announces. Reading runs one
 * StoredReader over the input, and readItem takes the fields in the order writeItem put them, so
 * the two must change together. Once an item fails to read, the list is cut to the whole items
 * before it, and then repeated keys are replaced.
 */
#include "Client/Program/Source/frame/toolbar/ToolbarStoredForm.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "Client/Program/Source/ui/UiLanguage.h"

namespace norvane {

namespace {

// The largest value a 16-bit count can hold. Longer lists and strings are cut to it, so the count
// written agrees with what follows.
constexpr std::size_t kMaxStoredCount = 0xFFFF;
constexpr int kStoredTextBytes = 512;

// Low byte first, and bits above the sixteenth are dropped by the casts: 0x1234 goes out as 0x34,
// 0x12.
void put16(std::vector<std::uint8_t>* out, std::uint32_t value) {
  out->push_back(static_cast<std::uint8_t>(value));
  out->push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
void putCounted16(std::vector<std::uint8_t>* out, const std::string& text) {
  const std::size_t count = std::min(text.size(), kMaxStoredCount);
  put16(out, static_cast<std::uint32_t>(count));
  out->insert(out->end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count));
}

// The text an item stores: its own text, or the UI string of its id.
std::string storedText(const ToolbarItem& item) {
  if (item.ownsText()) return item.ownText();
  if (item.textId() == 0) return {};
  char buffer[kStoredTextBytes] = {};
  const int length = LoadUiString(item.textId(), buffer, sizeof buffer);
  // A negative length is raised to 0, as the cast would otherwise turn it into an enormous size.
  return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

void writeItem(const ToolbarItem& item, std::vector<std::uint8_t>* out) {
  bool databaseOnly = false;
  std::string macro;
  const bool isMacro = IsMacroCommand(item.command());
  if (isMacro) item.macroOf(&databaseOnly, &macro);
  std::uint8_t flags = item.shown ? kStoredShown : 0;
  if (item.textSet) flags |= kStoredTextSet;
  if (item.imageSet) flags |= kStoredImageSet;
  if (item.commandSet) flags |= kStoredCommandSet;
  // This flag follows the command even when commandSet is off; readItem looks at it only once it
  // knows that a command is stored.
  if (isMacro) flags |= kStoredMacro;
  put32(out, static_cast<std::uint32_t>(item.key));
  out->push_back(flags);
  if (item.textSet) putCounted16(out, storedText(item));
  if (item.imageSet) {
    // Stays null for a plain image, for a picture item without a handle and when the lock fails.
    // The last two must not be written as kImagePicture, because the reader would then expect a
    // byte count and a block.
    const std::uint8_t* dib = item.image == kImagePicture && item.picture() != nullptr
                                  ? static_cast<const std::uint8_t*>(GlobalLock(item.picture()))
                                  : nullptr;
    if (item.image == kImagePicture && dib == nullptr) {
      put32(out, static_cast<std::uint32_t>(kMissingPictureImage));
    } else {
      put32(out, static_cast<std::uint32_t>(item.image));
    }
    if (dib != nullptr) {
      const std::size_t size = std::min<std::size_t>(GlobalSize(item.picture()), 0x7FFFFFFF);
      put32(out, static_cast<std::uint32_t>(size));
      // The bytes are copied while the block is locked, since dib points into it.
      out->insert(out->end(), dib, dib + size);
      GlobalUnlock(item.picture());
    }
  }
  if (item.commandSet) {
    if (isMacro) {
      out->push_back(databaseOnly ? 1 : 0);
      putCounted16(out, macro);
    } else {
      put16(out, item.command());
    }
  }
}

// Reads fields in order, each only when it fits what is left.
class StoredReader {
 public:
  StoredReader(const std::uint8_t* bytes, std::size_t length) : at_(bytes), left_(length) {}
  // Hands out a pointer into the input, not a copy, so it is good only as long as the caller's
  // bytes. A count of 0 succeeds even at the end of the data.
  bool take(std::size_t count, const std::uint8_t** bytes) {
    // Comparing with what is left, instead of moving the pointer first, keeps a count such as
    // 0xFFFFFFFF from running past the end. A failed take consumes nothing.
    if (count > left_) return false;
    *bytes = at_;
    at_ += count;
    left_ -= count;
    return true;
  }
  bool u8(std::uint32_t* value) {
    const std::uint8_t* p = nullptr;
    if (!take(1, &p)) return false;
    *value = p[0];
    return true;
  }
  bool u16(std::uint32_t* value) {
    const std::uint8_t* p = nullptr;
    if (!take(2, &p)) return false;
    *value = static_cast<std::uint32_t>(p[0] | p[1] << 8);
    return true;
  }
  // Low half first, as put32 writes it: FF 00 00 80 gives low 0x00FF and high 0x8000, so
  // 0x800000FF.
  bool u32(std::uint32_t* value) {
    std::uint32_t low = 0, high = 0;
    if (!u16(&low) || !u16(&high)) return false;
    *value = low | high << 16;
    return true;
  }

 private:
  const std::uint8_t* at_;
  std::size_t left_;
};

// Returns false when the data ends inside the item. The item may then be half filled, so the
// caller has to drop it.
bool readItem(StoredReader* reader, bool outsideDatabase, ToolbarItem* item) {
  std::uint32_t key = 0, flags = 0;
  if (!reader->u32(&key) || !reader->u8(&flags)) return false;
  item->key = static_cast<std::int32_t>(key);
  item->shown = (flags & kStoredShown) != 0;
  item->textSet = (flags & kStoredTextSet) != 0;
  item->imageSet = (flags & kStoredImageSet) != 0;
  item->commandSet = (flags & kStoredCommandSet) != 0;
  if (item->textSet) {
    std::uint32_t count = 0;
    const std::uint8_t* text = nullptr;
    if (!reader->u16(&count) || !reader->take(count, &text)) return false;
    // An empty text skips setText but leaves textSet on, which keeps "set to nothing" apart from
    // "not set".
    if (count > 0) item->setText(reinterpret_cast<const char*>(text), static_cast<int>(count));
  }
  if (item->imageSet) {
    std::uint32_t image = 0;
    if (!reader->u32(&image)) return false;
    item->image = static_cast<std::int32_t>(image);
    if (item->image == kImagePicture) {
      std::uint32_t count = 0;
      const std::uint8_t* dib = nullptr;
      // The take comes before the block is made, so a huge count with few bytes behind it fails
      // without allocating anything.
      if (!reader->u32(&count) || !reader->take(count, &dib)) return false;
      HGLOBAL block = GlobalFromBytes(dib, count);
      item->setPicture(block);
    }
  }
  if (item->commandSet) {
    if ((flags & kStoredMacro) != 0) {
      std::uint32_t databaseOnly = 0, count = 0;
      const std::uint8_t* name = nullptr;
      if (!reader->u8(&databaseOnly) || !reader->u16(&count) || !reader->take(count, &name)) {
        return false;
      }
      item->setMacro(databaseOnly != 0, reinterpret_cast<const char*>(name),
                     static_cast<int>(count), outsideDatabase);
    } else {
      std::uint32_t command = 0;
      if (!reader->u16(&command)) return false;
      item->setCommand(static_cast<std::uint16_t>(command));
    }
  }
  return true;
}

// Keys must be unique within a level's list: a repeated key gets the
// smallest key of the level's range that no item has. The smallest free
// key only grows as keys are taken, so one cursor serves every repeat.
void makeKeysUnique(std::vector<ToolbarItem>* items, std::int32_t level) {
  // Every key is collected before any is replaced, so a fresh key cannot clash with a later item's
  // own. At level 1 the keys 5, 5, 16777216 become 5, 16777217, 16777216.
  std::set<std::int64_t> taken;
  for (const ToolbarItem& item : *items) taken.insert(item.key);
  std::set<std::int64_t> seen;
  std::int64_t fresh = static_cast<std::int64_t>(level) * kLevelKeySpan;
  for (ToolbarItem& item : *items) {
    if (seen.insert(item.key).second) continue;
    while (taken.count(fresh) != 0) ++fresh;
    item.key = static_cast<std::int32_t>(fresh);
    taken.insert(fresh);
    seen.insert(fresh);
  }
}

}  // namespace

void WriteStoredToolbarList(const ToolbarItemList& list, std::vector<std::uint8_t>* out) {
  const std::size_t count = std::min<std::size_t>(list.items().size(), kMaxStoredCount);
  put16(out, static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) writeItem(list[i], out);
}

void ReadStoredToolbarList(const std::uint8_t* bytes, std::size_t length, std::int32_t level,
                           ToolbarItemList* list) {
  list->clear();
  StoredReader reader(bytes, length);
  std::uint32_t count = 0;
  // The list is already cleared, so null or fewer than two bytes leave it empty. The null test has
  // to come before the first read.
  if (bytes == nullptr || !reader.u16(&count)) return;
  // The count is only a claim, at most 65535. That many items are made, filled in place and then
  // trimmed to the ones read whole.
  list->resize(count);
  const bool outsideDatabase = level != 3 && level != 4;
  std::size_t read = 0;
  while (read < list->items().size() && readItem(&reader, outsideDatabase, &(*list)[read])) ++read;
  // An item cut off by the end of the data and the ones after it go.
  list->items().resize(read);
  makeKeysUnique(&list->items(), level);
}

}  // namespace norvane
