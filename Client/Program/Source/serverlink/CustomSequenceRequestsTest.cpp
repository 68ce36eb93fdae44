/*
 * Checks how a format file fetches, holds, sends and traces its custom sequences. Most tests drive
 * file_ directly, read what it queued through sent(), and play the server by dispatching a built
 * reply or change notice on server_. Hear records what each requester was told, so a test can
 * count calls as well as compare orders. The trace test needs no conversation: it writes a real
 * log file and reads it back.
 */
#include "Client/Program/Source/serverlink/CustomSequenceRequests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SequenceMessages.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using namespace formattest;
using linktest::numberOf;

struct Heard {
  int calls = 0;
  std::vector<std::uint16_t> values;
};

// The user pointer must be a Heard that outlives the request. Values are copied, and assign
// replaces the previous ones, so after two calls only the later orders remain while calls stands
// at 2.
void Hear(void* user, const std::uint16_t* values, std::uint32_t count) {
  auto* heard = static_cast<Heard*>(user);
  ++heard->calls;
  heard->values.assign(values, values + count);
}

Message SequenceReply(std::uint32_t file, const std::vector<std::uint16_t>& values) {
  std::vector<std::uint8_t> bytes(values.size() * 2);
  // Each value takes two bytes, low byte first: 0x8006 goes out as 06 80.
  for (std::size_t i = 0; i < values.size(); ++i) {
    putLe16(bytes.data() + 2 * i, values[i]);
  }
  return wire::BuildSequenceCustomReply(file, bytes.data(), bytes.size());
}

using CustomSequenceTest = QueuedFormatFile;

TEST_F(CustomSequenceTest, ThreeRequestsBeforeTheAnswerSendOneFetchAndAreAllCalled) {
  Heard heard[3];
  ROrderSpecificationRequest* requests[3] = {};
  for (int i = 0; i < 3; ++i) {
    // A request that has to wait comes back in the out pointer with a reference the test must
    // release; one answered at once leaves it null.
    ASSERT_EQ(file_->requestCustomSequence(&requests[i], Hear, &heard[i]), kStatusOk);
    ASSERT_NE(requests[i], nullptr);
  }
  const std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(numberOf(out[0]), wire::C_SEQUENCE_CUSTOM_GET);
  EXPECT_EQ(out[0].size(), 18u);
  const std::vector<std::uint16_t> orders = {1, 3, 1, 0};
  server_->dispatch(SequenceReply(file_->convId(), orders));
  for (const Heard& h : heard) {
    EXPECT_EQ(h.calls, 1);
    EXPECT_EQ(h.values, orders);
  }
  for (ROrderSpecificationRequest* request : requests) {
    request->Release();
  }

  // Held: called before the request returns, without a request.
  Heard now;
  ROrderSpecificationRequest* none = nullptr;
  ASSERT_EQ(file_->requestCustomSequence(&none, Hear, &now), kStatusOk);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(now.calls, 1);
  // Empty although a fetch went out earlier: the first sent() above already took that one.
  EXPECT_TRUE(sent().empty());

  // After a change notice: called with the old orders at once, then again.
  server_->dispatch(wire::BuildSequenceCustomChangedReply(file_->convId()));
  Heard later;
  ROrderSpecificationRequest* refetch = nullptr;
  ASSERT_EQ(file_->requestCustomSequence(&refetch, Hear, &later), kStatusOk);
  EXPECT_EQ(later.calls, 1);
  EXPECT_EQ(sent().size(), 1u);
  // This second reply is what raises later.calls from 1 to 2; the first call came with the old
  // orders.
  server_->dispatch(SequenceReply(file_->convId(), {0}));
  EXPECT_EQ(later.calls, 2);
  EXPECT_EQ(later.values, std::vector<std::uint16_t>{0});
  refetch->Release();
}

TEST_F(CustomSequenceTest, AReplyWithoutValuesHoldsAnEmptyArray) {
  Heard heard;
  ROrderSpecificationRequest* request = nullptr;
  ASSERT_EQ(file_->requestCustomSequence(&request, Hear, &heard), kStatusOk);
  const Message empty = wire::BuildSequenceCustomReply(file_->convId(), nullptr, 0);
  // 14 bytes is a reply with nothing after the file's number. It still counts as an answer, so
  // haveSequence() turns true with a count of 0.
  ASSERT_EQ(empty.size(), 14u);
  server_->dispatch(empty);
  EXPECT_TRUE(file_->customSequences().haveSequence());
  EXPECT_EQ(file_->customSequences().count(), 0u);
  EXPECT_EQ(heard.calls, 1);
  EXPECT_TRUE(heard.values.empty());
  request->Release();
}

TEST_F(CustomSequenceTest, SettingTheSequencesSendsThemWithAReservedByteAndKeepsTheHeldOnes) {
  const std::uint16_t values[] = {2, 5, 0x8006};
  EXPECT_EQ(file_->sendCustomSequence(3, values), kStatusOk);
  const std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  // Three values take 6 bytes and the rest of the command 21, so 27 in all.
  EXPECT_EQ(out[0].size(), 2u * 3 + 21);
  EXPECT_EQ(wire::ParseSequenceCustomSetCommand(out[0].data(), out[0].size()),
            (std::vector<std::uint16_t>{2, 5, 0x8006}));
  // Sending does not fill the held orders; nothing was dispatched back, so none are held.
  EXPECT_FALSE(file_->customSequences().haveSequence());
}

TEST(CustomSequenceTrace, AnOrderOfTwelveKeysShowsItsFirstTen) {
  const std::string log = testing_env::makeTempFolder() + "/trace.log";
  ASSERT_NE(StartTraceLog(log.c_str(), 0), nullptr);
  // The old mask is kept and put back below, so other tests see the log mask they started with.
  const std::uint32_t mask = LogMask0.exchange(1u << 20);
  std::vector<std::uint16_t> values = {12};
  for (std::uint16_t k = 1; k <= 12; ++k) {
    values.push_back(k);
  }
  values.push_back(1);
  values.push_back(0);
  TraceCustomSequence(values.data(), static_cast<std::uint32_t>(values.size()));
  LogMask0.store(mask);
  // Stopped before the file is opened for reading, so the text is complete.
  StopTraceLog();
  std::ifstream in(log);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  EXPECT_NE(text.find("S_SEQUENCE_CUSTOM: OrderCache(1,2,3,4,5,6,7,8,9,10)=current"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace norvane
