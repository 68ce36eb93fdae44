/*
 * Builds and reads the command that starts an encryption conversation and its reply. The parsers
 * give nothing when readerOfMessage does not accept the message under the expected number.
 */
#include "Engine/service/shared/EncryptionMessages.h"

#include <cstring>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

std::vector<uint8_t> BuildStartEncryptionCommand(uint32_t conversation, uint32_t dataFile) {
  return MessageWriter::command(C_START_ENCRYPTION, conversation).u32(dataFile).finish();
}

// Adds the mode after the data-file conversation, so the fields before it keep their places and
// ParseStartEncryptionCommand reads both forms alike.
std::vector<uint8_t> BuildStartEncryptionCommand(uint32_t conversation, uint32_t dataFile,
                                                 uint32_t mode) {
  return MessageWriter::command(C_START_ENCRYPTION, conversation).u32(dataFile).u32(mode).finish();
}

std::optional<uint32_t> ParseStartEncryptionCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_START_ENCRYPTION);
  if (!reader) return std::nullopt;
  // Only the data-file conversation is handed back; a mode at 22 is passed over.
  return reader->u32(18);
}

std::vector<uint8_t> BuildStartEncryptionReply(uint32_t conversation, uint8_t flags) {
  return MessageWriter::reply(S_START_ENCRYPTION, conversation).u8(flags).finish();
}

std::optional<uint8_t> ParseStartEncryptionReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_START_ENCRYPTION);
  if (!reader) return std::nullopt;
  // The flags byte is the whole body of the reply.
  return reader->u8(14);
}

}  // namespace norvane::wire
