/*
 * Makes a database from comma-separated text through the engine: the first row names the fields,
 * and each later row that is not blank becomes a record. LoadCsv() checks the options against the
 * names, then defineFields() creates the format file and saves the blobs made by CardLayoutBlob()
 * and CardFormatFileBlob(), and openDatabase() creates the database on it. A LoadSession carries
 * the commands and counts the answers, so that several saves can be under way at once.
 * CreateCardFormatFile() makes a format file with the storage routines instead of a session.
 */
#include "tools/engine-probe/RecordLoader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Engine/storage/shared/ImageContent.h"
#include "tools/engine-probe/CsvReader.h"
#include "tools/engine-probe/RebuildProbe.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {
namespace {

constexpr int kKindFormatFile = 1;
constexpr uint8_t kWordSeparator = 2;
constexpr uint8_t kLineSeparator = 4;
constexpr uint8_t kTabSeparator = 6;
// take() tells a save's answer by its conversation number alone, so every other conversation,
// those set in the options included, has to stay below this value.
constexpr uint32_t kFirstSaveConversation = 0x10000;
// The format conversation on the field definitions and its save's reply.
constexpr uint32_t kDefinitionsConversation = 0xFF00;
constexpr uint32_t kSettledConversation = 0xFF10;
// The image conversations of a row's picture.
constexpr uint32_t kFirstPictureConversation = 0xF000;
constexpr uint32_t kReplyTimeoutMs = 30000;
constexpr uint8_t kIndexedField = format_file_blob::kAttributeExists | kIndexAllWords;
// A list validator's options: its words come from a shared list.
constexpr uint16_t kSharedListSource = 0x3000;

// The shared lists ('v', their names as UTF-16) and the protection item
// ('w': in force, the value and a block made from it) of the options.
void appendSharedListsAndProtection(const LoadOptions& options, std::vector<uint8_t>* blob) {
  // The items are written to a buffer of their own and added at the end of blob, which keeps what
  // it held. Without lists and with protection 0 nothing is added.
  const std::vector<uint8_t> written = WrittenBlob([&](BlobWriter* w) {
    if (!options.sharedLists.empty()) {
      const size_t start = w->beginItem(format_file_blob::kNamedListsTag);
      w->put32(static_cast<uint32_t>(options.sharedLists.size()));
      // The length given for a list's text counts its closing zero, so "ab" is written with length
      // 3.
      for (const auto& [name, text] : options.sharedLists)
        WriteNamedListRecord(w, std::u16string(name.begin(), name.end()),
                             reinterpret_cast<const uint8_t*>(text.c_str()),
                             static_cast<uint32_t>(text.size() + 1));
      w->endItem(start);
    }
    if (options.protection != 0) {
      uint8_t block[16];
      // The product is formed before the shift, and the cast keeps its low byte: with protection
      // 10 and i = 1 this is 10 * 4 >> 1 = 20.
      for (size_t i = 0; i < sizeof block; ++i)
        block[i] = static_cast<uint8_t>(options.protection * (i + 3) >> (i % 8));
      WriteScrambledItem(w, 1, options.protection, block);
    }
  });
  blob->insert(blob->end(), written.begin(), written.end());
}

// One client session's commands and the answers awaited.
class LoadSession {
 public:
  LoadSession(ProbeLink& link, const LoadOptions& options) : link_(link), options_(options) {}

  // Sends the command, cut into chunks when it is longer than the link
  // takes whole.
  bool send(std::vector<uint8_t> command) {
    return SendCommand(link_, std::move(command), options_.clientId);
  }
  // The next reply of one of the numbers for the conversation; replies of
  // other conversations are handed to `other`.
  std::vector<uint8_t> await(uint32_t conversation, std::initializer_list<uint16_t> numbers) {
    for (;;) {
      std::vector<uint8_t> reply = link_.receiveMessage(kReplyTimeoutMs);
      if (reply.empty()) return reply;
      if (wire::replyConversation(reply) != conversation) {
        // A save's answer can arrive while something else is awaited. If it were dropped here,
        // outstanding_ would stay too high and drainTo() would wait for an answer already read.
        take(reply);
        continue;
      }
      // A reply on the right conversation with another number is dropped. S_FAIL gets no special
      // treatment: a caller that wants to stop on it has to list it, or the wait goes on until the
      // time-out.
      for (const uint16_t n : numbers) {
        if (wire::messageNumber(reply) == n) return reply;
      }
    }
  }
  // Counts a save's answer.
  void take(const std::vector<uint8_t>& reply) {
    const uint32_t conversation = wire::replyConversation(reply);
    if (conversation < kFirstSaveConversation) return;
    int32_t status = -1;
    // Tried as a save's reply first, then as a failure. Any other message on such a conversation
    // settles nothing and leaves the counts alone.
    if (std::optional<wire::RecordSaveReply> saved = wire::ParseRecordSaveReply(reply)) {
      status = static_cast<int32_t>(saved->status);
    } else if (const std::optional<wire::FailReply> fail = wire::ParseFailReply(reply)) {
      status = fail->code;
    } else {
      return;
    }
    // The count is unsigned, so each answer counted here needs an earlier nextSaveConversation()
    // to match it.
    --outstanding_;
    if (status == 0) {
      ++saved_;
      // Called at 1000, 2000 and so on; only successful saves move it forward.
      if (options_.progress && saved_ % 1000 == 0) options_.progress(saved_);
    } else {
      ++failed_;
      lastFailure_ = status;
    }
  }
  // Waits for answers until at most `limit` saves are on their way; false
  // when none came in time.
  bool drainTo(size_t limit) {
    while (outstanding_ > limit) {
      // The time-out starts afresh with each message, so a long drain goes on as long as replies
      // keep coming. Any message restarts it, also one that take() does not count.
      std::vector<uint8_t> reply = link_.receiveMessage(kReplyTimeoutMs);
      if (reply.empty()) return false;
      take(reply);
    }
    return true;
  }

  // Counts the save as under way before it is sent, so each call has to be followed by exactly one
  // save on the number returned.
  uint32_t nextSaveConversation() {
    ++outstanding_;
    // The numbers run from 0x10000 to 0x7FFFFFFF and then start over, so they never fall into the
    // range of the other conversations.
    return kFirstSaveConversation + (saveCount_++ % 0x7FFF0000u);
  }

  int64_t saved_ = 0;
  int64_t failed_ = 0;
  // Has a meaning only while failed_ is not 0.
  int32_t lastFailure_ = 0;

 private:
  ProbeLink& link_;
  // Held by reference, like the link, so both have to outlive the session.
  const LoadOptions& options_;
  uint32_t saveCount_ = 0;
  // Saves that were given a number and have no answer yet: raised by nextSaveConversation(),
  // lowered by take().
  size_t outstanding_ = 0;
};

// The false result lets a bool function leave with it in one statement; functions with another
// result type ignore it and return their own value. A null error drops the text.
bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

int32_t failCodeOf(const std::vector<uint8_t>& reply) { return wire::FailCodeOr(reply, -1); }

// Creates the format file through the engine and defines its fields by
// saving the field definitions (the format with the empty name).
bool defineFields(LoadSession& session, const std::string& database,
                  const std::vector<std::string>& names, const std::vector<uint16_t>& pictureFields,
                  const LoadOptions& options, std::string* error) {
  // Adds up the name bytes as CardFormatFileBlob() lays them out: one zero for field 0, then each
  // name with its closing zero. "Name" and "City" take 1 + 5 + 5 = 11 bytes.
  size_t namesBytes = 1;
  for (const std::string& name : names) namesBytes += name.size() + 1;
  // Tested before the first command goes out, so names that do not fit create no format file. The
  // byte total has to fit the 16-bit length that FieldTableItemBlob() passes on.
  if (names.size() >= wire::kSaveHighestField || namesBytes > 0xFFFF) {
    return fail(error, "the format file could not be made (status " +
                           std::to_string(StatusCode(kStatusObjectTooLarge)) + ")");
  }
  wire::FmtFileOpenCommand format;
  format.mode = wire::kOpenCreate;
  format.name = database;
  format.folderDigest = wire::Digest20{};
  if (!session.send(wire::BuildFmtFileOpenCommand(options.formatFileConversation, format))) {
    return fail(error, "sending C_FMTFILE_OPEN failed");
  }
  std::vector<uint8_t> reply =
      session.await(options.formatFileConversation, {wire::S_FMTFILE_OPEN, wire::S_FAIL});
  if (wire::messageNumber(reply) != wire::S_FMTFILE_OPEN) {
    return fail(error, "the format file could not be made (status " +
                           std::to_string(failCodeOf(reply)) + ")");
  }
  session.send(wire::BuildFormatNameCommand(wire::C_FORMAT_OPEN, kDefinitionsConversation,
                                            options.formatFileConversation, ""));
  reply = session.await(kDefinitionsConversation, {wire::S_FORMAT_OPEN, wire::S_FAIL});
  if (wire::messageNumber(reply) != wire::S_FORMAT_OPEN) {
    return fail(error, "the engine did not open the field definitions (status " +
                           std::to_string(failCodeOf(reply)) + ")");
  }
  wire::FormatSaveCommand save;
  // The save is answered on a number of its own, which keeps its reply apart from those on the
  // definitions conversation.
  save.replyConversation = kDefinitionsConversation + 1;
  save.formatConversation = kDefinitionsConversation;
  // Fields count from 1 and columns from 0, so the third column is field 3 and 0 is free to mean
  // that there is no barcode.
  uint16_t barcodeField = 0;
  const auto barcode = std::find(names.begin(), names.end(), options.barcodeField);
  if (!options.barcodeField.empty() && barcode != names.end())
    barcodeField = static_cast<uint16_t>(barcode - names.begin() + 1);
  save.parts[2] =
      CardLayoutBlob(names, pictureFields, options.controls, barcodeField, options.buttonMacro);
  // The option is also tested for being empty because a column's name may be empty, and the search
  // would then find that column.
  const auto deleted = std::find(names.begin(), names.end(), options.deletedField);
  const auto deletedField = !options.deletedField.empty() && deleted != names.end()
                                ? static_cast<uint16_t>(deleted - names.begin() + 1)
                                : uint16_t{0};
  save.parts[3] = CardFormatFileBlob(names, pictureFields, options.validators, deletedField);
  // Has to follow the assignment above, which replaces the whole part.
  appendSharedListsAndProtection(options, &save.parts[3]);
  session.send(wire::BuildFormatSaveCommand(save));
  const std::optional<wire::FormatSaveReply> saved =
      wire::ParseFormatSaveReply(session.await(save.replyConversation, {wire::S_FORMAT_SAVE}));
  // Sent before the result is looked at, so the conversation is closed after a failed save as
  // well.
  session.send(wire::MessageWriter::command(wire::C_CONV_CLOSE, kDefinitionsConversation).finish());
  // A reply that is missing or cannot be parsed is reported as status -1.
  if (!saved || saved->status != 0) {
    return fail(error, "the engine did not store the fields (status " +
                           std::to_string(saved ? static_cast<int32_t>(saved->status) : -1) + ")");
  }
  return true;
}

// Needs the format file's conversation that defineFields() opened: the database is opened against
// it and then linked to it. The link command is only sent, with no reply awaited.
bool openDatabase(LoadSession& session, const std::string& database, const LoadOptions& options,
                  std::string* error) {
  std::vector<uint8_t> reply;
  wire::DataFileOpenCommand data;
  data.mode = wire::kOpenCreate;
  data.formatFileConversation = options.formatFileConversation;
  data.name = database;
  if (!session.send(wire::BuildDataFileOpenCommand(options.dataFileConversation, data))) {
    return fail(error, "sending C_DATAFILE_OPEN failed");
  }
  reply = session.await(options.dataFileConversation, {wire::S_DATAFILE_OPEN, wire::S_FAIL});
  if (wire::messageNumber(reply) != wire::S_DATAFILE_OPEN) {
    const int code = wire::FailCodeOr(reply, -1);
    return fail(error,
                "the engine did not create the database (status " + std::to_string(code) + ")");
  }
  TellOpenWarnings(database, reply);
  return session.send(wire::BuildFmtFileDatabaseLinkCommand(options.formatFileConversation,
                                                            options.dataFileConversation));
}

// Builds the command that stores one row as a new record. Empty cells give no entry and cells
// beyond the named columns are left out, so the row "a", "", "c" yields entries for fields 1 and 3
// only.
std::vector<uint8_t> saveOf(const std::vector<std::string>& row, size_t columns,
                            uint32_t conversation, const LoadOptions& options) {
  wire::RecordSaveCommand save;
  save.replyConversation = conversation;
  save.dataFileConversation = options.dataFileConversation;
  save.formatFileConversation = options.formatFileConversation;
  save.record = wire::kNewRecordNumber;
  save.flags = wire::kSaveOneBytePerCharacter | wire::kFlagUtf8;
  for (size_t i = 0; i < row.size() && i < columns; ++i) {
    if (row[i].empty()) continue;
    std::vector<uint8_t> text = CellFieldText(row[i]);
    // Taken before the text is moved into the entry. It counts bytes, so a UTF-8 character of two
    // bytes adds 2, and the leading separator is included.
    const uint32_t characters = static_cast<uint32_t>(text.size());
    save.entries.push_back({static_cast<uint16_t>(i + 1), characters, std::move(text)});
  }
  return wire::BuildRecordSaveCommand(save);
}

// Stores the serialized picture of the file at path through conversation:
// its name, or empty (the reason in *error).
std::string storePicture(LoadSession& session, const std::string& path, uint32_t conversation,
                         const LoadOptions& options, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  ImageDescription description;
  size_t end = 0;
  // A file that could not be opened simply yields no bytes above; is_open() catches it here before
  // the description is read.
  if (!in.is_open() ||
      ReadImageDescription(bytes.data(), bytes.size(), &description, &end) != kStatusOk) {
    fail(error, "no serialized picture in " + path);
    return {};
  }
  // The preview and each tile as they follow the description.
  std::vector<std::vector<uint8_t>> tiles;
  // The description is followed by tileCount + 1 parts, the preview being the first, each with a
  // length of 4 bytes in front. Bytes after the last part are not looked at.
  for (size_t at = end; tiles.size() < description.tileCount + 1;) {
    // The first test makes sure that the 4 length bytes are there before they are read. The second
    // subtracts from what is left instead of adding to the length, so a huge length cannot
    // overflow: with 10 bytes left, a length of 6 is taken and 7 is refused.
    if (bytes.size() - at < 4 || getLe32(bytes.data() + at) > bytes.size() - at - 4) {
      fail(error, "the tiles of " + path + " are cut short");
      return {};
    }
    const uint32_t n = getLe32(bytes.data() + at);
    tiles.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at + 4),
                       bytes.begin() + static_cast<ptrdiff_t>(at + 4 + n));
    at += 4 + n;
  }
  wire::ImageCreateCommand create;
  create.dataFile = options.dataFileConversation;
  unsigned int digestLength = 0;
  uint8_t digest[EVP_MAX_MD_SIZE] = {};
  // The digest covers the whole file, tiles included, while the create command carries only the
  // bytes up to the end of the description.
  EVP_Digest(bytes.data(), bytes.size(), digest, &digestLength, EVP_sha1(), nullptr);
  std::copy(digest, digest + wire::kImageDigestBytes, create.digest);
  create.blob.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(end));
  session.send(wire::BuildImageCreateCommand(conversation, create));
  const std::optional<wire::ImageCreateReply> created = wire::ParseImageCreateReply(
      session.await(conversation, {wire::S_IMAGE_CREATE, wire::S_FAIL}));
  if (!created) {
    fail(error, "the engine did not store " + path);
    return {};
  }
  // The engine has this picture already, so no tile is sent and the name it gave is used.
  if (created->exists) return created->name;
  // Numbering starts at -1 for the preview: with two tiles, three messages go out as -1, 0 and 1,
  // the last one flagged. They are sent without waiting in between, and one acknowledgement is
  // awaited after them all.
  for (size_t i = 0; i < tiles.size(); ++i) {
    const bool last = i + 1 == tiles.size();
    session.send(wire::BuildImageTileCommand(conversation, static_cast<int16_t>(i) - 1,
                                             last ? wire::kImageTileLast : 0, tiles[i]));
  }
  const std::vector<uint8_t> ack =
      session.await(conversation, {wire::S_IMAGE_TILE_ACK, wire::S_FAIL});
  if (wire::messageNumber(ack) != wire::S_IMAGE_TILE_ACK) {
    fail(error, "the engine did not take the tiles of " + path);
    return {};
  }
  // The conversation is still open at this point; LoadCsv() closes it once the record is saved.
  return created->name;
}

// A row without cells is blank too, while a cell holding just a space makes the row count.
bool blankRow(const std::vector<std::string>& row) {
  for (const std::string& cell : row) {
    if (!cell.empty()) return false;
  }
  return true;
}

}  // namespace

// Reads COLUMN=KIND:DATA, where "Total=3:1:9" gives column "Total", kind 3 and data "1:9": only
// the first colon after the equals sign divides. The column must not be empty, but the data may
// be. out is not touched when the text is refused.
bool ParseProbeValidator(const std::string& text, ProbeValidator* out) {
  const size_t equals = text.find('=');
  const size_t colon = equals != std::string::npos ? text.find(':', equals) : std::string::npos;
  // The colon may stand at most 3 places after the equals sign, which leaves room for one or two
  // digits. Without an equals sign there is no colon either, so that case ends here too.
  if (equals == 0 || colon == std::string::npos || colon == equals + 1 || colon > equals + 3) {
    return false;
  }
  unsigned kind = 0;
  for (size_t i = equals + 1; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    kind = kind * 10 + static_cast<unsigned>(text[i] - '0');
  }
  // Two digits could reach 99; the kinds taken are 0 to 15.
  if (kind > 15) return false;
  out->column = text.substr(0, equals);
  out->kind = static_cast<uint16_t>(kind);
  out->data = text.substr(colon + 1);
  // A leading @ makes the rest the name of a shared list: "@Cities" leaves "Cities" in data.
  // options is written in this case only, so otherwise it keeps the value that out came with.
  if (!out->data.empty() && out->data[0] == '@') {
    out->data.erase(0, 1);
    out->options = kSharedListSource;
  }
  return true;
}

// Splits like ParseProbeValidator(), but the kind is free text of any length above zero:
// "State=Menu:a:b" gives the kind "Menu" and the list "a:b". The list may be empty.
bool ParseProbeControl(const std::string& text, ProbeControl* out) {
  const size_t equals = text.find('=');
  const size_t colon = equals != std::string::npos ? text.find(':', equals) : std::string::npos;
  if (equals == 0 || colon == std::string::npos || colon == equals + 1) return false;
  out->column = text.substr(0, equals);
  out->kind = text.substr(equals + 1, colon - equals - 1);
  out->list = text.substr(colon + 1);
  return true;
}

std::vector<uint8_t> CardFormatFileBlob(const std::vector<std::string>& names,
                                        const std::vector<uint16_t>& pictureFields,
                                        const std::vector<ProbeValidator>& validators,
                                        uint16_t deletedField) {
  // Entry 0 belongs to no column, so the attributes can be indexed by field number and there is
  // one more of them than there are names.
  const int16_t count = static_cast<int16_t>(names.size() + 1);
  std::vector<uint8_t> attributes(static_cast<size_t>(count), kIndexedField);
  attributes[0] = format_file_blob::kAttributeNone;
  // Adds the mark to the attributes already set. 0 means no such field, and a number past the last
  // field is ignored.
  if (deletedField > 0 && deletedField < count)
    attributes[deletedField] |= format_file_blob::kAttributeDeleted;
  // The names run parallel to the attributes, each closed by a zero, and the single zero at the
  // start is the empty name of field 0: "A" and "B" give 0, 'A', 0, 'B', 0.
  std::vector<uint8_t> nameBytes(1, 0);
  for (const std::string& name : names) {
    nameBytes.insert(nameBytes.end(), name.begin(), name.end());
    nameBytes.push_back(0);
  }
  std::vector<uint8_t> blob = FieldTableItemBlob(attributes, nameBytes);
  if (!pictureFields.empty()) {
    const auto count = static_cast<uint16_t>(pictureFields.size());
    const std::vector<uint8_t> listed = WrittenBlob(
        [&](BlobWriter* w) { WriteFieldListItem(w, 'i', pictureFields.data(), count); });
    blob.insert(blob.end(), listed.begin(), listed.end());
  }
  if (!validators.empty()) {
    const std::vector<uint8_t> written = WrittenBlob([&](BlobWriter* w) {
      const size_t start = w->beginItem(format_file_blob::kValidatorsTag);
      for (const ProbeValidator& v : validators) {
        // A name that is not found would give the number after the last field, so callers have to
        // check the columns first, as LoadCsv() does.
        const auto column = std::find(names.begin(), names.end(), v.column) - names.begin();
        std::string data = v.data;
        // A byte above 127 means text beyond ASCII, which gets the UTF-8 byte order mark in front;
        // plain ASCII goes in unmarked.
        if (std::any_of(data.begin(), data.end(), [](char c) { return (c & 0x80) != 0; })) {
          data.insert(0, "\xEF\xBB\xBF");
        }
        ValidatorRecordRef record{v.kind, static_cast<int16_t>(column + 1), v.options};
        // The record only points into data, so it has to be written before this pass of the loop
        // ends.
        record.data = reinterpret_cast<const uint8_t*>(data.data());
        record.dataLength = static_cast<uint32_t>(data.size());
        WriteValidatorRecord(w, record, !data.empty());
      }
      w->endItem(start);
    });
    blob.insert(blob.end(), written.begin(), written.end());
  }
  return blob;
}

namespace {

// The card's merge item 0x4000 showing field as an EAN/UPC code, its
// control slot before the merge text: "", the field by its short code, "",
// end.
void WriteBarcodeItem(BlobWriter* w, uint16_t field, int16_t top) {
  // The field number has a single byte here, and the text's size goes into the item length below.
  const uint8_t text[] = {0, 0, 0, 0, 0, static_cast<uint8_t>(field), 0, 0};
  w->put8(format_blob::kMergeItemTag);
  w->put8(format_blob::kFieldItemShown | format_blob::kControlSlotFlag);
  w->put16(static_cast<uint16_t>(format_blob::MergeLayoutItem::kFixedLength + sizeof text));
  w->put16(1);
  // The same number heads the block from WriteBarcodeBlock(), which ties that control to this
  // item.
  w->put16(kCardBarcodeItem);
  for (int edge : {0, int(top), int(kCardBarcodeColumns), top + int(kCardBarcodeLines)})
    w->put16(static_cast<uint16_t>(edge));
  w->put16(0);
  w->put16(0);
  w->put16(0x08);
  w->putBytes(text, sizeof text);
}

// Its control: "Barcode", no list, settings standard size and the check
// digit calculated.
void WriteBarcodeBlock(BlobWriter* w) {
  static constexpr char kKind[] = "Barcode";
  const uint8_t settings[] = {1, 0, 0, 0, 1, 0};
  const size_t block = w->beginItem(format_blob::kFieldControlTag);
  w->put16(kCardBarcodeItem);
  // The kind is stored with its length and without the closing zero, so 7 is written; the same
  // count is used for its bytes below.
  w->put16(sizeof kKind - 1);
  w->put32(0);
  w->put32(sizeof settings);
  w->putBytes(reinterpret_cast<const uint8_t*>(kKind), sizeof kKind - 1);
  w->putBytes(settings, sizeof settings);
  w->endItem(block);
}

// The picture button 1 at the left of its lines, enabled in browse mode,
// playing the macro.
void WriteButtonItem(BlobWriter* w, const std::string& macro, int16_t top) {
  // The macro goes in with its closing zero, and both the item length and the text length below
  // count it: 5 characters make 6.
  const size_t texts = macro.size() + 1;
  w->put8(format_blob::kPictureItemTag);
  w->put8(0x08);
  w->put16(static_cast<uint16_t>(format_blob::PictureLayoutItem::kFixedLength + texts));
  w->put16(0);
  w->put16(1);
  for (int edge : {0, int(top), 4, top + int(kCardButtonLines)})
    w->put16(static_cast<uint16_t>(edge));
  w->put16(0);  // picture slot
  w->put16(kCardButtonPicture);
  w->put16(kCardButtonPicture);
  w->put16(static_cast<uint16_t>(texts));
  w->putBytes(reinterpret_cast<const uint8_t*>(macro.c_str()), texts);
}

// Its picture: an 8-bit plain bitmap of the display's colours, red with a
// blue square inside.
void WriteButtonPicture(BlobWriter* w) {
  const size_t block = w->beginItem(format_blob::kOldBitmapTag);
  w->put32(0);
  w->put32(kCardButtonPicture);
  w->put32(kCardButtonPicture);
  w->put32(kCardButtonPicture);
  w->put16(1);
  w->put16(8);
  w->put32(0);
  // One byte per pixel, row after row without padding. The square covers columns and rows 2 to 5.
  for (int y = 0; y < kCardButtonPicture; ++y) {
    for (int x = 0; x < kCardButtonPicture; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      w->put8(inside ? 252 : 249);  // blue, red
    }
  }
  w->endItem(block);
}

}  // namespace

std::vector<uint8_t> CardLayoutBlob(const std::vector<std::string>& names,
                                    const std::vector<uint16_t>& pictureFields,
                                    const std::vector<ProbeControl>& controls,
                                    uint16_t barcodeField, const std::string& buttonMacro) {
  static constexpr uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
  // Kept outside the writing function because the layout items point into these bytes while they
  // are written. A name such as "City" becomes "City: ".
  std::vector<std::vector<uint8_t>> labels;
  for (const std::string& name : names) {
    std::vector<uint8_t> label;
    if (std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; }))
      label.assign(std::begin(kUtf8Mark), std::end(kUtf8Mark));
    label.insert(label.end(), name.begin(), name.end());
    label.insert(label.end(), {':', ' '});
    labels.push_back(std::move(label));
  }
  constexpr size_t kControlSlot = format_blob::FieldLayoutItem::kControlSlotSize;
  // The first control naming the column wins. The items and the control blocks both ask here, so
  // they agree on which fields have one.
  const auto controlOf = [&](size_t column) -> const ProbeControl* {
    for (const ProbeControl& control : controls) {
      if (control.column == names[column]) return &control;
    }
    return nullptr;
  };
  const auto write = [&](BlobWriter* w) {
    ClientLayoutHeaderRef header;
    header.width = kCardLayoutWidth;
    // The first line of each field, from the top down: of three fields with a picture in the
    // second, they are 0, 1 and 1 + kCardPictureLines.
    std::vector<int16_t> tops;
    int16_t line = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
      tops.push_back(line);
      const bool picture =
          std::find(pictureFields.begin(), pictureFields.end(), i + 1) != pictureFields.end();
      line = static_cast<int16_t>(line + (picture ? kCardPictureLines : 1));
    }
    // Where the fields end. The barcode starts here and the button below it, each adding lines
    // only when it is wanted, and the header's height is the sum.
    const int16_t fieldLines = line;
    if (barcodeField != 0) line = static_cast<int16_t>(line + kCardBarcodeLines);
    const int16_t buttonTop = line;
    if (!buttonMacro.empty()) line = static_cast<int16_t>(line + kCardButtonLines);
    header.height = static_cast<uint16_t>(line);
    WriteClientLayoutHeaderItem(w, header);
    const size_t start = w->beginItem(format_blob::kLayoutItemsTag);
    for (size_t i = 0; i < labels.size(); ++i) {
      FieldLayoutItemValues item;
      item.flags = format_blob::kFieldItemShown;
      item.field = static_cast<int16_t>(i + 1);
      item.top = tops[i];
      // Each field reaches down to the top of the next, and the last one to the end of the fields,
      // so a picture gets all its lines.
      item.bottom = i + 1 < tops.size() ? tops[i + 1] : fieldLines;
      item.right = static_cast<int16_t>(kCardLayoutWidth);
      item.label = labels[i].data();
      item.labelLength =
          static_cast<uint16_t>(std::min<size_t>(labels[i].size(), kFieldItemLabelLimit));
      if (controlOf(i) == nullptr) {
        WriteFieldLayoutItem(w, item);
        continue;
      }
      // With its control slot (written as 0) and no label: the control
      // fills the item.
      w->put8(format_blob::kFieldItemTag);
      w->put8(static_cast<uint8_t>(item.flags | format_blob::kControlSlotFlag));
      // Without a label the item is the fixed part plus the control slot, and that sum must match
      // the bytes written below.
      w->put16(static_cast<uint16_t>(format_blob::FieldLayoutItem::kLabelOffset + kControlSlot));
      w->put16(item.value1);
      w->put16(static_cast<uint16_t>(item.field));
      for (int16_t edge : {item.left, item.top, item.right, item.bottom})
        w->put16(static_cast<uint16_t>(edge));
      w->put16(0);
      w->putZeros(kControlSlot);
    }
    if (barcodeField != 0) WriteBarcodeItem(w, barcodeField, fieldLines);
    if (!buttonMacro.empty()) WriteButtonItem(w, buttonMacro, buttonTop);
    // The end tag closes the list inside the layout item; the picture and the control blocks
    // follow as items of their own, after it.
    w->put8(format_blob::kLayoutItemEndTag);
    w->endItem(start);
    if (!buttonMacro.empty()) WriteButtonPicture(w);
    if (barcodeField != 0) WriteBarcodeBlock(w);
    // Each control's block: field, the lengths of kind, list and settings
    // (none: option buttons and check boxes packed), then kind and list.
    for (size_t i = 0; i < labels.size(); ++i) {
      // Runs over the columns and not over the controls, so a field gets one block at most, even
      // when two controls name it.
      const ProbeControl* control = controlOf(i);
      if (control == nullptr) continue;
      const size_t block = w->beginItem(format_blob::kFieldControlTag);
      w->put16(static_cast<uint16_t>(i + 1));
      w->put16(static_cast<uint16_t>(control->kind.size()));
      w->put32(static_cast<uint32_t>(control->list.size()));
      w->put32(0);
      w->putBytes(reinterpret_cast<const uint8_t*>(control->kind.data()), control->kind.size());
      w->putBytes(reinterpret_cast<const uint8_t*>(control->list.data()), control->list.size());
      w->endItem(block);
    }
  };
  return WrittenBlob(write);
}

// The two lists must match, with one zero-closed name for each attribute. Their sizes are cut to
// 16 bits here, so callers that take outside names check the limits before they build them.
std::vector<uint8_t> FieldTableItemBlob(const std::vector<uint8_t>& attributes,
                                        const std::vector<uint8_t>& names) {
  const auto write = [&](BlobWriter* w) {
    WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes.data(),
                        static_cast<int16_t>(attributes.size()), names.data(),
                        static_cast<uint16_t>(names.size()));
  };
  return WrittenBlob(write);
}

// Keeps the same limits as defineFields() and also refuses an empty list of names. The file gets
// the field table alone, with no layout, validators or picture fields.
Status CreateCardFormatFile(const std::string& database, const std::vector<std::string>& names) {
  size_t namesBytes = 1;
  for (const std::string& name : names) namesBytes += name.size() + 1;
  if (names.empty() || names.size() >= wire::kSaveHighestField || namesBytes > 0xFFFF)
    return kStatusObjectTooLarge;
  std::string path;
  Status status = MakeFileName(database.data(), database.size(), kKindFormatFile, path);
  if (status != kStatusOk) return status;
  if (path.empty()) return kStatusNoPath;
  FmtFile* format = nullptr;
  status = OpenFormatFile(&format, path.c_str(), wire::kOpenCreate, false);
  if (status != kStatusOk) return status;
  const std::vector<uint8_t> blob = CardFormatFileBlob(names);
  status = SetFormatFileBlobs(format, blob.data(), static_cast<uint32_t>(blob.size()), nullptr, 0);
  // Flushed only when the blob was taken; the format file is released in either case.
  if (status == kStatusOk) status = DataFile::flush(format->file_);
  FmtFileRelease(format);
  return status;
}

// Turns a cell into stored text, where separator bytes take the place of blanks: "a b", a line
// break and "c" become 2, 'a', 2, 'b', 4, 'c'. An empty cell would give a lone separator, which is
// why saveOf() passes over such cells.
std::vector<uint8_t> CellFieldText(const std::string& cell) {
  std::vector<uint8_t> text;
  text.reserve(cell.size() + 1);
  text.push_back(kWordSeparator);
  for (size_t i = 0; i < cell.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(cell[i]);
    if (c == '\r' || c == '\n') {
      // A carriage return and a line feed side by side, in either order, are one break; two equal
      // ones are two breaks.
      if (i + 1 < cell.size() && cell[i + 1] == (c == '\r' ? '\n' : '\r')) ++i;
      text.push_back(kLineSeparator);
    } else if (c == '\t') {
      text.push_back(kTabSeparator);
    } else if (c == ' ' || (c >= 2 && c <= 7)) {
      text.push_back(kWordSeparator);
    } else {
      text.push_back(c);
    }
  }
  return text;
}

// Returns -1 when the preparation or a picture fails, otherwise the number of saves the engine
// accepted. That number can fall short of the rows, so the caller has to look at error as well.
int64_t LoadCsv(ProbeLink& link, const std::string& database, std::istream& csv,
                const LoadOptions& options, std::string* error) {
  CsvReader reader(csv);
  std::vector<std::string> names;
  if (!reader.next(&names) || blankRow(names)) {
    fail(error, "the input has no row of field names");
    return -1;
  }
  std::vector<uint16_t> pictureFields;
  size_t pictureColumn = names.size();
  if (!options.pictureField.empty()) {
    pictureColumn = static_cast<size_t>(
        std::find(names.begin(), names.end(), options.pictureField) - names.begin());
    if (pictureColumn == names.size()) {
      fail(error, "no column is named " + options.pictureField);
      return -1;
    }
    pictureFields.push_back(static_cast<uint16_t>(pictureColumn + 1));
  }
  // The columns named in the options are all checked before the session starts, so a misspelt one
  // creates no files.
  for (const ProbeValidator& v : options.validators) {
    if (std::find(names.begin(), names.end(), v.column) == names.end()) {
      fail(error, "no column is named " + v.column);
      return -1;
    }
  }
  if (!options.barcodeField.empty()) {
    const auto barcode = std::find(names.begin(), names.end(), options.barcodeField);
    // The merge text names the field by its short code: fields 1 to 26.
    if (barcode == names.end() || barcode - names.begin() >= 26) {
      fail(error, "no column among the first 26 is named " + options.barcodeField);
      return -1;
    }
  }
  if (!options.deletedField.empty() &&
      std::find(names.begin(), names.end(), options.deletedField) == names.end()) {
    fail(error, "no column is named " + options.deletedField);
    return -1;
  }
  for (const ProbeControl& c : options.controls) {
    if (std::find(names.begin(), names.end(), c.column) == names.end()) {
      fail(error, "no column is named " + c.column);
      return -1;
    }
  }
  LoadSession session(link, options);
  if (!defineFields(session, database, names, pictureFields, options, error)) return -1;
  if (!openDatabase(session, database, options, error)) return -1;
  // At least 1, because the loop below drains to window - 1, which would wrap around for 0.
  const size_t window = options.window == 0 ? 1 : options.window;
  std::vector<std::string> row;
  bool flowing = true;
  uint32_t pictures = 0;
  while (flowing && reader.next(&row)) {
    if (blankRow(row)) continue;
    if (pictureColumn < row.size() && !row[pictureColumn].empty()) {
      // The picture lives while its image conversation does, so the
      // record that names it is saved before that ends.
      const uint32_t conversation = kFirstPictureConversation + (pictures++ % 0x0F00);
      // The cell held a path and now holds the name the engine gave, which is what the record
      // stores. An empty name means failure, with the reason already in error.
      row[pictureColumn] = storePicture(session, row[pictureColumn], conversation, options, error);
      if (row[pictureColumn].empty()) return -1;
      flowing = session.send(saveOf(row, names.size(), session.nextSaveConversation(), options)) &&
                session.drainTo(0);
      session.send(wire::MessageWriter::command(wire::C_CONV_CLOSE, conversation).finish());
      continue;
    }
    // Reads on while answers are still due: with a window of 4, up to 3 saves may be unanswered
    // before the next is sent, so at most 4 are under way.
    flowing = session.send(saveOf(row, names.size(), session.nextSaveConversation(), options)) &&
              session.drainTo(window - 1);
  }
  // One cause is reported, in this order: silence from the engine, failed saves, then damaged
  // input. The final drain has to come first, since failures are counted only as answers arrive.
  if (!flowing || !session.drainTo(0))
    fail(error, "the engine stopped answering");
  else if (session.failed_ != 0) {
    fail(error, std::to_string(session.failed_) + " saves failed, the last with status " +
                    std::to_string(session.lastFailure_));
  } else if (reader.damaged()) {
    fail(error, "the input ends inside a quoted field");
  }
  // The database goes first, as it was opened on the format file's conversation. This also runs
  // after a failed load.
  for (const uint32_t conversation :
       {options.dataFileConversation, options.formatFileConversation}) {
    session.send(wire::MessageWriter::command(wire::C_CONV_CLOSE, conversation).finish());
  }
  // A request on no conversation, answered once the closes were taken in,
  // so that the numbers are free again for the caller.
  session.send(wire::BuildFormatListCommand(kSettledConversation, kSettledConversation + 1, 0));
  // The answer itself is not looked at; when none comes, the count is returned all the same after
  // the time-out.
  session.await(kSettledConversation, {wire::S_FAIL});
  return session.saved_;
}

}  // namespace norvane::probe
