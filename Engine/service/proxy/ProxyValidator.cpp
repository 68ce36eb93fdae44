/*
 * Tells a client which terms one field of an open database holds, and warns it when answers it may
 * have kept can no longer be trusted. Opening binds the conversation to a data file and puts its
 * watcher on that file's list; validating looks terms up in the word index and remembers whether a
 * present or an absent answer went out. A notice is sent when a mark on the watcher meets an
 * answer of the matching kind. Registration must run first, since it installs both the commands
 * and the hook that flushes after index changes.
 */
#include "Engine/service/proxy/ProxyValidator.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/TermIndexWriter.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/NumberKeys.h"
#include "Engine/storage/shared/TextRoutines.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kLogMaskOpening = 4 | 8;

// Every validation conversation, newest first.
std::vector<ProxyVALIDATOR*>& Validators() {
  // The pointers are not owned: the constructor adds one and the destructor takes it out.
  static std::vector<ProxyVALIDATOR*> list;
  return list;
}

// Those bound to the file, found first so that sending may change the list.
std::vector<ProxyVALIDATOR*> ValidatorsOf(const DataFile* file) {
  std::vector<ProxyVALIDATOR*> found;
  for (ProxyVALIDATOR* v : Validators()) {
    // An unbound validator has a null file, so without the null test a null argument would match
    // all of those.
    if (file != nullptr && v->dataFile() == file) found.push_back(v);
  }
  return found;
}

// Whether the term is in the field, with a record to leave out (kAnyRecord
// for none): present when some other record holds it too.
bool TermPresent(WordIndexFile& index, const uint8_t* prefix, uint32_t prefixLength,
                 const std::string& term, uint32_t leaveOut) {
  // The key is the field prefix followed by the term's bytes; cutting the term bounds the copy
  // into this fixed buffer.
  uint8_t key[kMaxTermKeyLength];
  std::copy(prefix, prefix + prefixLength, key);
  const int32_t kept =
      TruncateDbcs(term.data(), static_cast<int32_t>(term.size()), kMaxTermKeyBytes);
  std::copy(term.data(), term.data() + kept, key + prefixLength);
  // Any status other than kStatusOk, a failed lookup included, reads as absent.
  return TermUsedByOtherRecord(index, key, prefixLength + static_cast<uint32_t>(kept), leaveOut) ==
         kStatusOk;
}

}  // namespace

ProxyVALIDATOR::ProxyVALIDATOR(Client* client, uint32_t number)
    : ConvObject(kConvTypeValidator, client, number) {
  std::vector<ProxyVALIDATOR*>& list = Validators();
  list.insert(list.begin(), this);
}

ProxyVALIDATOR::~ProxyVALIDATOR() {
  // The file's list points at watch_ inside this object, so it must be taken off before the object
  // goes.
  bindDataFile(nullptr);
  profile_.reset();
  std::vector<ProxyVALIDATOR*>& list = Validators();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// The watcher leaves the list before the release, which may end the file. The old use is given
// back before the new one is taken, so rebinding to the same file needs another holder;
// onDataFileReplaced skips that case.
void ProxyVALIDATOR::bindDataFile(DataFile* file) {
  if (file_ != nullptr) {
    std::vector<TermWatcher*>& watchers = file_->termWatchers_;
    watchers.erase(std::remove(watchers.begin(), watchers.end(), &watch_), watchers.end());
    DataFile::release(file_);
    file_ = nullptr;
  }
  if (file == nullptr) return;
  file->addRef();
  file_ = file;
  file->termWatchers_.insert(file->termWatchers_.begin(), &watch_);
}

// The notices go out before the rebinding, because FlushValidators finds validators by file and
// would miss this one once moved. When several validators share the file, the first call notifies
// them all; later calls set the marks again but find no answers outstanding, so no second notice
// follows. A null newFile leaves the old binding in place.
bool ProxyVALIDATOR::onDataFileReplaced(DataFile* newFile, int32_t, ConvObject*) {
  DataFile* old = file_;
  for (ProxyVALIDATOR* v : ValidatorsOf(old)) v->watch_.added = v->watch_.removed = true;
  FlushValidators(old);
  if (newFile != nullptr && newFile != old) bindDataFile(newFile);
  return true;
}

bool ProxyVALIDATOR::open(CommandEntry& entry) {
  const std::optional<wire::ValidationOpenCommand> request =
      wire::ParseValidationOpenCommand(entry.message().data(), MessageTotal(entry.message()));
  if (!request) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  ClientLog(client()->logTag(), kLogMaskOpening, 0, "C_VALIDATION_OPEN(%X,%d,%d): slot=%d",
            static_cast<unsigned>(client()->clientId()), static_cast<int32_t>(number()),
            static_cast<int32_t>(request->dataFile), static_cast<int16_t>(request->field));
  const ProxyLFCB* database = FindDataFileConversation(client(), request->dataFile);
  if (database == nullptr || database->dataFile_ == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  // The validator takes its own use, so the file outlives the database conversation if that closes
  // first. If the format file lookup below fails, the destructor undoes this binding.
  bindDataFile(database->dataFile_);
  const ProxyFMTFILE* formats = FindFormatFileConversation(client(), request->formatFile);
  if (formats == nullptr || formats->profile_ == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  profile_ = formats->profile_;
  watch_.field = request->field;
  if (!isFinishedAtAll()) {
    std::vector<uint8_t> reply = wire::BuildValidationOpenReply(number());
    SendBuilt(client(), std::move(reply));
  }
  return true;
}

void ProxyVALIDATOR::validateTerms(CommandEntry& entry) {
  const std::optional<wire::ValidateTermsCommand> request =
      wire::ParseValidateTermsCommand(entry.message().data(), MessageTotal(entry.message()));
  if (!request || file_ == nullptr) return;
  // Zero on the wire means no record is left out.
  const uint32_t leaveOut =
      request->leaveOut == 0 ? kAnyRecord : static_cast<uint32_t>(request->leaveOut);
  std::vector<uint8_t> reply;
  try {
    // The reply's size follows the client's count, so it is built before any lookup; returning
    // here leaves the answer flags untouched.
    reply = wire::BuildValidateTermsReply(number(), request->count);
  } catch (const std::bad_alloc&) {
    return;  // no reply without memory for it
  }
  DataFileWordIndex binding(file_);
  if (binding.attach() == kStatusOk) {
    uint8_t prefix[2];
    const uint32_t prefixLength = PutFieldPrefix(prefix, watch_.field);
    // Terms the message does not hold whole (it ended first) are absent.
    for (uint32_t i = 0; i < request->count; ++i) {
      // The size test must come first: with a count of 2 and one whole term, i = 1 stops there and
      // terms[1] is not read.
      const bool present =
          i < request->terms.size() &&
          TermPresent(binding.index(), prefix, prefixLength, request->terms[i], leaveOut);
      if (present) {
        wire::SetTermPresent(&reply, i);
        // The first present answer since the last notice drops an older removed mark, as it was
        // read from the index after that removal. Later ones must keep the mark: if apple was
        // answered present and then removed, a present answer for berry must not cancel the notice
        // due for apple.
        if (!presentAnswered_) {
          presentAnswered_ = true;
          watch_.removed = false;
        }
      } else if (!absentAnswered_) {
        // The same rule for the opposite pair: an added term can only make an absent answer wrong.
        absentAnswered_ = true;
        watch_.added = false;
      }
    }
  }
  SendCopy(client(), reply.data(), reply.size());
}

// Marks and answers pair crosswise. If apple was answered present and its only holder is deleted,
// removed and presentAnswered_ give kFlushPresentAnswers; an added term alone would give nothing
// here.
void ProxyVALIDATOR::flushWhenDue() {
  uint32_t flags = 0;
  if (watch_.removed && presentAnswered_) flags |= wire::kFlushPresentAnswers;
  if (watch_.added && absentAnswered_) flags |= wire::kFlushAbsentAnswers;
  // Unmatched marks stay set until the first answer of their kind clears them.
  if (flags == 0) return;
  std::vector<uint8_t> notice = wire::BuildValidationFlush(number(), flags);
  SendBuilt(client(), std::move(notice));
  // After a notice, the next one needs both a new answer and a new mark.
  watch_.added = watch_.removed = false;
  absentAnswered_ = presentAnswered_ = false;
}

void FlushValidators(DataFile* file) {
  for (ProxyVALIDATOR* v : ValidatorsOf(file)) {
    // A validator passed over here keeps its marks and answer flags.
    if (v->isOpen() && !v->isFinishedAtAll()) v->flushWhenDue();
  }
}

namespace {

ConvObject* CreateValidator(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyVALIDATOR(&client, number);
}

bool OpenRun(ConvObject& conversation, CommandEntry& entry) {
  // The cast holds only while the row registered below names kConvTypeValidator.
  return static_cast<ProxyVALIDATOR&>(conversation).open(entry);
}

bool ValidateRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyVALIDATOR&>(conversation).validateTerms(entry);
  return true;
}

}  // namespace

void RegisterValidationCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Without this hook, marks set by index changes would wait unsent until the file is replaced.
  SetIndexChangesAppliedHook(&FlushValidators);
  CommandRow open = OpeningConversationRow(wire::C_VALIDATION_OPEN, "C_VALIDATION_OPEN",
                                           kConvTypeValidator, CreateValidator, OpenRun,
                                           static_cast<uint32_t>(wire::kValidationOpenLength));
  // The validation conversation opens under no parent.
  open.holds = 0;
  // The data file and format file conversations the command names are looked up in open(), which
  // answers a missing one with a failure.
  open.refers = 0;
  // The term count bounds itself by the bytes after it: each term takes its
  // terminator at least.
  CommandRow validate =
      OnOwnConversationRow(wire::C_VALIDATE_TERMS, "C_VALIDATE_TERMS", kConvTypeValidator,
                           ValidateRun, static_cast<uint32_t>(wire::kValidateTermsOffset));
  // A count of 1000 with only a few bytes after it is refused before validateTerms could size a
  // reply by it. A count of 2 whose second term lacks its terminator still passes, and that term
  // is answered absent.
  validate.rules[0].kind = BodyRule::kCountedEntries;
  validate.rules[0].fieldOffset = static_cast<uint32_t>(wire::kValidateCountOffset);
  validate.rules[0].dataOffset = static_cast<uint32_t>(wire::kValidateTermsOffset);
  validate.rules[0].entrySize = 1;
  validate.rules[0].limit = kCommandMaxLength;
  const CommandRow rows[] = {open, validate};
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
