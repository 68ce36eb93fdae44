#pragma once
// The long-lived conversations on open files: ProxyFMTFILE (type 3) for a
// format file and ProxyLFCB (type 1) for a database file. Each is created
// unopened by its opening command's entry; its open marks it open and kept
// and sends the replies, or sends S_FAIL and leaves it to its entry. Later
// commands on the file find it by the client and its number.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/Conversation.h"

namespace norvane {
class DataFile;
class FmtFile;
class FmtFileRef;
}  // namespace norvane

namespace norvane::engine {

class CommandEntry;
class ProxyLFCB;

inline constexpr int32_t kConvTypeDataFile = 1;
inline constexpr int32_t kConvTypeFormatFile = 3;

// noticeFlags_ bits of ProxyLFCB.
inline constexpr uint8_t kNoticeRecordsAddedUnacknowledged = 2;
inline constexpr uint8_t kNoticeNumericFieldsUnacknowledged = 4;

// state bits of ProxyFMTFILE.
inline constexpr uint32_t kFmtStatePurging = 1;
inline constexpr uint32_t kFmtStateCustomSequenceSent = 4;
inline constexpr uint32_t kFmtStateDescriptionAsked = 8;

class ProxyFMTFILE final : public ConvObject {
 public:
  ProxyFMTFILE(Client* client, uint32_t number);
  ~ProxyFMTFILE() override;
  const char* name() const override { return "ProxyFMTFILE"; }

  // C_FMTFILE_OPEN; true when it opened.
  bool open(CommandEntry& entry);
  // C_FMTFILE_DATABASE_LINK.
  void linkDatabase(CommandEntry& entry);

  // The open format file (through the current-profile record); null before
  // the open.
  FmtFile* formatFile() const;
  DataFile* dataFile() const;

  ProxyLFCB* database_ = nullptr;
  // Shared with the record-header conversations, whose hidden-field set it is.
  std::shared_ptr<FmtFileRef> profile_;
  uint32_t fmtState_ = 0;
  uint8_t orderWork_[40] = {'w'};

 private:
  int32_t openFile(CommandEntry& entry, std::vector<uint8_t>* reply);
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
  ProxyLFCB(Client* client, uint32_t number);
  ~ProxyLFCB() override;
  const char* name() const override { return "ProxyLFCB"; }

  // C_DATAFILE_OPEN; true when it opened or waits for its key.
  bool open(CommandEntry& entry);
  // C_ENCRYPTION_KEY while the conversation waits for its key.
  void reopenWithKey(CommandEntry& entry);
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

 private:
  // Settles a just opened file (*opened holds the open's use): 0, or the
  // status for S_FAIL; the use is given back on failure.
  int32_t finishOpen(DataFile* opened);
  uint32_t openReplyFlags() const;
};

// The open conversation of that type, client and number, or null (no log).
ProxyFMTFILE* FindFormatFileConversation(const Client* client, uint32_t number);
ProxyLFCB* FindDataFileConversation(const Client* client, uint32_t number);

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
