/*
 * Counts the uses of handles by kind, so that several holders can share one and the last to let go
 * learns whether to free it. The state is one table, searched from the front. ThingUse adds an
 * entry or counts it up; ThingUnuse counts it down and at zero either deals with the handle here
 * or answers nonzero to leave the freeing to the caller. Passing kThingProbe to ThingUse first
 * reserves room for a handle still to be made. The table grows in steps when full and shrinks when
 * more than half of it is free.
 */
#include "Client/Program/Source/services/localfiles/HandleTracker.h"

#include <cstdio>
#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {

namespace {

// Nonzero, so the entry counts as in use; ThingUnuse does not lower it, so a stock handle is not
// freed through the tracker.
constexpr int32_t kStockUses = -1;
// Lines are traced while quiet is 0 or below, so from here it takes 1,001 more quiet calls than
// loud ones to silence them.
constexpr int32_t kLoudForGood = -1000;

// An entry is free when its uses are 0. A reservation is an entry in use whose handle is
// kThingProbe, and live counts it as well.
struct Table {
  ThingEntry* entries = nullptr;
  uint32_t capacity = 0;
  uint32_t live = 0;
  int32_t quiet = 0;
  ThingFreeFunctions free;
};

Table table;

// The name of a kind in trace lines; others print as their number.
const char* kindName(int kind, char (&buffer)[16]) {
  switch (kind) {
    case kThingObject:
      return "OBJECT";
    case kThingResource:
      return "RESOURCE";
    case kThingGlobal:
      return "GLOBAL";
    case kThingFormatFile:
      return "FMTFILE";
    case kThingScan:
      return "SCAN";
    case kThingMemoryHandle:
      return "MICB";
    case kThingLevel:
      return "LEVEL";
    case kThingTextGenerator:
      return "TEXTGEN";
    case kThingDeviceApp:
      return "DEVAPP";
    case kThingObj:
      return "OBJ";
    default:
      std::snprintf(buffer, sizeof buffer, "(%d)", kind);
      return buffer;
  }
}

bool loud() { return table.quiet <= 0; }

// Formats print as their "%0n.nX" forms would (zero flag and precision
// n give the same digits).
// One tracker line in category 0: format takes the kind's name, the handle
// and, when withCount, a count.
void trace(bool always, const char* format, int kind, ThingHandle handle, int count = 0) {
  if (!always && !loud()) return;
  // kindName may return a pointer into name, so name has to live until TraceLog has run.
  char name[16];
  TraceLog(1, 0, format, kindName(kind, name), static_cast<unsigned long>(handle), count);
}

ThingEntry* findInUse(int kind, ThingHandle handle) {
  for (uint32_t i = 0; i < table.capacity; ++i) {
    ThingEntry& e = table.entries[i];
    if (e.uses != 0 && e.kind == kind && e.handle == handle) return &e;
  }
  return nullptr;
}

// Moves the table into a block of capacity entries (live entries first, in
// their order, when compacting); false when the block cannot be had.
bool reshape(uint32_t capacity) {
  auto* entries = static_cast<ThingEntry*>(PrivateHeapAlloc(capacity * sizeof(ThingEntry)));
  if (entries == nullptr) return false;
  uint32_t n = 0;
  for (uint32_t i = 0; i < table.capacity && n < capacity; ++i) {
    // The capacity passed in has to be at least live, or entries are left behind. Entries past the
    // copied ones are not written, so this and grow count on the block arriving zeroed.
    if (table.entries[i].uses != 0) entries[n++] = table.entries[i];
  }
  PrivateHeapFree(table.entries);
  table.entries = entries;
  table.capacity = capacity;
  return true;
}

// Growth keeps every entry where it is, free ones included.
bool grow() {
  uint32_t capacity = table.capacity + kThingTableStep;
  auto* entries = static_cast<ThingEntry*>(PrivateHeapAlloc(capacity * sizeof(ThingEntry)));
  if (entries == nullptr) return false;
  if (table.capacity > 0) std::memcpy(entries, table.entries, table.capacity * sizeof(ThingEntry));
  PrivateHeapFree(table.entries);
  table.entries = entries;
  table.capacity = capacity;
  return true;
}

void compactWhenSparse() {
  // With 10 slots and 5 live nothing happens; with 4 live the new table has 5 slots, the spare one
  // letting the next handle in without growing.
  if (table.live * 2 >= table.capacity) return;
  if (reshape(table.live + 1)) return;
  // No block for the smaller table: compact in place.
  uint32_t n = 0;
  for (uint32_t i = 0; i < table.capacity; ++i) {
    if (table.entries[i].uses != 0) table.entries[n++] = table.entries[i];
  }
  std::memset(table.entries + n, 0, (table.capacity - n) * sizeof(ThingEntry));
}

// Frees a handle of a kind the tracker owns; 1 when the caller must.
int freeHandle(int kind, ThingHandle handle) {
  switch (kind) {
    case kThingObject:
      if (table.free.deleteObject != nullptr)
        table.free.deleteObject(static_cast<uint32_t>(handle));
      return 0;
    case kThingResource:
      return 0;
    case kThingGlobal:
      if (table.free.globalFree != nullptr) table.free.globalFree(handle);
      return 0;
    default:
      return 1;
  }
}

}  // namespace

void SetThingFreeFunctions(const ThingFreeFunctions& functions) { table.free = functions; }

ThingHandle ThingUse(int kind, ThingHandle handle) {
  if (handle == 0) return 0;
  const bool stock = kind < 0;
  const int k = stock ? -kind : kind;
  const bool probe = handle == kThingProbe;
  for (;;) {
    if (ThingEntry* e = findInUse(k, handle)) {
      // A probe whose reservation is still waiting needs nothing more.
      if (probe) return handle;
      // Stock wins both ways: a stock use turns a counted entry into stock, and a plain use of a
      // stock entry leaves it so.
      if (stock || e->uses == kStockUses) {
        e->uses = kStockUses;
      } else {
        ++e->uses;
        trace(false, "THING: USE(%s,%.8lX)=%d", k, handle, e->uses);
      }
      return handle;
    }
    for (uint32_t i = 0; i < table.capacity; ++i) {
      ThingEntry& e = table.entries[i];
      const bool reservation = e.uses != 0 && e.kind == k && e.handle == kThingProbe;
      if (e.uses != 0 && !reservation) continue;
      // A reservation taken over is already in live, so only a free slot adds to it.
      if (e.uses == 0) ++table.live;
      e = ThingEntry{k, stock ? kStockUses : 1, handle};
      if (!probe) {
        trace(false, stock ? "THING: NEW(%s,%.8lX,STOCK)" : "THING: NEW(%s,%.8lX)", k, handle);
      }
      return handle;
    }
    // After growing, the loop starts over and finds one of the new slots. Without memory only a
    // probe reports failure; a real handle is returned untracked, and a later ThingUnuse of it
    // answers 0.
    if (!grow()) return probe ? 0 : handle;
  }
}

int ThingUnuse(int kind, ThingHandle handle) {
  if (handle == 0 || handle == kThingProbe) return 0;
  const int k = kind < 0 ? -kind : kind;
  ThingEntry* e = findInUse(k, handle);
  if (e == nullptr) {
    trace(true, "THING: UNUSE(%s,%.8lX)=ERROR", k, handle);
    return 0;
  }
  if (e->uses == kStockUses) return 0;
  --e->uses;
  trace(false, "THING: UNUSE(%s,%.8lX)=%d", k, handle, e->uses);
  if (e->uses != 0) return 0;
  trace(false, "THING: FREE(%s,%.8lX)", k, handle);
  *e = ThingEntry{};
  --table.live;
  const int callerFrees = freeHandle(k, handle);
  // Compaction moves entries, so e must not be used after this call; it was cleared above so that
  // it is not carried over.
  compactWhenSparse();
  return callerFrees;
}

int ThingIsStock(int kind, ThingHandle handle) {
  const ThingEntry* e = findInUse(kind < 0 ? -kind : kind, handle);
  return e != nullptr && e->uses == kStockUses ? 1 : 0;
}

void ThingDumpList() {
  if (!loud()) return;
  TraceLog(1, 0, "----- THING LIST -----");
  for (uint32_t i = 0; i < table.capacity; ++i) {
    const ThingEntry& e = table.entries[i];
    if (e.uses == 0 || e.handle == kThingProbe) continue;
    char name[16];
    TraceLog(1, 0, "%d: (%s,%.8lX) = %d", static_cast<int>(i), kindName(e.kind, name),
             static_cast<unsigned long>(e.handle), e.uses);
  }
  TraceLog(1, 0, "-- END OF THING LIST -");
}

void ThingQuietTraces(int mode) {
  if (mode == 1) {
    ++table.quiet;
  } else if (mode == 0) {
    --table.quiet;
  } else if (mode == -1) {
    table.quiet = kLoudForGood;
  }
}

uint32_t ThingTableCapacity() { return table.capacity; }
uint32_t ThingLiveCount() { return table.live; }
ThingEntry ThingEntryAt(uint32_t index) {
  return index < table.capacity ? table.entries[index] : ThingEntry{};
}

void ThingResetForTests() {
  // Frees only the table's block, not the handles listed in it; the quiet count and the free
  // functions are reset too.
  PrivateHeapFree(table.entries);
  table = Table{};
}

}  // namespace norvane
