/*
 * Builds and parses the messages of a database rebuild and of the format-file rebuild. The
 * builders append their fields in wire order, so the order of the calls fixes the offsets at which
 * the parsers read. A parser first has the message checked against the expected number, then tests
 * its whole fixed length from offset 0. That one test is what lets the reads after it dereference
 * their optionals unchecked, so a new field needs the length constant raised with it.
 */
#include "Engine/service/shared/RebuildMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

std::vector<uint8_t> BuildRebuildCommand(const RebuildCommand& c) {
  MessageWriter w = MessageWriter::command(c.number, c.conversation);
  w.u32(c.parent);
  // Options set on another command are dropped here, which keeps that command at 22 bytes; the
  // parser then leaves them 0.
  if (c.number == C_REBUILDFIL_STARTPASS1) w.u32(c.options);
  return w.finish();
}

// The number the caller expects also selects the length required: 26 bytes for pass 1, 22 for any
// other. A pass 1 command of 22 bytes is therefore refused instead of being read with options 0.
std::optional<RebuildCommand> ParseRebuildCommand(const uint8_t* message, size_t size,
                                                  uint16_t number) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, number);
  const size_t length =
      number == C_REBUILDFIL_STARTPASS1 ? kRebuildPass1Length : kRebuildCommandLength;
  if (!reader || !reader->has(0, length)) return std::nullopt;
  RebuildCommand c;
  c.number = number;
  c.conversation = *reader->u32(kCommandConversationOffset);
  c.parent = *reader->u32(kRebuildParentOffset);
  if (number == C_REBUILDFIL_STARTPASS1) c.options = *reader->u32(kRebuildOptionsOffset);
  return c;
}

// Four 32-bit counts behind the 14-byte head make the 30 bytes the parser asks for. Swapping two
// calls would still give a valid message, with the counts exchanged.
std::vector<uint8_t> BuildRebuildPass1Reply(const RebuildPass1Counts& c) {
  return MessageWriter::reply(S_REBUILDFIL_ENDPASS1, c.conversation)
      .u32(c.intact)
      .u32(c.repaired)
      .u32(c.damaged)
      .u32(c.missingObjects)
      .finish();
}

std::optional<RebuildPass1Counts> ParseRebuildPass1Reply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_REBUILDFIL_ENDPASS1);
  if (!reader || !reader->has(0, kRebuildPass1ReplyLength)) return std::nullopt;
  RebuildPass1Counts c;
  c.conversation = *reader->u32(kReplyConversationOffset);
  c.intact = *reader->u32(kRebuildIntactOffset);
  c.repaired = *reader->u32(kRebuildRepairedOffset);
  c.damaged = *reader->u32(kRebuildDamagedOffset);
  c.missingObjects = *reader->u32(kRebuildMissingObjectsOffset);
  return c;
}

std::vector<uint8_t> BuildFormatFileRebuildCommand(const FormatFileRebuildCommand& c) {
  return MessageWriter::command(C_REBUILDFRM, c.conversation)
      .u32(c.formatFile)
      .u32(c.database)
      .finish();
}

// A database of 0 is no error here; it is handed on for the caller to tell from a conversation.
std::optional<FormatFileRebuildCommand> ParseFormatFileRebuildCommand(const uint8_t* message,
                                                                      size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, C_REBUILDFRM);
  if (!reader || !reader->has(0, kFormatFileRebuildLength)) return std::nullopt;
  FormatFileRebuildCommand c;
  c.conversation = *reader->u32(kCommandConversationOffset);
  c.formatFile = *reader->u32(kFormatFileRebuildFormatOffset);
  c.database = *reader->u32(kFormatFileRebuildDatabaseOffset);
  return c;
}

std::vector<uint8_t> BuildFormatFileRebuildReply(const FormatFileRebuildReply& r) {
  return MessageWriter::reply(S_REBUILDFRM, r.conversation).u32(r.scanResult).finish();
}

std::optional<FormatFileRebuildReply> ParseFormatFileRebuildReply(
    const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_REBUILDFRM);
  if (!reader || !reader->has(0, kFormatFileRebuildReplyLength)) return std::nullopt;
  FormatFileRebuildReply r;
  r.conversation = *reader->u32(kReplyConversationOffset);
  r.scanResult = *reader->u32(kFormatFileRebuildScanOffset);
  return r;
}

}  // namespace norvane::wire
