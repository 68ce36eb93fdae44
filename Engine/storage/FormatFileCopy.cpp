/*
 * Builds a new format file and fills it with what an old one still yields.
 * CreateFormatFileForRebuild makes the empty destination; CopyFormatFile then carries over the
 * formats, the slot items, the named items and the password table, one after the other. Items of
 * formats and slots go through ReadChecked, and the two sides are treated differently: a source
 * item that cannot be read or fails its check is skipped with kStatusOk, while a failed write to
 * the destination is returned and ends the copy.
 */
#include "Engine/storage/FormatFileCopy.h"

#include <new>
#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FormatDirectory.h"
#include "Engine/storage/NamedItems.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane {
namespace {

// Create, fail when the file exists, layout 1.
constexpr uint32_t kRebuildFileRequest = kOpenCreate | kOpenExclusive | (1u << kOpenLayoutShift);

// What an item's bytes must satisfy to be copied. kReadable asks for no structure, only for an
// object that reads and is not empty.
enum class ItemCheck { kReadable, kFormatBlob, kCountedText, kFormatFileBlob, kSequence };

bool Passes(ItemCheck check, const std::vector<uint8_t>& item) {
  switch (check) {
    case ItemCheck::kReadable:
      return true;
    case ItemCheck::kFormatBlob:
      return CheckFormatBlob(item.data(), item.size()) == kStatusOk;
    case ItemCheck::kCountedText:
      // The size test comes first, so that the length word can be read. "a list" is a word of 6
      // and 6 bytes, 10 in all. The sum is made in 64 bits, as a word of 0xFFFFFFFF plus 4 would
      // wrap to 3 in 32.
      return item.size() >= 4 && uint64_t{getLe32(item.data())} + 4 == item.size();
    case ItemCheck::kFormatFileBlob:
      return CheckBlobItems(item.data(), item.size(), kStatusDamagedFormatFile) == kStatusOk;
    case ItemCheck::kSequence:
      // A count and that many 16-bit words: a count of 2 needs 2 * 2 + 2 = 6 bytes. A count of 0
      // with nothing after it passes.
      return item.size() >= 2 && 2 * size_t{getLe16(item.data())} + 2 == item.size();
  }
  return false;
}

// The object at the address when it reads and passes its check; false for
// an empty address too.
bool ReadChecked(DataFile& file, DiskAddress address, ItemCheck check, std::vector<uint8_t>* item) {
  if (!HasObject(address)) return false;
  try {
    if (ReadWholeObject(file, address, item) != kStatusOk) return false;
  } catch (const std::bad_alloc&) {
    return false;  // a size word no sound item has
  }
  // An object of no bytes counts as missing, even for kReadable.
  return !item->empty() && Passes(check, *item);
}

// Copies the object of the source slot into a new object of the
// destination's slot, when it passes its check.
Status CopySlotItem(DataFile& destination, DataFile& source, uint32_t slot, ItemCheck check) {
  DiskAddress address;
  std::vector<uint8_t> item;
  // A slot that cannot be read is treated like an empty one: the destination's slot is left alone
  // and the copy goes on.
  if (GetSlotAddress(source, slot, &address, true) != kStatusOk ||
      !ReadChecked(source, address, check, &item)) {
    return kStatusOk;
  }
  DiskAddress copy;
  Status status =
      StoreNewObject(destination, item.data(), static_cast<uint32_t>(item.size()), &copy);
  if (status != kStatusOk) return status;
  // The object is stored before the slot points at it. If the slot cannot be set, nothing refers
  // to the copy, so it is freed.
  status = SetSlotAddress(destination, slot, copy.offsetByte, copy.sector, true);
  if (status != kStatusOk) (void)FreeObject(destination, copy);  // the copy's failure is reported
  return status;
}

// Items 0 to 2 of one format; a format whose Format blob cannot be carried
// over is left out.
Status CopyFormat(DataFile& destination, DataFile& source, const std::string& name,
                  const FormatEntry& entry) {
  // Indexed by item number, so the order must match kFormatItemBlob, kFormatItemDescription and
  // kFormatItemDefinitions.
  static constexpr ItemCheck kChecks[format_directory::kItemCount] = {
      ItemCheck::kFormatBlob, ItemCheck::kCountedText, ItemCheck::kReadable};
  // Item 0 has to go first: SetFormatItem adds an entry only for it and answers kStatusAbsent for
  // items 1 and 2 of an unknown name.
  for (int k = 0; k < static_cast<int>(format_directory::kItemCount); ++k) {
    std::vector<uint8_t> item;
    if (!ReadChecked(source, entry.item[k], kChecks[k], &item)) {
      // Nothing has been written for this name yet, so the format is left out whole. A bad item 1
      // or 2 is merely skipped.
      if (k == kFormatItemBlob) return kStatusOk;
      continue;
    }
    DiskAddress copy;
    Status status =
        StoreNewObject(destination, item.data(), static_cast<uint32_t>(item.size()), &copy);
    if (status != kStatusOk) return status;
    status = SetFormatItem(destination, name.c_str(), k, copy, nullptr);
    if (status != kStatusOk) {
      (void)FreeObject(destination, copy);  // the entry's failure is the one reported
      return status;
    }
  }
  // Set once the entry exists, as both calls patch it in place. SetFormatItem does not touch the
  // generation, so a source value of 7 arrives as 7.
  Status status = SetFormatFlags(destination, name.c_str(), entry.flags);
  if (status == kStatusOk)
    status = SetFormatGeneration(destination, name.c_str(), entry.generation);
  return status;
}

Status CopyFormats(DataFile& destination, DataFile& source) {
  Status result = kStatusOk;
  const Status walked =
      ForEachFormatEntry(source, [&](const std::string& name, const FormatEntry& entry) {
        // The walk returns kStatusOk when the visitor stops it, so a failed write is carried out
        // of the lambda in result.
        result = CopyFormat(destination, source, name, entry);
        return result == kStatusOk;
      });
  if (result != kStatusOk) return result;
  // A directory that does not walk to its end gives what it gave.
  (void)walked;
  return kStatusOk;
}

}  // namespace

Status CreateFormatFileForRebuild(DataFile** file, const char* name) {
  *file = nullptr;
  DataFile* made = nullptr;
  // made may be a new file or one already open in this process; kFileCreatedByOpening tells them
  // apart.
  Status status = OpenDataFileByName(&made, name, kRoleFormatFile, kRebuildFileRequest, nullptr, 0,
                                     nullptr, nullptr, kStatusOk);
  if (status != kStatusOk) return status;
  // A file this process holds open already is handed out by the opening;
  // it exists, so it is refused like one on disk.
  if ((made->fileFlags_ & kFileCreatedByOpening) == 0) {
    DataFile::release(made);
    return kStatusExistsExclusive;
  }
  // If the flag stayed set, a second call for the same name could be handed this object and pass
  // the test above.
  made->fileFlags_ &= ~kFileCreatedByOpening;
  made->header_.version = kFormatFileVersion;
  made->header_.headerDirty = true;
  // The slots have to exist before the copy sets addresses in them.
  status = EnsureSlotEntries(*made, kLastFormatFileSlot);
  if (status == kStatusOk) status = WritePasswordDigest(made, nullptr);
  if (status != kStatusOk) {
    // A half-made file must not stay on disk, where it would make the next exclusive creation
    // fail.
    made->deleteOnClose_ = true;
    DataFile::release(made);
    return status;
  }
  *file = made;
  return kStatusOk;
}

Status CopyFormatFile(DataFile* destination, DataFile* source) {
  // The version tested below comes from the header, so that is loaded first.
  Status status = LoadHeaderAndLayout(*source);
  if (status != kStatusOk) return status;
  // Such a source is no error: the destination stays as it was created.
  if (source->header_.version < kLowestFormatFileVersion) return kStatusOk;
  status = CopyFormats(*destination, *source);
  if (status == kStatusOk)
    status = CopySlotItem(*destination, *source, kSlotFormatFileBlob, ItemCheck::kFormatFileBlob);
  if (status == kStatusOk) status = DbCopyNamedItems(destination, source);
  if (status == kStatusOk) status = CopyPasswordTable(destination, source);
  if (status == kStatusOk)
    status = CopySlotItem(*destination, *source, kSlotRulesText, ItemCheck::kReadable);
  if (status == kStatusOk)
    status = CopySlotItem(*destination, *source, kSlotDescription, ItemCheck::kCountedText);
  if (status == kStatusOk)
    status = CopySlotItem(*destination, *source, kSlotDefaultSequence, ItemCheck::kSequence);
  if (status != kStatusOk) return status;
  // The mark is a bare pair of values with no object behind it, so the pair itself is copied. It
  // is read and written with false as the last argument, unlike the slots that hold objects.
  DiskAddress mark;
  if (GetSlotAddress(*source, kSlotFormatFileMark, &mark, false) != kStatusOk) return kStatusOk;
  return SetSlotAddress(*destination, kSlotFormatFileMark, mark.offsetByte, mark.sector, false);
}

// Looks only at the address, not at the blob behind it; a slot that cannot be read also gives
// false.
bool HasFormatFileBlob(DataFile* file) {
  DiskAddress address;
  return GetSlotAddress(*file, kSlotFormatFileBlob, &address, true) == kStatusOk &&
         HasObject(address);
}

// Goes through the directory, so a failed lookup counts as no format.
bool HasUnnamedFormat(DataFile* file) {
  FormatEntry entry;
  return FindFormatEntry(*file, "", &entry) == kStatusOk && HasObject(entry.item[kFormatItemBlob]);
}

}  // namespace norvane
