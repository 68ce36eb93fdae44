/*
 * Answers one step through the terms of a field: the text sent by the client becomes a search key,
 * the index is stepped once from that key, and the term found goes back as text. IndexFindNextKey
 * and FindIndexTerm share one ordering, in which the first key byte separates words (below 0x80)
 * from numbers. A hidden field, a field without a further term and a failed index step all give
 * the same empty reply, while missing objects or lack of memory give a failure.
 */
#include "Engine/service/proxy/IndexFindNext.h"

#include <iterator>
#include <new>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/NumberKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane::engine {
namespace {

constexpr uint8_t kFirstNumberByte = 0x80;
constexpr uint8_t kLastWordByte = 0x7F;
constexpr uint8_t kKeyFiller = 0xFF;
// Key bytes below this are the rules' marks, not characters of the term.
constexpr uint8_t kFirstKeyCharacter = 0x10;
constexpr int kUtf8Kind = 0;
constexpr int kWindows1252Kind = 3;

// An explicit kind wins over the rules. An empty text under the by-rules kind counts as a word, so
// it gets the word bounds and not the number ones.
bool WantsNumber(TermRules* rules, const char32_t* characters, size_t count, uint32_t options) {
  const uint32_t kind = options & wire::kFindNextKindMask;
  if (kind == wire::kFindNextKindNumber) return true;
  if (kind != wire::kFindNextKindByRules || count == 0) return false;
  return rules->isNumberTerm(characters, count, false) != 0;
}

// The rules of the format file, else the built-in ones of the database's
// character set (*builtIn: a use was taken); null when there are none. The
// command runs at once, so the format file's set stays alive without a use.
TermRules* RulesFor(FmtFile* formatFile, DataFile* file, bool* builtIn) {
  *builtIn = formatFile == nullptr || formatFile->rules_ == nullptr;
  return *builtIn ? TermRules::builtIn(RecordTextKind(file)) : formatFile->rules_;
}

}  // namespace

std::string IndexFindNextKey(TermRules* rules, const char32_t* characters, size_t count,
                             uint32_t options) {
  const bool number = WantsNumber(rules, characters, count, options);
  const bool backwards = (options & wire::kFindNextBackwards) != 0;
  std::string key;
  // An empty text gives no key (NormaliseNumber would read it as zero).
  if (number && count > 0) {
    // One byte more than a key may hold; the cut further down brings a longer result back to the
    // limit.
    uint8_t out[kMaxTermKeyBytes + 1];
    const size_t n = NormaliseNumber(out, sizeof out, characters, count, false, kNumberKeyPlain);
    key.assign(reinterpret_cast<const char*>(out), n);
  } else if (count > 0) {
    const uint8_t* bytes = nullptr;
    const int n = rules->makeKey(&bytes, characters, count, false);
    for (int i = 0; i < n; ++i) {
      // Key bytes 0x02 'c' 'a' 't' give "cat". If only marks come back, the key stays empty and a
      // bound is used instead.
      if (bytes[i] >= kFirstKeyCharacter) key.push_back(static_cast<char>(bytes[i]));
    }
  }
  if (key.size() > kMaxTermKeyBytes) key.resize(kMaxTermKeyBytes);
  if (!key.empty()) return key;
  // No key: the bound before the field's first term or after its last of
  // the kind (word terms sort before number terms).
  if (number) {
    // Backwards, 64 bytes of 0xFF lie after the number keys; forwards, the single byte 0x80 lies
    // before them.
    return backwards ? std::string(kMaxTermKeyBytes, static_cast<char>(kKeyFiller))
                     : std::string(1, static_cast<char>(kFirstNumberByte));
  }
  // Forwards among words the empty key is itself the bound, as it sorts before every other key.
  if (!backwards) return key;
  // 0x7F followed by 63 bytes of 0xFF sorts after words such as "zoo" (first byte 0x7A) and still
  // before the first number at 0x80, so a backward step lands on the last word.
  key.assign(1, static_cast<char>(kLastWordByte));
  key.append(kMaxTermKeyBytes - 1, static_cast<char>(kKeyFiller));
  return key;
}

// The step is limited to the field but not to a kind of term: going forwards from the last word
// can reach a number. The caller learns this from numberTerm, and found is empty whenever the
// status is not kStatusOk.
Status FindIndexTerm(DataFile* file, uint16_t field, const std::string& key, uint32_t options,
                     TermRules* rules, FoundIndexTerm* found) {
  *found = FoundIndexTerm();
  DataFileWordIndex binding(file);
  Status st = binding.attach();
  if (st != kStatusOk) return st;
  uint8_t term[kMaxTermKeyBytes + 2];
  uint32_t termLength = 0;
  st = StepFieldTerm(binding.index(), field, reinterpret_cast<const uint8_t*>(key.data()),
                     static_cast<uint32_t>(key.size()), (options & wire::kFindNextBackwards) != 0,
                     (options & wire::kFindNextInclusive) != 0, term, sizeof term, &termLength);
  if (st != kStatusOk) return st;
  char text[wire::kFindNextReplyTextLimit + 1];
  const size_t n = TermKeyToText(text, sizeof text, kNoField, term, static_cast<int>(termLength),
                                 rules, kUtf8Kind);
  found->text.assign(text, n);
  // Taken from the key, not from the display text, since a word may also be shown as digits.
  found->numberTerm = term[0] >= kFirstNumberByte;
  return kStatusOk;
}

namespace {

void ExecuteIndexFindNext(Client* client, ProxyLFCB& database, const MessageBytes& message) {
  const std::optional<wire::IndexFindNextCommand> request =
      wire::ParseIndexFindNextCommand(message.data(), MessageTotal(message));
  if (!request) return;  // the table's checks let no such message through
  const ProxyFMTFILE* formats = FindFormatFileConversation(client, request->formatFile);
  if (formats == nullptr || formats->profile_ == nullptr || database.dataFile_ == nullptr) {
    SendFail(client, request->conversation, kStatusObjectMissing);
    return;
  }
  DataFile* file = database.dataFile_;
  FoundIndexTerm found;
  // For a hidden field the index is not touched, and the client gets the same reply as for a field
  // without terms.
  if (!formats->profile_->fieldHidden(request->field)) {
    // Changes still waiting for this field go into the index first, so that the step sees terms of
    // records saved shortly before.
    if (PendingIndexStateOf(file) != 0)
      ApplyChangesForField(PendingIndexChanges::of(file), request->field);
    bool builtIn = false;
    TermRules* rules = RulesFor(formats->formatFile(), file, &builtIn);
    if (rules == nullptr) {
      SendFail(client, request->conversation, kStatusObjectMissing);
      return;
    }
    size_t length = request->text.size();
    const char32_t* characters = nullptr;
    // The kind follows the client's flag: byte 0xE9 is one character in Windows-1252 but only the
    // start of a sequence in UTF-8.
    const size_t count =
        BytesToCodePoints(&characters, reinterpret_cast<const uint8_t*>(request->text.data()),
                          &length, request->utf8 ? kUtf8Kind : kWindows1252Kind);
    const std::string key = IndexFindNextKey(rules, characters, count, request->options);
    // No term in that direction, or an unreadable index: the empty text.
    if (FindIndexTerm(file, request->field, key, request->options, rules, &found) != kStatusOk) {
      found = FoundIndexTerm();
    }
    // Given back only now, because both the key and the display text are made with these rules. A
    // format file's own set is not released, as no use of it was taken.
    if (builtIn) rules->release();
  }
  std::vector<uint8_t> reply;
  try {
    // Only building the reply is guarded here; if it runs out of memory, the client gets a failure
    // in place of the term.
    reply = wire::BuildIndexFindNextReply({request->conversation, found.numberTerm, found.text});
  } catch (const std::bad_alloc&) {
    SendFail(client, request->conversation, kStatusOutOfMemory);
    return;
  }
  SendCopy(client, reply.data(), reply.size());
}

// The cast relies on the row registered below, which ties the command to data-file conversations.
bool FindNextRun(ConvObject& conversation, CommandEntry& entry) {
  ExecuteIndexFindNext(entry.client(), static_cast<ProxyLFCB&>(conversation), entry.message());
  return true;
}

}  // namespace

void RegisterIndexFindNextCommand() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The row is completed before it is registered. The handler depends on its checks, because it
  // drops a message that does not parse without sending a reply.
  CommandRow row =
      OnParentConversationRow(wire::C_INDEX_FINDNEXT, "C_INDEX_FINDNEXT", kConvTypeDataFile,
                              FindNextRun, static_cast<uint32_t>(wire::kFindNextMinLength));
  // The text ends with a zero byte inside the message.
  row.rules[0].kind = BodyRule::kZeroAfter;
  row.rules[0].dataOffset = static_cast<uint32_t>(wire::kFindNextTextOffset);
  RegisterCommandRows(&row, 1);
}

}  // namespace norvane::engine
