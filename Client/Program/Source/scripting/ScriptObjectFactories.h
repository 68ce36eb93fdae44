#pragma once
// The class factories of the script-side objects (the LongRunning objects,
// the script hosts and the wrappers of the macros' threads). They live in
// the multithreaded apartment: a factory thread makes them there at start-
// up and hands them to the frame thread in marshalled form, so that the
// frame thread holds proxies only and every object they make lives in the
// multithreaded apartment too.
//
// Each kind of object fills its slot by naming its maker before start-up;
// a slot without a maker, or whose factory cannot be handed over, stays
// empty (and is traced).
//
// REQUIRES: the frame thread, after OLE has started; the makers run on the
// factory thread.

#include "Platform/com/ComInterfaces.h"

namespace norvane {

// In the order of creation.
enum class FactorySlot {
  kLongRunning,
  kScript,
  kMApplication,
  kMScripting,
  kMOleObjectWrapper,
  kMWindows,
  kMWindow,
  kMDatabases,
};
inline constexpr int kFactorySlotCount = 8;

// A new class factory with one reference, or null.
using FactoryMaker = IClassFactory* (*)();
void SetFactoryMaker(FactorySlot slot, FactoryMaker maker);
FactoryMaker InstalledFactoryMaker(FactorySlot slot);

// Starts the factory thread and waits until it has handed over its
// factories. False (every slot empty) when the thread cannot be started.
bool StartFactoryThread();
// Tells the thread to end, waits for it at most 2,000 ms and releases the
// factories; nothing when it never started.
void StopFactoryThread();

// The frame thread's proxy of a slot's factory (not counted), null when
// the slot is empty.
IClassFactory* ScriptObjectFactory(FactorySlot slot);

}  // namespace norvane
