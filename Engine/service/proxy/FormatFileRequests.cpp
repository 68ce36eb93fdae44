// The requests on a format-file conversation that concern its formats and
// its named settings, and the command rows of the format conversations.
//
// The named settings share the format file's named-item store with the
// profiles, whose sections hold password digests and rights: those
// sections are the engine's own, never read nor written through these
// requests.

#include <strings.h>

#include <cstdlib>
#include <iterator>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/NumericFields.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyFormat.h"
#include "Engine/service/shared/ChangedMessages.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/FmtFormat.h"
#include "Engine/storage/NamedItems.h"
#include "Engine/storage/ProfileLists.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kFormatRequestLogMask = 12;
constexpr uint32_t kSettingsLogMask = 8;

// When the copy cannot be sent, the conversation gets a failure in its place, so that the client
// is not left without an answer.
void SendBytesTo(Client* client, const std::vector<uint8_t>& reply, uint32_t conversation) {
  if (!SendCopy(client, reply.data(), reply.size()))
    SendFail(client, conversation, kStatusOutOfMemory);
}

// The profiles' own sections: "%Profile n" and "Profile Header".
bool EngineOwnedSection(const std::string& section) {
  // The ending zero is left out of the count. With it, only the bare prefix would match and a
  // section with a profile number after it would pass as an ordinary one.
  const size_t prefix = sizeof kProfileSectionPrefix - 1;
  return strncasecmp(section.c_str(), kProfileSectionPrefix, prefix) == 0 ||
         strcasecmp(section.c_str(), "Profile Header") == 0;
}

// The two set requests send no reply, so this log line is what tells that a write was refused.
void LogRefusedWrite(const ProxyFMTFILE& f, const char* request, const std::string& section) {
  ClientLog(f.client()->logTag(), kSettingsLogMask, 0, "%s(%d): section \"%s\" is not written",
            request, static_cast<int32_t>(f.number()), section.c_str());
}

// Sends the visible format names as zero-ended strings, packed into one or more list replies and
// closed by an end reply. A file without visible formats gives the end reply alone, because
// flush() sends nothing for an empty chunk.
bool FormatListRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const uint32_t reply = entry.conversation();
  const std::optional<uint16_t> selector = wire::ParseFormatListSelector(entry.message());
  if (f.profile_ == nullptr || f.formatFile() == nullptr || !selector) {
    ClientLog(f.client()->logTag(), kFormatRequestLogMask, 0,
              "C_REQFORMATLIST: Invalid FMTFILE handle");
    SendFail(f.client(), reply, kStatusObjectMissing);
    return true;
  }
  const FmtFileRef& profile = *f.profile_;
  std::vector<uint8_t> chunk;
  const auto flush = [&] {
    if (!chunk.empty()) SendBytesTo(f.client(), wire::BuildNameListReply(reply, chunk), reply);
    chunk.clear();
  };
  // A directory that cannot be read on lists the names read before it.
  (void)ForEachFormatEntry(*f.dataFile(), [&](const std::string& stored, const FormatEntry& found) {
    // Returning true goes on to the next entry, here and below, so a skipped format does not end
    // the listing.
    if ((found.flags & kFormatNeverListed) != 0) return true;
    if (*selector != 0 && (found.flags & kFormatListedInModes0And2) != 0) return true;
    const std::string name = stored.substr(0, format_directory::kMaxNameBytes);
    const bool noProfileCurrent = profile.profileNumber_ <= 0;
    // Selector 2 without a current profile, number 0 or below, leaves out the rights check. In all
    // other cases the profile's rights decide whether the name is listed.
    if (!(*selector == 2 && noProfileCurrent) && !ProfileMaySeeFormat(&profile, name.c_str()))
      return true;
    // The 1 is for the ending zero. Flushing before the name is added keeps every name whole
    // within one reply.
    if (chunk.size() + name.size() + 1 > wire::kFormatListChunk) flush();
    chunk.insert(chunk.end(), name.begin(), name.end());
    chunk.push_back(0);
    return true;
  });
  // The names gathered since the last full chunk go out here, and have to do so before the end
  // reply.
  flush();
  SendEnd(f.client(), reply);
  return true;
}

// Answers with a text in every case and never with a failure of its own. A format that the profile
// may not see gives the same empty text as one without a description, and a message without a
// readable name is treated as naming "".
bool FormatDescriptionRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const uint32_t reply = entry.conversation();
  const std::string name =
      wire::ParseFormatNameCommand(entry.message(), wire::C_REQFORMATDESC).value_or("");
  ClientLog(f.client()->logTag(), kFormatRequestLogMask, 0, "C_REQFORMATDESC(%X,conv=%d,%s)",
            static_cast<uint32_t>(f.client()->clientId()), static_cast<int32_t>(reply),
            name.c_str());
  std::vector<uint8_t> text;
  if (f.formatFile() != nullptr && ProfileMaySeeFormat(f.profile_.get(), name.c_str())) {
    // A format without a description (or an unreadable one) sends an empty text.
    (void)ReadFormatDescription(f.formatFile(), name.c_str(), &text);
  }
  const std::string description(text.begin(), text.end());
  SendBytesTo(f.client(), wire::BuildFinalStringReply(reply, description), reply);
  return true;
}

bool ChangedAckRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const std::optional<wire::ChangeWords> taken = wire::ParseChangedAck(entry.message());
  if (!taken) return true;
  // Clears only the bits that the client names, so changes it has not yet acknowledged stay
  // pending: 0x7 acknowledged with 0x5 leaves 0x2. Both words are kept as little-endian bytes.
  putLe32(f.changeBits_, getLe32(f.changeBits_) & ~taken->first);
  putLe32(f.changeBits_ + 4, getLe32(f.changeBits_ + 4) & ~taken->second);
  return true;
}

// C_SUPERSEDE: the conversation takes over the data-file link, the profile
// state and the format conversations of the old one named at 18.
bool SupersedeRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& to = static_cast<ProxyFMTFILE&>(conversation);
  const std::optional<uint32_t> number = wire::MessageReader(entry.message()).u32(18);
  ProxyFMTFILE* from = number ? FindFormatFileConversation(to.client(), *number) : nullptr;
  // A conversation must not supersede itself: the loop that moves the formats would take the first
  // one off the list and put it back for ever.
  if (from == nullptr || from == &to || to.formatFile() == nullptr) return true;
  if (ProxyLFCB* database = from->database_;
      database != nullptr && database->dataFile_ != nullptr) {
    // Both ends of the old link are cut before the new one is made, so the data file is not tied
    // to two format-file conversations at once. The numeric fields are brought up to date
    // afterwards, when the new format file is attached.
    from->database_ = nullptr;
    database->formatFile_ = nullptr;
    AttachFormatFile(to, *database);
    UpdateNumericFields(database->dataFile_);
  }
  if (from->profile_ != nullptr && to.profile_ != nullptr) {
    FmtFileRef::takeRights(*to.profile_, *from->profile_);
    to.profile_->state_ = from->profile_->state_;
  }
  // The editing mark moves rather than being copied; afterwards the old conversation no longer
  // carries it.
  to.formatFlags_ |= from->formatFlags_ & kFmtDefinitionsEditing;
  from->formatFlags_ &= ~kFmtDefinitionsEditing;
  // Takes formats off the front of the old list and puts them at the front of the new one, so
  // their order is reversed: A, B arrive as B, A ahead of those already there. The successor has
  // to be saved in from->formats_ before nextFormat_ is overwritten.
  while (ProxyFORMAT* format = from->formats_) {
    from->formats_ = format->nextFormat_;
    format->owner_ = &to;
    format->nextFormat_ = to.formats_;
    to.formats_ = format;
  }
  return true;
}

// Each way out sends exactly one reply. The engine's own sections are refused before anything is
// read from the store.
bool SettingsGetRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const uint32_t reply = entry.conversation();
  const std::optional<std::string> section = wire::ParseSettingsGetCommand(entry.message());
  if (f.dataFile() == nullptr) {
    SendFail(f.client(), reply, kStatusObjectMissing);
  } else if (!section) {
    SendFail(f.client(), reply, kStatusItemTooLong);
  } else if (EngineOwnedSection(*section)) {
    SendFail(f.client(), reply, kStatusRefusedByRights);
  } else {
    // The first call, without a buffer, gives the size and the second fills the buffer; the result
    // is cut to what the second call reports. An empty section skips the second call and is
    // answered with no bytes.
    std::vector<uint8_t> items(DbGetProfileSection(f.dataFile(), nullptr, section->c_str()));
    if (!items.empty())
      items.resize(DbGetProfileSection(f.dataFile(), items.data(), section->c_str()));
    SendBytesTo(f.client(),
                wire::BuildCountedReply(wire::S_INIDATA, reply, items.data(), items.size()), reply);
  }
  return true;
}

// Finds the highest number in use after the prefix and reserves the next one. With "Set1" and
// "Set12" stored the answer is "Set13"; with no such section it is "Set0", since the search starts
// from -1.
bool SettingsNextNameRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const uint32_t reply = entry.conversation();
  DataFile* file = f.dataFile();
  const std::optional<std::string> prefix = wire::ParseSettingsNextNameCommand(entry.message());
  if (file == nullptr || !prefix) {
    SendFail(f.client(), reply, kStatusObjectMissing);
    return true;
  }
  long largest = -1;
  char name[20] = {};
  std::snprintf(name, sizeof name, "%s", prefix->c_str());
  // name is both the place to go on from and the result, so it must not be changed inside the
  // loop. The walk ends at the first section that does not start with the prefix.
  while (DbNextSectionName(name, sizeof name, file) &&
         strncasecmp(name, prefix->c_str(), prefix->size()) == 0) {
    // A name without digits after the prefix counts as 0, so the next one offered is number 1.
    const long n = std::strtol(name + prefix->size(), nullptr, 10);
    if (n > largest) largest = n;
  }
  char fresh[32];
  std::snprintf(fresh, sizeof fresh, "%s%u", prefix->c_str(), static_cast<unsigned>(largest + 1));
  const std::vector<uint8_t> bytes = wire::BuildFinalStringReply(reply, fresh);
  // Writing an entry makes the section exist, so that the next request finds it and gives a higher
  // number. If the write fails, the name is still sent and only the log tells of it.
  if (!DbWriteProfileString(fresh, "Reserved", "Reserved", file)) {
    ClientLog(f.client()->logTag(), kSettingsLogMask, 0,
              "C_INIDATA_GETNEXTNAME: \"%s\" not reserved", fresh);
  }
  SendBytesTo(f.client(), bytes, reply);
  return true;
}

bool SettingsSetItemRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const std::optional<wire::SettingsSetItemCommand> request =
      wire::ParseSettingsSetItemCommand(entry.message());
  // The request has no reply, so a message that cannot be read or a conversation without a file is
  // dropped silently.
  if (!request || f.dataFile() == nullptr) return true;
  if (EngineOwnedSection(request->section)) {
    LogRefusedWrite(f, "C_INIDATA_SET_ITEM", request->section);
    return true;
  }
  // A key or value that the message leaves out is passed as null, which keeps it apart from one
  // that is present but empty.
  DbWriteProfileString(request->section.c_str(), request->key ? request->key->c_str() : nullptr,
                       request->value ? request->value->c_str() : nullptr, f.dataFile());
  return true;
}

bool SettingsSetSectionRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const std::optional<wire::SettingsSetSectionCommand> request =
      wire::ParseSettingsSetSectionCommand(entry.message());
  if (!request || f.dataFile() == nullptr) return true;
  if (EngineOwnedSection(request->section)) {
    LogRefusedWrite(f, "C_INIDATA_SET_SECTION", request->section);
    return true;
  }
  const char* section = request->section.c_str();
  // Names the section without a key or a value, so it concerns the section as a whole and has to
  // run before the items are written.
  DbWriteProfileString(section, nullptr, nullptr, f.dataFile());
  for (const wire::SettingsItem& item : request->items) {
    // A key that is too long is left out by itself; the other items of the request are still
    // written.
    if (item.key.size() > wire::kSettingsNameLimit) continue;
    // The value is passed with its length rather than as a zero-ended string, unlike the single
    // item above.
    DbWriteProfileBinary(f.dataFile(), section, item.key.c_str(), item.value.data(),
                         static_cast<uint32_t>(item.value.size()));
  }
  return true;
}

// Gives null instead of throwing when there is no memory.
ConvObject* CreateFormat(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyFORMAT(&client, number);
}

// open() and create() decide their own return value. The wrappers below for the other format
// requests return true whatever the called method did.
bool OpenFormatRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyFORMAT&>(conversation).open(entry);
}
bool CreateFormatRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyFORMAT&>(conversation).create(entry);
}
bool EditStartRun(ConvObject& conversation, CommandEntry&) {
  static_cast<ProxyFORMAT&>(conversation).startEdit();
  return true;
}
bool EditStopRun(ConvObject& conversation, CommandEntry&) {
  static_cast<ProxyFORMAT&>(conversation).stopEdit();
  return true;
}
bool SaveRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyFORMAT&>(conversation).save(entry);
  return true;
}
bool MarkDeletedRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyFORMAT&>(conversation).markDeleted(entry);
  return true;
}
bool AppearanceRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyFORMAT&>(conversation).saveAppearance(entry);
  return true;
}
bool PrintDataRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyFORMAT&>(conversation).sendPrintData(entry);
  return true;
}

// A request on the conversation named at offset 18; replies go to 14.
CommandRow OnParentRow(uint16_t number, const char* name, uint32_t minLength, int32_t type,
                       ConversationRunFn run) {
  return OnParentConversationRow(number, name, type, run, minLength);
}

// The row carries two functions: create makes the ProxyFORMAT for the new conversation, and run
// works on that object.
CommandRow OpensRow(uint16_t number, const char* name, uint32_t minLength, ConversationRunFn run) {
  CommandRow row = ConversationRow(number, name, minLength, EntryKind::kOpens, kConvTypeFormat, run,
                                   kRefersBody);
  row.create = CreateFormat;
  return row;
}

}  // namespace

void RegisterFormatCommands() {
  // Later calls do nothing. The flag is a plain bool without a lock, so the calls must come from
  // one thread.
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The old conversation is held until the takeover ran, even when the
  // client closes it meanwhile.
  CommandRow supersede =
      OnOwnConversationRow(wire::C_SUPERSEDE, "C_SUPERSEDE", kConvTypeFormatFile, SupersedeRun, 22);
  // Adds the old conversation's number, four bytes at 18, to what the row refers to; the minimum
  // length of 22 ensures that it is there.
  supersede.refers |= kRefersBody;
  supersede.holds = kHoldsParent;
  // The type in each row has to fit its run function, which casts the conversation to ProxyFMTFILE
  // or ProxyFORMAT without a check. A minimum length given as a name offset plus 1 asks for at
  // least one byte of that name.
  const CommandRow rows[] = {
      OnParentRow(wire::C_REQFORMATLIST, "C_REQFORMATLIST", wire::kFormatListCommandLength,
                  kConvTypeFormatFile, FormatListRun),
      OnParentRow(wire::C_REQFORMATDESC, "C_REQFORMATDESC", wire::kFormatNameCommandMinLength,
                  kConvTypeFormatFile, FormatDescriptionRun),
      OpensRow(wire::C_FORMAT_OPEN, "C_FORMAT_OPEN", wire::kFormatNameCommandMinLength,
               OpenFormatRun),
      OpensRow(wire::C_FORMAT_CREATE, "C_FORMAT_CREATE", wire::kFormatCreateNameOffset + 1,
               CreateFormatRun),
      OnOwnConversationRow(wire::C_FORMAT_EDIT_START, "C_FORMAT_EDIT_START", kConvTypeFormat,
                           EditStartRun),
      OnOwnConversationRow(wire::C_FORMAT_EDIT_STOP, "C_FORMAT_EDIT_STOP", kConvTypeFormat,
                           EditStopRun),
      OnParentRow(wire::C_FORMAT_SAVE, "C_FORMAT_SAVE", wire::kFormatSavePartsOffset,
                  kConvTypeFormat, SaveRun),
      OnOwnWriteRow(wire::C_FORMAT_MARK_DELETED, "C_FORMAT_MARK_DELETED", kConvTypeFormat,
                    MarkDeletedRun, wire::kFormatMarkDeletedLength),
      OnOwnWriteRow(wire::C_FORMAT_SAVE_APPEARANCE, "C_FORMAT_SAVE_APPEARANCE", kConvTypeFormat,
                    AppearanceRun, 22),
      OnParentRow(wire::C_PRINTDATA_GET, "C_PRINTDATA_GET", 22, kConvTypeFormat, PrintDataRun),
      supersede,
      OnOwnConversationRow(wire::C_CHANGED_ACK, "C_CHANGED_ACK", kConvTypeFormatFile, ChangedAckRun,
                           26),
      OnParentRow(wire::C_INIDATA_GET, "C_INIDATA_GET", wire::kSettingsGetNameOffset + 1,
                  kConvTypeFormatFile, SettingsGetRun),
      OnParentRow(wire::C_INIDATA_GETNEXTNAME, "C_INIDATA_GETNEXTNAME",
                  wire::kSettingsNextNameLength, kConvTypeFormatFile, SettingsNextNameRun),
      OnOwnWriteRow(wire::C_INIDATA_SET_ITEM, "C_INIDATA_SET_ITEM", kConvTypeFormatFile,
                    SettingsSetItemRun, 31),
      OnOwnWriteRow(wire::C_INIDATA_SET_SECTION, "C_INIDATA_SET_SECTION", kConvTypeFormatFile,
                    SettingsSetSectionRun, 27),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
