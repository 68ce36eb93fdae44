#pragma once
// The process's table of objects that other apartments and processes hold:
// one entry per object identity, by a 32-bit id that proxies and peers
// name it by. An entry with holders holds one reference on its object. The
// home of an entry is the thread of the single-threaded apartment the
// object lives in, or kMultithreadedHome.

#include <cstdint>

#include "Platform/com/ComInterfaces.h"
#include "Platform/core/WindowMessages.h"

namespace com_internal {

inline constexpr norvane::ThreadId kMultithreadedHome = 0;

// The calling thread's apartment as a home; false on a thread without one.
bool currentHome(norvane::ThreadId* home);

// Adds a holder to the entry of identity (made with the given home when
// there is none) and gives its id. The first holder adds the entry's
// reference and tells the object AddConnection(EXTCONN_STRONG).
// REQUIRES: the object's home thread (or any thread for the multithreaded
// apartment).
std::uint32_t holdExport(IUnknown* identity, norvane::ThreadId home);
// Adds a holder to a live entry; false for an unknown or cut-off id.
bool addExportHolder(std::uint32_t id);
// Drops one holder. The last one removes the entry and tells the object
// ReleaseConnection(EXTCONN_STRONG, 0, true) before its reference goes.
// An unknown id does nothing. REQUIRES: the entry's home thread.
void releaseExportHolder(std::uint32_t id);

// The home of a live entry; false for an unknown or cut-off id.
bool exportHome(std::uint32_t id, norvane::ThreadId* home);
// The object of a live entry with a reference added, or null.
// REQUIRES: the entry's home thread.
IUnknown* exportedObject(std::uint32_t id);

// Removes the entry of identity (if any) and, when `release`, releases its
// reference (a dying object's is dropped unreleased).
void disconnectExport(IUnknown* identity, bool release);
// Removes every entry whose home is the given apartment; called when the
// apartment ends.
void disconnectApartment(norvane::ThreadId home);

}  // namespace com_internal
