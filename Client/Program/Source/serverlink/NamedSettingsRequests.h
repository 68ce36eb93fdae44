#pragma once
// The named settings of a database (sections of key and value texts, kept
// by the server beside the records) and its free-text description, both
// through the format-file conversation. The description is held by the
// file (FileDescriptionHolder): one request is pending at a time and every
// caller that asked while it was pending hears the answer.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Platform/core/Ref.h"

namespace norvane {

// C_INIDATA_GET: the sink gets the section's data (the items as
// EncodeSettingsItems writes them); its non-zero result r fails the
// request with (r << 16) | 3.
class RINISectionConv final : public SinkConversation {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RINISectionConv"; }

 private:
  friend class RFORMATFILE;
  RINISectionConv(IRServer* server, ServerSink* sink)
      : SinkConversation(server, "RINISectionConv", sink) {}
};

// C_INIDATA_GETNEXTNAME: the sink gets the name the server offers.
class RINISectionNameConv final : public SinkConversation {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RINISectionNameConv"; }

 private:
  friend class RFORMATFILE;
  RINISectionNameConv(IRServer* server, ServerSink* sink)
      : SinkConversation(server, "RINISectionNameConv", sink) {}
};

// The pending description request: sends nothing itself (C_DESCRIPTION_GET
// goes on the file); 2 once the description is held.
class RDescriptionConv final : public IRConv, private DescriptionWaiter {
 public:
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "RDescriptionConv"; }
  bool addWaiter(ServerSink* sink) { return sink == nullptr || waiters_.add(sink); }

 private:
  friend class RFORMATFILE;
  explicit RDescriptionConv(RFORMATFILE* formatFile);
  ~RDescriptionConv() override;
  void onDescription(const char* text) override;

  Ref<RFORMATFILE> formatFile_;
  SinkWaiters waiters_;
};

}  // namespace norvane
