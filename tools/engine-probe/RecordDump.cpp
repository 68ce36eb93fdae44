/*
 * Walks a whole database over one client session and turns each stored field into a line of text.
 * run() opens its conversations in a fixed order, since later ones name earlier ones, then asks
 * for the bitmap of live records and hands each set bit to dumpRecord(). After the greeting,
 * request() matches replies by conversation number. A failing step ends the run at once, and the
 * lines appended up to then stay in out.
 */
#include "tools/engine-probe/RecordDump.h"
#include "tools/engine-probe/RebuildProbe.h"

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::probe {
namespace {

constexpr uint16_t kClientId = 1;
constexpr uint32_t kClientVersion = 3200;
constexpr uint32_t kFormatConversation = 1;
constexpr uint32_t kDatabaseConversation = 2;
constexpr uint32_t kBasesetConversation = 3;

// The size test is strict, so a name that is just ".fil" stays whole, and the comparison respects
// case: "cards.fil" gives "cards", while "cards.FIL" is left as it is.
std::string baseName(std::string path) {
  const std::string extension = ".fil";
  if (path.size() > extension.size() &&
      path.compare(path.size() - extension.size(), extension.size(), extension) == 0) {
    path.resize(path.size() - extension.size());
  }
  return path;
}

// Relies on line() passing only the bytes 2 to 7; a higher byte would come out as a tab as well.
char separatorText(uint8_t byte) { return byte <= 3 ? ' ' : byte <= 5 ? '\n' : '\t'; }

}  // namespace

std::string RecordDump::line(uint32_t record, uint16_t field, const std::vector<uint8_t>& text) {
  std::string out = std::to_string(record) + "\t" + std::to_string(field) + "\t";
  for (size_t i = 0; i < text.size(); ++i) {
    char c = static_cast<char>(text[i]);
    // A separator becomes its plain character first, so that the escaping below catches it too.
    // The bytes 2, 'A', 4, 'B' in field 3 of record 7 give the columns 7, 3 and A\nB. Only the
    // very first byte is dropped; a second separator right after it still counts.
    if (text[i] >= 2 && text[i] <= 7) {
      if (i == 0) continue;
      c = separatorText(text[i]);
    }
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out + "\n";
}

bool RecordDump::send(std::vector<uint8_t> command) {
  wire::setClientId(command, kClientId);
  return link_.sendMessage(command);
}

std::vector<uint8_t> RecordDump::request(std::vector<uint8_t> command, uint32_t conversation,
                                         std::initializer_list<uint16_t> numbers) {
  if (!send(std::move(command))) return {};
  // The loop has no deadline of its own and ends on an empty reply, on S_FAIL or on an awaited
  // number. Messages passed over are gone for later calls, so one request has to be finished
  // before the next begins.
  for (;;) {
    std::vector<uint8_t> reply = link_.receiveMessage();
    if (reply.empty()) return reply;
    if (wire::replyConversation(reply) != conversation) continue;
    if (wire::messageNumber(reply) == wire::S_FAIL) return reply;
    for (const uint16_t n : numbers) {
      if (wire::messageNumber(reply) == n) return reply;
    }
  }
}

// Returns false so that a caller can leave with it in one statement. The empty reply is tested
// first, before anything is read from its bytes; run() passes {} where a send failed or the reply
// was not kept.
bool RecordDump::fail(const std::string& step, const std::vector<uint8_t>& reply) {
  error_ = step + ": ";
  if (reply.empty())
    error_ += "no reply";
  else if (const auto fail = wire::ParseFailReply(reply))
    error_ += "S_FAIL " + std::to_string(fail->code);
  else
    error_ += std::string("unexpected ") + wire::MessageName(wire::messageNumber(reply));
  return false;
}

// The header reply is only checked for being readable; its contents are not used. The request
// still has to come first, because it names the database and the record, while the data command
// that follows carries nothing but the conversation.
bool RecordDump::dumpRecord(uint32_t record, std::string* out) {
  const uint32_t conversation = nextConversation_++;
  const std::vector<uint8_t> header =
      request(wire::BuildRecordHeaderCommand({conversation, kDatabaseConversation, record}),
              conversation, {wire::S_RECORD_HEADER});
  if (!wire::ParseRecordHeaderReply(header))
    return fail("C_RECORD_HEADER " + std::to_string(record), header);
  const std::vector<uint8_t> data = request(wire::BuildRecordDataAllCommand(conversation, true),
                                            conversation, {wire::S_RECORD_DATA});
  const std::optional<wire::RecordDataReply> fields = wire::ParseRecordDataReply(data);
  if (!fields) return fail("C_RECORD_DATA_ALL " + std::to_string(record), data);
  for (const wire::RecordDataEntry& entry : fields->entries)
    *out += line(record, entry.field, entry.text);
  // Counted once its lines are in out, so a record without any field counts too, and one whose
  // data could not be read does not.
  ++records_;
  return send(wire::MessageWriter::command(wire::C_CONV_CLOSE, conversation).finish());
}

bool RecordDump::run(const std::string& database, std::string* out) {
  const std::string base = baseName(database);
  if (!send(wire::BuildHelloCommand(kClientId, 1, "engine-probe dump", kClientVersion)))
    return fail("C_HALLO", {});
  if (!wire::ParseHelloReply(link_.receiveMessage())) return fail("C_HALLO", {});

  wire::FmtFileOpenCommand format;
  format.name = base;
  format.folderDigest = wire::Digest20{};
  const std::vector<uint8_t> opened =
      request(wire::BuildFmtFileOpenCommand(kFormatConversation, format), kFormatConversation,
              {wire::S_FMTFILE_OPEN});
  if (!wire::ParseFmtFileOpenReply(opened, wire::S_FMTFILE_OPEN))
    return fail("C_FMTFILE_OPEN", opened);

  wire::DataFileOpenCommand data;
  data.mode = wire::kOpenReadOnly;
  // The database is opened against the format file's conversation, which therefore has to be open
  // by now.
  data.formatFileConversation = kFormatConversation;
  data.name = base;
  const std::vector<uint8_t> file =
      request(wire::BuildDataFileOpenCommand(kDatabaseConversation, data), kDatabaseConversation,
              {wire::S_DATAFILE_OPEN});
  if (!wire::ParseDataFileOpenReply(file)) return fail("C_DATAFILE_OPEN", file);
  TellOpenWarnings(base, file);
  if (!send(wire::BuildFmtFileDatabaseLinkCommand(kFormatConversation, kDatabaseConversation))) {
    return fail("C_FMTFILE_DATABASE_LINK", {});
  }

  const std::vector<uint8_t> baseset =
      request(wire::BuildBitmapBasesetCommand(kBasesetConversation, kDatabaseConversation),
              kBasesetConversation, {wire::S_BITMAP_DATA});
  const std::optional<wire::BitmapDataReply> bits = wire::ParseBitmapDataReply(baseset);
  RecordBitmap live;
  // The body is looked at only when the reply could be parsed, so bits is never followed while
  // empty.
  if (!bits || ReadBitmapBody(&live, bits->body.data(), bits->body.size()) != kStatusOk) {
    return fail("C_BITMAP_BASESET", baseset);
  }
  // The bitmap is counted in words of 16 bits: 3 words cover the record numbers 0 to 47. Only a
  // result above 0 from test() makes a record live.
  for (uint32_t n = 0; n < live.wordCount() * 16u; ++n) {
    if (RecordBitmap::test(&live, n) > 0 && !dumpRecord(n, out)) return false;
  }
  // Closed in the reverse order of opening: the bitmap's conversation was opened on the
  // database's, and that one on the format file's.
  for (const uint32_t c : {kBasesetConversation, kDatabaseConversation, kFormatConversation}) {
    if (!send(wire::MessageWriter::command(wire::C_CONV_CLOSE, c).finish()))
      return fail("C_CONV_CLOSE", {});
  }
  if (!send(wire::MessageWriter::command(wire::C_GOODBYE, 0).finish()))
    return fail("C_GOODBYE", {});
  // The session ends without a reply; the link closes with its last client.
  if (!link_.waitClosed(10000)) return fail("C_GOODBYE", {});
  return true;
}

}  // namespace norvane::probe
