#pragma once
// The handle tracker: a count of uses for every GDI object, global memory
// block and memory handle that the drawing, printing and storage code makes,
// so that shared handles are freed exactly once, stock objects never, and
// what is still alive can be listed in the trace log. Its trace lines say
// "THING" and go to category 0, only while the quiet counter is 0 or below
// (the ERROR line of an unknown release always).
//
// Kinds 1 (GDI objects) and 3 (global memory) are freed by the tracker
// through the functions installed with SetThingFreeFunctions; kind 2
// (resources) frees nothing; every other kind is handed back to the caller.
// A handle of all bits set is a probe's reservation.
//
// REQUIRES: the UI thread only; nothing is locked.

#include <cstdint>

namespace norvane {

using ThingHandle = uintptr_t;

inline constexpr int kThingObject = 1;    // "OBJECT": GDI objects
inline constexpr int kThingResource = 2;  // "RESOURCE"
inline constexpr int kThingGlobal = 3;    // "GLOBAL": global memory
inline constexpr int kThingFormatFile = 4;
inline constexpr int kThingScan = 7;
inline constexpr int kThingMemoryHandle = 10;  // "MICB": memory handles (CMem.h)
inline constexpr int kThingLevel = 13;
inline constexpr int kThingTextGenerator = 14;
inline constexpr int kThingDeviceApp = 19;
inline constexpr int kThingObj = 22;

inline constexpr ThingHandle kThingProbe = ~ThingHandle{0};
// The table starts with and grows by this many entries.
inline constexpr uint32_t kThingTableStep = 10;

// How the tracker frees the kinds it owns: GDI objects (opaque 32-bit
// handles of the drawing layer) and global memory blocks. Null members free
// nothing.
struct ThingFreeFunctions {
  void (*deleteObject)(uint32_t handle) = nullptr;
  void (*globalFree)(ThingHandle handle) = nullptr;
};
void SetThingFreeFunctions(const ThingFreeFunctions& functions);

// Registers a use: the handle, or null when handle is null, or (probe) when
// no room could be had. A negative kind registers a stock object of kind
// -kind, which is never freed. Growth failure returns the handle untracked.
ThingHandle ThingUse(int kind, ThingHandle handle);
// Drops a use; nonzero when the caller must free the handle itself (the
// last use of a kind the tracker does not free). Null and probe handles
// give 0; a negative kind counts as its positive value.
int ThingUnuse(int kind, ThingHandle handle);
// 1 when the handle is tracked as a stock object of that kind.
int ThingIsStock(int kind, ThingHandle handle);
// Traces every live entry (not reservations) unless the tracker is quiet.
void ThingDumpList();
// 1: one step quieter; 0: one step louder; -1: loud for good (-1000).
void ThingQuietTraces(int mode);

// For tests and dumps: entries in the table, and live entries.
uint32_t ThingTableCapacity();
uint32_t ThingLiveCount();
struct ThingEntry {
  int32_t kind;
  int32_t uses;  // 0 free, -1 stock
  ThingHandle handle;
};
// Entry i of the table (i below ThingTableCapacity()).
ThingEntry ThingEntryAt(uint32_t index);
// Tests only: drops the table and the quiet counter without freeing
// anything, as at process start.
void ThingResetForTests();

}  // namespace norvane
