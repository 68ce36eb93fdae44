// Automatic numbering on the data-file conversation: C_NUMBERING_EDIT
// lists the counters and reserves them for this client (the number 9 in
// the conversation's edit list), C_NUMBERING_SAVE stores new values and
// gives the reservation back. Values are stored only while no other
// conversation holds the reservation.

#include <iterator>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/AutoNumber.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kNumberingLogMask = 4 | 16;
constexpr uint32_t kOptionChangeNumbering = 8;
// Both bits are required for listing a counter; saving asks for kAttributeExists alone.
constexpr uint16_t kNumberedField =
    format_file_blob::kAttributeExists | format_file_blob::kFieldAutomaticNumber;

// The table test comes first because it guards the index into attributes; on a save the field
// number comes straight from the client's message. The comparison with bits demands that the whole
// set is present, so a field that exists but is not numbered fails for kNumberedField.
bool FieldNumbered(const FmtFile& format, int field, uint16_t bits) {
  return format.definitions_.fieldInTable(field) &&
         (format.definitions_.attributes[field] & bits) == bits;
}

bool FieldFree(const FmtFileRef& profile, int field) {
  return !profile.fieldHidden(field) && !profile.fieldProtected(field);
}

// The entries of every numbered field the profile may write whose counter
// is not empty.
std::vector<wire::NumberingEntry> ListNumberingFields(DataFile* file, const FmtFile& format,
                                                      const FmtFileRef& profile) {
  std::vector<wire::NumberingEntry> entries;
  DataFileNamedItems items(file);
  // The loop index is the field number itself, and it goes into the entry as such, so skipped
  // fields leave gaps in the numbers sent.
  for (int f = 0; f < format.fieldCount(); ++f) {
    if (!FieldNumbered(format, f, kNumberedField) || !FieldFree(profile, f)) continue;
    std::string text = ReadAutoNumber(items, static_cast<uint16_t>(f));
    // A longer counter is cut to the limit for this reply; the stored value is not touched.
    if (text.size() > kMaxAutoNumberText) text.resize(kMaxAutoNumberText);
    if (!text.empty()) entries.push_back({static_cast<uint16_t>(f), std::move(text)});
  }
  return entries;
}

void SendNumberingReply(Client* client, const wire::NumberingEditReply& reply) {
  std::vector<uint8_t> message = wire::BuildNumberingEditReply(reply);
  SendBuilt(client, std::move(message));
}

// The cast relies on the registration below, which ties this function to kConvTypeDataFile.
bool NumberingEditRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyLFCB&>(conversation).editNumbering(entry);
  return true;
}

bool NumberingSaveRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyLFCB&>(conversation).saveNumbering(entry);
  return true;
}

}  // namespace

// Answers with exactly one of two kinds of reply: the counters, with the reservation now held and
// the client marked busy, or an error status, with no reservation left behind by this request. The
// checks run from missing objects through rights to the reservation, and the first that fails
// decides the status.
void ProxyLFCB::editNumbering(CommandEntry& /*entry*/) {
  wire::NumberingEditReply reply;
  reply.conversation = number();
  const FmtFile* format = formatFile_ != nullptr ? formatFile_->formatFile() : nullptr;
  const FmtFileRef* profile = LinkedProfile(*this);
  if (format == nullptr || profile == nullptr || dataFile_ == nullptr) {
    reply.status = static_cast<uint32_t>(kStatusObjectMissing);
  } else if (CheckProfileOption(profile, kOptionChangeNumbering) != kStatusOk) {
    reply.status = static_cast<uint32_t>(kStatusRefusedByRights);
  } else if (!edits_.add(kNumberingReservation)) {
    reply.status = static_cast<uint32_t>(kStatusOutOfMemory);
  } else if (const ProxyLFCB* holder = OtherEditor(dataFile_, kNumberingReservation, this)) {
    // The reservation was entered before looking for a rival, so it has to be taken out again
    // here. Left in, it would make this conversation look like a holder to others.
    edits_.remove(kNumberingReservation);
    ClientLog(client()->logTag(), kNumberingLogMask, 0, "S_NUMBERING_EDIT(%d)=CONFLICT",
              static_cast<int32_t>(number()));
    reply.status = static_cast<uint32_t>(kStatusInUse);
    reply.holder = HolderName(*holder);
  } else {
    reply.entries = ListNumberingFields(dataFile_, *format, *profile);
  }
  // The branch that lists the counters sets no status; the reply then still has its initial one,
  // which has to equal kStatusOk for the list to be sent.
  if (reply.status != static_cast<uint32_t>(kStatusOk)) {
    SendNumberingReply(client(), reply);
    return;
  }
  // Built here and sent as a copy, not moved away through SendNumberingReply, because the log line
  // below still reads from the message.
  const std::vector<uint8_t> message = wire::BuildNumberingEditReply(reply);
  if (!SendCopy(client(), message.data(), message.size())) {
    // The client has not received the counters and so would not know to give the reservation back;
    // it is withdrawn and a short reply without entries is tried instead.
    edits_.remove(kNumberingReservation);
    SendNumberingReply(client(), {number(), static_cast<uint32_t>(kStatusOutOfMemory), {}, {}});
    return;
  }
  ClientLog(client()->logTag(), kNumberingLogMask, 0, "S_NUMBERING_EDIT(%d)=%d bytes",
            static_cast<int32_t>(number()), static_cast<int32_t>(getLe32(message.data() + 18)));
  // Matched by the idle() in saveNumbering, which runs when the reservation is removed there.
  client()->busy();
}

// Sends no reply. Whether or not the values may be stored, the way out is the same: the
// reservation is given back at the end.
void ProxyLFCB::saveNumbering(CommandEntry& entry) {
  const FmtFile* format = formatFile_ != nullptr ? formatFile_->formatFile() : nullptr;
  const FmtFileRef* profile = LinkedProfile(*this);
  // Gathers the conditions once; the code below dereferences format, profile and dataFile_ only
  // where this is true.
  const bool mayStore = format != nullptr && profile != nullptr && dataFile_ != nullptr &&
                        CheckProfileOption(profile, kOptionChangeNumbering) == kStatusOk;
  if (mayStore && OtherEditor(dataFile_, kNumberingReservation, this) != nullptr) {
    ClientLog(client()->logTag(), kNumberingLogMask, 0,
              "C_NUMBERING_SAVE(%d): reserved by another client", static_cast<int32_t>(number()));
  } else if (mayStore) {
    DataFileNamedItems items(dataFile_);
    const MessageBytes& message = entry.message();
    for (const wire::NumberingEntry& e :
         wire::ParseNumberingSaveCommand(message.data(), MessageTotal(message))) {
      // The field and the profile's right to it are checked again for the entries coming in,
      // independently of what was listed before. One that fails is skipped and the rest are still
      // stored.
      if (!FieldNumbered(*format, e.field, format_file_blob::kAttributeExists) ||
          !FieldFree(*profile, e.field)) {
        continue;
      }
      (void)WriteAutoNumber(items, e.field, e.text);
    }
  }
  // Reached on the refused paths too, otherwise a refused save would keep the counters reserved.
  // idle() depends on remove() having found the reservation, so a save without an earlier edit
  // does not upset the busy state.
  if (edits_.remove(kNumberingReservation)) client()->idle();
}

void RegisterNumberingCommands() {
  // Makes a repeated call harmless: the rows are handed over the first time and not again.
  static bool registered = false;
  if (registered) return;
  registered = true;
  const CommandRow rows[] = {
      OnOwnConversationRow(wire::C_NUMBERING_EDIT, "C_NUMBERING_EDIT", kConvTypeDataFile,
                           NumberingEditRun),
      OnOwnConversationRow(wire::C_NUMBERING_SAVE, "C_NUMBERING_SAVE", kConvTypeDataFile,
                           NumberingSaveRun),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
