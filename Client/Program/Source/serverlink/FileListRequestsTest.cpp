/*
 * Drives both requests by hand: each test reads back the command that was queued, checks its size
 * and fields, then dispatches built replies to the server object. Replies carry the request's
 * convId, and the checks look at what the sink received and at the status afterwards.
 */
#include "Client/Program/Source/serverlink/FileListRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using namespace formattest;
using linktest::numberOf;

// Copies by the string's own size, so the zero bytes that end each name reach the reply.
Message Names(std::uint32_t to, const std::string& zeroSeparated) {
  return wire::BuildNameListReply(
      to, std::vector<std::uint8_t>(zeroSeparated.begin(), zeroSeparated.end()));
}

using FileListTest = QueuedFormatFile;

TEST_F(FileListTest, AnEmptyListCallsNothingAndSeveralListsArriveInOrder) {
  IRGetFileList* list = nullptr;
  ASSERT_EQ(RequestFileList(&list, server_, sink_, true), kStatusOk);
  const std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(numberOf(out[0]), wire::C_REQFILELIST);
  // The flag is a 4-byte field at offset 18, and 18 + 4 = 22.
  EXPECT_EQ(out[0].size(), 22u);
  EXPECT_EQ(getLe32(out[0].data() + 18), 1u);
  server_->dispatch(Names(list->convId(), ""));
  EXPECT_TRUE(sink_->received.empty());
  // The length is given because a plain literal would stop at the first zero: 6 bytes for cards
  // and 7 for garage make 13.
  server_->dispatch(Names(list->convId(), std::string("cards\0garage\0", 13)));
  server_->dispatch(Names(list->convId(), std::string("library\0", 8)));
  server_->dispatch(linktest::replyTo(list->convId(), wire::S_END));
  EXPECT_EQ(sink_->received, (std::vector<std::string>{"cards", "garage", "library"}));
  EXPECT_EQ(StatusState(list->status()), kStateDone);
  list->Release();
}

TEST_F(FileListTest, ADescriptionIsAskedByNameAndItsTextGoesToTheSink) {
  IRGetFileDescription* request = nullptr;
  // Refused without a server and without queueing a command, so sent() below still finds exactly
  // one message.
  EXPECT_EQ(RequestFileDescription(&request, nullptr, "cards", sink_), kStatusFailed);
  ASSERT_EQ(RequestFileDescription(&request, server_, "cards", sink_), kStatusOk);
  const std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  // The 5 is the length of "cards", which the command also carries at offset 18.
  EXPECT_EQ(out[0].size(), 5u + 23);
  EXPECT_EQ(getLe32(out[0].data() + 18), 5u);
  server_->dispatch(wire::BuildFinalStringReply(request->convId(), "Cards of the library"));
  EXPECT_EQ(sink_->received, std::vector<std::string>{"Cards of the library"});
  EXPECT_EQ(StatusState(request->status()), kStateDone);
  request->Release();
}

}  // namespace
}  // namespace norvane
