/*
 * Plays a client that opens a database over a link, runs searches and turns the bitmaps that come
 * back into record numbers. Commands go out through one sender, which splits those over the
 * message limit into chunks, and replies are picked out by conversation and message number. A
 * search needs the database conversations opened first, then an empty set of its own to receive
 * the result. Status results are 0 for success, -1 when sending fails or no usable reply comes,
 * and otherwise the code the engine gave.
 */
#include "tools/engine-probe/SearchProbe.h"
#include "tools/engine-probe/RebuildProbe.h"

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/SearchMessages.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::probe {
namespace {

constexpr uint16_t kClientId = 1;
constexpr uint32_t kReplyWaitMs = 10000;

// The next reply for the conversation that is one of `numbers` or S_FAIL;
// empty when none came.
std::vector<uint8_t> AwaitReply(ProbeLink& link, uint32_t conversation,
                                std::initializer_list<uint16_t> numbers) {
  for (;;) {
    // Messages that do not match are dropped, so two conversations cannot be awaited in turn if
    // their replies may cross. The wait starts afresh with each message received.
    std::vector<uint8_t> reply = link.receiveMessage(kReplyWaitMs);
    if (reply.empty()) return reply;
    if (wire::replyConversation(reply) != conversation) continue;
    // Checked after the conversation, so a failure belonging to another one does not end this
    // wait.
    if (wire::messageNumber(reply) == wire::S_FAIL) return reply;
    for (const uint16_t number : numbers) {
      if (wire::messageNumber(reply) == number) return reply;
    }
  }
}

}  // namespace

// Returns the exact bytes to put on the link: the message itself up to the limit, otherwise its
// chunks one after another.
std::string CommandBytes(std::vector<uint8_t> message, uint16_t clientId) {
  wire::setClientId(message, clientId);
  if (message.size() <= wire::kClientMessageLimit) return {message.begin(), message.end()};
  // The counter outlives the call, so successive chunked commands carry different numbers, while
  // the chunks of one command share theirs.
  static uint32_t chunkNumber = 0;
  ++chunkNumber;
  // Carries the progress through the message from one nextCommandChunk call to the next.
  uint32_t chunked = 0;
  std::string bytes;
  // Room for every chunk's head at once: a long command grown piece by
  // piece would take fresh pages at every step.
  bytes.reserve(message.size() + (message.size() / wire::kCommandChunk1Payload + 1) *
                                     (wire::kCommandChunkTotalOffset + 4));
  while (std::optional<std::vector<uint8_t>> chunk =
             wire::nextCommandChunk(message, chunkNumber, &chunked)) {
    // Each chunk travels as a message with its own head, so the id set on the whole command is not
    // enough.
    wire::setClientId(*chunk, clientId);
    bytes.append(chunk->begin(), chunk->end());
  }
  return bytes;
}

bool SendCommand(ProbeLink& link, std::vector<uint8_t> message, uint16_t clientId) {
  // A command that goes whole goes from its own bytes.
  if (message.size() <= wire::kClientMessageLimit) {
    wire::setClientId(message, clientId);
    // The result is kept because the buffer is given away before the return.
    const bool sent = link.sendMessage(message);
    // The thread's next command is built in this one's room.
    wire::KeepMessageRoom(std::move(message));
    return sent;
  }
  // The chunks are already complete messages in a row, so they go out as raw bytes in a single
  // send.
  return link.send(CommandBytes(std::move(message), clientId));
}

std::vector<uint8_t> EmptySetCommand(uint32_t conversation, uint32_t database) {
  RecordBitmap empty;
  BitmapBodyHeader header;
  // The first pass has no buffer and only yields the size; the second packs into a body of exactly
  // that size. Both must be given the same set.
  std::vector<uint8_t> body(PackBitmapBody(nullptr, &header, &empty));
  PackBitmapBody(body.data(), &header, &empty);
  return wire::BuildBitmapDataCommand({conversation, body, database});
}

// The format file is opened first because the database command names its conversation, and the
// link command comes last because it names both. A failure stops the sequence and leaves what was
// already opened as it is.
int32_t OpenDatabaseConversations(ProbeLink& link, const std::string& path,
                                  uint32_t formatConversation, uint32_t databaseConversation,
                                  bool readOnly) {
  wire::FmtFileOpenCommand format;
  format.mode = readOnly ? static_cast<int16_t>(wire::kOpenReadOnly) : 0;
  // A missing format file may be created only when the opening is not read only.
  format.options = readOnly ? 0 : wire::kOpenOptionCreateMissing;
  format.name = path;
  format.folderDigest = wire::Digest20{};
  if (!SendCommand(link, wire::BuildFmtFileOpenCommand(formatConversation, format))) return -1;
  std::vector<uint8_t> reply = AwaitReply(link, formatConversation, {wire::S_FMTFILE_OPEN});
  if (wire::messageNumber(reply) != wire::S_FMTFILE_OPEN) return wire::FailCodeOr(reply, -1);

  wire::DataFileOpenCommand database;
  database.mode = readOnly ? wire::kOpenReadOnly : 0;
  database.formatFileConversation = formatConversation;
  database.name = path;
  if (!SendCommand(link, wire::BuildDataFileOpenCommand(databaseConversation, database))) return -1;
  reply = AwaitReply(link, databaseConversation, {wire::S_DATAFILE_OPEN});
  if (wire::messageNumber(reply) != wire::S_DATAFILE_OPEN) return wire::FailCodeOr(reply, -1);
  TellOpenWarnings(path, reply);
  // The link has no reply; later commands run after it.
  return SendCommand(
             link, wire::BuildFmtFileDatabaseLinkCommand(formatConversation, databaseConversation))
             ? 0
             : -1;
}

std::optional<std::vector<uint32_t>> RecordsOfBitmapBody(const std::vector<uint8_t>& body) {
  RecordBitmap bitmap;
  if (ReadBitmapBody(&bitmap, body.data(), body.size()) != kStatusOk) return std::nullopt;
  // The count must come first: toList writes through a bare pointer, so the vector needs its full
  // size beforehand.
  std::vector<uint32_t> records(RecordBitmap::countUpTo(&bitmap, RecordBitmap::kNoRecord));
  RecordBitmap::toList(&bitmap, records.data(), sizeof(uint32_t));
  return records;
}

// Sends an empty set on the conversation and returns the engine's status for it. A refusal can
// arrive as S_FAIL or as a nonzero status; both end up in the return value.
int32_t OpenEmptySet(ProbeLink& link, uint32_t conversation, uint32_t database) {
  if (!SendCommand(link, EmptySetCommand(conversation, database))) return -1;
  const std::vector<uint8_t> reply = AwaitReply(link, conversation, {wire::S_STATUS});
  if (wire::messageNumber(reply) == wire::S_FAIL) return wire::FailCodeOr(reply, -1);
  const std::optional<wire::StatusReply> status = wire::ParseStatusReply(reply);
  return status ? static_cast<int32_t>(status->status) : -1;
}

// Asks for the database's baseset and unpacks it. Every failure gives nothing, without a code; an
// empty list means the set came and held no records.
std::optional<std::vector<uint32_t>> LiveRecords(ProbeLink& link, uint32_t conversation,
                                                 uint32_t database) {
  if (!SendCommand(link, wire::BuildBitmapBasesetCommand(conversation, database)))
    return std::nullopt;
  const std::optional<wire::BitmapDataReply> data =
      wire::ParseBitmapDataReply(AwaitReply(link, conversation, {wire::S_BITMAP_DATA}));
  if (!data) return std::nullopt;
  return RecordsOfBitmapBody(data->body);
}

std::optional<std::vector<uint32_t>> RunSearch(ProbeLink& link, const SearchRequest& request,
                                               int32_t* failCode) {
  int32_t ignored = 0;
  // Binding to a local when the caller wants no code lets the rest assign it without testing for
  // null.
  int32_t& code = failCode != nullptr ? *failCode : ignored;
  // An empty set sent by the client becomes the result's bitmap conversation.
  code = OpenEmptySet(link, request.bitmap, request.database);
  if (code != 0) return std::nullopt;

  wire::SearchCommand search;
  search.conversation = request.conversation;
  search.mode = 1;
  search.database = request.database;
  search.hbm = request.bitmap;
  search.field = request.field;
  search.format = request.format;
  // The expression has to be the first text, with the flag announcing it; the terms follow. An
  // expression with two terms gives three texts, and without an expression the texts are the terms
  // alone.
  if (!request.expression.empty()) {
    search.flags |= wire::kSearchExpression;
    search.texts.push_back(request.expression);
  }
  if (request.allAnd) search.flags |= wire::kSearchAllAnd;
  search.texts.insert(search.texts.end(), request.terms.begin(), request.terms.end());
  // Preset for the exits below: a failed send or a missing reply leaves -1, and only S_FAIL
  // replaces it with the engine's code.
  code = -1;
  if (!SendCommand(link, wire::BuildSearchCommand(search))) return std::nullopt;
  const std::vector<uint8_t> reply =
      AwaitReply(link, request.conversation, {wire::S_FINAL_BITMAP_DATA});
  if (wire::messageNumber(reply) == wire::S_FAIL) code = wire::FailCodeOr(reply, -1);
  const std::optional<wire::BitmapDataReply> data = wire::ParseBitmapDataReply(reply);
  // The number is checked as well, so that only the final bitmap counts as the search result.
  if (!data || data->number != wire::S_FINAL_BITMAP_DATA) return std::nullopt;
  code = 0;
  return RecordsOfBitmapBody(data->body);
}

}  // namespace norvane::probe
