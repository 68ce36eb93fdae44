#pragma once
// The record-header conversation (ProxyRECHDR, type 0): one record of an
// open database as one client views it. It holds the record object, a use
// of the DataFile and the hidden-field set of the client's profile for its
// whole life, answers the field list (S_RECORD_HEADER) and the field texts
// (S_RECORD_DATA), and is told when another client changes the record
// (S_RECORD_CHANGED). Every live record-header conversation is on one
// engine-wide list, newest first, which the change broadcast walks.
//
// REQUIRES: the engine's main thread only. The working buffers of
// SendRecordData are process-wide and rely on it.

#include <cstdint>
#include <memory>

#include "Engine/service/Conversation.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class DataFile;
class DbRecord;
class FmtFileRef;
}  // namespace norvane

namespace norvane::engine {

class CommandEntry;
class ProxyLFCB;

inline constexpr int32_t kConvTypeRecordHeader = 0;

// editing_ bits.
inline constexpr uint32_t kRecordHeaderEditing = 1;

// The first client protocol version that is answered S_RECORD_HEADER with
// a reason, rather than S_FAIL, for a record that cannot be read.
inline constexpr uint32_t kRecordReasonClientVersion = 3060;

class ProxyRECHDR final : public ConvObject {
 public:
  ProxyRECHDR(Client* client, uint32_t number);
  ~ProxyRECHDR() override;
  const char* name() const override { return "ProxyRECHDR"; }
  bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) override;
  DataFile** dataFileReference() override { return &dataFile_; }

  // C_RECORD_HEADER: opens the record named at offset 22 of the database of
  // the data-file conversation at offset 18 and sends its field list. True
  // when the conversation is live.
  bool open(CommandEntry& entry);
  // C_RECORD_HEADER_REFRESH: the field list again, forced.
  void refresh();
  // C_RECORD_DATA_FIELDS and C_RECORD_DATA_ALL.
  void sendFields(CommandEntry& entry, bool all);

  // The data-file conversation through which the record was opened; null
  // once that conversation ended (reading goes on).
  ProxyLFCB* database_ = nullptr;
  // The profile rights of the format-file conversation linked to it.
  std::shared_ptr<FmtFileRef> hidden_;
  uint32_t record_ = 0;  // 0xFFFFFFFE: the new record
  uint32_t editing_ = 0;
  DbRecord* recordObject_ = nullptr;  // one use held
  DataFile* dataFile_ = nullptr;      // one use held
  ProxyRECHDR* nextRecordHeader_ = nullptr;
};

// The first live record-header conversation on the engine-wide list.
ProxyRECHDR* FirstRecordHeader();
// The open record-header conversation of that client and number (no log).
ProxyRECHDR* FindRecordHeaderConversation(const Client* client, uint32_t number);

// S_RECORD_HEADER for the record: 0 on success; 255 when the message cannot
// be made; when not forced, the record-read status (nothing is sent). A
// forced call answers an unreadable record with count 0 and a reason.
Status SendRecordHeader(Client* client, uint32_t conversation, const FmtFileRef* hidden,
                        DbRecord* record, bool force);
// S_RECORD_DATA: the requested fields (fields null: all the record holds, in
// record order), hidden and absent ones with length 0; text as UTF-8 when
// utf8 is set.
void SendRecordData(ProxyRECHDR& conversation, const uint16_t* fields, size_t count, bool utf8);

// Tells every live record-header conversation on file that views record
// (every record for 0xFFFFFFFF), except those of the changing client, that
// the record changed (S_RECORD_CHANGED). Called after a record was saved,
// deleted or undeleted.
void BroadcastRecordChanged(DataFile* file, const Client* changingClient, uint32_t record);

// The data-file conversation ends: its record-header conversations forget it.
void ForgetDataFileConversation(const ProxyLFCB* database);

// Registers the command rows of the record conversations; once.
void RegisterRecordCommands();

}  // namespace norvane::engine
