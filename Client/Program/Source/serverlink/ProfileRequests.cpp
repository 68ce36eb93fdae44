/*
 * Loads, applies, lists, reads, edits, saves and deletes the access profiles of a file opened on a
 * server. RFORMATFILE starts the requests: loadProfile answers from the profile in use where it
 * can and otherwise asks the server, and applyProfile puts a loaded record in force locally before
 * the server is told. Each request is a conversation whose onMessage turns replies into a record,
 * callbacks or a status. The status comes last, so a request that reads as done has its results in
 * place. Key bytes pass through short-lived buffers that are wiped after use.
 */
#include "Client/Program/Source/serverlink/ProfileRequests.h"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ProfileMessages.h"
#include "Engine/storage/shared/ByteBuffer.h"

namespace norvane {
namespace {

// Marks rights that are taken as they stand. kRightsAlways contains this bit, so a value that was
// normalised once passes through again unchanged.
constexpr std::uint32_t kRightsComplete = 0x20000;
constexpr std::uint32_t kRightChangeFormatFile = 0x800;
constexpr std::uint32_t kRightsWithFormatFile = 0x380000;
constexpr std::uint32_t kRightsAlways = 0x60000;
// The bits of a field's attribute word that belong to the profile; masking with them leaves the
// rest of the word alone.
constexpr std::uint16_t kProfileAttributeBits = kAttributeProfileHidden | kAttributeProfileReadOnly;
constexpr std::uint8_t kRestrictReadOnly = 0x1;
constexpr std::uint8_t kRestrictHidden = 0x2;
// The selector of a challenge names the 8 bytes of the 16-byte key that serve as the secret: 0 for
// bytes 0 to 7, 1 for bytes 8 to 15.
constexpr std::uint16_t kSelectorFirstHalf = 0;
constexpr std::uint16_t kSelectorSecondHalf = 1;
constexpr Status kStatusBadSelector{35};

// A private-heap copy of the text (null for an empty one, as the record
// keeps no empty texts); false when memory runs out.
bool HeapText(const std::string& text, char** out) {
  *out = nullptr;
  if (text.empty()) {
    return true;
  }
  *out = static_cast<char*>(PrivateHeapAlloc(text.size() + 1));
  // *out is null at this point, so the caller finds null after a failure as well as for an empty
  // text.
  if (*out == nullptr) {
    return false;
  }
  std::memcpy(*out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

// Adds the rights that a value without kRightsComplete leaves unsaid. 0 becomes 0x60000; 0x800
// becomes 0x3E0800, as 0x380000 and 0x60000 are both added; 0x20001 has the complete bit and stays
// as it is.
std::uint32_t NormaliseProfileRights(std::uint32_t rights) {
  if ((rights & kRightsComplete) != 0) {
    return rights;
  }
  if ((rights & kRightChangeFormatFile) != 0) {
    rights |= kRightsWithFormatFile;
  }
  return rights | kRightsAlways;
}

// ---- the profile loads ------------------------------------------------

ProfileConversation::ProfileConversation(RFORMATFILE* formatFile, const char* traceName,
                                         std::int16_t number, const std::uint8_t key[16])
    : IRConv(formatFile->server(), traceName), number_(number), formatFile_(formatFile) {
  // A null key stands for the default key, so key_ holds 16 usable bytes from here on.
  std::memcpy(key_, key != nullptr ? key : DefaultPasswordKey(), sizeof key_);
}

ProfileConversation::~ProfileConversation() { WipeKeyBytes(key_, sizeof key_); }

// Returns the length without the zero byte, which needs room too: "abc" takes a size of 4 and
// returns 3. 0 means either an empty name or a buffer that is null or too small, and in the latter
// case nothing is written.
std::size_t ProfileConversation::copyProfileName(char* buffer, std::size_t size) const {
  const char* name = record_.profileName != nullptr ? record_.profileName : "";
  const std::size_t length = std::strlen(name);
  if (buffer == nullptr || length + 1 > size) {
    return 0;
  }
  std::memcpy(buffer, name, length + 1);
  return length;
}

// Hands out the unscrambled key; the caller has to wipe its copy, as applyProfileWith does.
void ProfileConversation::getKey(std::uint8_t out[16]) const {
  std::memcpy(out, key_, sizeof key_);
}

RPROFILE_LOAD* RPROFILE_LOAD::start(RFORMATFILE* formatFile, std::int16_t number, const char* name,
                                    const std::uint8_t key[16]) {
  auto* request = new RPROFILE_LOAD(formatFile, "RPROFILE_LOAD", number, key);
  if (request == nullptr) {
    return nullptr;
  }
  // Set before the command goes out, because the answer to a challenge is sent through this
  // pointer.
  request->challenge_.conversation = request;
  request->send(name);
  return request;
}

// Scrambles a copy, since key_ must stay intact: a challenge is answered from it and
// applyProfileWith reads it later. The refuse flag is on, so a server that announced option bit 0
// or 1 gets zeros and the withheld mark and has to ask by challenge. The scrambled bytes pass
// through the local array, the command and the built message, and each of them is wiped.
void RPROFILE_LOAD::send(const char* profileName) {
  wire::ProfileLoadCommand command;
  command.formatFile = formatFile_->convId();
  command.profile = number_;
  std::uint8_t scrambled[16];
  std::memcpy(scrambled, key_, sizeof scrambled);
  command.challenge = ScramblePasswordKey(scrambled, server(), true);
  std::memcpy(command.answer.data(), scrambled, sizeof scrambled);
  WipeKeyBytes(scrambled, sizeof scrambled);
  command.name = profileName != nullptr ? profileName : "";
  std::vector<std::uint8_t> built = wire::BuildProfileLoadCommand(command);
  WipeKeyBytes(command.answer.data(), command.answer.size());
  SendPending(this, wire::C_PROFILE_LOAD, built);
  WipeKeyBytes(built.data(), built.size());
}

// The server either sends S_PROFILE straight away or first challenges and confirms. A matching
// confirmation changes nothing here: the request stays pending until the profile arrives. A
// confirmation without an answered challenge counts as a mismatch and fails the whole server, not
// just this request.
void RPROFILE_LOAD::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_PROFILE:
      onProfile(message);
      break;
    case wire::S_PWD_CHALLENGE:
      onChallenge(message);
      break;
    case wire::S_PWD_CONFIRM:
      if (CheckPasswordConfirm(challenge_, message) == kStatusConfirmMismatch) {
        // The server's failure walk fails this request too.
        FailServerOnConfirmMismatch(server());
      }
      break;
    case wire::S_FAIL:
      setStatus(StatusOfFail(message));
      break;
    default:
      break;
  }
}

void RPROFILE_LOAD::onProfile(const wire::MessageReader& message) {
  // Makes sure the verdict at 16 is there before it is read below without a check.
  if (message.size() < 26) {
    failNotUnderstood();
    return;
  }
  // Looked at before the full parse, so a refusal is reported as one whatever the rest of the
  // reply holds.
  if (*message.u16(16) == wire::kProfileVerdictRefused) {
    setStatus(FailedStatus(kStatusProfileRefused));
    return;
  }
  // A name or field flags that run past the message, or a name whose zero
  // byte is not where its length says, make the reply unusable.
  const std::optional<wire::ProfileReply> reply = wire::ParseProfileReply(WholeMessage(message));
  if (!reply) {
    setStatus(FailedStatus(kStatusProfileRefused));
    return;
  }
  // A wrong password is no failure of the request: the record is still filled and the state
  // becomes done, with accepted_ false. A verdict other than these two leaves accepted_ as it was.
  if (reply->verdict == wire::kProfileVerdictAccepted) {
    accepted_ = true;
  } else if (reply->verdict == wire::kProfileVerdictWrongPassword) {
    accepted_ = false;
  }
  // Frees the texts and flags of an earlier reply before their pointers are overwritten.
  record_.free();
  record_.rights = NormaliseProfileRights(reply->options);
  if (!reply->fieldRights.empty()) {
    record_.fieldFlags = static_cast<std::uint8_t*>(PrivateHeapAlloc(reply->fieldRights.size()));
    // The count is set only together with a copied array, so applyProfileWith does not walk flags
    // that could not be allocated.
    if (record_.fieldFlags != nullptr) {
      std::memcpy(record_.fieldFlags, reply->fieldRights.data(), reply->fieldRights.size());
      record_.fieldFlagCount = static_cast<std::uint32_t>(reply->fieldRights.size());
    }
  }
  record_.number = static_cast<std::int16_t>(reply->profile);
  // A request made by name starts with number -1 and learns the real number here.
  number_ = record_.number;
  // A text that cannot be copied stays null, as an empty one does.
  (void)HeapText(reply->name, &record_.profileName);
  (void)HeapText(reply->mainFormat, &record_.formatName);
  (void)HeapText(reply->shortUserName, &record_.shortUserName);
  (void)HeapText(reply->longUserName, &record_.longUserName);
  setStatus(kStateDone);
}

// Picks the secret from the key by selector: with 1, AnswerPasswordChallenge gets key_ + 8 and a
// length of 8. A message too short for a selector is not understood, and a selector such as 2 ends
// the request with status 35.
void RPROFILE_LOAD::onChallenge(const wire::MessageReader& message) {
  const std::optional<std::uint16_t> selector = message.u16(14);
  Status result = kStatusBadSelector;
  if (!selector) {
    result = kStatusNotUnderstood;
  } else if (*selector == kSelectorFirstHalf || *selector == kSelectorSecondHalf) {
    result = AnswerPasswordChallenge(&challenge_, message, key_ + 8 * *selector, 8);
  }
  // Success sets no status, as the confirmation and the profile are still to come.
  if (result != kStatusOk) {
    setStatus(FailedStatus(result));
  }
}

// The command carries a zero word and no profile number; it is sent on the conversation of this
// request. The result only tells whether the block was accepted for sending, as no reply is
// awaited.
Status RPROFILE_LOAD::makeCurrent() {
  const std::vector<std::uint8_t> built =
      wire::MessageWriter::command(wire::C_PROFILE_MAKE_CURRENT, 0).u16(0).finish();
  return sendBlock(wire::C_PROFILE_MAKE_CURRENT, built.data(), built.size(), 0) != 0
             ? kStatusOk
             : kStatusFailed;
}

// Answers a load of the profile already in use without a message to the server. The record is a
// copy of the current profile, and the given key counts as accepted when it equals the key in
// force. An unequal key still yields a finished request, only with accepted_ false; null is
// returned when the record cannot be copied.
RPROFILE_BUILTIN* RPROFILE_BUILTIN::create(RFORMATFILE* formatFile, const std::uint8_t key[16]) {
  std::int16_t current = -1;
  std::uint8_t currentKey[16];
  formatFile->getProfileKey(&current, currentKey);
  auto* request = new RPROFILE_BUILTIN(formatFile, "RPROFILE_BUILTIN", current, key);
  if (request == nullptr || !request->record_.copyFrom(formatFile->currentProfile())) {
    WipeKeyBytes(currentKey, sizeof currentKey);
    if (request != nullptr) {
      request->Release();
    }
    return nullptr;
  }
  request->accepted_ = PasswordKeysEqual(request->key_, currentKey);
  WipeKeyBytes(currentKey, sizeof currentKey);
  request->setStatus(kStateDone);
  return request;
}

// ---- listing, reading and editing -------------------------------------

RListProfiles::RListProfiles(RFORMATFILE* formatFile, ProfileListFunction function, void* user)
    : IRConv(formatFile->server(), "RListProfiles"),
      formatFile_(formatFile),
      function_(function),
      user_(user) {}

RListProfiles::~RListProfiles() = default;

// Passes entries on as each S_LIST arrives, so the function may have been called before a later
// S_FAIL ends the request. The name pointer belongs to the parsed reply and is valid only during
// the call. An S_LIST does not finish the request; S_END does.
void RListProfiles::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_LIST) {
    const std::optional<std::vector<wire::ProfileListEntry>> entries =
        wire::ParseProfileListReply(WholeMessage(message));
    if (!entries) {
      failNotUnderstood();
      return;
    }
    for (const wire::ProfileListEntry& entry : *entries) {
      if (function_ != nullptr) {
        function_(user_, static_cast<std::int16_t>(entry.number), entry.name.c_str());
      }
    }
  } else if (code == wire::S_END) {
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
  }
}

RLoadFullProfile::RLoadFullProfile(RFORMATFILE* formatFile, ProfilePartsSink* sink)
    : IRConv(formatFile->server(), "RLoadFullProfile"), formatFile_(formatFile), sink_(sink) {}

// The sink goes before the format file, as it was taken after it.
RLoadFullProfile::~RLoadFullProfile() = default;

void RLoadFullProfile::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
    return;
  }
  if (code != wire::S_PROFILE_GET) {
    return;
  }
  const std::optional<wire::ProfileGetReply> reply =
      wire::ParseProfileGetReply(WholeMessage(message));
  if (!reply) {
    failNotUnderstood();
    return;
  }
  if (sink_) {
    ProfilePartsSink::Part parts[wire::kProfileItemCount];
    // The item count comes from the server and is capped to the size of the array.
    for (std::size_t i = 0; i < std::min<std::size_t>(reply->itemCount, wire::kProfileItemCount);
         ++i) {
      parts[i] = {reply->items[i].data(), reply->items[i].size()};
    }
    // The parts point into the parsed reply, so the sink has to copy what it wants to keep before
    // it returns. Bits 0 and 1 of the flags become the two booleans: flags of 2 give false, true.
    sink_->receive(parts, NormaliseProfileRights(reply->options), (reply->flags & 1) != 0,
                   (reply->flags & 2) != 0);
  }
  setStatus(kStateDone);
}

REditProfileConv::REditProfileConv(RFORMATFILE* formatFile)
    : IRConv(formatFile->server(), "REditProfileConv"), formatFile_(formatFile) {}

REditProfileConv::~REditProfileConv() = default;

// Only the server's go-ahead or its refusal ends the request; other codes leave it pending.
void REditProfileConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_PROFILE_START_EDITING) {
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
  }
}

// Returns 1 when the command was queued and 0 otherwise, also for a null conversation. What the
// server makes of it is not reported here.
int SaveProfileCommand(IRConv* conversation, std::uint16_t number, bool isCurrent,
                       const ProfileSaveData& save) {
  if (conversation == nullptr) {
    return 0;
  }
  wire::ProfileSaveCommand command;
  command.profile = number;
  command.flags = isCurrent ? wire::kProfileSaveMakeDefault : 0;
  command.options = save.value;
  // Without a key, the mask and digest stay as the command was constructed.
  if (save.key != nullptr) {
    std::uint8_t scrambled[16];
    std::memcpy(scrambled, save.key, sizeof scrambled);
    command.passwordMask = ScramblePasswordKey(scrambled, nullptr, false);
    std::memcpy(command.maskedDigest.data(), scrambled, sizeof scrambled);
    WipeKeyBytes(scrambled, sizeof scrambled);
  }
  command.name = save.name != nullptr ? save.name : "";
  if (save.data != nullptr) {
    command.fieldRights.assign(save.data, save.data + save.dataLength);
  }
  if (save.textList != nullptr) {
    command.formatList.assign(save.textList, save.textList + save.textListLength);
  }
  // Ties the positions in save.texts to the command's fields: 0 main format, 1 short user name, 2
  // long user name, 3 IP address. Callers must fill the array in this order; a null entry is sent
  // as an empty text.
  std::string* texts[4] = {&command.mainFormat, &command.shortUserName, &command.longUserName,
                           &command.ipAddress};
  for (int i = 0; i < 4; ++i) {
    *texts[i] = save.texts[i] != nullptr ? save.texts[i] : "";
  }
  std::vector<std::uint8_t> built = wire::BuildProfileSaveCommand(command);
  WipeKeyBytes(command.maskedDigest.data(), command.maskedDigest.size());
  const int queued = conversation->sendBlock(wire::C_PROFILE_SAVE, built.data(), built.size(), 0);
  // The built message holds the scrambled key too, so it is wiped whether or not it was queued.
  WipeKeyBytes(built.data(), built.size());
  return queued != 0 ? 1 : 0;
}

// kStatusOk means that the command was queued, not that the server has deleted the profile.
Status DeleteProfileCommand(IRConv* conversation, std::int16_t number) {
  if (conversation == nullptr) {
    return kStatusFailed;
  }
  const std::vector<std::uint8_t> built = wire::BuildProfileDeleteCommand(0, number);
  return conversation->sendBlock(wire::C_PROFILE_DELETE, built.data(), built.size(), 0) != 0
             ? kStatusOk
             : kStatusFailed;
}

// ---- the format file's side -------------------------------------------

Status RFORMATFILE::loadProfile(ProfileConversation** out, std::int16_t number, const char* name,
                                const std::uint8_t* key) {
  *out = nullptr;
  const char* current = currentProfileName();
  // A number of -1 means "by name". With profile 2, "Clerk", in use, the name "clerk" is answered
  // locally since case is ignored, while another name or a null one goes to the server.
  const bool byOtherName = number == -1 && (name == nullptr || strcasecmp(name, current) != 0);
  // A real number decides alone, whatever the name. With profile 2 in use, 3 goes to the server
  // and 2 does not; when the file has no profiles, any number is answered from the current one.
  const bool byOtherNumber = number != -1 && number != currentProfile_.number && profileCount_ != 0;
  if (byOtherName || byOtherNumber) {
    *out = RPROFILE_LOAD::start(this, number, name, key);
  } else {
    *out = RPROFILE_BUILTIN::create(this, key != nullptr ? key : DefaultPasswordKey());
  }
  return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

void RFORMATFILE::applyProfile(ProfileApplyTarget& target, ProfileConversation* request) {
  // Forgets the number in use, so that loading the current profile again passes the comparison in
  // applyProfileWith and its key and rights are applied anew.
  currentProfile_.number = -1;
  applyProfileWith(target, true, request);
}

void RFORMATFILE::clearProfile(ProfileApplyTarget& target) {
  applyProfileWith(target, false, nullptr);
}

// Either lifts the profile's restrictions or puts the request's record in force, and then has the
// request tell the server. clearProfile passes no request, so the server hears nothing of a
// clearing.
void RFORMATFILE::applyProfileWith(ProfileApplyTarget& target, bool profilesInUse,
                                   ProfileConversation* request) {
  if (!profilesInUse) {
    for (int field = 0; field < target.fieldCount(); ++field) {
      target.setAttributeWord(field, target.attributeWord(field) & ~kProfileAttributeBits);
    }
    // The profile's name stays; everything else it granted goes.
    char* name = currentProfile_.profileName;
    // Detached first, or free() would release the name that is put back afterwards.
    currentProfile_.profileName = nullptr;
    currentProfile_.free();
    currentProfile_.profileName = name;
    // Every right bit set, the same value that the target is given below.
    currentProfile_.rights = 0xFFFFFFFF;
    currentProfile_.number = 0;
    setProfileKey(DefaultPasswordKey());
    target.setRightsAndProfile(0xFFFFFFFF, 0);
  } else if (request != nullptr && request->profileNumber() != currentProfile_.number) {
    // From here on the rights, number and field flags are read from currentProfile_, not from the
    // request.
    request->takeRecord(currentProfile_);
    std::uint8_t key[16];
    request->getKey(key);
    setProfileKey(key);
    WipeKeyBytes(key, sizeof key);
    // The flags come from the server and the fields from the target, so the loop stops at the
    // shorter of the two.
    const int fields =
        std::min<int>(static_cast<int>(currentProfile_.fieldFlagCount), target.fieldCount());
    for (int field = 0; field < fields; ++field) {
      const std::uint8_t restriction = currentProfile_.fieldFlags[field];
      std::uint16_t word = target.attributeWord(field) & ~kProfileAttributeBits;
      // Hidden wins over read-only: a restriction of 3 sets only the hidden bit. A restriction of
      // 0 leaves both bits cleared.
      if ((restriction & kRestrictHidden) != 0) {
        word |= kAttributeProfileHidden;
      } else if ((restriction & kRestrictReadOnly) != 0) {
        word |= kAttributeProfileReadOnly;
      }
      target.setAttributeWord(field, word);
    }
    target.setRightsAndProfile(currentProfile_.rights, currentProfile_.number);
    // Called once the attribute words and rights are all in place, so the target reacts to the
    // finished state.
    target.rightsChanged();
  }
  // The rights are applied here either way; a server that was not told
  // keeps the profile it had, which the trace says.
  if (request != nullptr && request->makeCurrent() != kStatusOk) {
    TraceLog(1, 0, "applyProfile: the server was not told of profile %d",
             static_cast<int>(currentProfile_.number));
  }
}

Status RFORMATFILE::requestProfileList(bool allProfiles, RListProfiles** out,
                                       ProfileListFunction function, void* user) {
  *out = nullptr;
  auto* request = new RListProfiles(this, function, user);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  // An addition to the command only when not all profiles are wanted; otherwise the flags are 0.
  const std::uint8_t listedOnly = allProfiles ? 0 : wire::kProfileListListedOnly;
  return HandOut(request, out,
                 SendPending(request, wire::C_PROFILE_LIST,
                             wire::BuildProfileListCommand(0, convId(), listedOnly)));
}

Status RFORMATFILE::loadFullProfile(RLoadFullProfile** out, std::int16_t number,
                                    ProfilePartsSink* sink) {
  *out = nullptr;
  // Reads a profile's parts for the sink and leaves currentProfile_ untouched, so any profile can
  // be read without being put in force.
  auto* request = new RLoadFullProfile(this, sink);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  return HandOut(
      request, out,
      SendPending(request, wire::C_PROFILE_GET, wire::BuildProfileGetCommand(0, convId(), number)));
}

Status RFORMATFILE::startProfileEditing(REditProfileConv** out, std::uint32_t value) {
  *out = nullptr;
  // The request is done when the server answers with S_PROFILE_START_EDITING; until then editing
  // has not been granted.
  auto* request = new REditProfileConv(this);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  return HandOut(request, out,
                 SendPending(request, wire::C_PROFILE_START_EDITING,
                             wire::BuildProfileStartEditingCommand(0, convId(), value)));
}

}  // namespace norvane
