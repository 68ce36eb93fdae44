#pragma once
// The long-lived conversations on open files: ProxyFMTFILE (type 3) for a
// format file, ProxyLFCB (type 1) for a database file and ProxyDATABASE
// (type 9) for the pair opened by one request. Each is created
// unopened by its opening command's entry; its open marks it open and kept
// and sends the replies, or sends S_FAIL and leaves it to its entry. Later
// commands on the file find it by the client and its number.
//
// REQUIRES: the engine's main thread only.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/Conversation.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class DataFile;
class FmtFile;
class FmtFileRef;
}  // namespace norvane

namespace norvane::engine {

class CommandEntry;
class ProxyFORMAT;
class ProxyLFCB;

inline constexpr int32_t kConvTypeDataFile = 1;
inline constexpr int32_t kConvTypeFormatFile = 3;
inline constexpr int32_t kConvTypeDatabase = 9;

// pending_[0] bit of ProxyLFCB: the client asked for the file size and has
// not been told of a change since.
inline constexpr uint8_t kPendingFileSizeAsked = 1;

// noticeFlags_ bits of ProxyLFCB.
inline constexpr uint8_t kNoticeRecordsAddedUnacknowledged = 2;
inline constexpr uint8_t kNoticeNumericFieldsUnacknowledged = 4;

// state bits of ProxyFMTFILE.
inline constexpr uint32_t kFmtStatePurging = 1;
// The client asked to hear of the next change of the custom sequence.
inline constexpr uint32_t kFmtStateCustomSequenceSent = 4;
inline constexpr uint32_t kFmtStateDescriptionAsked = 8;

// formatFlags_ bits of ProxyFMTFILE.
inline constexpr uint32_t kFmtDefinitionsEditing = 1;  // the field definitions are being edited
inline constexpr uint32_t kFmtFileChangedUnacknowledged =
    2;  // an S_FMTFILE_CHANGED went unanswered

class ProxyFMTFILE final : public ConvObject {
 public:
  // unlisted: a half of a ProxyDATABASE, not found by its number.
  ProxyFMTFILE(Client* client, uint32_t number, bool unlisted = false);
  ~ProxyFMTFILE() override;
  const char* name() const override { return "ProxyFMTFILE"; }

  // C_FMTFILE_OPEN; true when it opened.
  bool open(CommandEntry& entry);
  // C_FMTFILE_DATABASE_LINK.
  void linkDatabase(CommandEntry& entry);
  // C_DESCRIPTION_GET and C_DESCRIPTION_SET.
  void getDescription(CommandEntry& entry);
  void setDescription(CommandEntry& entry);

  // The reply of an open (S_FMTFILE_OPEN or S_DATABASE_OPEN) but for its
  // number and flags: the blob for this client, the profile count and the
  // default profile, which also settles the current-profile record. 0 or
  // the status for S_FAIL. REQUIRES: profile_ holds the open format file.
  Status settleOpenReply(wire::FmtFileOpenReply* out);

  // The open format file (through the current-profile record); null before
  // the open.
  FmtFile* formatFile() const;
  DataFile* dataFile() const;

  ProxyLFCB* database_ = nullptr;
  // Shared with the record-header conversations, whose hidden-field set it is.
  std::shared_ptr<FmtFileRef> profile_;
  uint32_t fmtState_ = 0;
  uint8_t orderWork_[40] = {'w'};
  // The format conversations opened on this one, newest first.
  ProxyFORMAT* formats_ = nullptr;
  uint32_t formatFlags_ = 0;
  // What changed that the client has not cleared (C_CHANGED_ACK); a new
  // conversation counts the list and names of formats as told.
  uint8_t changeBits_[8] = {0x77};
  // The name hashes of the macros its client has cached (C_MACRO_GET).
  std::bitset<256> macroCache_;

 private:
  Status openFile(CommandEntry& entry, std::vector<uint8_t>* reply);
};

// The record numbers a data-file conversation has taken for editing (the
// numbering reservation is the number 9 in the same list). A freed place
// holds kFreeEditPlace and is reused before the list grows.
class RecordEditList {
 public:
  static constexpr uint32_t kFreeEditPlace = 0xFFFFFFFFu;
  // False when no memory is left.
  bool add(uint32_t record);
  // Frees one place that holds the number; false when none does.
  bool remove(uint32_t record);
  bool holds(uint32_t record) const;
  // The places in use.
  uint32_t heldCount() const;

 private:
  std::vector<uint32_t> places_;
};

// The numbering reservation's entry in the edit list.
inline constexpr uint32_t kNumberingReservation = 9;

class ProxyLFCB final : public ConvObject {
 public:
  ProxyLFCB(Client* client, uint32_t number, bool unlisted = false);
  ~ProxyLFCB() override;
  const char* name() const override { return "ProxyLFCB"; }
  DataFile** dataFileReference() override { return &dataFile_; }
  // Follows the database to its rebuilt file, whose numeric-field bits are
  // sent afresh.
  bool onDataFileReplaced(DataFile* /*newFile*/, int32_t /*renumbered*/,
                          ConvObject* /*rebuild*/) override {
    noticeFlags_ &= static_cast<uint8_t>(~kNoticeNumericFieldsUnacknowledged);
    return true;
  }

  // C_DATAFILE_OPEN; true when it opened or waits for its key.
  bool open(CommandEntry& entry);
  // C_ENCRYPTION_KEY while the conversation waits for its key.
  void reopenWithKey(CommandEntry& entry);
  // C_FILESIZE_GET.
  void getFileSize(CommandEntry& entry);

  // Takes over the open's use of the file, marks the conversation open and
  // loads the file's saved index changes.
  void attach(DataFile* opened);
  // S_SEQUENCE_CUSTOM_FRESH and, when the database has one, S_GENERATION.
  void sendOpenNotices();
  // The S_DATAFILE_OPEN flags. REQUIRES: attached.
  uint32_t openReplyFlags() const;
  // C_NUMBERING_EDIT and C_NUMBERING_SAVE.
  void editNumbering(CommandEntry& entry);
  void saveNumbering(CommandEntry& entry);

  DataFile* dataFile_ = nullptr;  // one use held
  ProxyFMTFILE* formatFile_ = nullptr;
  uint8_t pending_[8] = {};
  int keyState_ = 0;
  uint8_t keyCheck_[20] = {};
  std::vector<uint8_t> request_;
  std::string path_;
  uint32_t openMode_ = 0;
  bool waitingForKey_ = false;
  RecordEditList edits_;
  // The notices of this Part's data-file conversation: the highest record
  // number already told, the unacknowledged notices (noticeFlags_) and the
  // numeric-field bits last sent.
  uint32_t highestTold_ = 0;
  uint8_t noticeFlags_ = 0;
  std::vector<uint8_t> numericBitsSent_;
  uint16_t numericCountSent_ = 0;
  // The value of the last S_SEQUENCE_CUSTOM_FRESH sent.
  uint16_t customFreshSent_ = 0;

 private:
  // Settles a just opened file (*opened holds the open's use): 0, or the
  // status for S_FAIL; the use is given back on failure.
  Status finishOpen(DataFile* opened);
};

// C_DATABASE_OPEN: a format file and its database opened by one name. The
// two halves are its own, unlisted, and live as long as it does.
class ProxyDATABASE final : public ConvObject {
 public:
  ProxyDATABASE(Client* client, uint32_t number);
  ~ProxyDATABASE() override;
  const char* name() const override { return "ProxyDATABASE"; }
  // Its database half's file.
  DataFile** dataFileReference() override {
    return databaseHalf_ ? &databaseHalf_->dataFile_ : nullptr;
  }

  // True when both halves opened and S_DATABASE_OPEN was sent.
  bool open(CommandEntry& entry);

  std::unique_ptr<ProxyFMTFILE> formatHalf_;
  std::unique_ptr<ProxyLFCB> databaseHalf_;

 private:
  Status openFormatHalf(const wire::DatabaseOpenCommand& request);
  Status openDatabaseHalf(const wire::DatabaseOpenCommand& request);
};

// Ties a format-file conversation to a data-file conversation and the
// format file to the database: the database's index-term rules unless the
// format file keeps its own, the custom sequence for the database's
// sequence cache, and the database kept once its format file is.
void AttachFormatFile(ProxyFMTFILE& formatFile, ProxyLFCB& database);

// A database that its opening just created: the flag cleared, the format
// version set, header flag 128 when asked, the reserved record slots up to
// the first record slot (10) made, and
// the format file's password digest (formatData may be null); without that
// digest it gets the no-password digest and *digestCopied is false. Either
// way it gets a new generation. 0, or the failure (the caller gives the use
// back).
Status PrepareNewDatabase(DataFile* file, uint8_t version, bool headerFlag128, DataFile* formatData,
                          bool* digestCopied);
// An existing database is admitted by its format file's password digest,
// by having no password, or by the answer to the challenge (0: none).
bool AdmitExistingDatabase(DataFile* file, DataFile* formatData, uint32_t challenge,
                           const uint8_t* answer);

// The open conversation of that type, client and number, or null (no log).
ProxyFMTFILE* FindFormatFileConversation(const Client* client, uint32_t number);
ProxyLFCB* FindDataFileConversation(const Client* client, uint32_t number);

// Notices to every open conversation on a file, of any client.
// S_FILESIZE_CHANGED to those that asked for the size (once per asking),
// then the file's size watch ends.
void NotifyFileSizeChanged(DataFile* file);
// S_REBUILDING, and S_REBUILT with the database's generation (the size
// watch ends), to its data-file conversations.
void NotifyRebuilding(DataFile* file, uint8_t status);
// generationOf: the file whose generation S_REBUILT carries (null: file).
void NotifyRebuilt(DataFile* file, uint8_t status, DataFile* generationOf = nullptr);
// The same to the format-file conversations of that format file; S_REBUILT
// carries 20 zero bytes.
void NotifyFormatFileRebuilding(FmtFile* formatFile, uint8_t status);
void NotifyFormatFileRebuilt(FmtFile* formatFile, uint8_t status);
// After setter changed the description: setter counts as told; every other
// conversation of the format file that asked is sent S_DESCRIPTION_CHANGED
// and must ask again to hear of the next change.
void NotifyDescriptionChanged(ProxyFMTFILE* setter);
// Another open data-file conversation on the file whose edit list holds the
// record, or null.
ProxyLFCB* OtherEditor(const DataFile* file, uint32_t record, const ProxyLFCB* self);
// The name a refusal gives for the client that holds an edit: its link's
// peer name, or the name it gave at the hello exchange when the link has
// none (a shared-memory link).
std::string HolderName(const ConvObject& holder);

// Registers the rows of record saving and automatic numbering; once.
void RegisterRecordSaveCommands();

// Registers the command rows of the opening commands and of the bitmap
// conversations; once.
void RegisterProxyCommands();

}  // namespace norvane::engine
