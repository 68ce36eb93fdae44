/*
 * Turns open databases, their keys, search histories and selection levels into workspace items,
 * and rebuilds them from such items. Each writer asks the item writer for an id by object address,
 * fills a zeroed buffer with little-endian fields and stores it; objects refer to each other by
 * id, with 0 for none. The readers follow those ids through the Thawer, whose entries remember the
 * object already made for an item, so that chains with a common tail share it again. History
 * entries and levels are use-counted: the Thawer keeps one use and the caller gets another.
 */
#include "Client/Program/Source/frame/workspace/SelectionItems.h"

#include <cstring>
#include <new>
#include <vector>

#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::workspace {
namespace {

using selection::BMCB;
using selection::HistoryEntry;
using selection::IDESC;
using selection::Level;
using selection::LFCB;
using selection::Scan;

// The length both of a database's generation and of the password digest that goes into the mixing
// key.
constexpr std::uint32_t kIdentityBytes = 20;
constexpr std::uint32_t kKeyPieces = 3;
// The mixing selector of a database key kept in a workspace.
constexpr std::uint32_t kDatabaseKeySelector = 21;
// History and level links are read back as 16 bits, so an id must stay at or below 65535 to be
// found again. The -1 given when no slot could be had comes back as 65535.
constexpr std::uint32_t kLowHalf = 0xFFFF;
// Offsets of the frozen search's window reference inside a history item.
constexpr std::size_t kHistoryFrozenOffset = 12;
constexpr std::size_t kHistoryWindowOffset = kHistoryFrozenOffset + 12;
constexpr int kTagColours[2] = {ROpenDataFile::kTagBlack, ROpenDataFile::kTagRed};

// The mixing key of a database key: the workspace password's digest, then
// 20 zero bytes.
void ScrambleKey(std::uint8_t material[kDatabaseKeyItemBytes], const std::uint8_t* digest,
                 MixDirection direction) {
  std::uint8_t key[kMixKeyBytes] = {};
  std::memcpy(key, digest, kIdentityBytes);
  for (std::uint32_t piece = 0; piece < kKeyPieces; ++piece)
    MixSecretBlock(key, material + piece * kMixBlockBytes, kDatabaseKeySelector, direction);
  std::memset(key, 0, sizeof key);
}

// The offsets of a colour's count and list in a database item.
std::size_t TagCountOffset(int colour, std::size_t nameLength) {
  // The black list sits in the fixed head, the red one behind the name, its terminator and the
  // generation: 24 + n + 1 + 20 = 45 + n. For a name of 8 characters the generation starts at 33,
  // the red count is at 53 and its cursor id at 57.
  return colour == ROpenDataFile::kTagBlack ? 4 : 45 + nameLength;
}

// Tells a generation that was not filled in from a real one; an empty range counts as zero.
bool AllZero(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The marker kept for a database item whose identity changed.
std::uint8_t changedDatabaseMarker;

}  // namespace

// Writes the database's item once per save and returns its id each time. A nonzero answer from
// itemFor covers an item already written, a failed allocation and a null database, so the pointer
// is not followed before that test. Without a conversation only the name is stored and the other
// fields stay zero.
std::int32_t WriteDatabaseItem(LFCB* database, WorkspaceItemWriter* writer,
                               const std::uint8_t* digest) {
  std::int32_t id = 0;
  if (writer->itemFor(kItemDatabase, reinterpret_cast<std::uintptr_t>(database), &id) != 0)
    return id;
  ROpenDataFile* conversation = database->conversation;
  const char* name = LFCB::getName(database);
  const std::size_t n = std::strlen(name);
  std::vector<std::uint8_t> item(n + kDatabaseItemFixedBytes, 0);
  if (conversation != nullptr) {
    putLe16(item.data(), static_cast<std::uint16_t>(conversation->openFlags()));
    for (int colour : kTagColours) {
      const std::size_t at = TagCountOffset(colour, n);
      const std::uint32_t count = ROpenDataFile::countTagged(conversation, colour);
      putLe32(item.data() + at, count);
      // A count without a cursor is stored with id 0. The reader sets the count back to 0 when it
      // gets no cursor for the id.
      if (count != 0 && conversation->hasTagCursor(colour)) {
        auto* cursor = static_cast<IDESC*>(conversation->tags[colour].cursor);
        putLe32(item.data() + at + 4, static_cast<std::uint32_t>(IDESC::writeItem(cursor, writer)));
      }
    }
    if (conversation->keepRoot.offsetByte != kOffsetNoItem && writer->itemFile() != nullptr) {
      // A tree address means something only in its own file. The kept terms are therefore copied
      // from the client's local data file into the workspace file, and the address of the copy is
      // stored.
      TreeAddress copy;
      if (selection::CopyKeptTerms(writer->itemFile(), &copy, selection::ClientLocalDataFile(),
                                   conversation->keepRoot, selection::kKeptListKind) == kStatusOk) {
        putLe32(item.data() + 12, copy.offsetByte);
        putLe32(item.data() + 16, copy.sector);
      }
    }
    const DatabaseKey& key = conversation->databaseKey();
    std::int32_t keyId = 0;
    // The order of these tests matters: an id is allocated only when there is a digest to encipher
    // with and a key to keep. Otherwise the directory would list a key item that nobody writes.
    if (digest != nullptr && key.isSet() &&
        writer->itemFor(kItemDatabaseKey, reinterpret_cast<std::uintptr_t>(&key), &keyId) == 0) {
      std::uint8_t material[kDatabaseKeyItemBytes];
      key.copyMaterial(material);
      ScrambleKey(material, digest, MixDirection::kEncipher);
      (void)writer->writeItem(keyId, material, sizeof material);
      std::memset(material, 0, sizeof material);
    }
    // Both a key that was not kept and the -1 of a failed allocation become 0, which
    // ReadDatabaseKey takes as no key.
    putLe32(item.data() + 20, static_cast<std::uint32_t>(keyId > 0 ? keyId : 0));
    std::memcpy(item.data() + 25 + n, conversation->generation(), kIdentityBytes);
  }
  // The buffer started as zeros, so the byte after the name is already its terminator.
  std::memcpy(item.data() + 24, name, n);
  (void)writer->writeItem(id, item.data(), static_cast<std::uint32_t>(item.size()));
  return id;
}

// Puts the stored tag lists and kept terms back into the database's conversation. True means only
// that the stored generation differs from the current one, in which case the conversation is left
// as it was. False covers a normal restore as well as an item that is missing or too short.
bool ReadDatabaseItem(Thawer* thawer, LFCB* database, std::int32_t itemId) {
  Thawer::Entry* entry = thawer->findItem(itemId);
  if (entry == nullptr || database == nullptr || database->conversation == nullptr) return false;
  // On a later call the item is not applied again; the marker left by the first call repeats its
  // answer.
  if (!entry->unread) return entry->object == &changedDatabaseMarker;
  // Recorded with no object first, so the early returns below leave nothing that a later call
  // could take for the marker.
  thawer->setItemObject(entry, nullptr, nullptr);
  std::vector<std::uint8_t> item(kDatabaseItemReadLimit, 0);
  const std::uint32_t length = thawer->readItem(itemId, item.data(), kDatabaseItemReadLimit);
  if (length < kDatabaseItemFixedBytes) return false;
  // The search for the terminator stops at the bytes really read. If there is none, n is length -
  // 24 and the next test fails, since 25 + n alone exceeds the length.
  const std::size_t n = strnlen(reinterpret_cast<const char*>(item.data() + 24), length - 24);
  // The last field needed is the red list's cursor id. A name of 8 characters needs 25 + 8 + 20 +
  // 8 = 61 bytes.
  if (25 + n + kIdentityBytes + 8 > length) return false;
  ROpenDataFile* conversation = database->conversation;
  const std::uint8_t* stored = item.data() + 25 + n;
  const std::uint8_t* current = conversation->generation();
  // A generation of zeros on either side is taken as unknown and not as a change; only two known
  // and different values count.
  if (!AllZero(stored, kIdentityBytes) && !AllZero(current, kIdentityBytes) &&
      std::memcmp(stored, current, kIdentityBytes) != 0) {
    thawer->setItemObject(entry, nullptr, &changedDatabaseMarker);
    return true;
  }
  for (int colour : kTagColours) {
    const std::size_t at = TagCountOffset(colour, n);
    const std::uint32_t count = getLe32(item.data() + at);
    IDESC* cursor = nullptr;
    if (count != 0) {
      cursor = IDESC::readItem(thawer, static_cast<std::int32_t>(getLe32(item.data() + at + 4)));
    }
    ROpenDataFile::TagList& list = conversation->tags[colour];
    // The old cursor is released before it is replaced, and the list takes over the use that
    // readItem returned. The count is kept only along with a cursor, so the two cannot disagree.
    IDESC::release(static_cast<IDESC*>(list.cursor));
    list.cursor = cursor;
    list.count = cursor != nullptr ? count : 0;
  }
  TreeAddress storedRoot;
  storedRoot.offsetByte = static_cast<std::uint8_t>(getLe32(item.data() + 12));
  storedRoot.sector = getLe32(item.data() + 16);
  if (storedRoot.offsetByte != kOffsetNoItem) {
    TreeAddress copy;
    // The reverse of the copy made when writing: from the workspace file into the Thawer's work
    // file. If it fails, the conversation keeps the root it had.
    if (selection::CopyKeptTerms(thawer->workFile(), &copy, thawer->itemFile(), storedRoot,
                                 selection::kKeptListKind) == kStatusOk) {
      conversation->keepRoot = copy;
    }
  }
  return false;
}

// Restores the key whose id the database item holds at offset 20. The key is reset first, so each
// early return leaves it unset and not with an earlier value.
void ReadDatabaseKey(Thawer* thawer, std::int32_t databaseItemId, const std::uint8_t* digest,
                     DatabaseKey* key) {
  key->reset();
  if (databaseItemId == 0) return;
  std::vector<std::uint8_t> item(kDatabaseItemReadLimit, 0);
  // Only the head up to the key id is needed, bytes 20 to 23, so a shorter item than
  // ReadDatabaseItem accepts will do here.
  if (thawer->readItem(databaseItemId, item.data(), kDatabaseItemReadLimit) < 24) return;
  const auto keyId = static_cast<std::int32_t>(getLe32(item.data() + 20));
  if (keyId == 0 || digest == nullptr) return;
  std::uint8_t material[kDatabaseKeyItemBytes] = {};
  // A key item cut short is refused whole; deciphering a partial block would give a wrong key.
  if (thawer->readItem(keyId, material, sizeof material) != sizeof material) return;
  ScrambleKey(material, digest, MixDirection::kDecipher);
  key->setMaterial(material);
  std::memset(material, 0, sizeof material);
}

// Writes the entries from the newest to the oldest and returns the newest one's id, or 0 for an
// empty chain. Each item names the next older entry, whose id is allocated before its turn comes.
// With ids 4 and 5 for two entries, item 4 holds 5 and item 5 holds 0.
std::int32_t WriteHistoryChain(HistoryEntry* newest, WorkspaceItemWriter* writer,
                               const WindowItemOf& windowItem) {
  std::int32_t first = 0;
  (void)writer->itemFor(kItemHistory, reinterpret_cast<std::uintptr_t>(newest), &first);
  for (HistoryEntry* entry = newest; entry != nullptr; entry = entry->next) {
    std::int32_t id = 0;
    // An entry already written through another chain had its older entries written after it, so
    // the walk can stop there.
    if (writer->itemFor(kItemHistory, reinterpret_cast<std::uintptr_t>(entry), &id) != 0) break;
    std::int32_t previous = 0;
    (void)writer->itemFor(kItemHistory, reinterpret_cast<std::uintptr_t>(entry->next), &previous);
    // The first call, without a buffer, only gives the size; the second fills the space reserved
    // for it.
    const std::size_t frozen = SearchSpec::writeFrozen(entry->spec, nullptr);
    std::vector<std::uint8_t> item(kHistoryFrozenOffset + frozen, 0);
    SearchSpec::writeFrozen(entry->spec, item.data() + kHistoryFrozenOffset);
    putLe32(item.data(), static_cast<std::uint32_t>(previous));
    putLe16(item.data() + 4, static_cast<std::uint16_t>(entry->command));
    const std::int32_t cursor = IDESC::writeItem(entry->spec.termList, writer);
    putLe32(item.data() + 8, static_cast<std::uint32_t>(cursor) & kLowHalf);
    // A window handle means nothing in a later run, so the window's item id is stored in its
    // place. This overwrites bytes inside the frozen search and must come after writeFrozen. A
    // window that is gone is not looked up.
    const WindowHandle other = entry->spec.otherWindow;
    if (SearchSpec::refersToOtherWindow(entry->spec.conditions[0].flags) && other != 0 &&
        IsWindow(other) && windowItem) {
      putLe32(item.data() + kHistoryWindowOffset, static_cast<std::uint32_t>(windowItem(other)));
    }
    (void)writer->writeItem(id, item.data(), static_cast<std::uint32_t>(item.size()));
  }
  return first;
}

namespace {

// Gives up the use the Thawer holds, through the untyped signature that setItemObject takes.
void ReleaseHistoryObject(void* object) {
  HistoryEntry::releaseChain(static_cast<HistoryEntry*>(object));
}

void ReleaseLevelObject(void* object) { Level::release(static_cast<Level*>(object)); }

// One history entry from its item; null when it does not read.
HistoryEntry* ThawHistoryEntry(Thawer* thawer, const std::vector<std::uint8_t>& item,
                               const WindowOfItem& windowOf) {
  auto* entry = new HistoryEntry;
  if (entry == nullptr) return nullptr;
  entry->command = static_cast<std::int16_t>(getLe16(item.data() + 4));
  if (!SearchSpec::readFrozen(&entry->spec, item.data() + kHistoryFrozenOffset,
                              item.size() - kHistoryFrozenOffset)) {
    HistoryEntry::releaseChain(entry);
    return nullptr;
  }
  IDESC* cursor =
      IDESC::readItem(thawer, static_cast<std::int32_t>(getLe32(item.data() + 8) & kLowHalf));
  // The search holds its own use of the cursor after this, so the one readItem returned is
  // released right away.
  entry->spec.setTermList(cursor);
  IDESC::release(cursor);
  // The frozen bytes carry an item id at this place, not a handle. The field is cleared and gets a
  // window only when windowOf finds one for that id.
  entry->spec.otherWindow = 0;
  if (SearchSpec::refersToOtherWindow(entry->spec.conditions[0].flags) && windowOf) {
    const auto window = static_cast<std::int32_t>(getLe32(item.data() + kHistoryWindowOffset));
    entry->spec.otherWindow = window != 0 ? windowOf(window) : 0;
    if (entry->spec.otherWindow != 0) HistoryEntry::countLink(entry, 1);
  }
  return entry;
}

}  // namespace

// Rebuilds a history from the newest entry's id and returns it with one use for the caller. An
// item that is missing, too short or unreadable ends the chain there, and the newer entries read
// so far are still returned.
HistoryEntry* ReadHistoryChain(Thawer* thawer, std::int32_t itemId, const WindowOfItem& windowOf) {
  HistoryEntry* newest = nullptr;
  HistoryEntry* newer = nullptr;
  std::int32_t id = itemId & static_cast<std::int32_t>(kLowHalf);
  std::vector<std::uint8_t> item;
  while (id != 0) {
    Thawer::Entry* slot = thawer->findItem(id);
    if (slot == nullptr) break;
    HistoryEntry* entry = nullptr;
    const bool shared = !slot->unread;
    if (shared) {
      entry = slot->type == kItemHistory ? static_cast<HistoryEntry*>(slot->object) : nullptr;
      // An item tried before without giving an object, or one of another type, ends the chain.
      if (entry == nullptr) break;
    } else {
      thawer->setItemObject(slot, nullptr, nullptr);
      // The minimum size covers the fixed fields and keeps the size handed to readFrozen from
      // wrapping below zero.
      if (!thawer->readWholeItem(id, &item) || item.size() < kHistoryItemMinBytes) break;
      entry = ThawHistoryEntry(thawer, item, windowOf);
      if (entry == nullptr) break;
      // The reader keeps the entry's first use.
      thawer->setItemObject(thawer->findItem(id), ReleaseHistoryObject, entry);
    }
    // Each newer entry holds one use of the older; the newest is the caller's.
    ++entry->useCount;
    if (newer != nullptr) {
      newer->next = entry;
    } else {
      newest = entry;
    }
    // A shared entry already has its older entries linked, so following its id would only repeat
    // them.
    if (shared) break;
    newer = entry;
    id = static_cast<std::int32_t>(getLe32(item.data()) & kLowHalf);
  }
  return newest;
}

// Writes the levels from the given one down to the base and returns the first one's id. As with
// histories, a parent's id is allocated ahead of its own item, and a level written before ends the
// walk because its parents were written with it. For levels 2, 1 and 0, item 2 names 1, item 1
// names 0's item, and the base names none.
std::int32_t WriteLevelChain(Level* level, WorkspaceItemWriter* writer,
                             const WindowItemOf& windowItem) {
  std::int32_t first = 0;
  if (level == nullptr) return 0;
  (void)writer->itemFor(kItemLevel, reinterpret_cast<std::uintptr_t>(level), &first);
  for (Level* at = level; at != nullptr; at = at->parent) {
    std::int32_t id = 0;
    if (writer->itemFor(kItemLevel, reinterpret_cast<std::uintptr_t>(at), &id) != 0) break;
    // The packed sequence has a variable size and follows the fixed fields, from offset 36 on.
    const std::uint32_t extra = at->sequence.packedSize();
    std::vector<std::uint8_t> item(kLevelItemFixedBytes + extra, 0);
    putLe16(item.data(), static_cast<std::uint16_t>(at->number));
    putLe32(item.data() + 4, at->flags);
    putLe32(item.data() + 8,
            static_cast<std::uint32_t>(WriteHistoryChain(at->history, writer, windowItem)));
    // The base level, number 0, is written without bitmap or records; the reader does not build it
    // but uses the window's own base.
    if (at->number != 0) {
      putLe32(item.data() + 12, static_cast<std::uint32_t>(BMCB::writeItem(at->bitmap, writer)));
      putLe32(item.data() + 24, static_cast<std::uint32_t>(Scan::writeItem(at->records, writer)));
    }
    putLe32(item.data() + 16, static_cast<std::uint32_t>(at->recordCount));
    putLe16(item.data() + 20, at->sequence.pack(extra != 0 ? item.data() + 36 : nullptr));
    putLe16(item.data() + 28, static_cast<std::uint16_t>(at->narrowing));
    std::int32_t parent = 0;
    (void)writer->itemFor(kItemLevel, reinterpret_cast<std::uintptr_t>(at->parent), &parent);
    putLe32(item.data() + 32, static_cast<std::uint32_t>(parent));
    TraceLog(1, 0, "Freeze level %d: id=%d, parent=%d", static_cast<int>(at->number),
             static_cast<int>(id), static_cast<int>(parent));
    // Number 0 must be the bottom of a chain. If it has a parent the user is told that the file is
    // invalid, and the item is still written.
    if (at->number == 0 && parent != 0) {
      (void)ShowInstalledMessageBox(
          WindowHandle{}, 0,
          "The workspace file that Norvane has just saved is invalid. Please contact Norvane "
          "Software immediately, sending a copy of the workspace file and the log; then erase "
          "the workspace file before running Norvane again!",
          "Save Workspace", kMbIconHand);
    }
    (void)writer->writeItem(id, item.data(), static_cast<std::uint32_t>(item.size()));
  }
  return first;
}

namespace {

// A level from its item on top of the window's base level; null when it
// does not read. *parent: the id of the level below (0 for none).
Level* ThawLevel(Thawer* thawer, const std::vector<std::uint8_t>& item, Level* base,
                 const WindowOfItem& windowOf, std::int32_t* parent) {
  *parent = 0;
  const auto number = static_cast<std::int16_t>(getLe16(item.data()));
  // The stored base only passes its flags to the base the window already has. The added use is the
  // one the Thawer later gives up, and *parent stays 0, which ends the chain.
  if (number == 0) {
    if (base == nullptr) return nullptr;
    base->flags = getLe32(item.data() + 4);
    return Level::addRef(base);
  }
  Level* level = Level::create();
  if (level == nullptr) return nullptr;
  level->number = number;
  level->flags = getLe32(item.data() + 4);
  level->history = ReadHistoryChain(
      thawer, static_cast<std::int32_t>(getLe32(item.data() + 8) & kLowHalf), windowOf);
  BMCB* bitmap = BMCB::readItem(thawer, static_cast<std::int32_t>(getLe32(item.data() + 12)));
  if (bitmap != nullptr) {
    // The level holds its own use of the bitmap after this call, so the local one is released.
    Level::setBitmap(level, bitmap);
    BMCB::release(bitmap);
  }
  // The sequence's size is whatever follows the fixed part; ReadLevelChain has checked that the
  // item is at least that long.
  level->sequence.unpack(getLe16(item.data() + 20), item.data() + kLevelItemFixedBytes,
                         static_cast<std::uint32_t>(item.size() - kLevelItemFixedBytes));
  Scan* records = Scan::readItem(thawer, static_cast<std::int32_t>(getLe32(item.data() + 24)));
  // Stored records replace the ones the new level came with, and the level takes over their use.
  // Without them, its own records are attached to the restored bitmap, which is why the bitmap has
  // to be set first.
  if (records != nullptr) {
    Scan::release(level->records);
    level->records = records;
  } else {
    Scan::attach(level->records, nullptr, level->bitmap);
  }
  // Counted afresh from the records; the count stored at offset 16 is not used.
  level->recordCount = static_cast<std::int32_t>(Scan::count(level->records));
  level->narrowing = static_cast<std::int16_t>(getLe16(item.data() + 28));
  *parent = static_cast<std::int32_t>(getLe32(item.data() + 32) & kLowHalf);
  return level;
}

}  // namespace

// Rebuilds the levels from the top one's id downwards and returns the top with one use for the
// caller, or null when nothing could be read. If a lower item cannot be read, the levels above it
// are kept and the lowest of them gets no parent here.
Level* ReadLevelChain(Thawer* thawer, std::int32_t itemId, Level* base,
                      const WindowOfItem& windowOf) {
  Level* top = nullptr;
  Level* child = nullptr;
  std::int32_t id = itemId & static_cast<std::int32_t>(kLowHalf);
  std::vector<std::uint8_t> item;
  while (id != 0) {
    Thawer::Entry* slot = thawer->findItem(id);
    if (slot == nullptr) break;
    Level* level = nullptr;
    std::int32_t parent = 0;
    const bool shared = !slot->unread;
    if (shared) {
      level = slot->type == kItemLevel ? static_cast<Level*>(slot->object) : nullptr;
      // Covers an item that was tried before and gave no level, and an id that belongs to another
      // type of item.
      if (level == nullptr) break;
    } else {
      thawer->setItemObject(slot, nullptr, nullptr);
      if (!thawer->readWholeItem(id, &item) || item.size() < kLevelItemFixedBytes) break;
      level = ThawLevel(thawer, item, base, windowOf, &parent);
      if (level == nullptr) break;
      // The reader keeps the level's first use.
      thawer->setItemObject(thawer->findItem(id), ReleaseLevelObject, level);
    }
    // A lower level is linked under the one read just before it; only the first level gets the
    // caller's use.
    if (child != nullptr) {
      Level::setParent(child, level);
    } else {
      top = Level::addRef(level);
    }
    // A shared level keeps the parents it got when it was first read, so nothing below it is read
    // again.
    if (shared) break;
    child = level;
    id = parent;
  }
  return top;
}

}  // namespace norvane::workspace
