#pragma once
// The request for a format file's custom sequences: one fetch serves every
// window that asks while it runs. Each request hangs on the file's
// distributor (CustomSequenceHolder) and its function hears the orders once
// they arrive; held orders are handed over at once without a request.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Platform/core/Ref.h"

namespace norvane {

class ROrderSpecificationRequest final : public IRConv {
 public:
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "ROrderSpecificationRequest"; }

 private:
  friend class RFORMATFILE;
  ROrderSpecificationRequest(RFORMATFILE* formatFile, CustomSequenceFunction function, void* user);
  ~ROrderSpecificationRequest() override;
  static void onDistributor(void* user, std::uint32_t status);

  Ref<RFORMATFILE> formatFile_;
  CustomSequenceFunction function_;
  void* user_;
  ConvCallbackNode* node_ = nullptr;
};

}  // namespace norvane
