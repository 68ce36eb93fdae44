/*
 * Builds the command table entries for opening and using format files, data files and databases,
 * then has the other command groups add theirs. Each row pairs a command number with its length
 * limits, body rules and the function that runs it. For an opening command the row also carries a
 * create function, whose new object is passed on to the run function. The run functions are thin
 * adapters: they cast the conversation to its concrete type and call the method that does the
 * work. RegisterProxyCommands ties this together and does so only once per process.
 */
#include <iterator>
#include <new>
#include <string>

#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/DeduplicateCommand.h"
#include "Engine/service/proxy/FormatFileRebuild.h"
#include "Engine/service/proxy/ImageUpgrade.h"
#include "Engine/service/proxy/IndexFindNext.h"
#include "Engine/service/proxy/IndexWalk.h"
#include "Engine/service/proxy/ProxyBitmap.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyEncryption.h"
#include "Engine/service/proxy/ProxyFormat.h"
#include "Engine/service/proxy/ProxyImage.h"
#include "Engine/service/proxy/ProxyLockBytes.h"
#include "Engine/service/proxy/ProxyMacros.h"
#include "Engine/service/proxy/ProxyProfile.h"
#include "Engine/service/proxy/ProxyRebuild.h"
#include "Engine/service/proxy/ProxyRecordHeader.h"
#include "Engine/service/proxy/ProxySpelling.h"
#include "Engine/service/proxy/ProxyValidator.h"
#include "Engine/service/proxy/SelectionCommand.h"
#include "Engine/service/proxy/SequenceCommands.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"

namespace norvane::engine {
namespace {

// A failed allocation comes back as null instead of an exception, so whoever calls a row's create
// function has to test the result.
ConvObject* CreateFormatFile(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyFMTFILE(&client, number);
}

ConvObject* CreateDataFile(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyLFCB(&client, number);
}

ConvObject* CreateDatabase(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyDATABASE(&client, number);
}

// The cast is unchecked: it holds only because the row naming this function also names
// kConvTypeFormatFile and CreateFormatFile. Keep the three in step. The result of open is passed
// on, since an opening can fail after its object exists.
bool OpenFormatFileRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyFMTFILE&>(conversation).open(entry);
}

bool OpenDataFileRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyLFCB&>(conversation).open(entry);
}

bool OpenDatabaseRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyDATABASE&>(conversation).open(entry);
}

// The method returns nothing, so true here says only that the command has run, not that it
// succeeded.
bool GetDescriptionRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyFMTFILE&>(conversation).getDescription(entry);
  return true;
}

bool SetDescriptionRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyFMTFILE&>(conversation).setDescription(entry);
  return true;
}

bool GetFileSizeRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyLFCB&>(conversation).getFileSize(entry);
  return true;
}

bool LinkDatabaseRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyFMTFILE&>(conversation).linkDatabase(entry);
  return true;
}

// C_ENCRYPTION_KEY: the new key of an encryption conversation, copied in
// slices, else the key of a data-file conversation that waits for it; a
// missing conversation is not logged.
bool EncryptionKeyRun(CommandEntry& entry) {
  // The encryption conversation is tried first, and the result of its step is returned unchanged,
  // because a key copied in slices may take more than one run.
  if (ProxyENCRYPTION* encryption =
          FindEncryptionConversation(entry.client(), entry.conversation())) {
    return encryption->reencryptStep(entry);
  }
  if (ProxyLFCB* database = FindDataFileConversation(entry.client(), entry.conversation())) {
    database->reopenWithKey(entry);
  }
  // Reached after a reopen and also when neither lookup found a conversation; both count as done.
  return true;
}

// "%d NAME(\"text\")" with the conversation number and the request's name.
template <size_t NameOffset>
std::string DescribeOpening(const MessageBytes& message) {
  // The reader is bounded by the message's total length, and a field it cannot read falls back to
  // an empty name or 0, so a short message still gives a line.
  const wire::MessageReader reader(message.data(), MessageTotal(message));
  const std::string_view name = reader.cString(NameOffset).value_or("");
  const uint16_t number = reader.u16(wire::kNumberOffset).value_or(0);
  // snprintf cuts a longer line to 599 characters and a terminator. The name is a string_view, so
  // its length is passed through %.*s. The conversation number prints as signed: 0xFFFFFFFF shows
  // as -1.
  char buffer[600];
  std::snprintf(buffer, sizeof buffer, "%d %s(\"%.*s\")",
                static_cast<int32_t>(reader.u32(wire::kCommandConversationOffset).value_or(0)),
                wire::MessageName(number), static_cast<int>(name.size()), name.data());
  return buffer;
}

// Describes a path as a four-byte length at lengthOffset and zero-terminated text at nameOffset,
// limited by kOpenNameLimit. The two offsets differ per command and must belong to the same
// message layout.
BodyRule PathRule(uint32_t lengthOffset, uint32_t nameOffset) {
  BodyRule rule;
  rule.kind = BodyRule::kLengthPrefixed;
  rule.fieldSize = 4;
  rule.zeroTerminated = true;
  rule.fieldOffset = lengthOffset;
  rule.dataOffset = nameOffset;
  rule.limit = wire::kOpenNameLimit;
  return rule;
}

CommandRow OpeningRow(uint16_t number, const char* name, uint32_t minLength, BodyRule path,
                      int32_t type, CreateConversationFn create, ConversationRunFn run,
                      DescribeFn describe) {
  CommandRow row = ConversationRow(number, name, minLength, EntryKind::kOpens, type, run);
  row.rules[0] = path;
  row.create = create;
  row.describe = describe;
  return row;
}

// A command on the conversation named at offset 14, of that type.
CommandRow OnOwnRow(uint16_t number, const char* name, uint32_t minLength, int32_t type,
                    ConversationRunFn run) {
  // The minimum length moves to the last place here, after the run function.
  return OnOwnConversationRow(number, name, type, run, minLength);
}

}  // namespace

void RegisterProxyCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;

  CommandRow link = OnOwnRow(wire::C_FMTFILE_DATABASE_LINK, "C_FMTFILE_DATABASE_LINK",
                             wire::kLinkedConversationOffset + 4,  // the number it reads
                             kConvTypeFormatFile, LinkDatabaseRun);
  // Or-ed in, so that the reference to the command's own conversation set by the row builder
  // stays. The body names a second conversation, the database to link.
  link.refers |= kRefersBody;

  // Built by hand because the number may belong to an encryption or a data-file conversation,
  // while the row helpers take a single type. The handler therefore receives just the entry and
  // looks the conversation up itself.
  CommandRow key;
  key.number = wire::C_ENCRYPTION_KEY;
  key.name = "C_ENCRYPTION_KEY";
  key.minLength = wire::kEncryptionKeyOffset;  // the cipher kind; the key is checked by its kind
  key.kind = EntryKind::kServer;
  key.refers = kRefersOwn;
  key.serverRun = EncryptionKeyRun;

  // The text's length at 18 bounds it inside the message.
  CommandRow descriptionSet =
      OnOwnWriteRow(wire::C_DESCRIPTION_SET, "C_DESCRIPTION_SET", kConvTypeFormatFile,
                    SetDescriptionRun, wire::kDescriptionSetTextOffset);
  // Only these four fields change; the rest of the rule stays as OnOwnWriteRow left it.
  descriptionSet.rules[0].kind = BodyRule::kLengthPrefixed;
  descriptionSet.rules[0].fieldOffset = wire::kDescriptionSetLengthOffset;
  descriptionSet.rules[0].dataOffset = wire::kDescriptionSetTextOffset;
  descriptionSet.rules[0].limit = kCommandMaxLength;

  // The array copies link, key and descriptionSet, so changes to them must come before this point.
  // The two commands with a minimum of 18 need nothing beyond the conversation number: four bytes
  // at offset 14 end at 18.
  const CommandRow rows[] = {
      OpeningRow(wire::C_DATAFILE_OPEN, "C_DATAFILE_OPEN", wire::kDataFileOpenMinLength,
                 PathRule(wire::kDataFileOpenNameLengthOffset, wire::kDataFileOpenNameOffset),
                 kConvTypeDataFile, CreateDataFile, OpenDataFileRun,
                 DescribeOpening<wire::kDataFileOpenNameOffset>),
      OpeningRow(wire::C_FMTFILE_OPEN, "C_FMTFILE_OPEN", wire::kFmtFileOpenMinLength,
                 PathRule(wire::kFmtFileOpenNameLengthOffset, wire::kFmtFileOpenNameOffset),
                 kConvTypeFormatFile, CreateFormatFile, OpenFormatFileRun,
                 DescribeOpening<wire::kFmtFileOpenNameOffset>),
      link,
      key,
      OpeningRow(wire::C_DATABASE_OPEN, "C_DATABASE_OPEN", wire::kDatabaseOpenMinLength,
                 PathRule(wire::kDatabaseOpenNameLengthOffset, wire::kDatabaseOpenNameOffset),
                 kConvTypeDatabase, CreateDatabase, OpenDatabaseRun,
                 DescribeOpening<wire::kDatabaseOpenNameOffset>),
      OnOwnRow(wire::C_DESCRIPTION_GET, "C_DESCRIPTION_GET", 18, kConvTypeFormatFile,
               GetDescriptionRun),
      descriptionSet,
      OnOwnRow(wire::C_FILESIZE_GET, "C_FILESIZE_GET", 18, kConvTypeDataFile, GetFileSizeRun),
  };
  RegisterCommandRows(rows, std::size(rows));
  // RegisterBitmapCommands has its own once-only flag, so calling it from elsewhere too adds no
  // second set of rows.
  RegisterBitmapCommands();
  RegisterSelectionCommands();
  RegisterRecordSaveCommands();
  RegisterRecordCommands();
  RegisterFormatCommands();
  RegisterMacroCommands();
  RegisterSpellingCommands();
  RegisterProfileCommands();
  RegisterEncryptionCommands();
  RegisterSequenceCommands();
  RegisterImageCommands();
  RegisterLockBytesCommands();
  RegisterImageUpgradeCommands();
  RegisterDeduplicateCommand();
  RegisterIndexFindNextCommand();
  RegisterValidationCommands();
  RegisterRebuildCommands();
  RegisterFormatFileRebuildCommand();
  RegisterIndexWalkCommands();
}

}  // namespace norvane::engine
