/*
 * Keeps conversation objects on one doubly linked list, newest first, with a hash table beside it
 * that finds the newest object of a client and number. The constructor enters an object in both
 * and the destructor takes it out of both, so neither keeps a pointer to a deleted object. Lookups
 * use the table until an addition runs out of memory, then walk the list. Leaving the list also
 * notifies the live watches, which lets a caller delete objects while holding pointers collected
 * earlier. Nothing here locks.
 */
#include "Engine/service/Conversation.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/DataFile.h"

namespace norvane::engine {
namespace {

ConvObject*& listHead() {
  static ConvObject* head = nullptr;
  return head;
}

struct NumberKey {
  const Client* client;
  uint32_t number;
  bool operator==(const NumberKey& other) const {
    return client == other.client && number == other.number;
  }
};

struct NumberKeyHash {
  size_t operator()(const NumberKey& key) const {
    // The multiplication spreads small neighbouring numbers over the high bits as well, so the
    // numbers of one client do not differ only in the lowest bits of the hash.
    return std::hash<const void*>()(key.client) ^ (size_t{key.number} * 0x9E3779B97F4A7C15ull);
  }
};

// The newest listed object of each client and number. Every command looks
// up the conversations it names, and a client may keep thousands open (a
// result set each): a walk of the list made every command pay for them all.
struct NumberLookup {
  std::unordered_map<NumberKey, ConvObject*, NumberKeyHash> newest;
  // Memory ran out once while adding: from then on the list is walked.
  bool incomplete = false;
};

UnlistedWatch*& innermostWatch() {
  static UnlistedWatch* watch = nullptr;
  return watch;
}

NumberLookup& lookup() {
  // Never destroyed: objects may still go while static objects are.
  static NumberLookup* const table = new NumberLookup;
  return *table;
}

}  // namespace

ConvObject::ConvObject(int32_t type, Client* client, uint32_t number, bool unlisted)
    : type_(type), client_(client), number_(number) {
  if (unlisted) {
    // This bit must stay set for the object's whole life. The destructor reads it, and unlisting
    // an object that was never linked would set the list head to its null next_ and lose the whole
    // list.
    state_ = kConvUnlisted;
    return;
  }
  listFirst();
}

ConvObject::~ConvObject() {
  // Takes back the count that finish() added, so the client must outlive its finished objects.
  if (isFinished() && client_ != nullptr) client_->removeFinishedObject();
  if ((state_ & kConvUnlisted) != 0) return;
  unlist();
}

void ConvObject::listFirst() {
  next_ = listHead();
  if (next_ != nullptr) next_->previous_ = this;
  listHead() = this;
  NumberLookup& table = lookup();
  if (table.incomplete) return;
  try {
    // An existing entry is left as it was, and its object becomes the next older one. Objects a, b
    // and c made in turn under one number give an entry of c, with the chain c, b, a.
    auto [slot, added] = table.newest.try_emplace(NumberKey{client_, number_}, this);
    if (!added) {
      olderSameNumber_ = slot->second;
      slot->second = this;
    }
  } catch (const std::bad_alloc&) {
    // The object is on the list but not in the table, so a table answer could now be wrong. The
    // whole table is given up, and nothing sets it up again later.
    table.incomplete = true;
    table.newest.clear();
  }
}

void ConvObject::unlist() {
  for (UnlistedWatch* watch = innermostWatch(); watch != nullptr; watch = watch->outer_) {
    // Runs from the destructor, where an escaping exception would end the program, so a failed
    // note only marks the watch.
    try {
      watch->left_.push_back(this);
    } catch (const std::bad_alloc&) {
      watch->incomplete_ = true;
    }
  }
  (previous_ != nullptr ? previous_->next_ : listHead()) = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  NumberLookup& table = lookup();
  if (table.incomplete) return;
  const auto slot = table.newest.find(NumberKey{client_, number_});
  if (slot == table.newest.end()) return;
  // The newest object hands its entry to the next older one. Without an older one the entry goes,
  // so the table holds no null objects.
  if (slot->second == this) {
    if (olderSameNumber_ != nullptr) {
      slot->second = olderSameNumber_;
    } else {
      table.newest.erase(slot);
    }
    return;
  }
  // The chain links one way only, so the newer neighbour has to be searched for. With c, b, a and
  // b leaving, c is found and linked to a.
  for (ConvObject* o = slot->second; o != nullptr; o = o->olderSameNumber_) {
    if (o->olderSameNumber_ == this) {
      o->olderSameNumber_ = olderSameNumber_;
      return;
    }
  }
}

std::string ConvObject::describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "%s(%lX)", name(),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  return text;
}

void ConvObject::finish() {
  // A repeated call must not count again, because the destructor takes back just one.
  if (isFinished()) return;
  state_ |= kConvFinished;
  if (client_ != nullptr) client_->addFinishedObject();
}

ConvObject* ListedConversations() { return listHead(); }
ConvObject* NextConversation(const ConvObject* object) { return object->next_; }

// Live watches form a stack through outer_, so they must be destroyed in the reverse order of
// their creation, as local variables are.
UnlistedWatch::UnlistedWatch() : outer_(innermostWatch()) { innermostWatch() = this; }
UnlistedWatch::~UnlistedWatch() { innermostWatch() = outer_; }
// Compares addresses and does not read through the pointer, so the object asked about may already
// be deleted.
bool UnlistedWatch::left(const ConvObject* object) const {
  if (!incomplete_) return std::find(left_.begin(), left_.end(), object) != left_.end();
  for (ConvObject* o = listHead(); o != nullptr; o = NextConversation(o)) {
    if (o == object) return false;
  }
  return true;
}

ConvObject* FindConversationObject(const Client* client, uint32_t number) {
  const NumberLookup& table = lookup();
  if (!table.incomplete) {
    const auto slot = table.newest.find(NumberKey{client, number});
    return slot != table.newest.end() ? slot->second : nullptr;
  }
  // The list runs newest first, so the first match is the same object the table would have given.
  for (ConvObject* o = listHead(); o != nullptr; o = NextConversation(o)) {
    if (o->client() == client && o->number() == number) return o;
  }
  return nullptr;
}

ConvObject* FindConversation(Client* client, uint32_t number, int32_t type,
                             uint16_t messageNumber) {
  ConvObject* found = FindConversationObject(client, number);
  if (found != nullptr && found->type() == type && found->isOpen()) return found;
  if (messageNumber != 0) {
    ClientLog(client != nullptr ? client->logTag() : "", 1, 0,
              "%s(%d): ERROR: no object of the required type.", wire::MessageName(messageNumber),
              static_cast<int>(number));
  }
  return nullptr;
}

ConvObject* FirstConversationOf(const Client* client) {
  for (ConvObject* o = listHead(); o != nullptr; o = NextConversation(o)) {
    if (o->client() == client) return o;
  }
  return nullptr;
}

void ReplaceDataFile(DataFile* oldFile, DataFile* newFile, int32_t renumbered,
                     ConvObject* rebuild) {
  if (oldFile == nullptr || newFile == nullptr || oldFile == newFile) return;
  // Collected first: an answer may send replies, which must not meet a
  // list that changes under the walk.
  std::vector<ConvObject*> onOld;
  ForEachConversation([&](ConvObject& o) {
    DataFile** reference = o.dataFileReference();
    if (reference != nullptr && *reference == oldFile) onOld.push_back(&o);
  });
  for (ConvObject* o : onOld) {
    if (!o->onDataFileReplaced(newFile, renumbered, rebuild)) continue;
    DataFile** reference = o->dataFileReference();
    if (reference == nullptr || *reference != oldFile) continue;  // it moved itself
    // The new file is counted and stored before the old one is released, so the object does not
    // point at a file it holds no count on.
    newFile->addRef();
    *reference = newFile;
    DataFile::release(oldFile);
  }
}

void DestroyConversationsOf(const Client* client) {
  // Starts again from the head after each deletion, since a destructor may take other objects
  // along and a saved next pointer could be gone. Unlisted objects are not reached.
  for (ConvObject* o = FirstConversationOf(client); o != nullptr; o = FirstConversationOf(client))
    delete o;
}

}  // namespace norvane::engine
