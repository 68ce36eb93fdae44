#pragma once
// The record-set requests of a database: a record set the server keeps as
// a conversation of the client.
//
// UI thread only.

#include <cstdint>
#include <optional>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/Ref.h"

namespace norvane {

class RBITMAP;

// Hands the packed body of an S_BITMAP_DATA or S_FINAL_BITMAP_DATA to the
// sink (none takes it with 0) and gives the sink's result. A body that
// reaches past the message fails the request as not understood: nothing.
std::optional<int> DeliverBitmapReply(IRConv* request, ServerSink* sink,
                                      const wire::MessageReader& message);
// The status a sink's result leaves: done for 0, else failed with it.
inline std::uint32_t StatusOfSinkResult(int result) {
  return result != 0 ? FailedStatus(static_cast<Status>(result & 0xFFFF)) : kStateDone;
}

// A client record set as these requests see it (the selection code's
// bitmap object): it keeps the server's copy of the set, one reference.
class RecordSetBitmap {
 public:
  virtual RBITMAP* serverCopy() const = 0;
  // Takes the reference; the copy held before is released.
  virtual void setServerCopy(RBITMAP* copy) = 0;

 protected:
  ~RecordSetBitmap() = default;
};

// RBITMAP: a record set the server keeps as a conversation. requestBaseset
// asks for the base set of a database (C_BITMAP_BASESET, 22 bytes: the
// data-file conversation at 18); the sink receives S_BITMAP_DATA's packed
// body (BitmapWireForm.h). Status 1 while asked, 2 when the set arrived or
// the sink took it, (error << 16) | 3 for the sink's error or S_FAIL.
class RBITMAP final : public IRConv {
 public:
  // 0 with *out holding one reference; 255 no server or no memory; 242
  // not queued. The sink is required.
  [[nodiscard]] static Status requestBaseset(RBITMAP** out, ServerSink* sink,
                                             ROpenDataFile* dataFile);

  // Makes target's server copy a copy of source's: without a source copy
  // target's is dropped (0, nothing sent); a first copy opens a new
  // conversation (C_BITMAP_NEWCOPY) on the source's server, a later one
  // copies again into it (C_BITMAP_OLDCOPY). 0, 255 no memory, 242 not
  // queued (target's copy dropped). S_STATUS answers a copy.
  [[nodiscard]] static Status copyServerSet(RecordSetBitmap* target, const RecordSetBitmap* source);

  // Makes a set on the database's server from the whole packed body of a
  // bitmap (C_BITMAP_DATA: the body's length at 18, the body from 22, the
  // data-file conversation after it). 0 with *out holding one reference;
  // 255 no server or no memory; 242 not queued (nothing kept). S_STATUS
  // answers it.
  [[nodiscard]] static Status uploadSet(RBITMAP** out, ROpenDataFile* dataFile,
                                        const std::uint8_t* body, std::uint32_t length);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RBITMAP"; }

 protected:
  ~RBITMAP() override;

 private:
  RBITMAP(IRServer* server, ServerSink* sink);

  Ref<ServerSink> sink_;
};

}  // namespace norvane
