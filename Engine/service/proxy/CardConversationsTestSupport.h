#pragma once
// Test support for the conversations that read a database's records and
// word index: a database of indexed cards (OrderedRecordsFixture) with the
// engine's commands and data-file hooks registered, and a bitmap
// conversation of a client holding a set of records.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/ProxyBitmap.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyTestClient.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/storage/DataFileHooks.h"
#include "Engine/storage/RecordOrderingTestSupport.h"
#include "Engine/storage/SelectionTestSupport.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine::proxy_testing {

using Replies = std::vector<std::vector<uint8_t>>;

inline uint16_t NumberOfReply(const std::vector<uint8_t>& m) {
  return getLe16(m.data() + wire::kNumberOffset);
}

// The records of an S_BITMAP_DATA or S_FINAL_BITMAP_DATA, ascending.
inline std::vector<uint32_t> RecordsOfBitmapReply(const std::vector<uint8_t>& message) {
  const std::optional<wire::BitmapDataReply> reply = wire::ParseBitmapDataReply(message);
  EXPECT_TRUE(reply.has_value());
  if (!reply) return {};
  RecordBitmap* set = RecordBitmap::create();
  EXPECT_EQ(ReadBitmapBody(set, reply->body.data(), reply->body.size()), kStatusOk);
  std::vector<uint32_t> records = testing_support::RecordsOf(set);
  RecordBitmap::release(set);
  return records;
}

// A bitmap conversation of the client with that number holding the records.
inline void OpenBitmapConversation(TestClient& c, uint32_t number,
                                   const std::vector<uint32_t>& records) {
  auto* bitmap = new ProxyBITMAP(c.client.get(), number);
  RecordBitmap* set = RecordBitmap::create();
  for (const uint32_t r : records) {
    int state = 1;
    EXPECT_EQ(RecordBitmap::set(set, r, &state), kStatusOk);
  }
  bitmap->keepBitmap(set);
  bitmap->setFlags(kConvOpen);
}

class CardConversations : public testing_support::OrderedRecordsFixture {
 protected:
  void SetUp() override {
    OrderedRecordsFixture::SetUp();
    RegisterServiceCommands();
    RegisterProxyCommands();
    InstallDataFileHooks();
    format_.useCount_ = 1;  // the fixture owns it; the profiles only borrow it
    file_->orderCacheLoaded_ = true;
  }
  void TearDown() override {
    RemoveDataFileHooks();
    OrderedRecordsFixture::TearDown();
  }
};

}  // namespace norvane::engine::proxy_testing
