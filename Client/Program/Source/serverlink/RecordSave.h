#pragma once
// Writing a record: the save request (RRECSAVE), which carries a record's
// changed fields to the engine in C_RECORD_SAVE and hands the record number
// the engine gave it to a save listener, and the edit lock
// (RecordEditRequest), asked for with C_RECORD_EDIT_START and held while
// the request lives. The record's operations that make them are RRecord's
// (RecordConversation.h, RecordSave.cpp).
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/Ref.h"

namespace norvane {

class RRecord;

// Told the number under which a save stored the record.
class RecordSaveListener : public RefCountedSink {
 public:
  virtual void recordSaved(std::int64_t recordNumber) = 0;
};

// One C_RECORD_SAVE: status 1 while the engine works, 2 once it answered
// with the record's number (the listener told), (error << 16) | 3 when it
// refused.
class RRECSAVE final : public IRConv {
 public:
  RRECSAVE(IRServer* server, RecordSaveListener* listener);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RRECSAVE"; }

 protected:
  ~RRECSAVE() override;

 private:
  Ref<RecordSaveListener> listener_;
};

// A record's edit lock while it is asked for (status 1) and held (2); a
// refusal fails it, and error 54 keeps the engine's text naming who edits
// the record. Destroying the request gives a held lock back
// (C_RECORD_EDIT_STOP).
class RecordEditRequest final : public IRConv {
 public:
  RecordEditRequest(IRServer* server, RRecord* record);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RecordEditRequest"; }

  // The engine's text of a refusal with 54 (zero-terminated), else null.
  const char* refusalText() const { return refusalText_; }
  // The record goes away: the request forgets it.
  void detach() { record_ = nullptr; }

 protected:
  ~RecordEditRequest() override;

 private:
  char* refusalText_ = nullptr;
  RRecord* record_;  // not referenced: the record holds the request
};

}  // namespace norvane
