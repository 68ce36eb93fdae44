/*
 * Takes a database through the engine's rebuild one step at a time and records how far it got.
 * RunRebuild sends the start, pass 1 and pass 2 commands in that order, each on its own
 * conversation, and waits for one step's end before sending the next. ReopenAndRebuild puts the
 * opening of the files in front of that. The waiting helpers read from the one link and drop
 * replies that do not match, so a reply skipped while waiting on one conversation cannot be
 * fetched later.
 */
#include "tools/engine-probe/RebuildProbe.h"

#include <cstdio>

#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/storage/DataFile.h"
#include "tools/engine-probe/SaveStream.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {
namespace {

// The reply on the conversation that ends the step: one of the numbers or
// S_FAIL; other replies are passed over. Empty when none came.
std::vector<uint8_t> AwaitEnd(ProbeLink& link, uint32_t conversation, uint16_t number) {
  for (;;) {
    std::vector<uint8_t> reply = link.receiveMessage();
    if (reply.empty()) return reply;
    const uint16_t n = wire::messageNumber(reply);
    // An S_FAIL on another conversation does not end the step.
    if (wire::replyConversation(reply) == conversation && (n == number || n == wire::S_FAIL))
      return reply;
  }
}

// Fills in the result only on failure, so failCode stays 0 while the steps succeed. A reply
// without a fail code gives -1.
bool Failed(RebuildResult* result, const char* step, const std::vector<uint8_t>& reply,
            uint16_t expected) {
  if (wire::messageNumber(reply) == expected) return false;
  result->failCode = wire::FailCodeOr(reply, -1);
  result->failedStep = step;
  return true;
}

}  // namespace

std::vector<uint8_t> ReplyOn(ProbeLink& link, uint32_t conversation) {
  for (;;) {
    std::vector<uint8_t> reply = link.receiveMessage();
    if (reply.empty() || wire::replyConversation(reply) == conversation) return reply;
  }
}

std::vector<uint16_t> RepliesUntil(ProbeLink& link, uint32_t conversation, uint16_t last) {
  std::vector<uint16_t> numbers;
  for (;;) {
    const std::vector<uint8_t> reply = ReplyOn(link, conversation);
    if (reply.empty()) return numbers;
    numbers.push_back(wire::messageNumber(reply));
    // The ending number is part of the list. A caller tells a full run from a failed or silent one
    // by looking at the last entry.
    if (numbers.back() == last || numbers.back() == wire::S_FAIL) return numbers;
  }
}

RebuildResult RunRebuild(ProbeLink& link, uint32_t database, uint32_t options, uint32_t first) {
  RebuildResult result;
  // Three numbers in a row are used: with first = 50 the rebuild is 50, pass 1 is 51 and pass 2 is
  // 52. The caller must keep them free.
  const uint32_t rebuild = first;
  const uint32_t pass1 = first + 1;
  const uint32_t pass2 = first + 2;
  wire::RebuildCommand c;
  c.number = wire::C_REBUILDFIL_START;
  c.conversation = rebuild;
  c.parent = database;
  // When a command cannot be sent, failCode is -1 and the step that failed is not named, unlike
  // after a refused or unanswered step.
  if (!SendCommand(link, wire::BuildRebuildCommand(c))) return result.failCode = -1, result;
  if (Failed(&result, "C_REBUILDFIL_START", AwaitEnd(link, rebuild, wire::S_REBUILDFIL_START),
             wire::S_REBUILDFIL_START)) {
    return result;
  }
  c.number = wire::C_REBUILDFIL_STARTPASS1;
  c.conversation = pass1;
  // The passes hang under the rebuild conversation, no longer under the database. Pass 2 reuses
  // this parent.
  c.parent = rebuild;
  c.options = options;
  if (!SendCommand(link, wire::BuildRebuildCommand(c))) return result.failCode = -1, result;
  std::vector<uint8_t> reply = AwaitEnd(link, pass1, wire::S_REBUILDFIL_ENDPASS1);
  if (Failed(&result, "C_REBUILDFIL_STARTPASS1", reply, wire::S_REBUILDFIL_ENDPASS1)) return result;
  result.pass1 = *wire::ParseRebuildPass1Reply(reply);
  c.number = wire::C_REBUILDFIL_STARTPASS2;
  c.conversation = pass2;
  if (!SendCommand(link, wire::BuildRebuildCommand(c))) return result.failCode = -1, result;
  if (Failed(&result, "C_REBUILDFIL_STARTPASS2", AwaitEnd(link, pass2, wire::S_END), wire::S_END))
    return result;
  // Set before the close is sent: the outcome is settled by then, so a failed send does not change
  // it.
  result.pass2Ended = true;
  (void)SendCommand(link, wire::MessageWriter::command(wire::C_CONV_CLOSE, rebuild).finish());
  return result;
}

void TellOpenWarnings(const std::string& path, const std::vector<uint8_t>& reply) {
  const std::optional<wire::ValueReply> opened = wire::ParseDataFileOpenReply(reply);
  if (!opened) return;
  // The warning bits sit above the shift in the reply's value and must be moved down before the
  // masks fit. Both may be set, and then both lines are printed.
  const uint32_t warnings = opened->value >> wire::kDataFileOpenWarningShift;
  if ((warnings & kWarningWasInUse) != 0) {
    std::fprintf(
        stderr,
        "%s: the database is marked in use (the engine that had it open did not close it)\n",
        path.c_str());
  }
  if ((warnings & kWarningNeedsRebuild) != 0)
    std::fprintf(stderr, "%s: the database needs a rebuild\n", path.c_str());
}

ReopenedRebuild ReopenAndRebuild(ProbeLink& link, const std::string& base,
                                 uint32_t formatConversation, uint32_t first) {
  ReopenedRebuild out;
  SaveStream reopened(link, 1, formatConversation);
  uint32_t flags = 0;
  out.opened = reopened.open(base, false, &flags);
  // The result still has its defaults here, failCode 0 included, so callers must look at opened
  // first.
  if (!out.opened) return out;
  out.warnings = flags >> wire::kDataFileOpenWarningShift;
  // The data file's conversation is the one after the format file's, so 20 gives 21. Options 0
  // leaves out renumbering, and records keep their numbers.
  out.result = RunRebuild(link, formatConversation + 1, 0, first);
  return out;
}

}  // namespace norvane::probe
