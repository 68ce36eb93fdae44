/*
 * Runs the conversations in which clients open, create, edit, save and print the formats of a
 * format file, and keeps the other conversations on that file in step. An opened or created format
 * links itself into its owner's list, and the searches for editors, reserved names and stale
 * formats walk these lists across clients. A creation only reserves its name; save() stores it
 * after testing rights, editors and the message parts. A successful save flushes, sends change
 * notices, reloads what was stored and hands the new objects to the other holders. Formats are
 * reference counted, so each pointer kept here is released exactly once.
 */
#include "Engine/service/proxy/ProxyFormat.h"

#include <cstring>
#include <iterator>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/NumericFields.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyMacros.h"
#include "Engine/service/shared/ChangedMessages.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/FmtFormat.h"
#include "Engine/storage/ProfileLists.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::engine {
namespace {

// 20 is the bits 4 and 16, 12 the bits 4 and 8; C_FORMAT_CREATE spells the second one out as 4 |
// 8.
constexpr uint32_t kFormatLogMask = 20;
constexpr uint32_t kFormatRequestLogMask = 12;

// Indexes into the five parts of a parsed save command, so the order here must stay that of the
// message.
enum SavePart {
  kPartExtraText,
  kPartPrintSpecification,
  kPartFormatBlob,
  kPartFormatFileBlob,
  kPartTermRules
};

// A finished conversation can still be linked in its owner's list; the walks below use this test
// so that it blocks nobody and is sent nothing.
bool Live(const ConvObject& o) { return o.isOpen() && !o.isFinishedAtAll(); }

// Null and a profile with locked rights both answer false, even when the number is negative, so
// locked rights still go through the profile's own tests.
bool NoProfiles(const FmtFileRef* profile) {
  return profile != nullptr && (profile->state_ & kRightsLocked) == 0 &&
         profile->profileNumber_ < 0;
}

// The rights a format lookup and list see: those of the profile, none at
// all for a format file without profiles.
class ConversationRights final : public FormatRights {
 public:
  // Keeps only a reference: the profile must outlive this object, which open() ensures by using it
  // as a local.
  explicit ConversationRights(const FmtFileRef& profile) : profile_(profile) {}
  FmtFile* formatFile() const override { return profile_.formatFile(); }
  bool mayNotOpen(const char* name) const override { return !ProfileMaySeeFormat(&profile_, name); }
  // A negative number, which means no profile, is passed on as 0.
  int profile() const override { return profile_.profileNumber_ < 0 ? 0 : profile_.profileNumber_; }

 private:
  const FmtFileRef& profile_;
};

// A prepared reply, sent with the request's trailer as its cache key.
void SendPrepared(Client* client, const std::vector<uint8_t>& reply, const uint8_t* cacheKey) {
  // The message number is read low byte first: the bytes 0x34 0x12 give 0x1234.
  const uint16_t number =
      static_cast<uint16_t>(reply[wire::kNumberOffset] | reply[wire::kNumberOffset + 1] << 8);
  // The size asked for leaves out the reply header. When no message can be had, nothing is sent
  // and the caller is not told.
  MessagePtr out = AllocMessage(client, number, 0, reply.size() - wire::kReplyHeaderSize);
  if (!out) return;
  // Copies from the conversation number onward; the bytes before it stay as AllocMessage set them
  // up.
  std::memcpy(out->data() + wire::kReplyConversationOffset,
              reply.data() + wire::kReplyConversationOffset,
              reply.size() - wire::kReplyConversationOffset);
  Send(client, std::move(out), cacheKey);
}

// Goes to the client that owns the conversation, which in the notification walks is often not the
// client whose command is running.
void SendTo(ConvObject& to, const std::vector<uint8_t>& reply) {
  SendCopy(to.client(), reply.data(), reply.size());
}

// Every live format-file conversation on the same format file (the halves
// of database conversations are not format conversations' owners).
template <typename Fn>
void ForEachFormatFileOn(const DataFile* formatData, Fn fn) {
  // Visits the conversations of all clients. The type test must precede the cast, and a null
  // formatData matches no conversation.
  ForEachConversation([&](ConvObject& o) {
    if (!Live(o) || o.type() != kConvTypeFormatFile) return;
    ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(o);
    if (formatData != nullptr && f.dataFile() == formatData) fn(f);
  });
}

// The profile's value for the format, as S_FORMAT_STATUS tells it.
uint16_t FormatStatusValue(const ProxyFMTFILE& owner, const char* name) {
  // 0 covers three cases: no profile object, a format file without profiles (negative number) and
  // profile number 0.
  const FmtFileRef* profile = owner.profile_.get();
  if (profile == nullptr || profile->profileNumber_ <= 0) return 0;
  return static_cast<uint16_t>(profile->formatKind(name));
}

// A FormatFile blob and rules text that the format file can be opened
// with again.
bool DefinitionsReadBack(const std::vector<uint8_t>& blob, const std::vector<uint8_t>& rules) {
  // A trial run of both parses. The rules object is built only to see that it can be and is
  // released at once; empty rules are acceptable.
  FormatFileDefinitions definitions;
  if (ReadFormatFileDefinitions(blob.data(), blob.size(), &definitions) != kStatusOk) return false;
  if (rules.empty()) return true;
  TermRules* loaded = TermRules::fromTable(rules.data(), rules.size());
  if (loaded == nullptr) return false;
  loaded->release();
  return true;
}

}  // namespace

// Without a profile object access is denied, while a format file without profiles lets everyone
// in; the order of the two tests keeps these cases apart.
bool ProfileMaySeeFormat(const FmtFileRef* profile, const char* name) {
  if (profile == nullptr) return false;
  if (NoProfiles(profile)) return true;
  return !profile->mayNotOpen(name);
}

// Editing needs the right to open as well as the right to change, so a hidden format can't be
// edited even if changing it is allowed.
bool ProfileMayEditFormat(const FmtFileRef* profile, const char* name) {
  if (profile == nullptr) return false;
  if (NoProfiles(profile)) return true;
  return !profile->mayNotOpen(name) && !profile->mayNotChange(name);
}

ProxyFORMAT::ProxyFORMAT(Client* client, uint32_t number)
    : ConvObject(kConvTypeFormat, client, number) {}

// The order matters: stopEdit() needs owner_ and the format's name, so it must come before
// unlink() and before format_ is released. Otherwise the owner would stay marked as having its
// definitions edited.
ProxyFORMAT::~ProxyFORMAT() {
  stopEdit();
  unlink();
  if (replaces_ != nullptr) FmtFormatRelease(replaces_);
  if (format_ != nullptr) FmtFormatRelease(format_);
}

// Inserts at the head of the owner's list. Leaving the previous list first keeps a conversation on
// one list at most.
void ProxyFORMAT::link(ProxyFMTFILE* owner) {
  unlink();
  owner_ = owner;
  nextFormat_ = owner->formats_;
  owner->formats_ = this;
}

void ProxyFORMAT::unlink() {
  if (owner_ == nullptr) return;
  // Walks the addresses of the links rather than the nodes, so removing the head needs no special
  // case.
  for (ProxyFORMAT** p = &owner_->formats_; *p != nullptr; p = &(*p)->nextFormat_) {
    if (*p == this) {
      *p = nextFormat_;
      break;
    }
  }
  owner_ = nullptr;
  nextFormat_ = nullptr;
}

// An empty name means neither an opened format nor a reserved name; the edit and conflict code
// takes that as work on the format file's definitions.
std::string ProxyFORMAT::formatName() const {
  return format_ != nullptr ? format_->name_ : newName_;
}

// Looks for an editor that conflicts with this conversation, among all clients on the same format
// file. Editing the definitions excludes every other edit, and two edits of different formats can
// go on side by side.
ProxyFORMAT* ProxyFORMAT::findEditor() const {
  if (owner_ == nullptr) return nullptr;
  const DataFile* formatData = owner_->dataFile();
  const bool definitions = formatName().empty();
  ProxyFORMAT* found = nullptr;
  ForEachFormatFileOn(formatData, [&](ProxyFMTFILE& f) {
    for (ProxyFORMAT* other = f.formats_; other != nullptr && found == nullptr;
         other = other->nextFormat_) {
      if (other == this || !Live(*other)) continue;
      const bool editing = (other->formatFlags_ & kFormatEditing) != 0;
      // An edit of the definitions is marked on the owner, so any editing conversation in that
      // owner's list then counts as a conflict.
      if ((f.formatFlags_ & kFmtDefinitionsEditing) != 0 && editing) found = other;
      // Compares the objects and not the names, which relies on conversations sharing one
      // FmtFormat per format; the reload functions below keep that so for the holders of a
      // replaced format.
      if (editing && other->format_ != nullptr && other->format_ == format_) found = other;
      // The reverse case: this conversation wants the definitions, so an edit of any single format
      // is in its way.
      if (editing && definitions) found = other;
      // Two creations of one name reserve the same format.
      if (editing && format_ == nullptr && other->format_ == nullptr && !newName_.empty() &&
          strcasecmp(other->newName_.c_str(), newName_.c_str()) == 0) {
        found = other;
      }
    }
  });
  return found;
}

// Rights are tested before editors, so a client without the right is not told who holds the
// format. The holder is filled in only together with kStatusInUse.
Status ProxyFORMAT::checkWrite(std::string* holder) const {
  if (owner_ == nullptr) return kStatusObjectMissing;
  if (!ProfileMayEditFormat(owner_->profile_.get(), formatName().c_str()))
    return kStatusRefusedByRights;
  if (ProxyFORMAT* other = findEditor()) {
    if (holder != nullptr) *holder = HolderName(*other);
    return kStatusInUse;
  }
  return kStatusOk;
}

bool ProxyFORMAT::open(CommandEntry& entry) {
  const std::vector<uint8_t>& message = entry.message();
  ProxyFMTFILE* owner = FindFormatFileConversation(client(), entry.parentNumber());
  if (owner == nullptr || owner->profile_ == nullptr || owner->formatFile() == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  const std::optional<std::string> name =
      wire::ParseFormatNameCommand(message, wire::C_FORMAT_OPEN);
  if (!name) {
    SendFail(client(), number(), kStatusAbsent);
    return false;
  }
  // Linked before the checks that can still fail; a failed open is taken off the list again by the
  // destructor.
  link(owner);
  const ConversationRights rights(*owner->profile_);
  // A format hidden by rights is answered as absent, so the client can't tell it from one that
  // does not exist.
  if (rights.mayNotOpen(name->c_str())) {
    SendFail(client(), number(), kStatusAbsent);
    return false;
  }
  FmtFormat* format = nullptr;
  Status status = OpenFormat(rights, name->c_str(), &format, false);
  size_t length = 0;
  // Two passes: the first, without a buffer, only yields the length; the second fills the buffer
  // and may report another length, to which the blob is then cut.
  if (status == kStatusOk)
    status = FormatBodyForClient(nullptr, 0, &length, owner->formatFile(), format->name_);
  std::vector<uint8_t> blob;
  if (status == kStatusOk) {
    blob.resize(length);
    status =
        FormatBodyForClient(blob.data(), blob.size(), &length, owner->formatFile(), format->name_);
    blob.resize(length);
  }
  if (status != kStatusOk) {
    if (format != nullptr) FmtFormatRelease(format);
    SendFail(client(), number(), status);
    return false;
  }
  // Takes over the reference from OpenFormat; on the failure path above it was released instead.
  format_ = format;
  // The client gets the status notice before the reply to the open itself.
  SendTo(*this, wire::BuildFormatStatusNotice(number(), FormatStatusValue(*owner, format->name_)));
  SendPrepared(client(),
               wire::BuildCountedReply(wire::S_FORMAT_OPEN, number(), blob.data(), blob.size()),
               RequestTrailer(message));
  return true;
}

// Stores nothing in the format file: it only reserves the name in newName_, and save() creates the
// format.
bool ProxyFORMAT::create(CommandEntry& entry) {
  const std::optional<wire::FormatCreateCommand> request =
      wire::ParseFormatCreateCommand(entry.message());
  if (!request) {
    SendFail(client(), number(), kStatusAbsent);
    return false;
  }
  ClientLog(client()->logTag(), 4 | 8, 0, "C_FORMAT_CREATE(%d,%s)", static_cast<int32_t>(number()),
            request->name.c_str());
  ProxyFMTFILE* owner = nullptr;
  ProxyFORMAT* start = nullptr;
  // With a start format the owner is the start conversation's, and the format file number in the
  // request is not used. A start number that is not found leaves owner null and fails below.
  if (request->startFormat != 0) {
    start = static_cast<ProxyFORMAT*>(
        FindConversation(client(), request->startFormat, kConvTypeFormat, wire::C_FORMAT_CREATE));
    if (start != nullptr) owner = start->owner_;
  } else {
    owner = FindFormatFileConversation(client(), request->formatFile);
  }
  if (owner == nullptr || owner->profile_ == nullptr || owner->formatFile() == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  // The name check: a creation of the same name pending on the format
  // file, then the profile's right to create it, then the directory.
  constexpr Status kUndecided{-1};
  // The value -1 marks that no check has decided yet, so a pending creation's kStatusExists skips
  // the rights test and the directory lookup.
  Status answer = kUndecided;
  ForEachFormatFileOn(owner->dataFile(), [&](ProxyFMTFILE& f) {
    for (ProxyFORMAT* other = f.formats_; other != nullptr; other = other->nextFormat_) {
      // A reserved name counts here even if its conversation isn't editing, unlike in
      // findEditor(). The comparison ignores case, so "Letter" blocks "LETTER".
      if (other != this && Live(*other) && other->format_ == nullptr &&
          strcasecmp(other->newName_.c_str(), request->name.c_str()) == 0) {
        answer = kStatusExists;
      }
    }
  });
  if (answer == kUndecided && request->name.size() > kMaxFormatNameBytes) {
    // Refused as absent, though an absent name is otherwise free to create.
    SendFail(client(), number(), kStatusAbsent);
    return false;
  }
  if (answer == kUndecided) {
    if (!ProfileMayEditFormat(owner->profile_.get(), request->name.c_str())) {
      answer = kStatusRefusedByRights;
    } else {
      FormatEntry found;
      // kStatusOk means here that the name is taken, kStatusAbsent that it is free.
      answer = FindFormatEntry(*owner->dataFile(), request->name.c_str(), &found);
    }
  }
  // A stored format of that name gives kStatusOk, which passes only with the replace flag. A
  // pending creation already gave kStatusExists, so the flag does not help against it.
  if (answer == kStatusOk && (request->flags & wire::kFormatCreateMayReplace) == 0)
    answer = kStatusExists;
  if (answer != kStatusOk && answer != kStatusAbsent) {
    SendFail(client(), number(), answer);
    return false;
  }
  newName_ = request->name;
  formatFlags_ |= kFormatNotStored;
  // The added reference keeps the start format usable until the save, even if its own conversation
  // ends before.
  if (start != nullptr && start->format_ != nullptr) {
    FmtFormatAddRef(start->format_);
    replaces_ = start->format_;
  }
  // Linking last means that a refused creation never reserves its name.
  link(owner);
  SendTo(*this, wire::BuildNoticeReply(wire::S_FORMAT_CREATE, number()));
  return true;
}

// The reply goes out on refusal too, with the status and the holder's name, and then no flag is
// set.
void ProxyFORMAT::startEdit() {
  std::string holder;
  Status status = checkWrite(&holder);
  if (status == kStatusOk) {
    formatFlags_ |= kFormatEditing;
    if (formatName().empty()) owner_->formatFlags_ |= kFmtDefinitionsEditing;
    client()->busy();
  }
  ClientLog(client()->logTag(), kFormatLogMask, 0, "S_FORMAT_EDIT_START(%d)=%d",
            static_cast<int32_t>(number()), StatusCode(status));
  SendTo(*this, wire::BuildRecordEditStartReply({number(), static_cast<uint32_t>(status), holder},
                                                wire::S_FORMAT_EDIT_START));
}

void ProxyFORMAT::stopEdit() {
  // Does nothing unless editing, so it can be called repeatedly. It must run while owner_ is still
  // set, or the owner's flag and the client's busy state would stay.
  if (owner_ == nullptr || (formatFlags_ & kFormatEditing) == 0) return;
  formatFlags_ &= ~kFormatEditing;
  if (formatName().empty()) owner_->formatFlags_ &= ~kFmtDefinitionsEditing;
  client()->idle();
}

void ProxyFORMAT::save(CommandEntry& entry) {
  const uint32_t reply = entry.conversation();
  wire::FormatSaveReply out{reply, 0, 0, {}};
  // Every way out of save() replies through here. The format number is filled in only on success,
  // and since it is read at this moment, it is that of the reloaded format.
  const auto finish = [&](Status status) {
    out.status = static_cast<uint32_t>(status);
    if (status == kStatusOk && format_ != nullptr) out.formatNumber = FormatGeneration(format_);
    ClientLog(client()->logTag(), kFormatLogMask, 0, "S_FORMAT_SAVE(%d)=%d",
              static_cast<int32_t>(number()), StatusCode(status));
    std::vector<uint8_t> bytes = wire::BuildFormatSaveReply(out);
    SendBuilt(client(), std::move(bytes));
  };
  std::optional<wire::FormatSaveCommand> request = wire::ParseFormatSaveCommand(entry.message());
  if (!request) return finish(kStatusDamagedFormat);
  if (owner_ == nullptr || owner_->formatFile() == nullptr) return finish(kStatusObjectMissing);
  const std::array<std::vector<uint8_t>, 5>& part = request->parts;

  // The right to write is tested here, whether or not the conversation
  // took the format for editing first.
  Status status = checkWrite(&out.holder);
  if (status != kStatusOk) return finish(status);
  FmtFile* formatFile = owner_->formatFile();
  DataFile* formatData = formatFile->file_;
  if (formatData->readOnly()) return finish(kStatusReadOnly);
  // The format file blob alone decides whether definitions are saved; term rules sent without it
  // are not stored.
  const bool definitions = !part[kPartFormatFileBlob].empty();
  // Nothing is stored unless every part will read back.
  if (definitions && !DefinitionsReadBack(part[kPartFormatFileBlob], part[kPartTermRules])) {
    return finish(kStatusDamagedFormatFile);
  }
  if (!part[kPartFormatBlob].empty() &&
      CheckFormatBlob(part[kPartFormatBlob].data(), part[kPartFormatBlob].size()) != kStatusOk) {
    return finish(kStatusDamagedFormat);
  }
  // The first save of a creation makes the format. From then on format_ is set, so the name is no
  // longer a reservation and a further save goes to the same format.
  if (format_ == nullptr) {
    status = FmtFormatCreate(formatFile, newName_.c_str(), &format_);
    if (status != kStatusOk) return finish(status);
  }

  bool listChanged = false;
  const std::string name = format_->name_;
  if (!part[kPartFormatBlob].empty()) {
    status = SaveFormatLayout(format_, part[kPartFormatBlob].data(),
                              static_cast<uint32_t>(part[kPartFormatBlob].size()), request->flags,
                              &listChanged);
  }
  // The extra text and the print specification belong to a stored format.
  FormatEntry stored;
  // Looked up after the layout was saved, so that an entry made by that step counts. Extra text
  // for a format with no entry fails with kStatusObjectMissing.
  const bool exists = FindFormatEntry(*formatData, name.c_str(), &stored) == kStatusOk;
  if (status == kStatusOk && !part[kPartExtraText].empty()) {
    status = exists ? SetFormatDescription(formatFile, name.c_str(), part[kPartExtraText].data(),
                                           static_cast<uint32_t>(part[kPartExtraText].size()))
                    : kStatusObjectMissing;
  }
  if (status == kStatusOk && !part[kPartPrintSpecification].empty()) {
    status = exists
                 ? SetFormatDefinitions(format_, part[kPartPrintSpecification].data(),
                                        static_cast<uint32_t>(part[kPartPrintSpecification].size()))
                 : kStatusObjectMissing;
  }
  if (status == kStatusOk && definitions) {
    status = SetFormatFileBlobs(formatFile, part[kPartFormatFileBlob].data(),
                                static_cast<uint32_t>(part[kPartFormatFileBlob].size()),
                                part[kPartTermRules].data(),
                                static_cast<uint32_t>(part[kPartTermRules].size()));
  }
  if (status == kStatusOk && replaces_ != nullptr) {
    // The new format takes over the profiles' entries of the one it
    // started from.
    if (owner_->profile_->namedItems() != nullptr) {
      CopyFormatRights(*owner_->profile_->namedItems(), replaces_->name_, name);
    }
    // Dropped once the rights are copied, so a second save does not copy them again. A save that
    // failed earlier keeps it for the next attempt.
    FmtFormatRelease(replaces_);
    replaces_ = nullptr;
  }
  if (status != kStatusOk) return finish(status);

  // Something has been stored now, so neither the format file nor its linked database may be
  // deleted on closing.
  formatData->deleteOnClose_ = false;
  if (owner_->database_ != nullptr && owner_->database_->dataFile_ != nullptr) {
    owner_->database_->dataFile_->deleteOnClose_ = false;
  }
  // The save stands in memory and is written again by the next flush; the
  // other clients are told of it either way.
  if (const Status flushed = DataFile::flush(formatData); !succeeded(flushed)) {
    ClientLog(client()->logTag(), kFormatLogMask, 0, "**ERROR**: C_FORMAT_SAVE(%d): flush %d",
              static_cast<int32_t>(number()), StatusCode(flushed));
  }
  NotifyFormatsChanged(*owner_, listChanged, false);

  if (definitions) {
    FmtFile* reloaded = nullptr;
    if (ReloadFormatFile(formatFile, &reloaded) == kStatusOk) {
      // The owner's profile must have the new definitions before the databases are attached and
      // the others are notified, as both steps work from the owner.
      owner_->profile_->setFormatFile(reloaded);
      FmtFileRelease(reloaded);
      if (owner_->database_ != nullptr && owner_->database_->dataFile_ != nullptr) {
        AttachFormatFile(*owner_, *owner_->database_);
        UpdateNumericFields(owner_->database_->dataFile_);
      }
      // This conversation's own format is reloaded in there as well; passing this only spares it
      // the notice.
      NotifyFormatFileChanged(*owner_, this);
    }
  } else if (!part[kPartFormatBlob].empty()) {
    FmtFormat* fresh = nullptr;
    if (ReloadFormat(format_, &fresh) == kStatusOk) {
      FmtFormat* old = format_;
      // The old format is released last: the other holders are found by comparing with its
      // pointer, so it must stay alive until they have been switched. If the reload fails,
      // everyone keeps the old one.
      format_ = fresh;
      ReplaceFormatEverywhere(*this, old, fresh);
      FmtFormatRelease(old);
    }
  }
  formatFlags_ &= ~kFormatNotStored;
  finish(kStatusOk);
}

// No reply is sent in any case. A nonzero byte sets the mark and zero takes it back.
void ProxyFORMAT::markDeleted(CommandEntry& entry) {
  const std::optional<uint8_t> mark = wire::MessageReader(entry.message()).u8(18);
  if (!mark || format_ == nullptr) return;
  if (checkWrite(nullptr) != kStatusOk) {
    ClientLog(client()->logTag(), kFormatLogMask, 0, "C_FORMAT_MARK_DELETED(%d): refused",
              static_cast<int32_t>(number()));
    return;
  }
  format_->deletePending_ = *mark != 0;
  if (owner_ != nullptr) NotifyFormatsChanged(*owner_, true, false);
}

void ProxyFORMAT::saveAppearance(CommandEntry& entry) {
  const std::optional<std::vector<uint8_t>> data =
      wire::ParseFormatAppearanceCommand(entry.message());
  if (!data || format_ == nullptr) return;
  if (checkWrite(nullptr) != kStatusOk) {
    ClientLog(client()->logTag(), kFormatLogMask, 0, "C_FORMAT_SAVE_APPEARANCE(%d): refused",
              static_cast<int32_t>(number()));
    return;
  }
  // C_FORMAT_SAVE_APPEARANCE has no reply: a block not replaced is logged.
  if (const Status replaced =
          ReplaceFormatBlock(format_, data->data(), static_cast<uint32_t>(data->size()));
      replaced != kStatusOk) {
    ClientLog(client()->logTag(), kFormatLogMask, 0, "**ERROR**: C_FORMAT_SAVE_APPEARANCE(%d)=%d",
              static_cast<int32_t>(number()), StatusCode(replaced));
  }
}

void ProxyFORMAT::sendPrintData(CommandEntry& entry) {
  const uint32_t reply = entry.conversation();
  ClientLog(client()->logTag(), kFormatRequestLogMask, 0, "C_PRINTDATA_GET(%d,%d)",
            static_cast<int32_t>(reply), static_cast<int32_t>(number()));
  if (format_ == nullptr) {
    ClientLog(client()->logTag(), kFormatRequestLogMask, 0, "**ERROR**: Invalid FORMAT handle");
    // Failure and data both go to the conversation that asked, not to this format's own number.
    return SendFail(client(), reply, kStatusObjectMissing);
  }
  std::vector<uint8_t> data;
  // A format without print data (or unreadable data) sends none.
  (void)ReadFormatDefinitions(format_, &data);
  std::vector<uint8_t> bytes =
      wire::BuildCountedReply(wire::S_PRINTDATA, reply, data.data(), data.size());
  if (!SendBuilt(client(), std::move(bytes))) SendFail(client(), reply, kStatusOutOfMemory);
}

void SendFormatStatuses(ProxyFMTFILE& formatFile) {
  for (ProxyFORMAT* format = formatFile.formats_; format != nullptr; format = format->nextFormat_) {
    // A creation not yet saved has no format object and so no status to report.
    if (!Live(*format) || format->format_ == nullptr) continue;
    SendTo(*format, wire::BuildFormatStatusNotice(
                        format->number(), FormatStatusValue(formatFile, format->format_->name_)));
  }
}

void ForgetFormatFile(ProxyFMTFILE& formatFile) {
  while (ProxyFORMAT* format = formatFile.formats_) {
    // Editing must end before owner_ is cleared, since stopEdit() returns at once without an
    // owner. The conversations live on, and checkWrite() then answers kStatusObjectMissing.
    format->stopEdit();
    formatFile.formats_ = format->nextFormat_;
    format->owner_ = nullptr;
    format->nextFormat_ = nullptr;
  }
}

namespace {

// Every format-file conversation on formatData but origin takes the
// definitions and is told once until it answers; the format conversations
// on them reopen their formats (from the definitions' file) and are told,
// but for originFormat.
void SpreadDefinitions(const DataFile* formatData, FmtFile* definitions, const ProxyFMTFILE* origin,
                       const ProxyFORMAT* originFormat) {
  ForEachFormatFileOn(formatData, [&](ProxyFMTFILE& f) {
    if (&f != origin) {
      f.profile_->setFormatFile(definitions);
      // The flag holds back further notices while one is unanswered; the new definitions are taken
      // over regardless.
      if ((f.formatFlags_ & kFmtFileChangedUnacknowledged) == 0) {
        f.formatFlags_ |= kFmtFileChangedUnacknowledged;
        SendTo(f, wire::BuildNoticeReply(wire::S_FMTFILE_CHANGED, f.number()));
      }
    }
    // The origin's own formats are walked too, since they were also read from the old definitions.
    for (ProxyFORMAT* format = f.formats_; format != nullptr; format = format->nextFormat_) {
      if (!Live(*format) || format->format_ == nullptr) continue;
      FmtFormat* fresh = nullptr;
      if (ReloadFormat(format->format_, &fresh, definitions) == kStatusOk) {
        FmtFormatRelease(format->format_);
        format->format_ = fresh;
      } else {
        format->format_->flags_ |= kFmtFormatNotFound;  // stale: kept by its holders only
      }
      // Tested only after the reload, so a conversation that gets no notice still has the fresh
      // format.
      if (format == originFormat || (format->formatFlags_ & kFormatChangedUnacknowledged) != 0)
        continue;
      format->formatFlags_ |= kFormatChangedUnacknowledged;
      SendTo(*format, wire::BuildNoticeReply(wire::S_FORMAT_CHANGED, format->number()));
    }
  });
}

}  // namespace

void NotifyFormatFileChanged(ProxyFMTFILE& origin, ProxyFORMAT* originFormat) {
  SpreadDefinitions(origin.dataFile(), origin.formatFile(), &origin, originFormat);
}

void NotifyFormatFileReplaced(DataFile* formatData, FmtFile* definitions) {
  // Without an origin, every conversation on the file is switched and told.
  SpreadDefinitions(formatData, definitions, nullptr, nullptr);
  // The databases linked to the conversations take the new rules and
  // custom sequence.
  ForEachFormatFileOn(definitions->file_, [](ProxyFMTFILE& f) {
    if (f.database_ != nullptr && f.database_->dataFile_ != nullptr)
      AttachFormatFile(f, *f.database_);
  });
}

// The caller must have switched origin already and must hold a reference to oldFormat until this
// returns. Holders are matched by pointer, across all clients.
void ReplaceFormatEverywhere(ProxyFORMAT& origin, FmtFormat* oldFormat, FmtFormat* newFormat) {
  ForEachConversation([&](ConvObject& o) {
    if (!Live(o) || o.type() != kConvTypeFormat) return;
    ProxyFORMAT& format = static_cast<ProxyFORMAT&>(o);
    if (format.format_ != oldFormat || &format == &origin) return;
    // Each holder gets a reference of its own, taken before the old one is given up.
    FmtFormatAddRef(newFormat);
    FmtFormatRelease(format.format_);
    format.format_ = newFormat;
    if ((format.formatFlags_ & kFormatChangedUnacknowledged) != 0) return;
    format.formatFlags_ |= kFormatChangedUnacknowledged;
    SendTo(format, wire::BuildNoticeReply(wire::S_FORMAT_CHANGED, format.number()));
  });
}

void NotifyFormatsChanged(ProxyFMTFILE& origin, bool listChanged, bool nameChanged) {
  // Both changes travel as bits of one byte, so a single notice can carry the two.
  const uint8_t bits = static_cast<uint8_t>((listChanged ? wire::kChangedFormatList : 0) |
                                            (nameChanged ? wire::kChangedFormatNames : 0));
  SendChanged(origin, bits, false);
}

}  // namespace norvane::engine
