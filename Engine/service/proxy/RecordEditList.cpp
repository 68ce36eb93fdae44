/*
 * Keeps the record numbers a data-file conversation has taken for editing, and finds out who else
 * is editing a record. A removed number leaves a place marked kFreeEditPlace that the next add()
 * fills, so that value must not be used as a record number. OtherEditor() searches the lists of
 * all open data-file conversations, and HolderName() gives a name for the holder it finds.
 */
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/proxy/ProxyConversations.h"

namespace norvane::engine {

// Duplicates are not looked for: a number added twice takes two places and needs two remove()
// calls.
bool RecordEditList::add(uint32_t record) {
  for (uint32_t& place : places_) {
    if (place == kFreeEditPlace) {
      place = record;
      return true;
    }
  }
  try {
    places_.push_back(record);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool RecordEditList::remove(uint32_t record) {
  for (uint32_t& place : places_) {
    if (place == record) {
      place = kFreeEditPlace;
      return true;
    }
  }
  return false;
}

bool RecordEditList::holds(uint32_t record) const {
  for (const uint32_t place : places_) {
    if (place == record) return true;
  }
  return false;
}

uint32_t RecordEditList::heldCount() const {
  uint32_t n = 0;
  for (const uint32_t place : places_) n += place != kFreeEditPlace ? 1 : 0;
  return n;
}

// Returns the first match, or null when nobody else holds the record; self is skipped, so a
// conversation does not block itself.
ProxyLFCB* OtherEditor(const DataFile* file, uint32_t record, const ProxyLFCB* self) {
  ProxyLFCB* found = nullptr;
  ForEachConversation([&](ConvObject& o) {
    if (found != nullptr || &o == self || o.type() != kConvTypeDataFile || !o.isOpen() ||
        o.isFinishedAtAll()) {
      return;
    }
    ProxyLFCB& other = static_cast<ProxyLFCB&>(o);
    if (other.dataFile_ == file && other.edits_.holds(record)) found = &other;
  });
  return found;
}

std::string HolderName(const ConvObject& holder) {
  std::string name = ClientPeerName(holder.client());
  if (name.empty() && holder.client() != nullptr) name = holder.client()->name();
  return name;
}

}  // namespace norvane::engine
