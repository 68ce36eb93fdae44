/*
 * Drives record saves over one link and afterwards checks what reached the disk. Opening is a
 * dialogue that waits for each reply, while saving is split in two: post sends without waiting and
 * next collects one answer. The two counters tie them together, since the number of saves posted
 * so far picks the reply conversation and their difference tells how many answers are due. The
 * checks go to the files instead: one reads a single header byte, the others use the storage
 * routines on a database opened read only.
 */
#include "tools/engine-probe/SaveStream.h"

#include <fcntl.h>
#include <unistd.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/TermRules.h"
#include "tools/engine-probe/RecordLoader.h"

namespace norvane::probe {
namespace {

// Save n answers on this number plus n, so the sixth save (n = 5) uses 0x20005 and its answer is
// mapped back by subtraction.
constexpr uint32_t kFirstSaveConversation = 0x20000;
constexpr off_t kInUseByteOffset = 508;
constexpr uint8_t kInUseBit = 2;
constexpr int kCardCharset = 3;

// A record's field texts 1..fields, each separator read as a space.
std::optional<std::vector<std::string>> fieldTexts(DbRecord* record, uint16_t fields) {
  std::vector<std::string> out;
  for (uint16_t f = 1; f <= fields; ++f) {
    RecordFieldRef ref;
    std::string text;
    // A field the record lacks still adds an empty string, which keeps field f at position f - 1
    // of the result.
    if (RecordGetField(record, f, &ref)) {
      std::vector<uint8_t> bytes(ref.length);
      if (MemHandleReadWrite(ref.handle, ref.offset, bytes.data(), ref.length, 1) != kStatusOk)
        return std::nullopt;
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] >= 2 && bytes[i] <= 7) {
          // The separator in front of the first word is dropped and later ones become spaces, so
          // 2, r, e, d, 2, c, a, r reads as "red car".
          if (i != 0) text += ' ';
        } else {
          text += static_cast<char>(bytes[i]);
        }
      }
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace

SaveStream::SaveStream(ProbeLink& link, uint16_t clientId, uint32_t formatConversation)
    : link_(link), clientId_(clientId), format_(formatConversation) {}

// Sends one command and waits for its opening reply or S_FAIL; the caller tells them apart by
// message number. An empty result means the send failed or a wait ran out. Everything else
// received meanwhile is discarded, save answers included, so open belongs before the first post.
std::vector<uint8_t> SaveStream::request(std::vector<uint8_t> message, uint32_t conversation) {
  wire::setClientId(message, clientId_);
  if (!link_.sendMessage(message)) return {};
  for (;;) {
    // The 30 seconds start again with each message received, so they do not bound the whole wait.
    std::vector<uint8_t> reply = link_.receiveMessage(30000);
    if (reply.empty()) return reply;
    const uint16_t number = wire::messageNumber(reply);
    if (wire::replyConversation(reply) == conversation &&
        (number == wire::S_FAIL || number == wire::S_FMTFILE_OPEN ||
         number == wire::S_DATAFILE_OPEN)) {
      return reply;
    }
  }
}

bool SaveStream::open(const std::string& database, bool create, uint32_t* openFlags) {
  wire::FmtFileOpenCommand f;
  f.name = database;
  f.folderDigest = wire::Digest20{};
  const std::vector<uint8_t> formatReply =
      request(wire::BuildFmtFileOpenCommand(format_, f), format_);
  if (wire::messageNumber(formatReply) != wire::S_FMTFILE_OPEN) return false;
  wire::DataFileOpenCommand d;
  d.mode = create ? wire::kOpenCreate : 0;
  d.formatFileConversation = format_;
  d.name = database;
  const std::vector<uint8_t> reply =
      request(wire::BuildDataFileOpenCommand(format_ + 1, d), format_ + 1);
  const std::optional<wire::ValueReply> opened = wire::ParseDataFileOpenReply(reply);
  if (!opened) return false;
  // The flags are handed over before the link command goes out, so they can be set even when open
  // returns false.
  if (openFlags != nullptr) *openFlags = opened->value;
  std::vector<uint8_t> link = wire::BuildFmtFileDatabaseLinkCommand(format_, format_ + 1);
  wire::setClientId(link, clientId_);
  // True here means the link command was sent; no reply to it is awaited.
  return link_.sendMessage(link);
}

// Nothing here limits how many saves are under way: the caller keeps its window by checking
// outstanding() and calling next.
bool SaveStream::post(const std::vector<std::string>& cells) {
  wire::RecordSaveCommand save;
  save.replyConversation = kFirstSaveConversation + static_cast<uint32_t>(posted_);
  save.formatFileConversation = format_;
  save.dataFileConversation = format_ + 1;
  save.record = wire::kNewRecordNumber;
  save.flags = wire::kSaveOneBytePerCharacter;
  for (size_t i = 0; i < cells.size(); ++i) {
    std::vector<uint8_t> text = CellFieldText(cells[i]);
    // The length must be taken before the text is moved into the entry. With one byte per
    // character it is also the character count.
    const uint32_t characters = static_cast<uint32_t>(text.size());
    save.entries.push_back({static_cast<uint16_t>(i + 1), characters, std::move(text)});
  }
  std::vector<uint8_t> message = wire::BuildRecordSaveCommand(save);
  wire::setClientId(message, clientId_);
  if (!link_.sendMessage(message)) return false;
  // Counted only after a successful send, so a failed one leaves no answer to wait for and its
  // conversation number is used again.
  ++posted_;
  return true;
}

// Returns at once, without touching the link, when no answer is due. Answers are taken in arrival
// order, which need not be posting order, so callers go by the index. The timeout applies to each
// message, not to the whole call.
std::optional<SaveAnswer> SaveStream::next(uint32_t timeoutMs) {
  while (outstanding() != 0) {
    const std::vector<uint8_t> reply = link_.receiveMessage(timeoutMs);
    if (reply.empty()) return std::nullopt;
    const std::optional<wire::RecordSaveReply> saved = wire::ParseRecordSaveReply(reply);
    // The lower bound also keeps the subtraction below from wrapping around.
    if (!saved || saved->conversation < kFirstSaveConversation)
      continue;  // notices of other conversations
    ++answered_;
    return SaveAnswer{saved->conversation - kFirstSaveConversation, saved->status, saved->record};
  }
  return std::nullopt;
}

std::optional<bool> InUseOnDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  uint8_t byte = 0;
  const ssize_t n = ::pread(fd, &byte, 1, kInUseByteOffset);
  ::close(fd);
  // A file of 508 bytes or fewer gives no byte here, which counts as unreadable rather than as not
  // in use.
  if (n != 1) return std::nullopt;
  return (byte & kInUseBit) != 0;
}

// Writes the number in base 26, lowest digit first: 0 gives "qxa", 25 "qxz" and 26 "qxab". Above 0
// the last letter is never 'a', so no two numbers share a word. The do loop is what gives 0 its
// letter.
std::string UniqueWord(size_t number) {
  std::string word = "qx";
  do {
    word += static_cast<char>('a' + number % 26);
    number /= 26;
  } while (number != 0);
  return word;
}

DatabaseReader::DatabaseReader(const std::string& path) {
  status_ = OpenDataFile(&file_, path.c_str(), kRoleDatabase, kOpenReadOnly, nullptr, 0, nullptr,
                         nullptr, kStatusOk);
  // A null file is what the queries test, so after a failed opening they return their empty
  // answers.
  if (status_ != kStatusOk) file_ = nullptr;
}

DatabaseReader::~DatabaseReader() { DataFile::release(file_); }

// Also 0 when the opening failed, so check status() before reading it as no warnings.
uint32_t DatabaseReader::warnings() const {
  return file_ != nullptr ? DataFile::warningBits(file_) : 0;
}

std::optional<std::vector<std::string>> DatabaseReader::cells(uint32_t record, uint16_t fields) {
  if (file_ == nullptr) return std::nullopt;
  DbRecord* r = RecordOpen(file_, static_cast<int32_t>(record));
  if (r == nullptr) return std::nullopt;
  std::optional<std::vector<std::string>> out;
  if (RecordReadHeader(r) == kStatusOk) out = fieldTexts(r, fields);
  RecordRelease(r);
  return out;
}

// Looks up one exact key, the field prefix followed by the term made from the word by the built-in
// rules. Only the status for no further entry counts as yes; another record's use, a word that
// gives no term and any other status all return false.
bool DatabaseReader::indexedForOnly(uint16_t field, const std::string& word, uint32_t record) {
  if (file_ == nullptr) return false;
  TermRules* rules = TermRules::builtIn(kCardCharset);
  const std::string term = FirstTermKey(rules, word, kCardCharset);
  rules->release();
  DataFileWordIndex bound(file_);
  if (term.empty() || bound.attach() != kStatusOk) return false;
  uint8_t prefix[2];
  const uint32_t n = PutFieldPrefix(prefix, field);
  std::vector<uint8_t> key(prefix, prefix + n);
  key.insert(key.end(), term.begin(), term.end());
  return TermUsedByOtherRecord(bound.index(), key.data(), static_cast<uint32_t>(key.size()),
                               record) == kStatusNoFurtherIndexEntry;
}

// An empty list can also mean that the file did not open or its baseset did not load.
std::vector<uint32_t> DatabaseReader::live() {
  std::vector<uint32_t> live;
  if (file_ == nullptr || file_->baseset_.ensureLoaded() != kStatusOk) return live;
  RecordBitmap* bitmap = file_->baseset_.bitmap();
  // The bitmap is measured in 16-bit words: 3 words cover record numbers 0 to 47.
  for (uint32_t n = 0; n < bitmap->wordCount() * 16u; ++n) {
    if (RecordBitmap::test(bitmap, n) > 0) live.push_back(n);
  }
  return live;
}

}  // namespace norvane::probe
