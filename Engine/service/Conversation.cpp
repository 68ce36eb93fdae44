#include "Engine/service/Conversation.h"

#include <cstdio>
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

}  // namespace

ConvObject::ConvObject(int32_t type, Client* client, uint32_t number, bool unlisted)
    : type_(type), client_(client), number_(number) {
  if (unlisted) {
    state_ = kConvUnlisted;
    return;
  }
  next_ = listHead();
  listHead() = this;
}

ConvObject::~ConvObject() {
  if (isFinished() && client_ != nullptr) client_->removeFinishedObject();
  if ((state_ & kConvUnlisted) != 0) return;
  for (ConvObject** link = &listHead(); *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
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
  if (isFinished()) return;
  state_ |= kConvFinished;
  if (client_ != nullptr) client_->addFinishedObject();
}

ConvObject* ListedConversations() { return listHead(); }
ConvObject* NextConversation(const ConvObject* object) { return object->next_; }

ConvObject* FindConversationObject(const Client* client, uint32_t number) {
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
    newFile->addRef();
    *reference = newFile;
    DataFile::release(oldFile);
  }
}

void DestroyConversationsOf(const Client* client) {
  for (ConvObject* o = FirstConversationOf(client); o != nullptr; o = FirstConversationOf(client))
    delete o;
}

}  // namespace norvane::engine
