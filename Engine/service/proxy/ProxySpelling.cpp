/*
 * Lets clients read, extend and replace the word list of a shared spelling dictionary. Each
 * conversation holds one use of its dictionary, and a list of the conversations, kept by
 * constructor and destructor, is how a change finds the others. listSent_ paces the notices:
 * sending the list sets it, a change notice clears it. Added words wait in the dictionary's
 * pending text, while an edit takes the dictionary's lock and a second use, which a save, a
 * give-up or the end of the conversation returns. The command rows at the end lead into these
 * methods.
 */
#include "Engine/service/proxy/ProxySpelling.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/proxy/SpellingDictionary.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SpellingMessages.h"
#include "Engine/storage/FmtFileRef.h"

namespace norvane::engine {
namespace {

// Every spelling conversation, newest first.
std::vector<ProxySPELLING*>& SpellingConversations() {
  // Built on first use and returned by reference, so constructor, destructor and notices work on
  // the same list.
  static std::vector<ProxySPELLING*> list;
  return list;
}

// A conversation is listed from its constructor on, before open has attached it to a dictionary,
// so being in the list does not yet mean it can be sent to.
bool Live(const ConvObject& o) { return o.isOpen() && !o.isFinishedAtAll(); }

bool SendTo(ConvObject& to, const std::vector<uint8_t>& message) {
  return SendCopy(to.client(), message.data(), message.size());
}

}  // namespace

ProxySPELLING::ProxySPELLING(Client* client, uint32_t number)
    : ConvObject(kConvTypeSpelling, client, number) {
  std::vector<ProxySPELLING*>& list = SpellingConversations();
  list.insert(list.begin(), this);
}

ProxySPELLING::~ProxySPELLING() {
  // The edit ends first: endEdit works through dictionary_ and gives back the edit's use, and the
  // next line then gives back the conversation's own.
  if (editing_) endEdit();
  ReleaseSpellingDictionary(dictionary_);
  std::vector<ProxySPELLING*>& list = SpellingConversations();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool ProxySPELLING::open(CommandEntry& entry) {
  const Status status = attach(entry);
  if (status != kStatusOk) SendFail(client(), number(), status);
  return status == kStatusOk;
}

Status ProxySPELLING::attach(CommandEntry& entry) {
  const wire::SpellingGetCommand request = wire::ParseSpellingGetCommand(entry.message());
  ProxyFMTFILE* parent = FindFormatFileConversation(client(), request.formatFile);
  if (parent == nullptr || parent->formatFile() == nullptr) return kStatusNoSpellingConversation;
  dictionary_ = OpenSpellingDictionary(parent->formatFile(), request.language);
  // Null also stands for a format file whose settings name no dictionary; the client gets the same
  // status for both.
  if (dictionary_ == nullptr) return kStatusOutOfMemory;
  // Shared with the parent, so the right can still be checked in startEdit after the format-file
  // conversation has ended.
  profile_ = parent->profile_;
  // Every client that opens the list sees the file as it is now.
  LoadSpellingDictionary(dictionary_);
  // If the list cannot be sent, the opening fails, but the use taken above stays in dictionary_
  // for the destructor to give back.
  return sendList() ? kStatusOk : kStatusOutOfMemory;
}

bool ProxySPELLING::sendList() {
  if (dictionary_ == nullptr) return false;
  if (!SendTo(*this,
              wire::BuildSpellingListReply(number(), dictionary_->words_, dictionary_->pending_)))
    return false;
  // Set only after the list went out, because it is what lets the next change notice through.
  listSent_ = true;
  return true;
}

// The lock is tested before the right, so while an edit runs, even a client without the right
// hears kStatusInUse. A second start from the editing conversation gets the same answer.
void ProxySPELLING::startEdit() {
  uint32_t status = static_cast<uint32_t>(kStatusOk);
  if (dictionary_ == nullptr || dictionary_->editLock_) {
    status = static_cast<uint32_t>(kStatusInUse);
  } else if (CheckProfileOption(profile_.get(), kOptionChangeSpelling) != kStatusOk) {
    status = static_cast<uint32_t>(kStatusRefusedByRights);
  } else {
    // Empties the pending words into the list before the edit begins. Whatever save finds pending
    // was therefore added during the edit.
    MergePendingWords(dictionary_);
    AddSpellingDictionaryUse(dictionary_);
    dictionary_->editLock_ = true;
    editing_ = true;
    // The client edits the list with every word added so far.
    if (!listSent_) sendList();
  }
  SendTo(*this, wire::BuildSpellingEditStartReply(number(), status));
}

// Needs a running edit: it gives back one use, so calling it twice would give back the
// conversation's own. dictionary_ itself stays set.
void ProxySPELLING::endEdit() {
  dictionary_->editLock_ = false;
  editing_ = false;
  ReleaseSpellingDictionary(dictionary_);
}

void ProxySPELLING::save(CommandEntry& entry) {
  // The lock may belong to another conversation; editing_ tells whether it is this one's. A save
  // outside an edit is dropped without an answer.
  if (dictionary_ == nullptr || !dictionary_->editLock_ || !editing_) return;
  const std::optional<wire::SpellingBlockCommand> request =
      wire::ParseSpellingBlockCommand(entry.message(), wire::C_SPELLING_SAVE);
  // A block that cannot be parsed ends the edit just like a give-up does, and leaves the list as
  // it was.
  if (!request || (request->options & wire::kSpellingSaveStore) == 0) {
    endEdit();
    return;
  }
  // Words other clients added during the edit go into the stored list,
  // which this client has then not seen whole.
  const bool addedMeanwhile = !dictionary_->pending_.empty();
  // Replaces the list but leaves the pending words alone. If "edited" is saved while "added" is
  // pending, the file gets both.
  dictionary_->words_ = request->words;
  dictionary_->unwritten_ = true;
  SpellingDictionary* dictionary = dictionary_;
  WriteSpellingDictionary(dictionary);
  endEdit();
  // With null nobody is excluded, so the saver hears of the words it has not seen, provided it
  // holds a list.
  NotifySpellingChanged(dictionary, addedMeanwhile ? nullptr : this);
}

void ProxySPELLING::addWords(CommandEntry& entry) {
  if (dictionary_ == nullptr) return;
  const std::optional<wire::SpellingBlockCommand> request =
      wire::ParseSpellingBlockCommand(entry.message(), wire::C_SPELLING_ADD_WORDS);
  if (!request) return;
  if (!request->words.empty()) {
    // Each block brings its own separator: "alpha" and then "beta" leave "\nalpha\nbeta" pending.
    // The list under edit is not touched, so words can be added while another client edits.
    dictionary_->pending_.push_back('\n');
    dictionary_->pending_.append(request->words);
  }
  NotifySpellingChanged(dictionary_, this);
}

void NotifySpellingChanged(SpellingDictionary* dictionary, const ProxySPELLING* excluded) {
  for (ProxySPELLING* s : SpellingConversations()) {
    if (s == excluded || s->dictionary() != dictionary || !Live(*s) || !s->listSent_) continue;
    // Once cleared, further changes pass this conversation by until sendList sets it again.
    s->listSent_ = false;
    SendTo(*s, wire::BuildSpellingChangedNotice(s->number()));
  }
}

namespace {

// Gives null instead of throwing when memory runs out.
ConvObject* CreateSpelling(Client& client, uint32_t number) {
  return new (std::nothrow) ProxySPELLING(&client, number);
}

// The cast relies on the rows below, which tie these functions to kConvTypeSpelling. Here the
// result of open is passed on; the other functions return true whatever happened.
bool GetRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxySPELLING&>(conversation).open(entry);
}

bool EditStartRun(ConvObject& conversation, CommandEntry&) {
  static_cast<ProxySPELLING&>(conversation).startEdit();
  return true;
}

bool SaveRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxySPELLING&>(conversation).save(entry);
  return true;
}

bool AddWordsRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxySPELLING&>(conversation).addWords(entry);
  return true;
}

bool RefreshRun(ConvObject& conversation, CommandEntry&) {
  static_cast<ProxySPELLING&>(conversation).sendList();
  return true;
}

// A block of words: 0 <= n <= 16 MiB at 22 and the n bytes inside, which
// makes these the longest commands a client sends.
CommandRow BlockRow(uint16_t number, const char* name, ConversationRunFn run) {
  CommandRow row =
      OnOwnConversationRow(number, name, kConvTypeSpelling, run, wire::kSpellingBlockOffset);
  // Bounds the whole message, while the rule below bounds the block inside it; a block of the full
  // 16 MiB fills the message limit exactly.
  row.maxLength = wire::kSpellingMessageLimit;
  row.rules[0].kind = BodyRule::kLengthPrefixed;
  row.rules[0].fieldOffset = 22;
  row.rules[0].dataOffset = wire::kSpellingBlockOffset;
  row.rules[0].limit = wire::kSpellingBlockLimit;
  row.holds = kHoldsTarget;
  return row;
}

}  // namespace

void RegisterSpellingCommands() {
  // A second call returns before the rows are registered again.
  static bool registered = false;
  if (registered) return;
  registered = true;

  const CommandRow rows[] = {
      OpeningConversationRow(wire::C_SPELLING_GET, "C_SPELLING_GET", kConvTypeSpelling,
                             CreateSpelling, GetRun),
      OnOwnConversationRow(wire::C_SPELLING_EDIT_START, "C_SPELLING_EDIT_START", kConvTypeSpelling,
                           EditStartRun),
      BlockRow(wire::C_SPELLING_SAVE, "C_SPELLING_SAVE", SaveRun),
      BlockRow(wire::C_SPELLING_ADD_WORDS, "C_SPELLING_ADD_WORDS", AddWordsRun),
      OnOwnConversationRow(wire::C_SPELLING_REFRESH, "C_SPELLING_REFRESH", kConvTypeSpelling,
                           RefreshRun),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
