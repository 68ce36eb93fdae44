// The command rows of the record conversations, of the data-file notices'
// acknowledgements and of C_KEEP.

#include <cstdio>
#include <iterator>
#include <new>
#include <string>

#include "Engine/service/Client.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/KeepRecords.h"
#include "Engine/service/proxy/NumericFields.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyRecordHeader.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"

namespace norvane::engine {
namespace {

// Log mask that RecordReadRow gives to the rows for reading records; the other rows registered
// here keep the mask their builder set.
constexpr uint32_t kLogMaskRecordReads = 4;
constexpr size_t kDescribedListLength = 10;

// The nothrow form turns exhausted memory into a null pointer instead of an exception.
ConvObject* CreateRecordHeader(Client& client, uint32_t number) {
  return new (std::nothrow) ProxyRECHDR(&client, number);
}

// The cast is unchecked, so this handler belongs only in a row whose type is
// kConvTypeRecordHeader. It passes on the result of open(), whereas the other handlers here return
// true whatever happened.
bool OpenRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyRECHDR&>(conversation).open(entry);
}
bool RefreshRun(ConvObject& conversation, CommandEntry&) {
  static_cast<ProxyRECHDR&>(conversation).refresh();
  return true;
}
// Shares sendFields() with DataAllRun; the flag false asks for the fields the message lists, true
// for all of them.
bool DataFieldsRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyRECHDR&>(conversation).sendFields(entry, false);
  return true;
}
bool DataAllRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyRECHDR&>(conversation).sendFields(entry, true);
  return true;
}
// Like the other handlers that cast to ProxyLFCB, this one needs a row of type kConvTypeDataFile.
bool RecordsAddedAckRun(ConvObject& conversation, CommandEntry&) {
  AcknowledgeRecordsAdded(static_cast<ProxyLFCB&>(conversation));
  return true;
}

bool NumericFieldsAckRun(ConvObject& conversation, CommandEntry&) {
  AcknowledgeNumericFields(static_cast<ProxyLFCB&>(conversation));
  return true;
}

bool KeepRun(ConvObject& conversation, CommandEntry& entry) {
  // C_KEEP is never answered: a list not kept is only logged.
  const Status kept = KeepRecords(static_cast<ProxyLFCB&>(conversation), entry);
  if (kept != kStatusOk) {
    ClientLog(conversation.client()->logTag(), 1, 0, "C_KEEP(%d)=%d",
              static_cast<int32_t>(conversation.number()), StatusCode(kept));
  }
  // True even after a failed keep, so the failure shows up in the log and nowhere in the handler's
  // result.
  return true;
}

// Bounds the reader by MessageTotal(message) rather than by the size of the container, so reads
// past that total come back empty and the callers' value_or(0) applies.
wire::MessageReader readerOf(const MessageBytes& message) {
  return wire::MessageReader(message.data(), MessageTotal(message));
}

// "%d C_RECORD_HEADER(%d,%d)": the new conversation, the data-file
// conversation and the record number.
std::string DescribeRecordHeader(const MessageBytes& message) {
  const wire::MessageReader r = readerOf(message);
  // Three 32-bit numbers of at most 11 characters each, 19 fixed characters and the closing zero
  // need 53 bytes, so 80 hold every message without cutting it.
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%d C_RECORD_HEADER(%d,%d)",
                static_cast<int32_t>(r.u32(wire::kCommandConversationOffset).value_or(0)),
                static_cast<int32_t>(r.u32(wire::kRecordHeaderDataFileOffset).value_or(0)),
                static_cast<int32_t>(r.u32(wire::kRecordHeaderRecordOffset).value_or(0)));
  return buffer;
}

// "%d C_RECORD_DATA_FIELDS(" with at most ten of the field numbers, then
// ",..." when there are more, then ")".
std::string DescribeRecordDataFields(const MessageBytes& message) {
  const wire::MessageReader r = readerOf(message);
  std::string text =
      std::to_string(static_cast<int32_t>(r.u32(wire::kCommandConversationOffset).value_or(0))) +
      " C_RECORD_DATA_FIELDS(";
  // The count is read as signed: 0xFFFF becomes -1, the loop does not run and the list is shown
  // empty. A count missing from the message is taken as 0.
  const int16_t count = static_cast<int16_t>(r.u16(wire::kRecordDataCountOffset).value_or(0));
  for (int i = 0; i < count; ++i) {
    const std::optional<uint16_t> field =
        r.u16(wire::kRecordDataFieldsOffset + 2 * static_cast<size_t>(i));
    // The count may promise more fields than the message holds; the list then ends at the last one
    // present.
    if (!field) break;
    // Tested after the eleventh field was read, so ",..." appears only when that field is really
    // there: ten fields print in full, twelve print ten and the dots.
    if (i == static_cast<int>(kDescribedListLength)) {
      text += ",...";
      break;
    }
    if (i != 0) text += ",";
    text += std::to_string(static_cast<int16_t>(*field));
  }
  return text + ")";
}

CommandRow OnOwnRow(uint16_t number, const char* name, int32_t type, ConversationRunFn run) {
  return OnOwnConversationRow(number, name, type, run);
}

// Works on its own copy of the row and returns it, so calls can be nested inside the table below.
// A null describe is allowed, as the C_RECORD_DATA_ALL row shows.
CommandRow RecordReadRow(CommandRow row, DescribeFn describe) {
  row.logMask = kLogMaskRecordReads;
  row.highVolume = true;
  row.describe = describe;
  return row;
}

}  // namespace

// Later calls do nothing. The flag is a plain bool without a lock, so calls must not overlap on
// several threads.
void RegisterRecordCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  CommandRow header = RecordReadRow(
      OnOwnRow(wire::C_RECORD_HEADER, "C_RECORD_HEADER", kConvTypeRecordHeader, OpenRun),
      DescribeRecordHeader);
  header.minLength = wire::kRecordHeaderCommandLength;
  // This message opens the conversation it names, so its row alone carries a create function, and
  // OpenRun then runs on the new object.
  header.kind = EntryKind::kOpens;
  header.create = CreateRecordHeader;
  header.refers = kRefersBody;
  header.holds = kHoldsParent;
  CommandRow keep = OnOwnRow(wire::C_KEEP, "C_KEEP", kConvTypeDataFile, KeepRun);
  keep.holds = kHoldsTarget;
  // The array copies header and keep, so changes to either must be made above this point.
  const CommandRow rows[] = {
      header,
      keep,
      OnOwnRow(wire::C_RECORD_HEADER_REFRESH, "C_RECORD_HEADER_REFRESH", kConvTypeRecordHeader,
               RefreshRun),
      RecordReadRow(OnOwnRow(wire::C_RECORD_DATA_FIELDS, "C_RECORD_DATA_FIELDS",
                             kConvTypeRecordHeader, DataFieldsRun),
                    DescribeRecordDataFields),
      RecordReadRow(
          OnOwnRow(wire::C_RECORD_DATA_ALL, "C_RECORD_DATA_ALL", kConvTypeRecordHeader, DataAllRun),
          nullptr),
      OnOwnRow(wire::C_RECORDS_ADDED_ACK, "C_RECORDS_ADDED_ACK", kConvTypeDataFile,
               RecordsAddedAckRun),
      OnOwnRow(wire::C_NUMERIC_FIELDS_ACK, "C_NUMERIC_FIELDS_ACK", kConvTypeDataFile,
               NumericFieldsAckRun),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
