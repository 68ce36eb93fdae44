/*
 * Builds a workspace file under a temporary name and swaps it in for the real one at the end. open
 * creates the file and claims slot 0, itemFor hands out later slots as ids, writeItem fills them,
 * and close stores the id table in slot 0 before the rename. These calls share the table, the file
 * handle and the two names. A non-null handle marks a save in progress: without it itemFor
 * allocates nothing, writeItem and close fail, and abandon does nothing.
 */
#include "Client/Program/Source/frame/workspace/Freezer.h"

#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/CMem.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Platform/core/AtomicReplace.h"

namespace norvane::workspace {
namespace {

constexpr std::uint32_t kWorkspaceLayout = 3;
constexpr const char* kTemporarySuffix = ".new";

// Low byte first whatever the host's byte order, so 5 becomes 05 00 00 00.
void PutWord(std::vector<std::uint8_t>* bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes->push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

// Stores the bytes as a new object of the file (one of many sectors when
// need be) and points the slot at it.
Status StoreSlotObject(LLFCB* file, std::uint32_t slot, const std::vector<std::uint8_t>& bytes) {
  CMem* handle = nullptr;
  DiskAddress address;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  Status status = CMemCreateLarge(&handle, file, size, &address);
  if (status != kStatusOk) return status;
  status = CMemReadWriteHuge(handle, 0, const_cast<std::uint8_t*>(bytes.data()), size, kCMemWrite);
  // Dropped before the status is looked at, so a failed write gives up the handle too. The slot is
  // set last and so is not pointed at an object whose write failed.
  CMemDrop(handle);
  if (status != kStatusOk) return status;
  return SetSlotAddress(*file, slot, address.offsetByte, address.sector, true);
}

Freezer::~Freezer() { abandon(); }

void Freezer::abandon() {
  if (file_ == nullptr) return;
  DeleteLocalDataFile(file_);
  file_ = nullptr;
  (void)OsRemoveFile(temporary_.c_str());
}

bool Freezer::open(const char* name, const std::uint8_t* digest) {
  openStatus_ = kStatusWorkspaceBusy;
  if (WorkspaceThawing() || file_ != nullptr) return false;
  if (name == nullptr || *name == '\0') return false;
  target_ = name;
  temporary_ = target_ + kTemporarySuffix;
  table_.clear();
  const std::size_t slash = target_.rfind('/');
  // A name without a slash, or with its only slash at position 0, has no folder to make. The
  // result is ignored because a folder that is still missing makes the open below fail.
  if (slash != std::string::npos && slash > 0) (void)MakeFolders(target_.substr(0, slash), 0700);
  Status status = OpenLocalDataFile(&file_, temporary_.c_str(),
                                    kLocalOpenCreate | (kWorkspaceLayout << kLocalOpenLayoutShift));
  std::uint32_t directorySlot = 0;
  if (status == kStatusOk) status = AllocateSlot(*file_, &directorySlot, false);
  // The directory must get the first slot: close writes it to slot 0, and itemFor treats 0 as no
  // id.
  if (status == kStatusOk && directorySlot != 0) status = kStatusNotWorkspace;
  if (status != kStatusOk) {
    TraceLog(1, 0, "Could not save workspace (error %d): filename %s", static_cast<int>(status),
             name);
    abandon();
    openStatus_ = status;
    return false;
  }
  openStatus_ = kStatusOk;
  if (digest != nullptr) {
    std::int32_t id = 0;
    // Asked for before any caller's item, so the check takes the first id after the directory. It
    // starts at digest byte 20 - 8 = 12.
    if (newItem(kItemPasswordCheck, &id) == 0) {
      (void)writeItem(id, digest + kPasswordDigestBytes - kPasswordCheckBytes, kPasswordCheckBytes);
    }
  }
  return true;
}

// Finds or allocates the id of a type and identity pair. A result of 0 tells the caller to write
// the item. A result of 1 means there is nothing to write, and the id says why: positive when
// already written, 0 for a null identity, -1 when no slot could be had. Identities are compared as
// bare values, so an address must not pass to another object of the same type during a save.
int Freezer::itemFor(std::uint32_t type, std::uintptr_t identity, std::int32_t* itemId) {
  *itemId = 0;
  if (identity == 0) return 1;
  for (const Entry& entry : table_) {
    if (entry.identity == identity && entry.type == type) {
      *itemId = entry.id;
      return static_cast<int>(entry.written);
    }
  }
  *itemId = -1;
  if (file_ == nullptr) return 1;
  std::uint32_t slot = 0;
  if (AllocateSlot(*file_, &slot, false) != kStatusOk || slot == 0 ||
      slot > static_cast<std::uint32_t>(INT32_MAX)) {
    return 1;
  }
  // The table grows ten entries at a time.
  if (table_.size() == table_.capacity()) table_.reserve(table_.size() + 10);
  Entry entry;
  entry.type = type;
  entry.id = static_cast<std::int32_t>(slot);
  entry.identity = identity;
  table_.push_back(entry);
  *itemId = entry.id;
  return 0;
}

int Freezer::newItem(std::uint32_t type, std::int32_t* itemId) {
  return itemFor(type, kNoIdentity, itemId);
}

int Freezer::writeItem(std::int32_t itemId, const void* data, std::uint32_t length) {
  if (file_ == nullptr || itemId <= 0) return StatusCode(kStatusNotWorkspace);
  // Leaves room for the 4-byte length in front, so the stored size still fits 32 bits.
  if (length > UINT32_MAX - 4 || (length != 0 && data == nullptr))
    return StatusCode(kStatusNotWorkspace);
  for (Entry& entry : table_) {
    if (entry.id == itemId) entry.written = 1;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t{length} + 4);
  PutWord(&bytes, length);
  const auto* from = static_cast<const std::uint8_t*>(data);
  if (length != 0) bytes.insert(bytes.end(), from, from + length);
  return StatusCode(StoreSlotObject(file_, static_cast<std::uint32_t>(itemId), bytes));
}

bool Freezer::close() {
  if (file_ == nullptr) return false;
  std::vector<std::uint8_t> directory(kDirectoryMagic, kDirectoryMagic + 4);
  PutWord(&directory, kDirectoryVersion);
  PutWord(&directory, static_cast<std::uint32_t>(table_.size()));
  for (const Entry& entry : table_) {
    PutWord(&directory, entry.type);
    PutWord(&directory, static_cast<std::uint32_t>(entry.id));
  }
  std::vector<std::uint8_t> item;
  // Stored like any item, behind its own length: three entries give 12 + 3 * 8 = 36 directory
  // bytes, 40 with the length.
  PutWord(&item, static_cast<std::uint32_t>(directory.size()));
  item.insert(item.end(), directory.begin(), directory.end());
  Status status = StoreSlotObject(file_, 0, item);
  if (status == kStatusOk) status = FlushLocalDataFile(file_, false);
  if (status != kStatusOk) {
    TraceLog(1, 0, "Could not save workspace (error %d): filename %s", static_cast<int>(status),
             target_.c_str());
    abandon();
    return false;
  }
  // The file is let go after the flush and before the rename, so the target name only receives
  // finished contents.
  DeleteLocalDataFile(file_);
  file_ = nullptr;
  if (OsRenameFile(temporary_.c_str(), target_.c_str()) != 0) {
    TraceLog(1, 0, "Could not save workspace (error %d): filename %s", 11, target_.c_str());
    (void)OsRemoveFile(temporary_.c_str());
    return false;
  }
  return true;
}

}  // namespace norvane::workspace
