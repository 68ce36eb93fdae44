#pragma once
// The conversation of one long command, numbered with the command's
// conversation number. Its entry creates it listed but neither open nor
// kept, so lookups by type never find it and the queue scan never deletes
// it: it lives exactly as long as its entry. Through its number the client
// pauses, resumes, closes and cancels the command.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/service/Conversation.h"

namespace norvane::engine {

class LongQueuedCommand;

inline constexpr int32_t kLongCommandConversationType = 6;

class ProxyLONGCOMMAND final : public ConvObject {
 public:
  ProxyLONGCOMMAND(Client* client, uint32_t number, LongQueuedCommand* entry);
  // Normally destroyed by its entry; destroyed first (with all of a
  // client's conversations), it leaves the entry without a conversation.
  ~ProxyLONGCOMMAND() override;

  const char* name() const override { return "ProxyLONGCOMMAND"; }
  // Passes the question to its entry; true without one.
  bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) override;
  // Its entry's database.
  DataFile** dataFileReference() override;
  // The queue entry of the command.
  LongQueuedCommand* entry() const { return entry_; }

 private:
  friend class LongQueuedCommand;
  LongQueuedCommand* entry_;
};

}  // namespace norvane::engine
