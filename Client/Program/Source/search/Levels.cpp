/*
 * Manages the lifetime of selection levels and of the history entries hanging from them. Uses flow
 * from child to parent and from newer entry to older one, so dropping the last use of a level can
 * free a whole line of parents and entries. The global lists, maintained by the constructors and
 * destructors, let the code test a pointer for life, find levels that share a bitmap and reach
 * entries that read a closing window. The window functions at the end build on this: they swap a
 * current level, detach a closed window and search the links between windows for a circle.
 */
#include "Client/Program/Source/search/Levels.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Scan.h"

namespace norvane::selection {
namespace {

Level* g_firstLevel = nullptr;
HistoryEntry* g_firstEntry = nullptr;
int g_failAt = 0;

void* Allocate(std::size_t size) noexcept {
  // Counts down to the failing allocation and then stays at 0: with 3, two allocations succeed,
  // the third gives null and later ones succeed again. As the class operators new are noexcept, a
  // null here makes the new expression skip the constructor and yield null.
  if (g_failAt != 0 && --g_failAt == 0) return nullptr;
  return ::operator new(size, std::nothrow);
}

template <class T>
void Unlist(T** head, T* object) {
  // Walks the addresses of the links, so the head needs no case of its own; an object that is not
  // found leaves the list unchanged.
  for (T** link = head; *link != nullptr; link = &(*link)->nextInList) {
    if (*link == object) {
      *link = object->nextInList;
      return;
    }
  }
}

bool Recalculates(const HistoryEntry& entry) {
  return (entry.spec.options & kRelationRecalculate) != 0 &&
         HistoryEntry::readsOtherWindow(entry.spec);
}

bool CircularFrom(Level* level, PerWindow* window, std::vector<PerWindow*>* seen) {
  if (window == nullptr) return false;
  // Follows the level chain of one window and calls itself for the windows its entries read. The
  // list of seen windows is shared by the whole search, which bounds the recursion when windows
  // read each other.
  for (; level != nullptr; level = level->parent) {
    for (HistoryEntry* entry = level->history; entry != nullptr; entry = entry->next) {
      if (!HistoryEntry::readsOtherWindow(entry->spec)) continue;
      // Ends the walk of this window's levels only; a caller further up goes on with its next
      // entry.
      if ((entry->spec.options & kRelationRecalculate) == 0) return false;
      PerWindow* other = GetPerWindow(entry->spec.otherWindow);
      if (other == nullptr) continue;
      // Tested before the seen list, so a window in the target's ring is reported at once and is
      // not entered.
      if (PerWindow::sameRingKey(window, 2, other)) return true;
      if (std::find(seen->begin(), seen->end(), other) != seen->end()) continue;
      seen->push_back(other);
      if (CircularFrom(other->getCurrentLevel(), window, seen)) return true;
    }
  }
  return false;
}

}  // namespace

void FailLevelAllocation(int n) { g_failAt = n; }

// --- HistoryEntry ------------------------------------------------------------

void* HistoryEntry::operator new(std::size_t size) noexcept { return Allocate(size); }
void HistoryEntry::operator delete(void* block) noexcept { ::operator delete(block); }

HistoryEntry::HistoryEntry() {
  nextInList = g_firstEntry;
  g_firstEntry = this;
}

HistoryEntry::~HistoryEntry() { Unlist(&g_firstEntry, this); }

HistoryEntry* HistoryEntry::first() { return g_firstEntry; }

bool IsLiveHistoryEntry(const void* pointer) {
  if (pointer == nullptr) return false;
  for (HistoryEntry* e = g_firstEntry; e != nullptr; e = e->nextInList) {
    if (e == pointer) return true;
  }
  return false;
}

bool HistoryEntry::readsOtherWindow(const SearchSpec& spec) {
  // Condition 0 alone decides. A selection taken from a window counts as reading it unless the
  // unique flag is set too.
  const std::uint32_t flags = spec.conditions[0].flags;
  return (flags & kConditionRelational) != 0 ||
         ((flags & kConditionFromWindow) != 0 && (flags & kConditionUnique) == 0);
}

void HistoryEntry::countLink(HistoryEntry* entry, int delta) {
  // Life is tested first, since Recalculates reads the entry. The options are read anew at each
  // call, so an entry must keep its window and options between its +1 and its -1 for the counter
  // to balance.
  if (!IsLiveHistoryEntry(entry) || !Recalculates(*entry)) return;
  PerWindow* other = GetPerWindow(entry->spec.otherWindow);
  if (other == nullptr) return;
  other->countDependent((entry->spec.conditions[0].flags & kConditionFromWindow) != 0, delta);
}

void HistoryEntry::releaseChain(HistoryEntry* entry) {
  // Stops at the first entry that still has a use: the older ones are held through it and must
  // stay.
  while (entry != nullptr && --entry->useCount <= 0) {
    HistoryEntry* next = entry->next;
    // Must come before the delete, because countLink ignores an entry that has left the global
    // list.
    countLink(entry, -1);
    delete entry;
    entry = next;
  }
}

// --- Level -------------------------------------------------------------------

void* Level::operator new(std::size_t size) noexcept { return Allocate(size); }
void Level::operator delete(void* block) noexcept { ::operator delete(block); }

Level::Level() {
  nextInList = g_firstLevel;
  g_firstLevel = this;
}

Level::~Level() { Unlist(&g_firstLevel, this); }

Level* Level::first() { return g_firstLevel; }

Level* Level::create() {
  Level* level = new Level();
  if (level == nullptr) return nullptr;
  level->records = Scan::create();
  level->bitmap = BMCB::create();
  if (level->records == nullptr || level->bitmap == nullptr) {
    // Releasing the half-built level also hands back whichever of the two parts was made.
    release(level);
    return nullptr;
  }
  return level;
}

Level* Level::duplicate(Level* level) {
  if (level == nullptr) return nullptr;
  // The step that can fail for lack of a copy comes first, before the level shares or links
  // anything that would have to be undone.
  Scan* records = Scan::duplicate(level->records);
  // A record set that cannot be copied comes back as itself.
  if (records == nullptr || records == level->records) {
    Scan::release(records);
    return nullptr;
  }
  Level* copy = new Level();
  if (copy == nullptr) {
    Scan::release(records);
    return nullptr;
  }
  copy->records = records;
  copy->number = level->number;
  copy->flags = level->flags;
  copy->history = level->history;
  // One use of the newest entry is enough, as it holds the older ones.
  if (copy->history != nullptr) ++copy->history->useCount;
  copy->bitmap = BMCB::addRef(level->bitmap);
  copy->recordCount = level->recordCount;
  copy->sequence = level->sequence;
  copy->narrowing = level->narrowing;
  copy->firstChild = level->firstChild;
  if (level->parent != nullptr) setParent(copy, level->parent);
  return copy;
}

// Expects a level without a parent: an earlier parent's use and sibling link would simply be
// overwritten.
void Level::setParent(Level* level, Level* parent) {
  if (level == nullptr || parent == nullptr) return;
  addRef(parent);
  level->parent = parent;
  level->nextSibling = parent->firstChild;
  parent->firstChild = level;
}

Level* Level::unlink(Level* level) {
  if (level == nullptr || level->parent == nullptr) return nullptr;
  Level* parent = level->parent;
  for (Level** link = &parent->firstChild; *link != nullptr; link = &(*link)->nextSibling) {
    if (*link == level) {
      *link = level->nextSibling;
      break;
    }
  }
  // The parent pointer is left set on purpose for release, which still has to drop the use behind
  // it.
  level->nextSibling = nullptr;
  return parent;
}

Level* Level::addRef(Level* level) {
  if (level != nullptr) ++level->useCount;
  return level;
}

std::int32_t Level::release(Level* level) {
  std::int32_t left = 0;
  bool first = true;
  // A parent left without uses goes too, down the chain.
  while (level != nullptr) {
    const std::int32_t count = --level->useCount;
    // The result is the count of the level passed in, not of a parent reached later. With counts
    // top 1, middle 1 and base 2, top and middle are freed, base falls to 1 and the answer is 0.
    if (first) left = count;
    first = false;
    if (count > 0) break;
    Level* parent = unlink(level);
    Scan::release(level->records);
    BMCB::release(level->bitmap);
    HistoryEntry::releaseChain(level->history);
    delete level;
    level = parent;
  }
  return left;
}

bool Level::isLive(const void* pointer) {
  if (pointer == nullptr) return false;
  for (Level* l = g_firstLevel; l != nullptr; l = l->nextInList) {
    if (l == pointer) return true;
  }
  return false;
}

void Level::forEach(void (*callback)(Level* level, void* data), void* data) {
  for (Level* l = g_firstLevel; l != nullptr;) {
    // Read before the call, so the callback may destroy the level it is given, but it must not
    // destroy the following one.
    Level* next = l->nextInList;
    callback(l, data);
    l = next;
  }
}

BMCB* Level::ownBitmap(Level* level) {
  if (level == nullptr) return nullptr;
  BMCB* shared = level->bitmap;
  bool others = false;
  for (Level* l = g_firstLevel; l != nullptr && !others; l = l->nextInList) {
    // Sharing is found by looking at the other levels; uses held by record sets do not count as
    // sharing.
    others = l != level && l->bitmap == shared;
  }
  if (!others || shared == nullptr) return shared;
  BMCB* copy = BMCB::duplicate(shared);
  if (copy == nullptr) return nullptr;
  // The sets that show the shared bitmap move to the copy, except those of
  // the other levels that keep it: they must not see this level's changes.
  for (Scan* set = Scan::first(); set != nullptr; set = set->next()) {
    if (Scan::getBitmap(set) != shared) continue;
    bool keptByOther = false;
    for (Level* l = g_firstLevel; l != nullptr && !keptByOther; l = l->nextInList) {
      keptByOther = l != level && l->bitmap == shared && l->records == set;
    }
    if (!keptByOther) Scan::replaceBitmap(set, shared, copy);
  }
  level->bitmap = copy;
  // The copy's first use passes to the level, and its use of the shared bitmap is dropped once the
  // sets have moved.
  BMCB::release(shared);
  return copy;
}

void Level::addHistory(Level* level, HistoryEntry* entry) {
  if (level == nullptr || entry == nullptr) return;
  // The level's use of the former newest entry passes to the new one, so no count changes. The
  // entry must not have a next of its own, which would be lost.
  entry->next = level->history;
  level->history = entry;
}

void Level::setBitmap(Level* level, BMCB* bitmap) {
  if (level == nullptr) return;
  // Taken before the old one is released, so setting the same bitmap again cannot free it in
  // between.
  BMCB::addRef(bitmap);
  BMCB::release(level->bitmap);
  level->bitmap = bitmap;
}

// --- Windows -----------------------------------------------------------------

void ForgetClosedWindow(WindowHandle window) {
  if (window == 0) return;
  for (Level* l = g_firstLevel; l != nullptr; l = l->nextInList) {
    for (HistoryEntry* e = l->history; e != nullptr; e = e->next) {
      // An entry shared by several levels is met more than once; after the first time its window
      // no longer matches and it is passed over.
      if (!HistoryEntry::readsOtherWindow(e->spec) || e->spec.otherWindow != window) continue;
      e->spec.otherWindow = 0;
      e->spec.options &= ~kRelationRecalculate;
    }
  }
}

bool IsCircularLink(Level* level, PerWindow* window) {
  std::vector<PerWindow*> seen;
  return CircularFrom(level, window, &seen);
}

void SetCurrentLevel(PerWindow* window, Level* level) {
  if (window == nullptr || window->getCurrentLevel() == level) return;
  // The new level is held first because the old one may be its last holder: going back from a
  // level to its parent, the release would otherwise free the parent too.
  Level::addRef(level);
  Level::release(window->replaceCurrentLevel(level));
}

}  // namespace norvane::selection
