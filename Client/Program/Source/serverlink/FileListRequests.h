#pragma once
// The database files a server offers and the description of one, for the
// open-database dialogue: two requests on the server object that belong to
// no format-file or data-file conversation.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/RequestSupport.h"

namespace norvane {

// C_REQFILELIST: the sink gets one file name at a time; S_END completes it.
class IRGetFileList final : public SinkConversation {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RGETFILELIST"; }

 private:
  friend Status RequestFileList(IRGetFileList**, IRServer*, ServerSink*, bool);
  IRGetFileList(IRServer* server, ServerSink* sink)
      : SinkConversation(server, "IRGetFileList", sink) {}
};

// C_REQFILEDESC: the sink gets the description text.
class IRGetFileDescription final : public SinkConversation {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RGETFILEDESCRIPTION"; }

 private:
  friend Status RequestFileDescription(IRGetFileDescription**, IRServer*, const char*, ServerSink*);
  IRGetFileDescription(IRServer* server, ServerSink* sink)
      : SinkConversation(server, "IRGetFileDescription", sink) {}
};

// 0, 255 (no memory) or 242 (not queued).
[[nodiscard]] Status RequestFileList(IRGetFileList** out, IRServer* server, ServerSink* sink,
                                     bool flag);
// 0, 242 (no server, or not queued) or 255.
[[nodiscard]] Status RequestFileDescription(IRGetFileDescription** out, IRServer* server,
                                            const char* fileName, ServerSink* sink);

}  // namespace norvane
