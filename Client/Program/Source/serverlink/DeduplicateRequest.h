#pragma once
// RDEDUP: a duplicate search on the server (C_DEDUPLICATE). The engine
// compares the records of a database on a list of fields and answers with
// record bitmaps (S_BITMAP_DATA on the way, S_FINAL_BITMAP_DATA at the
// end), reporting progress as S_PROGRESS.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/ProgressReports.h"
#include "Client/Program/Source/serverlink/SelectionObjects.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/Ref.h"

namespace norvane {

// The wire form of a duplicate-search field specification: bits 0-11 stay,
// bit 12 moves to 15, 13 to 23, 14 to 31, bits 16-22 stay, and bit 24 is
// set when any of bits 23-29 is; the rest is dropped.
std::uint32_t DeduplicateCriterionWireForm(std::uint32_t specification);

class RDEDUP final : public IRConv {
 public:
  // 0 with the pending request in *out; 255 no server or memory; 243 not
  // queued. The sinks (may be null) get the packed bitmap bodies and their
  // length; a sink's non-zero result fails the request with it. progress
  // may be null.
  [[nodiscard]] static Status start(RDEDUP** out, ServerSink* finalBitmap, ServerSink* bitmapData,
                                    ROpenDataFile* dataFile, IRConv* second,
                                    const SelectionDescriptor& selector, std::uint32_t option,
                                    std::uint32_t count, const std::uint32_t* specifications,
                                    ProgressDisplay* progress);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RDEDUP"; }

 protected:
  ~RDEDUP() override;

 private:
  RDEDUP(IRServer* server, ServerSink* finalBitmap, ServerSink* bitmapData,
         ProgressDisplay* progress);
  void deliver(ServerSink* sink, const wire::MessageReader& message, bool final);

  ProgressReports progress_;
  Ref<ServerSink> finalBitmap_;
  Ref<ServerSink> bitmapData_;
};

}  // namespace norvane
