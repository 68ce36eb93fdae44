/*
 * Opens a workspace file and hands out its items by id, building an item's object once and sharing
 * it with later callers. Opening reads the directory in slot 0 into a table of type and id pairs,
 * passes on remembered passwords and settles the password check before any item can be asked for.
 * An item's id is also its slot number, and its data is fetched from the file on each read. The
 * table owns the kept objects and releases them on closing, before the file goes. Whether a thaw
 * is running and whether the workspace is locked are process-wide flags.
 */
#include "Client/Program/Source/frame/workspace/Thawer.h"

#include <cstring>
#include <new>
#include <utility>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/services/localfiles/CMem.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane::workspace {
namespace {

// One remembered workspace password, for the workspace settings.
constexpr std::uint32_t kRememberedPasswordItem = 24;

// Set once an opening has fully succeeded and cleared by the close that matches it.
bool thawing = false;
// Set when the password is refused. Closing the thawer does not clear it.
bool locked = false;

// A function-local static is constructed on first use, so hooks may be set at any point of
// start-up.
WorkspacePasswordHooks& PasswordHooks() {
  static WorkspacePasswordHooks hooks;
  return hooks;
}

// Reads low byte first: A5 06 00 00 gives 0x06A5, or 1701. The casts come before the shifts so
// that a high top byte is not shifted into the sign of an int.
std::uint32_t WordAt(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

bool WorkspaceThawing() { return thawing; }
bool WorkspaceLocked() { return locked; }
void testing::UnlockWorkspace() { locked = false; }

void SetWorkspacePasswordHooks(WorkspacePasswordHooks hooks) { PasswordHooks() = std::move(hooks); }

// An existing object of size 0 counts as read and gives an empty vector; on failure the vector is
// empty too, so the return value has to be checked. The handle is dropped on every path once it
// was opened, also when memory runs out.
bool ReadSlotObject(LLFCB* file, std::uint32_t slot, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  if (file == nullptr) return false;
  DiskAddress address;
  if (GetSlotAddress(*file, slot, &address, true) != kStatusOk || address.offsetByte == 0) {
    return false;
  }
  CMem* handle = nullptr;
  if (CMemOpenLarge(&handle, file, address.offsetByte, address.sector) != kStatusOk) return false;
  std::uint32_t stored = 0;
  bool read = CMemGetSize(handle, &stored) == kStatusOk;
  if (read && stored != 0) {
    try {
      bytes->resize(stored);
      read = CMemReadWriteHuge(handle, 0, bytes->data(), stored, kCMemRead) == kStatusOk;
    } catch (const std::bad_alloc&) {
      read = false;
    }
  }
  CMemDrop(handle);
  if (!read) bytes->clear();
  return read;
}

namespace {

// The data of a stored item: its length word, then that many bytes, never
// more than the slot's object holds. False for a slot that cannot be read
// or an item whose length passes its object.
bool StoredItem(LLFCB* file, std::uint32_t slot, std::vector<std::uint8_t>* data) {
  if (!ReadSlotObject(file, slot, data)) return false;
  // The size is tested first, so size() - 4 cannot wrap. With an object of 16 bytes and a length
  // word of 11, the first 15 bytes are kept and the word is then erased, leaving 11.
  if (data->size() < 4 || WordAt(data->data()) > data->size() - 4) {
    data->clear();
    return false;
  }
  data->resize(std::size_t{WordAt(data->data())} + 4);
  data->erase(data->begin(), data->begin() + 4);
  return true;
}

}  // namespace

Thawer::~Thawer() { close(); }

Status Thawer::open(const char* name, LLFCB* workFile) {
  if (opened_) close();
  const Status status = read(name);
  if (status != kStatusOk) return status;
  // The flags change only after read() succeeded, so a failed opening leaves nothing for close()
  // to undo.
  workFile_ = workFile;
  ThingQuietTraces(1);
  thawing = true;
  opened_ = true;
  return kStatusOk;
}

Status Thawer::read(const char* name) {
  release();
  if (name == nullptr || *name == '\0') return kStatusNoNameNoCreate;
  bool readOnly = false;
  // Tries for write access first and falls back to read-only. The prove hook is told which one it
  // was.
  Status status = OpenLocalDataFile(&file_, name, 0);
  if (status != kStatusOk) {
    file_ = nullptr;
    status = OpenLocalDataFile(&file_, name, kLocalOpenReadOnly);
    if (status != kStatusOk) {
      file_ = nullptr;
      return status;
    }
    readOnly = true;
  }
  std::vector<std::uint8_t> directory;
  status = kStatusOk;
  if (!StoredItem(file_, 0, &directory) || directory.size() < kDirectoryHeaderBytes ||
      std::memcmp(directory.data(), kDirectoryMagic, 4) != 0) {
    status = kStatusNotWorkspace;
  }
  std::int64_t count = 0;
  if (status == kStatusOk) {
    version_ = WordAt(directory.data() + 4);
    // The count is taken as signed and held against the pairs that fit into the directory, so a
    // damaged count is refused before the table is sized by it.
    count = static_cast<std::int32_t>(WordAt(directory.data() + 8));
    // The pairs must lie inside the directory's own bytes.
    const std::int64_t room =
        (static_cast<std::int64_t>(directory.size()) - kDirectoryHeaderBytes) / kDirectoryPairBytes;
    if (version_ > kDirectoryVersion || count < 0 || count > room) status = kStatusNotWorkspace;
  }
  if (status == kStatusOk) {
    try {
      table_.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
      status = kStatusWorkspaceNoMemory;
    }
  }
  if (status != kStatusOk) {
    release();
    return status;
  }
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const std::uint8_t* pair = directory.data() + kDirectoryHeaderBytes + i * kDirectoryPairBytes;
    table_[i].type = WordAt(pair);
    table_[i].id = static_cast<std::int32_t>(WordAt(pair + 4));
  }
  const WorkspacePasswordHooks& hooks = PasswordHooks();
  std::vector<std::uint8_t> data;
  // All remembered passwords are handed over before the check below, so the prove hook can already
  // draw on them.
  for (const Entry& entry : table_) {
    if (entry.type == kRememberedPasswordItem && hooks.remembered && entry.id > 0 &&
        StoredItem(file_, static_cast<std::uint32_t>(entry.id), &data)) {
      hooks.remembered(data.data(), static_cast<std::uint32_t>(data.size()));
    }
  }
  for (const Entry& entry : table_) {
    if (entry.type != kItemPasswordCheck) continue;
    if (entry.id > 0 && StoredItem(file_, static_cast<std::uint32_t>(entry.id), &data) &&
        data.size() == kPasswordCheckBytes) {
      // Having no prove hook counts as a refusal. The file and table are released before
      // returning, so no item can be read from a refused workspace.
      if (!hooks.prove || !hooks.prove(data.data(), readOnly)) {
        locked = true;
        release();
        return kStatusWorkspacePasswordRefused;
      }
    }
    break;
  }
  return kStatusOk;
}

// Objects go first, while the table and the file still exist. A file with other users only loses
// one use: a count of 2 becomes 1 and the file stays open.
void Thawer::release() {
  for (Entry& entry : table_) {
    if (entry.object != nullptr && entry.release != nullptr) entry.release(entry.object);
    entry.object = nullptr;
    entry.release = nullptr;
  }
  table_.clear();
  table_.shrink_to_fit();
  if (file_ != nullptr) {
    if (file_->useCount_ > 1) {
      --file_->useCount_;
    } else {
      DeleteLocalDataFile(file_);
    }
    file_ = nullptr;
  }
}

void Thawer::close() {
  // Runs before the flags change, so release functions still see a thaw in progress. A second
  // close finds nothing left to do.
  release();
  if (opened_) {
    ThingQuietTraces(0);
    thawing = false;
    opened_ = false;
  }
  workFile_ = nullptr;
}

// Id 0 stands for no item. The pointer is good only until the table changes.
Thawer::Entry* Thawer::findItem(std::int32_t itemId) {
  if (itemId == 0) return nullptr;
  for (Entry& entry : table_) {
    if (entry.id == itemId) return &entry;
  }
  return nullptr;
}

bool Thawer::readWholeItem(std::int32_t itemId, std::vector<std::uint8_t>* data) {
  data->clear();
  // Slot 0 holds the directory, so 0 and negative ids are no items.
  if (itemId <= 0) return false;
  return StoredItem(file_, static_cast<std::uint32_t>(itemId), data);
}

// A null buffer asks for the length. Otherwise the rest of the buffer is zeroed: a 12-byte item
// read into 16 bytes copies 12, clears 4 and returns 12. An unreadable item returns 0 and leaves
// the buffer untouched.
std::uint32_t Thawer::readItem(std::int32_t itemId, void* buffer, std::uint32_t size) {
  std::vector<std::uint8_t> data;
  if (!readWholeItem(itemId, &data)) return 0;
  const auto length = static_cast<std::uint32_t>(data.size());
  if (buffer == nullptr) return length;
  const std::uint32_t taken = length < size ? length : size;
  if (taken != 0) std::memcpy(buffer, data.data(), taken);
  if (taken < size) std::memset(static_cast<std::uint8_t*>(buffer) + taken, 0, size - taken);
  return taken;
}

// Tells an empty item, 0, from an unreadable one, -1, which readItem reports alike.
std::int64_t Thawer::readItemLength(std::int32_t itemId) {
  std::vector<std::uint8_t> data;
  if (!readWholeItem(itemId, &data)) return -1;
  return static_cast<std::int64_t>(data.size());
}

// Unlike readItem, this leaves the buffer beyond a short item as it was, so the caller must preset
// it.
bool Thawer::readItemData(std::int32_t itemId, void* buffer, std::uint32_t size) {
  std::vector<std::uint8_t> data;
  if (buffer == nullptr || !readWholeItem(itemId, &data)) return false;
  const std::size_t taken = data.size() < size ? data.size() : size;
  if (taken != 0) std::memcpy(buffer, data.data(), taken);
  return true;
}

void* Thawer::objectFor(std::uint32_t type, ObjectRelease release, std::int32_t itemId,
                        ObjectFactory factory) {
  Entry* entry = findItem(itemId);
  if (entry == nullptr) return nullptr;
  if (!entry->unread) return entry->type == type ? entry->object : nullptr;
  // Cleared before the factory runs: items that refer back to this one get null instead of
  // recursing without end, and a failed item is not tried again.
  entry->unread = false;
  std::vector<std::uint8_t> data;
  if (factory == nullptr || !readWholeItem(itemId, &data)) return nullptr;
  // The factory may ask for other items, which may move the table: the
  // entry is found again for the result.
  void* object = factory(this, data.data(), static_cast<std::uint32_t>(data.size()));
  entry = findItem(itemId);
  if (entry == nullptr) return object;
  entry->object = object;
  entry->release = object != nullptr ? release : nullptr;
  return object;
}

// Marks the item as read, so objectFor hands out this object without calling a factory. An object
// kept earlier is not released here.
void Thawer::setItemObject(Entry* entry, ObjectRelease release, void* object) {
  if (entry == nullptr) return;
  entry->unread = false;
  entry->object = object;
  entry->release = release;
}

void Thawer::forEachOfType(std::uint32_t type, ObjectRelease release, ObjectFactory factory,
                           int direction) {
  // The ids are copied first because a factory may change the table during the walk. With ids 4, 9
  // and 12, a negative direction builds 12, 9, 4.
  std::vector<std::int32_t> ids;
  for (const Entry& entry : table_) {
    if (entry.type == type) ids.push_back(entry.id);
  }
  if (direction < 0) {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
      (void)objectFor(type, release, *it, factory);
  } else {
    for (std::int32_t id : ids) (void)objectFor(type, release, id, factory);
  }
}

void Thawer::deliverToHandlers() {
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < table_.size(); ++i) {
    Entry& entry = table_[i];
    if (entry.id == 0 || !entry.unread) continue;
    StaticHandler* handler = FindStaticHandler(entry.type);
    // An item without a handler stays unread, so objectFor can still build it later. One with a
    // handler is used up even when it is empty or unreadable.
    if (handler == nullptr) continue;
    entry.unread = false;
    if (!readWholeItem(entry.id, &data) || data.empty()) continue;
    handler->receiveItem(entry.type, data.data(), static_cast<std::uint32_t>(data.size()));
  }
}

}  // namespace norvane::workspace
