/*
 * Ties a long command's conversation to its queue entry: questions about the database go to the
 * entry, and either side may go first.
 */
#include "Engine/service/ProxyLONGCOMMAND.h"

#include "Engine/service/LongQueuedCommand.h"

namespace norvane::engine {

ProxyLONGCOMMAND::ProxyLONGCOMMAND(Client* client, uint32_t number, LongQueuedCommand* entry)
    : ConvObject(kLongCommandConversationType, client, number), entry_(entry) {
  clearFlags(kConvOpen | kConvKept);
}

DataFile** ProxyLONGCOMMAND::dataFileReference() {
  return entry_ != nullptr ? entry_->dataFileReference() : nullptr;
}

bool ProxyLONGCOMMAND::onDataFileReplaced(DataFile* newFile, int32_t renumbered,
                                          ConvObject* rebuild) {
  return entry_ == nullptr || entry_->onDataFileReplaced(newFile, renumbered, rebuild);
}

// Clears the entry's pointer back to this conversation, which would otherwise dangle when the
// conversation is destroyed first.
ProxyLONGCOMMAND::~ProxyLONGCOMMAND() {
  if (entry_ != nullptr) entry_->conversation_ = nullptr;
}

}  // namespace norvane::engine
