/*
 * Finds, changes and walks the entries of the format directory. A call that touches the file
 * builds its own DirectoryCursor, whose open() loads the header and then the root address from the
 * slot. Reads seek or step to an entry and unpack it; writes insert or delete at the place a seek
 * has found, or overwrite bytes of the entry where it lies in the cache. A successful write ends
 * by putting the root address back into the slot, which is where the next call picks it up.
 */
#include "Engine/storage/FormatDirectory.h"

#include <cstring>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

// Null is tested before strlen. The empty name fits, as the unnamed format is stored under it; 63
// bytes fit and 64 do not.
bool format_directory::NameFits(const char* name) {
  return name != nullptr && std::strlen(name) <= kMaxNameBytes;
}

namespace {

using format_directory::kAddressBytes;
using format_directory::kEntryBytes;

// Reads kEntryBytes bytes at data, so the entry must be known to be that long.
void unpackEntry(const uint8_t* data, FormatEntry* entry) {
  for (uint32_t k = 0; k < format_directory::kItemCount; ++k) {
    UnpackDiskAddress(kAddressBytes, data + k * kAddressBytes, &entry->item[k]);
  }
  entry->flags = getLe16(data + format_directory::kFlagsOffset);
  entry->generation = getLe16(data + format_directory::kGenerationOffset);
}

// A cursor on the directory of one call.
class DirectoryCursor {
 public:
  explicit DirectoryCursor(DataFile& file)
      : file_(file), store_(file), cursor_(&store_, kCursorBorrowed) {
    // Names differ in length, so no key length is fixed here; seek and update pass the length with
    // each name.
    cursor_.keyLength_ = 0;
    cursor_.dataLength_ = kEntryBytes;
  }
  Status open() {
    Status status = LoadHeaderAndLayout(file_);
    if (status == kStatusOk)
      status = GetSlotAddress(file_, kSlotFormatDirectory, &cursor_.root_, true);
    return status;
  }
  // 0 found (*data points at the entry's bytes until the next item
  // operation), 17 absent, or a failure.
  Status seek(const char* name, const uint8_t** data) {
    // Drops the position of an earlier move, so that patch can seek again after SetFormatItem has
    // already done so.
    cursor_.level_ = -1;
    return cursor_.seek(reinterpret_cast<const uint8_t*>(name),
                        static_cast<uint32_t>(std::strlen(name)), CompareCaseless, nullptr, nullptr,
                        data, nullptr);
  }
  // After an insert or delete at the cursor.
  Status update(const char* name, const uint8_t* data, int mode) {
    // Works at the position the last seek left, so a seek for the same name must come directly
    // before. data is null for a delete.
    Status status = cursor_.update(reinterpret_cast<const uint8_t*>(name),
                                   static_cast<uint32_t>(std::strlen(name)), data, mode);
    if (status != kStatusOk) return status;
    // A change to the tree can give it another root, and the next call knows only the address in
    // the slot.
    return storeRoot();
  }
  // Stores bytes into the entry of name in place.
  Status patch(const char* name, uint32_t offset, const uint8_t* bytes, uint32_t length) {
    const uint8_t* data = nullptr;
    Status status = seek(name, &data);
    if (status != kStatusOk) return status;
    // The store must lie between makeWritable and EndCacheWrite, as the page may be read-only
    // outside them. Nothing that moves the cursor may come in between, because data is still used.
    status = cursor_.makeWritable();
    if (status != kStatusOk) return status;
    std::memcpy(const_cast<uint8_t*>(data) + offset, bytes, length);
    EndCacheWrite();
    return storeRoot();
  }
  IndexCursor& cursor() { return cursor_; }

 private:
  Status storeRoot() {
    return SetSlotAddress(file_, kSlotFormatDirectory, cursor_.root_.offsetByte,
                          cursor_.root_.sector, true);
  }

  DataFile& file_;
  // Declared before cursor_, which is given its address: members are built in this order and
  // destroyed in the reverse one.
  BlockFileTreeItems store_;
  IndexCursor cursor_;
};

Status patchEntry(DataFile& file, const char* name, uint32_t offset, const uint8_t* bytes,
                  uint32_t length) {
  if (!format_directory::NameFits(name)) return kStatusAbsent;
  DirectoryCursor directory(file);
  Status status = directory.open();
  if (status != kStatusOk) return status;
  return directory.patch(name, offset, bytes, length);
}

}  // namespace

Status FindFormatEntry(DataFile& file, const char* name, FormatEntry* entry) {
  if (!format_directory::NameFits(name)) return kStatusAbsent;
  DirectoryCursor directory(file);
  Status status = directory.open();
  if (status != kStatusOk) return status;
  const uint8_t* data = nullptr;
  status = directory.seek(name, &data);
  // *entry is written only on success; after a failure it keeps what the caller had in it.
  if (status == kStatusOk) unpackEntry(data, entry);
  return status;
}

Status SetFormatItem(DataFile& file, const char* name, int k, DiskAddress address,
                     bool* entryChanged) {
  // Set first, so that the early returns below also report no change.
  if (entryChanged != nullptr) *entryChanged = false;
  if (k < 0 || k >= static_cast<int>(format_directory::kItemCount) ||
      !format_directory::NameFits(name))
    return kStatusAbsent;
  DirectoryCursor directory(file);
  Status status = directory.open();
  if (status != kStatusOk) return status;
  const uint8_t* data = nullptr;
  status = directory.seek(name, &data);
  if (status == kStatusAbsent) {
    if (k != kFormatItemBlob) return kStatusAbsent;
    if (!HasObject(address)) return kStatusOk;
    // Only item 0 gets here, so its address goes to the start of the entry. Flags and generation
    // begin at 0.
    uint8_t entry[kEntryBytes] = {};
    PackDiskAddress(kAddressBytes, entry, address.offsetByte, address.sector);
    status = directory.update(name, entry, kUpdateInsertAfter);
    if (status == kStatusOk && entryChanged != nullptr) *entryChanged = true;
    return status;
  }
  if (status != kStatusOk) return status;
  // Unpacked before the change, since data does not outlast the next item operation and the old
  // address is still needed at the end.
  FormatEntry old;
  unpackEntry(data, &old);
  if (k == kFormatItemBlob && !HasObject(address)) {
    status = directory.update(name, nullptr, kUpdateDelete);
    if (status != kStatusOk) return status;
    if (entryChanged != nullptr) *entryChanged = true;
  } else {
    uint8_t packed[kAddressBytes];
    PackDiskAddress(kAddressBytes, packed, address.offsetByte, address.sector);
    // Item 2, for example, lies at 2 * 5 = 10 and takes bytes 10 to 14; the other items, flags and
    // generation stay as they are.
    status = directory.patch(name, static_cast<uint32_t>(k) * kAddressBytes, packed, kAddressBytes);
    if (status != kStatusOk) return status;
  }
  // The old object is freed last, when the directory no longer points at it, so a failed change
  // leaves the entry with an object that still exists. Setting the address already stored frees
  // nothing.
  const DiskAddress replaced = old.item[k];
  if (HasObject(replaced) &&
      (replaced.offsetByte != address.offsetByte || replaced.sector != address.sector)) {
    return FreeObject(file, replaced);
  }
  return kStatusOk;
}

Status SetFormatFlags(DataFile& file, const char* name, uint16_t flags) {
  uint8_t bytes[2];
  putLe16(bytes, flags);
  return patchEntry(file, name, format_directory::kFlagsOffset, bytes, sizeof bytes);
}

// Stores the value as given; counting up is left to the caller, which lets a copied format keep
// its number.
Status SetFormatGeneration(DataFile& file, const char* name, uint16_t generation) {
  uint8_t bytes[2];
  putLe16(bytes, generation);
  return patchEntry(file, name, format_directory::kGenerationOffset, bytes, sizeof bytes);
}

Status ForEachFormatEntry(
    DataFile& file,
    const std::function<bool(const std::string& name, const FormatEntry& entry)>& visit) {
  DirectoryCursor directory(file);
  Status status = directory.open();
  if (status != kStatusOk) return status;
  IndexCursor& cursor = directory.cursor();
  cursor.level_ = -1;
  for (;;) {
    const uint8_t* key = nullptr;
    const uint8_t* data = nullptr;
    uint32_t keyLength = 0;
    uint32_t dataLength = 0;
    uint32_t run = 0;
    status = cursor.step(&key, &keyLength, &data, &dataLength, 1, &run);
    // The end of the tree is a success. A visitor that stops the walk gives kStatusOk as well, so
    // a caller that must tell the two apart keeps its own result, as CopyFormats does.
    if (status == kStatusNoFurtherIndexEntry) return kStatusOk;
    if (status != kStatusOk) return status;
    // Checked before unpacking, which reads 19 bytes; a longer entry is accepted and its extra
    // bytes are ignored.
    if (dataLength < kEntryBytes) return kStatusDamagedTreeBlock;
    FormatEntry entry;
    unpackEntry(data, &entry);
    // The name is copied before the visitor may touch the file.
    if (!visit(std::string(reinterpret_cast<const char*>(key), keyLength), entry)) return kStatusOk;
  }
}

}  // namespace norvane
