/*
 * Tracks the objects held from other apartments in two maps, id to entry and identity to id, which
 * change together under one mutex. The first holder creates an entry and its object reference,
 * later holders only raise the count, and the last one takes the entry out again. Calls that add
 * the entry's reference, notify the object or release it run after the mutex is dropped, because
 * the object's own code may come back into this table and the mutex is not recursive.
 */
#include "Platform/com/ExportTable.h"

#include <map>
#include <mutex>
#include <vector>

#include "Platform/com/ExternalConnection.h"

namespace com_internal {
namespace {

// The entry has one object reference in total, however many holders are counted.
struct ExportEntry {
  IUnknown* identity;
  norvane::ThreadId home;
  std::uint32_t holders;
};

std::mutex g_exportMutex;
std::map<std::uint32_t, ExportEntry> g_exports;
std::map<IUnknown*, std::uint32_t> g_exportIds;
std::uint32_t g_nextExportId = 1;

// Tells the object of a connection's start or end, when it wants to know.
void tellConnection(IUnknown* object, bool added) {
  IExternalConnection* connection = nullptr;
  if (FAILED(
          object->QueryInterface(IID_IExternalConnection, reinterpret_cast<void**>(&connection))) ||
      connection == nullptr) {
    return;
  }
  if (added) {
    connection->AddConnection(EXTCONN_STRONG, 0);
  } else {
    connection->ReleaseConnection(EXTCONN_STRONG, 0, true);
  }
  connection->Release();
}

// Takes the entry out of both maps; the caller releases its reference.
void eraseLocked(std::map<std::uint32_t, ExportEntry>::iterator it) {
  g_exportIds.erase(it->second.identity);
  g_exports.erase(it);
}

}  // namespace

// Finds or makes the entry under the lock. For an identity already known, the given home is
// ignored and the stored one stays. The caller must keep the object alive during the call, as the
// entry's own reference is added only after the lock is dropped.
std::uint32_t holdExport(IUnknown* identity, norvane::ThreadId home) {
  bool first = false;
  std::uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(g_exportMutex);
    auto known = g_exportIds.find(identity);
    if (known != g_exportIds.end()) {
      id = known->second;
      first = g_exports[id].holders++ == 0;
    } else {
      // Ids are never 0 and never reused while the process runs.
      id = g_nextExportId++;
      if (g_nextExportId == 0) g_nextExportId = 1;
      g_exports[id] = ExportEntry{identity, home, 1};
      g_exportIds[identity] = id;
      first = true;
    }
  }
  if (first) {
    identity->AddRef();
    tellConnection(identity, true);
  }
  return id;
}

// No AddRef is needed, because a live entry already owns its reference.
bool addExportHolder(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(g_exportMutex);
  auto it = g_exports.find(id);
  if (it == g_exports.end()) return false;
  ++it->second.holders;
  return true;
}

void releaseExportHolder(std::uint32_t id) {
  IUnknown* last = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_exportMutex);
    auto it = g_exports.find(id);
    if (it == g_exports.end()) return;
    if (--it->second.holders > 0) return;
    last = it->second.identity;
    eraseLocked(it);
  }
  // Out of the table first: the object may end its server from here.
  tellConnection(last, false);
  // The entry's reference is dropped last, so the object stays alive through the notification
  // above.
  last->Release();
}

bool exportHome(std::uint32_t id, norvane::ThreadId* home) {
  std::lock_guard<std::mutex> lock(g_exportMutex);
  auto it = g_exports.find(id);
  if (it == g_exports.end()) return false;
  *home = it->second.home;
  return true;
}

IUnknown* exportedObject(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(g_exportMutex);
  auto it = g_exports.find(id);
  if (it == g_exports.end()) return nullptr;
  // The reference is added under the lock, so the entry cannot be removed and its object released
  // between the lookup and this call.
  it->second.identity->AddRef();
  return it->second.identity;
}

// Cuts the object off whatever its holder count, without sending ReleaseConnection. Ids still held
// elsewhere then find nothing, and a later releaseExportHolder on them returns without effect.
void disconnectExport(IUnknown* identity, bool release) {
  IUnknown* held = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_exportMutex);
    auto known = g_exportIds.find(identity);
    if (known == g_exportIds.end()) return;
    auto it = g_exports.find(known->second);
    if (it->second.holders > 0 && release) held = identity;
    eraseLocked(it);
  }
  if (held != nullptr) held->Release();
}

void disconnectApartment(norvane::ThreadId home) {
  std::vector<IUnknown*> held;
  {
    std::lock_guard<std::mutex> lock(g_exportMutex);
    for (auto it = g_exports.begin(); it != g_exports.end();) {
      // Erasing invalidates the current iterator, so the next one is taken first.
      auto next = std::next(it);
      if (it->second.home == home) {
        if (it->second.holders > 0) held.push_back(it->second.identity);
        eraseLocked(it);
      }
      it = next;
    }
  }
  // The objects were collected under the lock and are released here, after the table has forgotten
  // them all.
  for (IUnknown* object : held) object->Release();
}

}  // namespace com_internal
