#pragma once
// The selection levels of record windows and the history entries that made
// them. Every record window shows a stack of levels: level 0 holds all
// records of the database, and each search adds a level on top or changes
// the top one. A level remembers, newest first, the searches that made or
// changed it; the history window lists them.
//
// Levels and entries are counted: windows hold their current level,
// children their parents, levels their newest entry, entries the next
// (older) one. Each kind is also in one global list, so that a pointer can
// be checked for life and every object visited.
//
// A history entry whose search reads another window (a relational search, or
// another window's selection without its own bitmap) and asks to be
// recalculated (relational option 0x20) counts on that window: the window
// keeps two counters, one of entries of another window's selection and
// one of relational entries.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/SearchSpec.h"

namespace norvane {
class PerWindow;
}  // namespace norvane

namespace norvane::selection {

class BMCB;
class Scan;

// Level flags.
inline constexpr std::uint32_t kLevelCheckRelational = 0x01;
inline constexpr std::uint32_t kLevelRecompute = 0x02;
inline constexpr std::uint32_t kLevelRecomputed = 0x04;

class HistoryEntry {
 public:
  // An empty search, one use, no next entry, command 0, in the global list.
  // New gives null when memory runs out.
  HistoryEntry();
  ~HistoryEntry();
  HistoryEntry(const HistoryEntry&) = delete;
  HistoryEntry& operator=(const HistoryEntry&) = delete;

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Drops one use of the entry; each entry that reaches 0 stops counting
  // on its source window, is destroyed, and its next entry loses a use in
  // turn. Null is ignored.
  static void releaseChain(HistoryEntry* entry);
  // For a live entry whose search recalculates (0x20) and reads a window
  // that still exists: adds delta (+1 or -1) to that window's counter of
  // another window's selections (kind 0x800) or of relational entries.
  static void countLink(HistoryEntry* entry, int delta);
  // True when the search reads another window (RelationalLink::isLive).
  static bool readsOtherWindow(const SearchSpec& spec);
  static HistoryEntry* first();

  HistoryEntry* next = nullptr;  // the older entry of the same level, one use
  std::int32_t useCount = 1;
  std::int32_t command = 0;  // verb + 10 x kind
  SearchSpec spec;
  HistoryEntry* nextInList = nullptr;
};

// True while the pointer is an entry of the global list.
bool IsLiveHistoryEntry(const void* pointer);

class Level {
 public:
  // A new level with a new empty record set and bitmap: one use, flags 0,
  // no history, remembered record -1, in the global list. Null when memory
  // runs out.
  static Level* create();
  // A copy sharing the history (one use more of its newest entry) and the
  // bitmap, with a copy of the sequence and of the record set, the same
  // first child and linked under the same parent; remembered record -1,
  // one use. Null, with nothing kept, when the record set cannot be copied.
  static Level* duplicate(Level* level);
  // The level takes a use of the parent and heads its list of children.
  static void setParent(Level* level, Level* parent);
  // Removes the level from its parent's children; the former parent (whose
  // use the level still holds).
  static Level* unlink(Level* level);
  static Level* addRef(Level* level);
  // The use count left; the last release unlinks the level and releases
  // its record set, bitmap, history and parent (which may cascade). Null
  // gives 0.
  static std::int32_t release(Level* level);
  static bool isLive(const void* pointer);
  static void forEach(void (*callback)(Level* level, void* data), void* data);
  // The level's bitmap, first replaced by a private copy when another
  // level uses it too; record sets that showed the shared bitmap for this
  // level show the copy. Null when the copy cannot be made.
  static BMCB* ownBitmap(Level* level);
  // The entry becomes the level's newest (the level takes over the
  // caller's use; the older entries follow it).
  static void addHistory(Level* level, HistoryEntry* entry);
  // Replaces the bitmap (the level takes a use of the new one).
  static void setBitmap(Level* level, BMCB* bitmap);
  static Level* first();

  std::int32_t number = 0;
  std::uint32_t flags = 0;
  HistoryEntry* history = nullptr;
  BMCB* bitmap = nullptr;
  std::int32_t recordCount = 0;
  FieldSpec sequence;
  Scan* records = nullptr;
  std::int32_t narrowing = 0;
  Level* parent = nullptr;
  Level* nextSibling = nullptr;
  Level* firstChild = nullptr;
  std::int32_t rememberedRecord = -1;
  std::int32_t useCount = 1;
  Level* nextInList = nullptr;

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

 private:
  Level();
  ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
};

// Every live entry of every level that reads the closing window forgets it
// and stops recalculating (option 0x20 cleared).
void ForgetClosedWindow(WindowHandle window);

// True when a search of the window's current level depends, through
// recalculating entries, on a window that shares the given window's
// format file (ring 2): the levels are walked down through their parents,
// each level's entries newest first; the first live entry that does not
// recalculate ends the walk with false. A window is looked at only once
// in a walk, so that links that form a ring of their own end.
bool IsCircularLink(Level* level, PerWindow* window);

// Makes the level the window's current one (a use taken, the old one's
// released): what record windows do with message 1032.
void SetCurrentLevel(PerWindow* window, Level* level);

// Tests: the next n-th allocation of a level or an entry fails (0: none).
void FailLevelAllocation(int n);

}  // namespace norvane::selection
