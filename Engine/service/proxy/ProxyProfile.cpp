/*
 * Carries out a client's work with the profiles of a format file: listing and reading them,
 * switching to another one, and changing or deleting them. Listing and reading run on the
 * format-file conversation and keep no state, while loading and editing open conversations of
 * their own. A load puts the profile in a private record and checks the password answer; the
 * format-file conversation's current profile changes only when a later command makes the loaded
 * one current. An editor shares that current profile record and marks the format file as being
 * edited, which keeps a second editor out until the first is destroyed.
 */
#include "Engine/service/proxy/ProxyProfile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyFormat.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProfileMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/NamedItems.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/ProfileEditing.h"
#include "Engine/storage/ProfileLists.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/Hash64.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kProfileLogMask = 12;
constexpr uint32_t kErrorLogMask = 1;
constexpr uint32_t kLowThirtyBits = 0x3FFFFFFF;
constexpr uint32_t kEveryOption = 0xFFFFFFFF;
// Entries of one S_LIST stay below this.
constexpr size_t kListEntryBytes = 251;
// The right reported for the fields of a profile whose password was not accepted.
constexpr uint8_t kRefusedFieldRight = 3;

// A missing format file or a count of zero or less gives 0, so the result can be used directly as
// a size.
uint32_t FieldCountOf(const FmtFile* f) {
  return f != nullptr && f->fieldCount() > 0 ? f->fieldCount() : 0;
}

// The options a profile conversation passes on: the stored word with its
// defaults, low 30 bits, with the two format-list bits.
uint32_t ProfileOptions(NamedItemStore& items, int32_t profile) {
  const std::string section = ProfileSection(profile);
  // The mask drops whatever the stored word has in its top two bits: 0xC0000005 becomes 0x00000005
  // before the list bits are added.
  return (ReadProfileOptions(items, section) & kLowThirtyBits) |
         ProfileFormatListKinds(items, section, profile == 0);
}

// Tries the password check with no answer at all; a profile that does not let this through is
// protected.
bool IsProtected(NamedItemStore& items, int32_t profile) {
  return !ProfilePasswordMatches(items, profile, nullptr, 0);
}

// The default profile is stored as decimal text and compared as text, so "3" names profile 3 but
// "03" does not. An empty or unreadable value names no profile.
bool IsDefault(NamedItemStore& items, int32_t profile) {
  std::string value;
  if (items.readNamedItem(kProfileHeaderSection, "Default", &value) != kStatusOk) return false;
  // The cut cannot create a false match: the longest 32-bit number takes 11 characters, so a value
  // cut to 12 still differs from it.
  if (value.size() > 12) value.resize(12);
  return value == std::to_string(profile);
}

// An empty text still yields one byte, the terminating zero.
std::vector<uint8_t> TextItem(const std::string& text) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// An entry that cannot be read comes back as empty text, the same as one stored empty; callers
// cannot tell them apart.
std::string ReadText(NamedItemStore& items, const std::string& section, const char* key) {
  std::string value;
  if (items.readNamedItem(section, key, &value) != kStatusOk) return {};
  // Texts go out zero-terminated: a stored zero byte ends them.
  return value.substr(0, value.find('\0'));
}

// If the reply cannot be sent, the client is sent the much smaller failure message, so it is not
// left waiting without a word.
void SendOrFail(Client* client, uint32_t conversation, const std::vector<uint8_t>& reply) {
  if (!SendCopy(client, reply.data(), reply.size()))
    SendFail(client, conversation, kStatusOutOfMemory);
}

// The password digest a save carries: the two 8-byte halves unmasked by the
// hash of the mask's 4 bytes.
std::array<uint8_t, wire::kProfileDigestBytes> UnmaskedDigest(
    const wire::ProfileSaveCommand& save) {
  // The mask is laid out in little-endian order whatever the host, since the hash depends on the
  // order of the bytes.
  uint8_t maskBytes[4];
  putLe32(maskBytes, save.passwordMask);
  uint8_t hash[8];
  HashBytes64(hash, maskBytes, sizeof maskBytes);
  std::array<uint8_t, wire::kProfileDigestBytes> digest = save.maskedDigest;
  // XOR with the same byte undoes the masking. The hash has 8 bytes and is used again for the
  // second half, so digest bytes 3 and 11 are both combined with hash[3].
  for (size_t i = 0; i < digest.size(); ++i) digest[i] ^= hash[i % sizeof hash];
  // The hash would unmask the digest, so it does not stay on the stack. The returned digest is the
  // caller's to wipe.
  WipeKeyBytes(hash, sizeof hash);
  return digest;
}

// C_PROFILE_LIST, on the format-file conversation.
bool ListProfilesRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  // Replies go to the conversation number named in the request, not to the number of the
  // format-file conversation this runs on.
  const uint32_t reply = entry.conversation();
  NamedItemStore* items =
      f.profile_ != nullptr && f.formatFile() != nullptr ? f.profile_->namedItems() : nullptr;
  if (items == nullptr) {
    ClientLog(f.client()->logTag(), kErrorLogMask, 0, "**ERROR**: C_PROFILE_LIST: invalid hFRM");
    SendFail(f.client(), reply, kStatusObjectMissing);
    return true;
  }
  const bool listedOnly = wire::ProfileListAsksListedOnly(entry.message());
  std::vector<uint8_t> entries;
  // A profile that is left out also returns true, so the walk goes on to the next one.
  ForEachProfile(*items, [&](int32_t number, const std::string& section) {
    const std::string name = ProfileName(*items, number);
    if (name.empty()) return true;
    if (listedOnly && (ReadProfileOptions(*items, section) & wire::kProfileOptionListed) == 0)
      return true;
    // What has been collected is sent before the new entry would reach the limit. With 240 bytes
    // collected, a name of 10 gives 250 and is added; a name of 11 gives 251, so the 240 bytes go
    // out first and the name starts the next message.
    if (entries.size() + name.size() >= kListEntryBytes) {
      SendOrFail(f.client(), reply, wire::BuildNameListReply(reply, entries));
      entries.clear();
    }
    wire::AppendProfileListEntry(entries, number, name);
    return true;
  });
  if (!entries.empty()) SendOrFail(f.client(), reply, wire::BuildNameListReply(reply, entries));
  // Closes the list even when no profile qualified; the end message is then the whole answer.
  SendEnd(f.client(), reply);
  return true;
}

// C_PROFILE_GET, on the format-file conversation.
bool GetProfileRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const uint32_t reply = entry.conversation();
  // A request that cannot be parsed becomes profile -1, which is answered further down as an
  // absent profile.
  const int16_t profile = wire::ParseProfileGetCommand(entry.message()).value_or(-1);
  ClientLog(f.client()->logTag(), kProfileLogMask, 0, "C_PROFILE_GET(%d,%d)",
            static_cast<int32_t>(entry.parentNumber()), profile);
  NamedItemStore* items =
      f.profile_ != nullptr && f.formatFile() != nullptr ? f.profile_->namedItems() : nullptr;
  // Rights are tested before the profile is looked up, so a client without them gets the same
  // refusal whether or not the profile exists.
  if (!IsAdministrator(f.profile_.get())) {
    SendFail(f.client(), reply, kStatusRefusedByRights);
    return true;
  }
  // A profile exists here if it has a name; saving and deleting apply the same test when they
  // adjust the profile count. This also covers items being null, so the code after the check may
  // dereference it.
  const std::string name =
      items != nullptr && profile >= 0 ? ProfileName(*items, profile) : std::string();
  if (name.empty()) {
    SendFail(f.client(), reply, kStatusAbsent);
    return true;
  }
  const std::string section = ProfileSection(profile);
  const bool isZero = profile == 0;
  wire::ProfileGetReply out;
  out.conversation = reply;
  out.options = ProfileOptions(*items, profile);
  out.flags = (IsDefault(*items, profile) ? wire::kProfileGetDefault : 0) |
              (IsProtected(*items, profile) ? wire::kProfileGetProtected : 0);
  // The index is the position of the item in the reply, so the order of these seven is part of the
  // message. Texts that are not stored go out as a lone zero byte.
  out.items[0] = TextItem(name);
  out.items[1] = ProfileFieldRightsBytes(*items, section, FieldCountOf(f.formatFile()), isZero);
  out.items[2] = ProfileFormatListBytes(*items, section, isZero);
  out.items[3] = TextItem(ReadText(*items, section, "MainFormat"));
  out.items[4] = TextItem(ReadText(*items, section, "ShortUserName"));
  out.items[5] = TextItem(ReadText(*items, section, "LongUserName"));
  out.items[6] = TextItem(ReadText(*items, section, "IPAddress"));
  SendOrFail(f.client(), reply, wire::BuildProfileGetReply(out));
  return true;
}

}  // namespace

// Numbers of 0 and below count as administrator, so 0 and -1 pass and 3 does not. kRightsLocked
// overrules the number, and without a profile the answer is no.
bool IsAdministrator(const FmtFileRef* profile) {
  return profile != nullptr && (profile->state_ & kRightsLocked) == 0 &&
         profile->profileNumber_ <= 0;
}

ProxyPROFILE::ProxyPROFILE(Client* client, uint32_t number)
    : ConvObject(kConvTypeProfile, client, number) {}
ProxyPROFILE::~ProxyPROFILE() = default;

// Loads the profile into a record of its own and leaves the owner's current profile alone. Returns
// false when the conversation is not to open, after a failure message for the cases past parsing.
// A wrong password is not such a case: the conversation opens, the reply is marked refused, and
// makeCurrent will then change nothing.
bool ProxyPROFILE::open(CommandEntry& entry) {
  std::optional<wire::ProfileLoadCommand> request = wire::ParseProfileLoadCommand(entry.message());
  if (!request) return false;  // the row's length check refuses such a request first
  ClientLog(client()->logTag(), kProfileLogMask, 0, "C_PROFILE_LOAD(%d,%d)",
            static_cast<int32_t>(request->formatFile), request->profile);
  ProxyFMTFILE* owner = FindFormatFileConversation(client(), request->formatFile);
  FmtFile* formatFile = owner != nullptr ? owner->formatFile() : nullptr;
  if (formatFile == nullptr) {
    SendFail(client(), number(), kStatusObjectMissing);
    return false;
  }
  // The number is kept and not the pointer, because the format-file conversation may be gone by
  // the time makeCurrent looks it up again.
  formatFileNumber_ = request->formatFile;
  // A failed allocation gives null here, which leaves items null and ends in the out-of-memory
  // answer below.
  loaded_.reset(new (std::nothrow) FmtFileRef(formatFile));
  NamedItemStore* items = loaded_ != nullptr ? loaded_->namedItems() : nullptr;
  if (items == nullptr) {
    SendFail(client(), number(), kStatusOutOfMemory);
    return false;
  }
  int32_t profile = request->profile;
  if (profile == wire::kProfileByName) profile = FindProfileByName(*items, request->name);
  // An unknown name and a negative number are both reported as absent, and LoadProfileRights is
  // not called for them.
  Status status = profile == kNoProfileFound || profile < 0 ? kStatusAbsent
                                                            : LoadProfileRights(*loaded_, profile);
  // A profile bound to an address is not loaded through this engine.
  if (status == kStatusOk && !ReadText(*items, ProfileSection(profile), "IPAddress").empty())
    status = kStatusAbsent;
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  const std::string section = ProfileSection(profile);
  // Replaces the options from loading by the form sent to clients, so the reply and a later
  // makeCurrent pass on the same word.
  loaded_->rights_ = ProfileOptions(*items, profile);
  if (IsProtected(*items, profile)) profileState_ |= kProfileProtected;
  // The two flags are separate facts: kProfileProtected says a password is needed,
  // kProfileAccepted that this client's answer fits the challenge.
  if (ProfilePasswordMatches(*items, profile, request->answer.data(), request->challenge)) {
    profileState_ |= kProfileAccepted;
  }
  // The answer has served its purpose once checked, so it is wiped before the reply is built.
  WipeKeyBytes(request->answer.data(), static_cast<int64_t>(request->answer.size()));

  const bool accepted = (profileState_ & kProfileAccepted) != 0;
  wire::ProfileReply reply;
  reply.conversation = number();
  reply.profile = static_cast<uint16_t>(profile);
  // A refused reply still carries the profile's name, main format and user names; what it
  // withholds are the options, sent as 0, and the real field rights.
  reply.refused = !accepted;
  reply.options = accepted ? loaded_->rights_ : 0;
  reply.name = ReadText(*items, section, "Name");
  // Sized and filled with refusals first, so the reply has one right per field in either case. The
  // copy below takes exactly that many, which fieldRights_ must therefore hold.
  reply.fieldRights.assign(FieldCountOf(formatFile), kRefusedFieldRight);
  if (accepted)
    std::copy_n(loaded_->fieldRights_.begin(), reply.fieldRights.size(), reply.fieldRights.begin());
  reply.mainFormat = ReadText(*items, section, "MainFormat");
  reply.shortUserName = ReadText(*items, section, "ShortUserName");
  reply.longUserName = ReadText(*items, section, "LongUserName");
  std::vector<uint8_t> bytes = wire::BuildProfileReply(reply);
  // A client that did not get the reply cannot use the loaded profile, so the opening fails as
  // well.
  if (!SendBuilt(client(), std::move(bytes))) {
    SendFail(client(), number(), kStatusOutOfMemory);
    return false;
  }
  return true;
}

// Copies the loaded rights into the owner's current profile record and ends this conversation. If
// a condition fails, the rights stay as they were and no message about it is sent, but the
// conversation still finishes.
void ProxyPROFILE::makeCurrent() {
  ProxyFMTFILE* owner = FindFormatFileConversation(client(), formatFileNumber_);
  // The owner is looked up afresh and must still be on the same format file object. Field rights
  // go by field number, so rights loaded for one format file must not be applied to another.
  if ((profileState_ & kProfileAccepted) != 0 && loaded_ != nullptr && owner != nullptr &&
      owner->profile_ != nullptr && owner->formatFile() == loaded_->formatFile()) {
    // The record is changed in place and not replaced: an editing conversation that shares
    // profile_ sees the new rights, and its administrator check on the next save or delete follows
    // them.
    owner->profile_->setRights(loaded_->profileNumber_, loaded_->rights_,
                               loaded_->fieldRights_.data(), loaded_->fieldCount_,
                               (profileState_ & kProfileProtected) != 0);
    SendFormatStatuses(*owner);
  }
  finish();
}

ProxyEDITPROFILE::ProxyEDITPROFILE(Client* client, uint32_t number)
    : ConvObject(kConvTypeEditProfile, client, number) {}

ProxyEDITPROFILE::~ProxyEDITPROFILE() {
  // formatFile() is null unless open succeeded, since profile_ is set only then. An editor that
  // was turned away as second therefore does not clear the flag belonging to the first.
  if (FmtFile* f = formatFile()) {
    f->editing_ &= ~kFmtFileProfileEditing;
    (void)DataFile::flush(f->file_);
  }
  // Comes after the flag and the flush, because the format file was reached through this record.
  profile_.reset();
  DataFile::release(database_);
}

FmtFile* ProxyEDITPROFILE::formatFile() const {
  return profile_ != nullptr ? profile_->formatFile() : nullptr;
}

// Takes the format file for editing, one editor at a time. The flag is set after the last check
// that can refuse, so a refused request leaves nothing to undo.
bool ProxyEDITPROFILE::open(CommandEntry& entry) {
  // The owner's number is read straight from offset 18. A message too short for it gives no number
  // and is answered like an unknown conversation.
  const std::optional<uint32_t> number = wire::MessageReader(entry.message()).u32(18);
  ProxyFMTFILE* owner = number ? FindFormatFileConversation(client(), *number) : nullptr;
  FmtFile* f = owner != nullptr ? owner->formatFile() : nullptr;
  Status status = kStatusOk;
  if (f == nullptr) {
    status = kStatusObjectMissing;
  } else if ((f->editing_ & kFmtFileProfileEditing) != 0) {
    // Tested before the rights, so while someone is editing, another client hears "in use" even if
    // it could not edit anyway.
    status = kStatusInUse;
  } else if (!IsAdministrator(owner->profile_.get())) {
    status = kStatusRefusedByRights;
  }
  if (status != kStatusOk) {
    SendFail(client(), this->number(), status);
    return false;
  }
  // Shares the owner's record instead of copying it, so changes to the current profile show on
  // both sides.
  profile_ = owner->profile_;
  f->editing_ |= kFmtFileProfileEditing;
  // The database is needed when the administrator's password changes. The reference of its own
  // keeps the data file available even if the database conversation closes first; without a linked
  // database, database_ stays null.
  if (owner->database_ != nullptr && owner->database_->dataFile_ != nullptr) {
    database_ = owner->database_->dataFile_;
    database_->addRef();
  }
  std::vector<uint8_t> reply =
      wire::BuildNoticeReply(wire::S_PROFILE_START_EDITING, this->number());
  SendBuilt(client(), std::move(reply));
  return true;
}

// Validates the request completely before the first write, so a damaged one changes nothing. After
// that, a failed write does not stop the others. When the saved profile is the one in use, its
// rights are refreshed at the end.
void ProxyEDITPROFILE::saveProfile(CommandEntry& entry) {
  FmtFile* f = formatFile();
  const wire::MessageReader reader(entry.message());
  ClientLog(client()->logTag(), kProfileLogMask, 0, "C_PROFILE_SAVE(%d,%d)",
            static_cast<int32_t>(number()), static_cast<int32_t>(reader.u16(18).value_or(0)));
  // The administrator check is repeated for each save, because the shared profile may have been
  // switched since editing began.
  if (f == nullptr || !IsAdministrator(profile_.get())) return;
  std::optional<wire::ProfileSaveCommand> save =
      wire::ParseProfileSaveCommand(entry.message(), FieldCountOf(f));
  // Without a parsed save there is no format list either, so the test of formats below also covers
  // save.
  const std::optional<std::vector<wire::FormatListEntry>> formats =
      save ? wire::ParseFormatList(save->formatList) : std::nullopt;
  const bool numberInRange =
      save && (save->profile <= kHighestProfileNumber || save->profile == wire::kNewProfileNumber);
  if (!formats || !numberInRange || save->name.empty()) {
    ClientLog(client()->logTag(), kErrorLogMask, 0,
              "**ERROR**: C_PROFILE_SAVE(%d): damaged request, nothing saved",
              static_cast<int32_t>(number()));
    return;
  }
  DataFileNamedItems items(f->file_);
  // The save has no reply: a write that fails is logged, and the rest are
  // still made, as the profile the client sent is all it will send.
  Status failed = kStatusOk;
  // Keeps the first failure. After the results ok, A, ok, B, the log shows A.
  const auto keep = [&failed](Status s) {
    if (failed == kStatusOk) failed = s;
  };
  int32_t profile = save->profile;
  if (profile == wire::kNewProfileNumber) profile = TakeNewProfileNumber(items);
  // No number could be taken for the new profile; nothing is written under a negative one.
  if (profile < 0) return;
  const std::string decimal = std::to_string(profile);
  // Saving without the flag also takes the default away from this profile. If "Default" is "2",
  // saving profile 2 without it stores an empty value, while saving profile 5 leaves the "2"
  // alone.
  if ((save->flags & wire::kProfileSaveMakeDefault) != 0) {
    keep(items.writeNamedItem(kProfileHeaderSection, "Default", decimal));
  } else if (IsDefault(items, profile)) {
    keep(items.writeNamedItem(kProfileHeaderSection, "Default", ""));
  }
  const std::string section = ProfileSection(profile);
  // Must run before the name is written. A missing name is the sign of a new profile, and once
  // "Name" is stored the count would not be raised.
  if (ProfileName(items, profile).empty()) keep(AdjustProfileCount(items, 1));
  keep(items.writeNamedItem(section, "Name", save->name));
  // A mask of 0 means the save brings no password, and the stored one stays as it is.
  if (save->passwordMask != 0) {
    std::array<uint8_t, wire::kProfileDigestBytes> digest = UnmaskedDigest(*save);
    keep(items.writeNamedItem(section, "Password", std::string(digest.begin(), digest.end())));
    // The administrator's first digest is the password of the format file
    // and of its database.
    if (profile == 0) {
      keep(WritePasswordDigest(f->file_, digest.data()));
      if (database_ != nullptr) keep(WritePasswordDigest(database_, digest.data()));
    }
    WipeKeyBytes(digest.data(), static_cast<int64_t>(digest.size()));
  }
  // Done whether or not a password came with the save, as the digest can be recovered from the
  // masked form and the mask.
  WipeKeyBytes(save->maskedDigest.data(), static_cast<int64_t>(save->maskedDigest.size()));
  // The options are stored as four raw bytes in little-endian order. They may include zeros, so
  // the string is built with an explicit length.
  uint8_t options[4];
  putLe32(options, save->options);
  keep(items.writeNamedItem(section, "Options",
                            std::string(reinterpret_cast<const char*>(options), sizeof options)));
  keep(WriteProfileList(items, section, "ListOfFields",
                        FieldRightsEntries(save->fieldRights.data(), save->fieldRights.size())));
  std::vector<std::string> formatEntries;
  for (const wire::FormatListEntry& e : *formats) {
    std::string stored = FormatListEntry(e.code, e.name);
    // An entry that FormatListEntry turns into empty text is left out of the list.
    if (!stored.empty()) formatEntries.push_back(std::move(stored));
  }
  keep(WriteProfileList(items, section, "ListOfFormats", formatEntries));
  // These four are written even when empty, so a text the client has cleared replaces the old one.
  // A non-empty "IPAddress" makes ProxyPROFILE::open report the profile as absent.
  keep(items.writeNamedItem(section, "MainFormat", save->mainFormat));
  keep(items.writeNamedItem(section, "ShortUserName", save->shortUserName));
  keep(items.writeNamedItem(section, "LongUserName", save->longUserName));
  keep(items.writeNamedItem(section, "IPAddress", save->ipAddress));
  if (failed != kStatusOk) {
    ClientLog(client()->logTag(), kErrorLogMask, 0,
              "**ERROR**: C_PROFILE_SAVE(%d): writing failed, %d", static_cast<int32_t>(number()),
              StatusCode(failed));
  }
  if (profile_->profileNumber_ == profile) {
    // The rights just stored are read into a temporary record first. If that fails, the record in
    // use keeps its old rights instead of half of the new ones.
    FmtFileRef saved(f);
    if (LoadProfileRights(saved, profile) == kStatusOk) {
      profile_->setRights(profile, ProfileOptions(items, profile), saved.fieldRights_.data(),
                          saved.fieldCount_, true);
    }
  }
}

// Sends no reply; failures are only logged. As with saving, the first failure is the one reported
// and later steps still run.
void ProxyEDITPROFILE::deleteProfile(CommandEntry& entry) {
  FmtFile* f = formatFile();
  const int16_t profile = wire::ParseProfileDeleteCommand(entry.message()).value_or(-1);
  ClientLog(client()->logTag(), kProfileLogMask, 0, "C_PROFILE_DELETE(%d,%d)",
            static_cast<int32_t>(number()), profile);
  if (f == nullptr || profile < 0 || !IsAdministrator(profile_.get())) return;
  DataFileNamedItems items(f->file_);
  Status failed = kStatusOk;
  // The name has to be read before the section is removed. A profile without one was not counted,
  // so deleting it must not lower the count.
  if (!ProfileName(items, profile).empty()) failed = AdjustProfileCount(items, -1);
  const bool wasDefault = IsDefault(items, profile);
  // With neither key nor value given, the whole section of the profile goes, not a single entry.
  DbWriteProfileString(ProfileSection(profile).c_str(), nullptr, nullptr, f->file_);
  if (wasDefault) {
    const Status cleared = items.writeNamedItem(kProfileHeaderSection, "Default", "");
    if (failed == kStatusOk) failed = cleared;
  }
  if (profile == 0) {
    // The administrator's password is also that of the format file and of the linked database, so
    // a null digest is written to both. There may be no database.
    for (DataFile* file : {f->file_, database_}) {
      if (file == nullptr) continue;
      const Status cleared = WritePasswordDigest(file, nullptr);
      if (failed == kStatusOk) failed = cleared;
    }
    // With the administrator profile gone, the shared record becomes profile 0 with the full
    // option word, no field rights and no protection, so the editor can go on working.
    profile_->setRights(0, kEveryOption, nullptr, 0, false);
  }
  if (failed != kStatusOk) {
    ClientLog(client()->logTag(), kErrorLogMask, 0,
              "**ERROR**: C_PROFILE_DELETE(%d): writing failed, %d", static_cast<int32_t>(number()),
              StatusCode(failed));
  }
}

namespace {

// Returns null when memory runs out instead of throwing.
ConvObject* CreateProfile(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyPROFILE(&client, number);
}
ConvObject* CreateEditProfile(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyEDITPROFILE(&client, number);
}
// Passes on whether the opening succeeded, unlike the save and delete functions below, which
// return true even when nothing was stored.
bool LoadRun(ConvObject& c, CommandEntry& entry) {
  return static_cast<ProxyPROFILE&>(c).open(entry);
}
bool MakeCurrentRun(ConvObject& c, CommandEntry&) {
  static_cast<ProxyPROFILE&>(c).makeCurrent();
  return true;
}
bool StartEditingRun(ConvObject& c, CommandEntry& entry) {
  return static_cast<ProxyEDITPROFILE&>(c).open(entry);
}
bool SaveRun(ConvObject& c, CommandEntry& entry) {
  static_cast<ProxyEDITPROFILE&>(c).saveProfile(entry);
  return true;
}
bool DeleteRun(ConvObject& c, CommandEntry& entry) {
  static_cast<ProxyEDITPROFILE&>(c).deleteProfile(entry);
  return true;
}

}  // namespace

void RegisterProfileCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Save and delete are built as variables because their holds member has to be set before they
  // are copied into the table.
  CommandRow save =
      OnOwnConversationRow(wire::C_PROFILE_SAVE, "C_PROFILE_SAVE", kConvTypeEditProfile, SaveRun,
                           wire::kProfileSaveNameOffset);
  save.holds = kHoldsTarget;
  CommandRow erase =
      OnOwnConversationRow(wire::C_PROFILE_DELETE, "C_PROFILE_DELETE", kConvTypeEditProfile,
                           DeleteRun, wire::kProfileDeleteCommandLength);
  erase.holds = kHoldsTarget;
  // The kind of row decides where a command runs: on the format-file conversation, on a
  // conversation opened earlier, or on a new one made by the given Create function and then opened
  // by its Run function. The conversation type in a row is what makes the cast in its function
  // valid, so the two must be changed together.
  const CommandRow rows[] = {
      OnParentConversationRow(wire::C_PROFILE_LIST, "C_PROFILE_LIST", kConvTypeFormatFile,
                              ListProfilesRun, wire::kProfileListCommandLength),
      OpeningConversationRow(wire::C_PROFILE_LOAD, "C_PROFILE_LOAD", kConvTypeProfile,
                             CreateProfile, LoadRun, wire::kProfileLoadNameOffset),
      OnOwnConversationRow(wire::C_PROFILE_MAKE_CURRENT, "C_PROFILE_MAKE_CURRENT", kConvTypeProfile,
                           MakeCurrentRun),
      OpeningConversationRow(wire::C_PROFILE_START_EDITING, "C_PROFILE_START_EDITING",
                             kConvTypeEditProfile, CreateEditProfile, StartEditingRun),
      OnParentConversationRow(wire::C_PROFILE_GET, "C_PROFILE_GET", kConvTypeFormatFile,
                              GetProfileRun, wire::kProfileGetCommandLength),
      save,
      erase,
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
