// The link-level and server rows of the command table: chunked commands,
// closing, cancelling and resuming conversations, the file list and file
// description requests, and the goodbye.

#include <iterator>

#include "Engine/service/Client.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/Conversation.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/FileList.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::engine {
namespace {

// Chunks are written by the client whole into the ring: never above 500.
constexpr uint32_t kChunkMaxLength = wire::kClientMessageLimit;
// C_CHUNK_1 carries the whole command's head (10 bytes from 22) and its
// conversation number.
constexpr uint32_t kChunk1MinLength = 41;

uint32_t conversationNumber(const MessageBytes& message) {
  return wire::MessageReader(message.data(), MessageTotal(message))
      .u32(wire::kCommandConversationOffset)
      .value_or(0);
}

void logConversationCommand(Client& client, uint32_t number, const char* name) {
  if (LowLogMaskEnabled(4 | 8))
    ClientLog(client.logTag(), 4 | 8, 0, "%d %s", static_cast<int32_t>(number), name);
}

// A close is logged only when the conversation's opening was (or when
// there is no such conversation).
void onConvClose(Client& client, const MessageBytes& message) {
  const uint32_t number = conversationNumber(message);
  const ConvObject* object = FindConversationObject(&client, number);
  if (object == nullptr || (object->flags() & kConvOpeningLogged) != 0) {
    logConversationCommand(client, number, "C_CONV_CLOSE");
  }
  client.cancelConversation(number);
}

void onConvCancel(Client& client, const MessageBytes& message) {
  const uint32_t number = conversationNumber(message);
  logConversationCommand(client, number, "C_CONV_CANCEL");
  client.cancelConversation(number);
}

void onConvResume(Client& client, const MessageBytes& message) {
  const uint32_t number = conversationNumber(message);
  logConversationCommand(client, number, "C_CONV_RESUME");
  client.resumeConversation(number);
}

CommandRow atOnce(uint16_t number, const char* name, uint32_t minLength, uint32_t maxLength,
                  AtOnceFn fn) {
  CommandRow row = BasicCommandRow(number, name, EntryKind::kAtOnce, minLength);
  row.maxLength = maxLength;
  row.atOnce = fn;
  return row;
}

CommandRow server(uint16_t number, const char* name, uint32_t minLength, ServerRunFn fn) {
  CommandRow row = BasicCommandRow(number, name, EntryKind::kServer, minLength);
  row.serverRun = fn;
  return row;
}

CommandRow fileDescriptionRow() {
  CommandRow row =
      server(wire::C_REQFILEDESC, "C_REQFILEDESC", kFileDescNameOffset, RunRequestFileDescription);
  BodyRule& name = row.rules[0];
  name.kind = BodyRule::kLengthPrefixed;
  name.fieldOffset = 18;
  name.dataOffset = kFileDescNameOffset;
  name.limit = kFileDescNameLimit;
  return row;
}

CommandRow goodbyeRow() {
  return BasicCommandRow(wire::C_GOODBYE, "C_GOODBYE", EntryKind::kGoodbye);
}

}  // namespace

void RegisterServiceCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  const CommandRow rows[] = {
      // The link puts chunked commands together before dispatch; these
      // rows give the chunks' own length rules.
      atOnce(wire::C_CHUNK_1, "C_CHUNK_1", kChunk1MinLength, kChunkMaxLength, nullptr),
      atOnce(wire::C_CHUNK_N, "C_CHUNK_N", 18, kChunkMaxLength, nullptr),
      atOnce(wire::C_CHUNK_CANCEL, "C_CHUNK_CANCEL", 18, kChunkMaxLength, nullptr),
      atOnce(wire::C_CONV_RESUME, "C_CONV_RESUME", 18, kChunkMaxLength, onConvResume),
      server(wire::C_REQFILELIST, "C_REQFILELIST", 18, RunRequestFileList),
      fileDescriptionRow(),
      atOnce(wire::C_CONV_CLOSE, "C_CONV_CLOSE", 18, kChunkMaxLength, onConvClose),
      atOnce(wire::C_CONV_CANCEL, "C_CONV_CANCEL", 18, kChunkMaxLength, onConvCancel),
      goodbyeRow(),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
