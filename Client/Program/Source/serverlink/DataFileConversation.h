#pragma once
// ROpenDataFile: the conversation of one open database on the server that
// holds it. It sends C_DATAFILE_OPEN as soon as its server is connected,
// answers the engine's key challenge, keeps what S_DATAFILE_OPEN reports
// (read-only, Unicode, character set, rebuild need) and afterwards follows
// the database's notices (generation, records added, numeric fields, file
// size, rebuild state). Every other request about the database names it by
// its conversation number (convId()).
//
// Status: while the server is not connected the conversation carries the
// server's status word; then 0x601 C_DATAFILE_OPEN sent, 0x602 opened,
// (error << 16) | 0x603 refused (S_FAIL), (error << 16) | 3 a key challenge
// that could not be answered.
//
// Encrypted databases: the engine answers C_DATAFILE_OPEN with
// S_PWD_CHALLENGE naming the cipher kind (0 older cipher, 1 AES), which
// selects the key set of the DatabaseKey. On the local engine the key goes
// at once in C_ENCRYPTION_KEY (the cipher kind at 18 and 16 or 32 key
// bytes); a remote server is first answered with the exchange of
// PasswordChallenge.h over the key set's check value, and gets the key
// only once its S_PWD_CONFIRM matches, and only over TLS unless insecure
// connections are allowed. A confirmation that does not match fails the
// whole server with 11202.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/PasswordChallenge.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane {

class RSizeConv;
class ROPERATION;
class RNEXTINDEXTERM;
class IndexTermListener;
class ProgressDisplay;
class IDESC;
class LLFCB;
namespace selection {
class BMCB;
class IDESC;
}  // namespace selection

// Receives S_NUMBERING_EDIT as it came (the record-numbering code).
class NumberingEditReceiver {
 public:
  virtual void onNumberingEdit(std::uint16_t code, const wire::MessageReader& message) = 0;

 protected:
  ~NumberingEditReceiver() = default;
};

class ROpenDataFile;

// What a database conversation does when its server reports the database
// rebuilt (S_REBUILT with result 1 or 5): the baseset and the windows that
// show it live above the server link, so the client installs a factory and
// each conversation makes its own sink on the first such report, keeps it
// and deletes it with itself.
class RebuiltDatabaseSink {
 public:
  virtual ~RebuiltDatabaseSink() = default;
  virtual std::int32_t refresh() = 0;
};
using RebuiltDatabaseSinkFactory = RebuiltDatabaseSink* (*)(ROpenDataFile* conversation);
// Null: rebuilt databases are not refreshed (the server link alone).
void SetRebuiltDatabaseSinkFactory(RebuiltDatabaseSinkFactory factory);

class ROpenDataFile final : public IRConv {
 public:
  static constexpr std::uint32_t kPhaseOpen = 6;
  static constexpr std::uint32_t kStatusOpenSent = 0x601;
  static constexpr std::uint32_t kStatusOpened = 0x602;
  static constexpr std::uint32_t kStatusOpenFailed = 0x603;

  // Flags.
  static constexpr std::uint32_t kHasPasswordKey = 0x1;
  static constexpr std::uint32_t kHasPasswordDigest = 0x2;
  static constexpr std::uint32_t kCustomSequenceFresh = 0x4;
  static constexpr std::uint32_t kNotice146 = 0x10;
  static constexpr std::uint32_t kReadOnly = 0x20;
  static constexpr std::uint32_t kSampleDatabase = 0x80;
  static constexpr std::uint32_t kNewImageStorage = 0x100;
  static constexpr std::uint32_t kUnicode = 0x200;
  static constexpr std::uint32_t kSuperseded = 0xC00;
  // State flags.
  static constexpr std::uint32_t kStateNeedsRebuild = 0x1;
  static constexpr std::uint32_t kStateEngineFlag10 = 0x2;
  // The user has been told of the database's state (set by markState).
  static constexpr std::uint32_t kStateMarked = 0x4;
  static constexpr std::uint32_t kStateExtremeRebuild = 0x8;

  // Opens the database `address` ("norvane://server/path" or a local
  // path) with the requested open mode, the format-file conversation it
  // belongs to (0 none), the 16-byte password key and 20-byte digest when
  // the user gave them (else null) and the database key (copied). 0 with
  // *out holding one reference; the splitter's status; 255 no memory;
  // 242 when the server cannot be opened.
  [[nodiscard]] static Status open(ROpenDataFile** out, const char* address, std::uint16_t openMode,
                                   ConversationNumber formatFile, const std::uint8_t* passwordKey,
                                   const DatabaseKey& key, const std::uint8_t* passwordDigest);
  // The same on a server the caller holds, with the path as the server
  // knows it.
  [[nodiscard]] static Status openOnServer(ROpenDataFile** out, IRServer* server, const char* path,
                                           std::uint16_t openMode, ConversationNumber formatFile,
                                           const std::uint8_t* passwordKey, const DatabaseKey& key,
                                           const std::uint8_t* passwordDigest);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "ROPENDATAFILE"; }

  // The server's display address, '/' when both are non-empty, the path;
  // built once. Empty when memory runs out.
  const char* getName();
  const char* path() const { return path_ != nullptr ? path_ : ""; }
  // Replaces the path; false (and no path) when memory runs out.
  bool setPath(const char* text);

  std::uint32_t flags() const { return flags_; }
  // S_DATAFILE_OPEN's flags as they came (0 before).
  std::uint32_t openFlags() const { return openFlags_; }
  // The open mode the database was asked for with.
  std::uint16_t openMode() const { return openMode_; }
  std::uint32_t stateFlags() const { return stateFlags_; }
  // Marks the state as told to the user (kStateMarked).
  void markState() { stateFlags_ |= kStateMarked; }
  // 1 to 4 for 8-bit text, 0 for a Unicode database; 3 until opened.
  std::uint32_t characterSet() const { return characterSet_; }
  const std::uint8_t* generation() const { return generation_; }
  std::uint32_t rebuildState() const { return rebuildState_; }
  std::uint32_t openSerial() const { return openSerial_; }
  std::uint8_t encryptionState() const { return encryptionState_; }
  void setEncryptionState(std::uint8_t state) { encryptionState_ = state; }
  const DatabaseKey& databaseKey() const { return key_; }
  int serverSecurityLevel() const { return server() != nullptr ? server()->securityLevel() : 0; }
  bool serverFeature8() const {
    return (flags_ & kNewImageStorage) != 0 && server() != nullptr && server()->level() > 7;
  }

  // Non-zero when the field's bit is set in the numeric-field bitmap.
  int isNumericField(std::uint32_t field) const;

  // The file size: at once from the kept size (listener told (low, high),
  // 0, *out null), or by C_FILESIZE_GET with a pending RSizeConv in *out
  // (one reference). 255 no memory; 243 not sent.
  [[nodiscard]] Status requestFileSize(RSizeConv** out, NotifySink2* listener);
  // C_KEEP: the other conversation (0 none), a flag and a name. 0, 255, 243.
  [[nodiscard]] Status sendKeep(IRConv* other, const char* name, std::uint32_t flag);

  // The listener (referenced) told notify(0, 0) when records were added.
  void setAddedRecordsListener(NotifySink2* listener);
  // Tells the visitor notify(record, 0) for every added record in
  // ascending order, forgets them and acknowledges; 600 when none are held.
  [[nodiscard]] Status takeAddedRecords(NotifySink2* visitor);
  void setNumberingEditReceiver(NumberingEditReceiver* receiver) { numberingEdit_ = receiver; }

  // The long operations on the database (DataFileRequests.h): a pending
  // ROPERATION in *out that shows its progress on the display (may be
  // null). 0; 245 no server; 255 no memory; 243 not queued.
  [[nodiscard]] Status purgeDeletedFields(ROPERATION** out, ProgressDisplay* progress);
  [[nodiscard]] Status upgradeImageFormat(ROPERATION** out, ProgressDisplay* progress);
  [[nodiscard]] Status adjustIndexing(ROPERATION** out, ProgressDisplay* progress);
  // The index term of field `field` next to text (C_INDEX_FINDNEXT with
  // the options of `options`), told to the listener: 0 with the pending
  // request in *out; 255 no server or memory; 243 not queued. formatFile
  // (may be null) is the format file's conversation.
  [[nodiscard]] Status findNextIndexTerm(RNEXTINDEXTERM** out, IRConv* formatFile,
                                         std::uint16_t field, std::u16string_view text,
                                         std::uint32_t options, IndexTermListener* listener);

  // The database's lists that stay in the client and are never sent: the
  // black (0) and red (1) tag lists, each a tree of 3-byte record keys
  // (big-endian, no data) in the client's local data file with the number
  // of its keys, and the root of the kept-list tree there. The tag
  // operations belong to the selection objects and are defined with them
  // (search/TagLists.cpp); the conversation only owns the cursors.
  struct TagList {
    std::uint32_t count = 0;
    IDESC* cursor = nullptr;  // a selection::IDESC
  };
  struct TagChange {
    std::uint32_t record = 0;
    bool addWhenAbsent = false;
    bool keepWhenPresent = false;
    int colour = 0;
    int* state = nullptr;  // out, may be null: the flag that applied
  };
  static constexpr int kTagBlack = 0;
  static constexpr int kTagRed = 1;
  static constexpr int kBothTagColours = -1;

  DiskAddress keepRoot;
  TagList tags[2];

  // The colour's cursor, made when missing (an empty tree of 3-byte keys
  // in file, count 0); -1 makes both and gives the red one. Null for other
  // colours.
  selection::IDESC* tagCursor(LLFCB* file, int colour);
  bool hasTagCursor(int colour) const;
  static std::uint32_t countTagged(const ROpenDataFile* file, int colour);
  // Frees the colour's tree (both with -1); the last free's status, the
  // colour itself when there is no such cursor.
  [[nodiscard]] Status clearTags(int colour);
  // 1 when the record's key is in the colour's tree (0 while its count is 0).
  int isTagged(std::uint32_t record, int colour);
  // Bit 0 tagged black, bit 1 tagged red.
  int tagMask(std::uint32_t record);
  // Adds an absent record when addWhenAbsent, deletes a present one unless
  // keepWhenPresent. 245 null file; 600 nothing to change (also for a
  // colour without a cursor); 34 for a record a 3-byte key cannot hold
  // (nothing tagged); else the index status.
  [[nodiscard]] static Status setTag(ROpenDataFile* file, const TagChange& change);
  // The same for the first record of the bitmap; 0 for a null or empty
  // bitmap.
  [[nodiscard]] static Status setTagOfFirst(ROpenDataFile* file, const selection::BMCB* bitmap,
                                            bool addWhenAbsent, bool keepWhenPresent, int colour);
  // Tags or untags the record in each colour by the mask's bits.
  [[nodiscard]] Status restoreTagMask(std::uint32_t record, int mask);
  // Keeps only the colour's tags whose records are in the bitmap.
  [[nodiscard]] Status keepTagsIn(const selection::BMCB* bitmap, int colour);
  [[nodiscard]] Status keepTagsInBoth(const selection::BMCB* bitmap);
  // Clears both colours, then tags every record of records red, and black
  // those whose ordinal among them is not in positions.
  [[nodiscard]] Status setTagsFromBitmaps(const selection::BMCB* records,
                                          const selection::BMCB* positions);
  // Keeps only the records of existing in every kept term of the keep
  // tree in file (a term left empty goes), then the tags likewise
  // (search/KeptLists.cpp). 0 without a file or keep tree.
  [[nodiscard]] Status pruneKeptAndTags(LLFCB* file, const selection::BMCB* existing);

 protected:
  ~ROpenDataFile() override;

 private:
  friend class RSizeConv;

  ROpenDataFile(std::uint16_t openMode, ConversationNumber formatFile,
                const std::uint8_t* passwordKey, const std::uint8_t* passwordDigest);
  static void onServerStatus(void* user, std::uint32_t status);
  void sendOpen();
  void onOpenReply(const wire::MessageReader& message);
  void onRecordsAdded(const wire::MessageReader& message);
  void onNumericFields(const wire::MessageReader& message);
  void onFileSize(const wire::MessageReader& message);
  void onRebuilt(const wire::MessageReader& message);
  [[nodiscard]] Status answerPasswordChallenge(const wire::MessageReader& challenge);
  [[nodiscard]] Status sendEncryptionKey(const wire::MessageReader* confirmation);
  bool inSampleFolder() const;

  char* path_ = nullptr;
  char* displayName_ = nullptr;
  std::uint16_t openMode_;
  ConversationNumber formatFile_;
  std::uint8_t passwordKey_[kPasswordKeyBytes] = {};
  std::uint32_t flags_ = 0;
  std::uint32_t openFlags_ = 0;
  std::uint32_t characterSet_ = 3;
  std::uint8_t passwordDigest_[20] = {};
  std::uint8_t generation_[20] = {};
  bool sizeKnown_ = false;
  std::uint64_t fileSize_ = 0;
  RSizeConv* pendingSize_ = nullptr;
  NumberingEditReceiver* numberingEdit_ = nullptr;
  NotifySink2* addedListener_ = nullptr;
  RecordBitmap* added_ = nullptr;
  std::uint32_t firstAdded_ = 0;
  std::uint8_t* numericFields_ = nullptr;
  std::uint16_t numericFieldCount_ = 0;
  std::size_t numericFieldBytes_ = 0;
  ServerCallbackNode* serverNode_ = nullptr;
  bool openSent_ = false;
  std::uint32_t openSerial_;
  std::uint8_t encryptionState_ = 0;
  std::uint32_t stateFlags_ = 0;
  DatabaseKey key_;
  PasswordChallengeOwner challenge_;
  RebuiltDatabaseSink* rebuiltSink_ = nullptr;
  std::uint32_t rebuildState_ = 0;
};

// The pending answer to a file-size request: never sent on, receives
// nothing; the data-file conversation hands it S_FILESIZE's size.
class RSizeConv final : public IRConv {
 public:
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "RSizeConv"; }

 protected:
  ~RSizeConv() override;

 private:
  friend class ROpenDataFile;
  RSizeConv(ROpenDataFile* dataFile, NotifySink2* listener);

  ROpenDataFile* dataFile_;
  NotifySink2* listener_;
};

}  // namespace norvane
