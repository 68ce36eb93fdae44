/*
 * Runs NextIndexTermCommand against a queued server connection: a test runs the command, reads the
 * message it sent, and dispatches a reply built for that conversation. The reply has to carry the
 * conversation number taken from the sent message, so sent() comes after run() and before reply().
 * The tests cover the field lookup, the kind filter, malformed and failing replies, and what
 * remains of a command that is cancelled or released while it waits.
 */
#include "Client/Program/Source/frame/requests/NextIndexTermCommand.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/contexts/CommandContexts.h"
#include "Client/Program/Source/frame/requests/RequestsTestSupport.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using requesttest::CountingSink;
using requesttest::QueueDatabaseTest;

// Frees the text it is given. A null shows as "<null>", so that no result and an empty string can
// be told apart in a comparison.
std::u16string TakeText(BSTR text) {
  std::u16string out = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"<null>";
  SysFreeString(text);
  return out;
}

class NextIndexTermCommandTest : public QueueDatabaseTest {
 protected:
  // The command comes with one reference, which the test must release. Its sink is set before it
  // runs, so that its completion is counted.
  NextIndexTermCommand* make(const char* field, std::uint32_t options) {
    NextIndexTermCommand* command = nullptr;
    EXPECT_EQ(NextIndexTermCommand::create(&command, formatFile_, database_, field, options), S_OK);
    if (command != nullptr) command->setSink(&sink_);
    return command;
  }
  // The command's conversation: the one C_INDEX_FINDNEXT it sent.
  wire::IndexFindNextCommand sent() {
    const linktest::Message m = sentOne();
    const auto parsed = wire::ParseIndexFindNextCommand(m.data(), m.size());
    EXPECT_TRUE(parsed.has_value());
    // After a failed parse the test goes on with an empty command instead of reading a missing
    // value.
    return parsed.value_or(wire::IndexFindNextCommand{});
  }
  void reply(std::uint32_t conversation, bool numberTerm, const std::string& text) {
    server_->dispatch(wire::BuildIndexFindNextReply({conversation, numberTerm, text}));
  }

  // Shared by the commands of one test, so its count adds up over them.
  CountingSink sink_;
};

TEST_F(NextIndexTermCommandTest, TheFieldIsNamedAndTheStartTextGoesAsUtf8) {
  // The capital differs from the "colour" of the other tests and still finds field 2. The options
  // reach the engine as they are, here 8.
  NextIndexTermCommand* command = make("Colour", 8);
  ASSERT_NE(command, nullptr);
  command->setStartText(u"caf\u00E9");
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  const wire::IndexFindNextCommand request = sent();
  EXPECT_EQ(request.dataFile, database_->conversation->convId());
  EXPECT_EQ(request.field, 2u);
  EXPECT_EQ(request.options, 8u);
  EXPECT_EQ(request.text, "caf\xC3\xA9");
  reply(request.conversation, false, "CAR");
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_EQ(sink_.completions, 1);
  BSTR term = nullptr;
  EXPECT_EQ(command->getResult(&term), S_OK);
  EXPECT_EQ(TakeText(term), u"CAR");
  command->Release();
}

TEST_F(NextIndexTermCommandTest, AnUnknownOrEmptyFieldNameIsRefused) {
  for (const char* name : {"size", ""}) {
    // A pointer that is not null, never followed, shows that create clears it even when it refuses
    // the field.
    NextIndexTermCommand* command = reinterpret_cast<NextIndexTermCommand*>(1);
    EXPECT_EQ(NextIndexTermCommand::create(&command, formatFile_, database_, name, 0),
              selection::kHresultUnknownField)
        << name;
    EXPECT_EQ(command, nullptr);
  }
  // The refusal comes from the format file's fields alone; the engine is not asked.
  EXPECT_TRUE(server_->takeSent().empty());
}

// The options' kind filter against the reply's flag (1: a number term).
TEST_F(NextIndexTermCommandTest, TheOptionsKeepOnlyTermsOfTheKindAsked) {
  const struct {
    const char* name;
    // The kind is looked at in the low two bits, so the extra 8 in one row does not disturb the
    // filter. A term of the wrong kind is not an error: the status stays S_OK and the result is
    // null.
    std::uint32_t options;
    bool numberTerm;
    std::u16string result;
  } rows[] = {
      {"any kind, a word", 0, false, u"RED"},
      {"any kind, a number", 0, true, u"RED"},
      {"words only, a word", kNextTermWordsOnly, false, u"RED"},
      {"words only, a number", kNextTermWordsOnly, true, u"<null>"},
      {"numbers only, a number", kNextTermNumbersOnly | 8, true, u"RED"},
      {"numbers only, a word", kNextTermNumbersOnly, false, u"<null>"},
  };
  for (const auto& row : rows) {
    NextIndexTermCommand* command = make("colour", row.options);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->run(), COMMAND_PENDING);
    reply(sent().conversation, row.numberTerm, "RED");
    EXPECT_EQ(command->status(), S_OK) << row.name;
    BSTR term = nullptr;
    EXPECT_EQ(command->getResult(&term), S_OK);
    EXPECT_EQ(TakeText(term), row.result) << row.name;
    command->Release();
  }
}

TEST_F(NextIndexTermCommandTest, AnEmptyTermGivesNoResult) {
  NextIndexTermCommand* command = make("colour", 0);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  reply(sent().conversation, false, "");
  EXPECT_EQ(command->status(), S_OK);
  // Starts as something other than null, so the check below proves that getResult wrote to it.
  BSTR term = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(command->getResult(&term), S_OK);
  EXPECT_EQ(term, nullptr);
  command->Release();
}

TEST_F(NextIndexTermCommandTest, AReplyWhoseTextRunsToTheEndWithoutANulIsRefused) {
  NextIndexTermCommand* command = make("colour", 0);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  std::vector<std::uint8_t> message =
      wire::BuildIndexFindNextReply({sent().conversation, false, "RED"});
  // The text's NUL dropped: the message now ends inside the text.
  message.pop_back();
  // The stored length is brought down to the shortened size, so the message is refused for its
  // missing NUL and not for a length that disagrees with its size.
  putLe32(message.data() + wire::kTotalLengthOffset, static_cast<std::uint32_t>(message.size()));
  server_->dispatch(message);
  EXPECT_EQ(command->status(), ServerErrorToHResult(StatusCode(kStatusNotUnderstood)));
  EXPECT_TRUE(command->term().empty());
  // A refused reply still ends the command, once, so a caller waiting for it is not left hanging.
  EXPECT_EQ(sink_.completions, 1);
  command->Release();
}

TEST_F(NextIndexTermCommandTest, TheEnginesFailureIsTheCommandsAndACancelDropsTheRequest) {
  NextIndexTermCommand* failing = make("colour", 0);
  EXPECT_EQ(failing->run(), COMMAND_PENDING);
  server_->dispatch(
      wire::BuildFailReply({sent().conversation, StatusCode(kStatusNoFurtherIndexEntry), 0}));
  EXPECT_EQ(failing->status(), ServerErrorToHResult(StatusCode(kStatusNoFurtherIndexEntry)));
  failing->Release();

  NextIndexTermCommand* cancelled = make("colour", 0);
  EXPECT_EQ(cancelled->run(), COMMAND_PENDING);
  // Kept before the cancel, because the late reply below has to name the same conversation.
  const std::uint32_t conversation = sent().conversation;
  cancelled->cancel();
  EXPECT_EQ(cancelled->status(), kHresultCancelled);
  // One completion from the failing command and one from the cancelled one: a cancel is reported
  // to the sink as well.
  EXPECT_EQ(sink_.completions, 2);
  // The released request told the engine to drop it; a late reply finds
  // no conversation and changes nothing.
  EXPECT_FALSE(server_->takeSent().empty());
  reply(conversation, false, "RED");
  EXPECT_TRUE(cancelled->term().empty());
  EXPECT_EQ(cancelled->status(), kHresultCancelled);
  cancelled->Release();
}

TEST_F(NextIndexTermCommandTest, AWaitContextHandsTheTermToTheWaitingCaller) {
  NextIndexTermCommand* command = make("colour", 0);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  // A manual event stays set once signalled, so it can be tested after the reply without being
  // used up.
  platform::Event event(platform::Event::Reset::kManual);
  auto* waiter = new CommandWaitContext(command, &event);
  EXPECT_FALSE(event.isSet());
  reply(sent().conversation, false, "GREEN");
  EXPECT_TRUE(event.isSet());
  BSTR text = nullptr;
  EXPECT_EQ(waiter->get_Text(&text), S_OK);
  EXPECT_EQ(TakeText(text), u"GREEN");
  waiter->Release();
  command->Release();
}

TEST_F(NextIndexTermCommandTest, ACommandReleasedWhilePendingCancelsItsRequest) {
  NextIndexTermCommand* command = make("colour", 0);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  const std::uint32_t conversation = sent().conversation;
  // Drops the last reference, so the destructor runs while the request is still out.
  command->Release();
  std::vector<std::uint16_t> numbers;
  // The search message was already taken by sent(), which leaves just what the release itself
  // sent.
  for (const linktest::Message& m : server_->takeSent()) numbers.push_back(linktest::numberOf(m));
  EXPECT_EQ(numbers, std::vector<std::uint16_t>{wire::C_CONV_CANCEL});
  // A late reply for it reaches no command.
  reply(conversation, false, "RED");
  // Releasing is not completing: the sink hears nothing, neither from the release nor from the
  // late reply.
  EXPECT_EQ(sink_.completions, 0);
}

}  // namespace
}  // namespace norvane
