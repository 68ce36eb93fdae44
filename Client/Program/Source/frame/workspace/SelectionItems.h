#pragma once
// The workspace items of a record window's selection state: its open
// database (9) with the tag lists, the kept lists and the database's key
// (21), the stack of selection levels (13) and the history entries that
// made them (1002). Bitmaps, record sets and cursors are items of their
// own (BMCB, Scan and IDESC write and read them).
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <functional>

#include "Platform/core/WindowMessages.h"

namespace norvane {
class DatabaseKey;
class WorkspaceItemWriter;
}  // namespace norvane

namespace norvane::selection {
class HistoryEntry;
class LFCB;
class Level;
}  // namespace norvane::selection

namespace norvane::workspace {

class Thawer;

inline constexpr std::uint32_t kItemDatabase = 9;
inline constexpr std::uint32_t kItemDatabaseKey = 21;
inline constexpr std::uint32_t kItemLevel = 13;
inline constexpr std::uint32_t kItemHistory = 1002;
inline constexpr std::uint32_t kItemWindow = 1000;
// Database items: n + 56 bytes, n the name's length.
inline constexpr std::uint32_t kDatabaseItemFixedBytes = 56;
inline constexpr std::uint32_t kDatabaseItemReadLimit = 568;
inline constexpr std::uint32_t kDatabaseKeyItemBytes = 120;
inline constexpr std::uint32_t kLevelItemFixedBytes = 36;
inline constexpr std::uint32_t kHistoryItemMinBytes = 176;

// The database's item once per save; its id (0 for null). digest: the
// workspace password's SHA-1, without which no key is written.
std::int32_t WriteDatabaseItem(selection::LFCB* database, WorkspaceItemWriter* writer,
                               const std::uint8_t* digest);
// Applies the item to a database that has just been opened: the tags and
// kept lists come back unless the database's identity changed since the
// save. The answer is kept per item, so a second window on the same
// database gets the same one. True when the identity changed (nothing was
// applied).
bool ReadDatabaseItem(Thawer* thawer, selection::LFCB* database, std::int32_t itemId);
// The database's key as the item keeps it (needs the workspace password's
// digest); otherwise the key is left unset, so that opening asks for it.
void ReadDatabaseKey(Thawer* thawer, std::int32_t databaseItemId, const std::uint8_t* digest,
                     DatabaseKey* key);

// The window item of another window a history entry reads (0 when that
// window is gone), and, reading, the window restored from such an item (0
// when none was).
using WindowItemOf = std::function<std::int32_t(WindowHandle window)>;
using WindowOfItem = std::function<WindowHandle(std::int32_t itemId)>;

// The chain from the window's current level down to its base level; the
// id of the first level (0 for none).
std::int32_t WriteLevelChain(selection::Level* level, WorkspaceItemWriter* writer,
                             const WindowItemOf& windowItem);
// The chain of entries from the newest; the newest's id.
std::int32_t WriteHistoryChain(selection::HistoryEntry* newest, WorkspaceItemWriter* writer,
                               const WindowItemOf& windowItem);
// The levels of the chain at the id on top of the window's base level; the
// top level with one use for the caller (the base level itself when the
// chain holds it alone, null when nothing could be read).
selection::Level* ReadLevelChain(Thawer* thawer, std::int32_t itemId, selection::Level* base,
                                 const WindowOfItem& windowOf);
// The newest entry with one use; null for none.
selection::HistoryEntry* ReadHistoryChain(Thawer* thawer, std::int32_t itemId,
                                          const WindowOfItem& windowOf);

}  // namespace norvane::workspace
