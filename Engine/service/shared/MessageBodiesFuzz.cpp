// Fuzz target: the readers of message bodies that a peer sends (the opening
// commands and replies, the bitmap commands and replies, the hello reply,
// the macro and spelling messages, the sequence requests and the sequence
// reply, the change notices, the goodbye and the progress replies)
// take any message without a fault; a bitmap body they hand on is read by
// the bitmap wire form as the engine or the client would.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ChangedMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/DeduplicateMessages.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/GoodbyeMessage.h"
#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/MacroMessages.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProgressMessages.h"
#include "Engine/service/shared/RebuildMessages.h"
#include "Engine/service/shared/SequenceMessages.h"
#include "Engine/service/shared/SpellingMessages.h"
#include "Engine/storage/shared/BitmapWireForm.h"

namespace {

// Small enough that a fuzzing run is not slowed by large bitmaps.
constexpr uint32_t kFuzzWordLimit = uint32_t{1} << 16;

// Reads a body into a fresh bitmap. Its result is dropped because refusing a body is a fine
// outcome here; the word limit passed on is 65536.
void readBitmap(const std::vector<uint8_t>& body) {
  norvane::RecordBitmap bitmap;
  (void)norvane::ReadBitmapBody(&bitmap, body.data(), body.size(), kFuzzWordLimit);
}

}  // namespace

// Called by libFuzzer once per input. The calls are not chosen by the message's number, so one
// input runs through all the parsers. A dropped result means that only getting through without a
// fault counts; where a result is looked at, its size is held against the input's, and abort()
// turns an impossible size into a crash the fuzzer reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane::wire;
  // The copy holds exactly `size` bytes in a block of its own, so a sanitizer can notice a read
  // past its end. Parsers that take a pointer and a size get the fuzzer's buffer itself.
  const std::vector<uint8_t> message(data, data + size);
  // The number is at offset 6, low byte first, so it needs 8 bytes: 0x29 0x23 gives 0x2329, which
  // is 9001. Shorter input gives 0.
  const uint16_t number = size >= 8 ? static_cast<uint16_t>(data[6] | (data[7] << 8)) : 0;

  (void)ParseFmtFileOpenCommand(message);
  (void)ParseFmtFileOpenReply(message, number);
  (void)ParseDataFileOpenCommand(message);
  (void)ParseDatabaseOpenCommand(message);
  // The same message is tried with both key lengths, as the length is given by the caller.
  for (size_t keyLength : {size_t{16}, size_t{32}}) (void)ParseEncryptionKey(message, keyLength);
  (void)ParsePwdChallengeReply(message);
  (void)ParseFmtFileDatabaseLinkCommand(message);
  (void)ParseDataFileOpenReply(message);
  (void)ParseSequenceCustomFreshReply(message);
  (void)ParseGenerationReply(message);
  (void)ParseRebuildReply(message, number);
  (void)ParseRebuildCommand(data, size, number);
  (void)ParseRebuildPass1Reply(message);
  (void)ParseFileSizeReply(message);
  (void)ParseNoticeReply(message, number);
  (void)ParseStringReply(message);
  (void)ParseDescriptionSetCommand(message);
  (void)ParseHelloReply(message);
  if (ParseHelloCommand(data, size).name.size() > size) std::abort();
  (void)ParseFailReply(message);

  (void)ParseBitmapBasesetCommand(message);
  (void)ParseStatusReply(message);
  // The length check comes before the second read, so the bitmap reader is handed only a body that
  // fits in the message it came from.
  if (auto command = ParseBitmapDataCommand(message)) {
    if (command->body.size() > size) std::abort();
    readBitmap(command->body);
  }
  if (auto reply = ParseBitmapDataReply(message)) {
    if (reply->body.size() > size) std::abort();
    readBitmap(reply->body);
  }

  (void)ParseMacroListCommand(message);
  (void)ParseMacroGetCommand(message);
  // The three texts are summed since each could fit alone: three of 40 bytes from a 100-byte
  // message make 120 and abort.
  if (auto reply = ParseMacroGetReply(message)) {
    if (reply->name.size() + reply->description.size() + reply->body.size() > size) std::abort();
  }
  (void)ParseMacroEditStartCommand(message);
  if (auto save = ParseMacroSaveCommand(message)) {
    if (save->description.size() + save->body.size() > size) std::abort();
  }
  (void)ParseMacroRenameCommand(message);
  (void)ParseMacroFlushCacheNotice(message);
  (void)ParseSpellingGetCommand(message);
  (void)ParseSpellingListReply(message);
  (void)ParseSpellingEditStartReply(message);
  if (auto block = ParseSpellingBlockCommand(message, number)) {
    if (block->words.size() > size) std::abort();
  }
  (void)ParseSequenceBuildCommand(data, size);
  // Each key must be backed by at least two bytes of input, so a 100-byte command may yield 50
  // keys at most.
  if (auto command = ParseCustomSequenceBuildCommand(data, size)) {
    if (command->keys.size() * 2 > size) std::abort();
  }
  // Records times width is the room the records take: 10 records of width 4 need a reply of 40
  // bytes or more.
  if (auto reply = ParseSequenceDataReply(message)) {
    if (reply->records.size() * reply->width > size) std::abort();
  }
  if (auto keys = ParseSequenceCustomSetCommand(data, size)) {
    if (keys->size() * 2 > size) std::abort();
  }
  // Counts 4 bytes for a criterion and 2 for a key: 3 criteria and 5 keys need at least 22 bytes.
  if (auto command = ParseDeduplicateCommand(data, size)) {
    if (command->criteria.size() * 4 + command->keys.size() * 2 > size) std::abort();
  }
  if (auto command = ParseIndexFindNextCommand(data, size)) {
    if (command->text.size() > size) std::abort();
  }
  (void)ParseIndexFindNextReply(message);
  (void)ParseValidationOpenCommand(data, size);
  if (auto command = ParseValidateTermsCommand(data, size)) {
    if (command->terms.size() > size) std::abort();
  }
  // Up to eight answers are allowed for each byte of the message, so 20 bytes may give no more
  // than 160.
  if (auto answers = ParseValidateTermsReply(message)) {
    if (answers->size() > size * 8) std::abort();
  }
  (void)ParseValidationFlush(message);
  (void)ParseChangedNotice(message);
  (void)ParseChangedAck(message);
  (void)ParseGoodbyeReply(message);
  if (auto reply = ParseProgressReply(data, size)) {
    if (reply->text.size() > size) std::abort();
  }
  if (auto reply = ParseSearchProgressReply(data, size)) {
    if (reply->text.size() > size) std::abort();
  }
  return 0;
}
