#pragma once
// The sequence conversations: the long commands that put a set of records
// in order and answer the record numbers (C_SEQUENCE_BUILD,
// C_SEQUENCE_BUILD_ONEFIELD, C_SEQUENCE_BUILD_CUSTOM), the builds of the
// database's custom sequence (C_ORDER_DATABASE and 1167), the requests that
// read and change the custom sequence's definition (C_SEQUENCE_CUSTOM_GET,
// C_SEQUENCE_CUSTOM_SET) and the notices that tell clients when the custom
// sequence is built or changes.
//
// The field of a one-field build is a sort key's field number (0xFFFF: the
// custom sequence) and its option, when not 0, asks for descending order.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/service/LongQueuedCommand.h"
#include "Engine/storage/IndexOrderScan.h"
#include "Engine/storage/RecordOrdering.h"
#include "Engine/storage/SelectionOwner.h"

namespace norvane {
class DataFile;
class FmtFile;
class RecordBitmap;
class SequenceBuilder;
}  // namespace norvane

namespace norvane::engine {

class ProxyFMTFILE;

// What the orderings ask of a sequence command: its time slice, and the
// records placed so far as its progress.
class SequenceOwner final : public SelectionOwner {
 public:
  explicit SequenceOwner(LongQueuedCommand* command) : command_(command) {}
  bool sliceUsedUp() override;
  void progressRecords(uint32_t examined) override { progress_ = examined; }
  uint32_t progress() const { return progress_; }

 private:
  LongQueuedCommand* command_;
  uint32_t progress_ = 0;
};

// The state every sequence command holds: the database (one use), the
// records it orders (one use), a work set and the prepared reply.
class SequenceCommandBase : public LongQueuedCommand {
 public:
  SequenceCommandBase(Client* client, const TableDescriptor* descriptor, MessageBytes message);
  ~SequenceCommandBase() override;
  DataFile** dataFileReference() override { return &file_; }

 protected:
  // Takes a use of the file and of the bitmap, makes the work set and
  // prepares S_FINAL_SEQUENCE_DATA for every record of the bitmap. 0 or
  // 255.
  Status attach(DataFile* file, RecordBitmap* records);
  // Sends the prepared reply cut to `written` records.
  void sendSequence(uint32_t written);
  uint8_t* output() { return reply_.data() + kOutputOffset; }
  uint32_t outputBytes() const { return static_cast<uint32_t>(reply_.size() - kOutputOffset); }
  // The progress the orderings reported.
  void takeOwnerProgress() { setProgress(owner_.progress()); }

  static constexpr size_t kOutputOffset = 22;
  DataFile* file_ = nullptr;         // one use
  RecordBitmap* records_ = nullptr;  // one use
  RecordBitmap* work_ = nullptr;     // owned
  std::vector<uint8_t> reply_;
  SequenceOwner owner_{this};
};

// C_SEQUENCE_BUILD and C_SEQUENCE_BUILD_ONEFIELD.
class SequenceBuildCommand final : public SequenceCommandBase {
 public:
  using SequenceCommandBase::SequenceCommandBase;
  ~SequenceBuildCommand() override;
  // S_FAIL 231 at once; the command ends at its next step.
  bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) override;

 protected:
  Status prepare() override;
  Status step() override;

 private:
  FmtFile* formatFile_ = nullptr;  // one use, or none
  SequenceRequest request_;
};

// C_SEQUENCE_BUILD_CUSTOM: the records in the order of a list of sort
// keys, built by the sequence builder when the cache holds no current
// order of them and the request asks for one; then S_END.
class CustomSequenceCommand final : public SequenceCommandBase {
 public:
  CustomSequenceCommand(Client* client, const TableDescriptor* descriptor, MessageBytes message);
  ~CustomSequenceCommand() override;
  // Follows the database to its rebuilt file and starts over there.
  bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) override;
  bool refersTo(uint32_t number) const override;
  void holdConversations() override;

 protected:
  Status prepare() override;
  Status step() override;

 private:
  // Phase 1 when the order is to be built, else phase 2.
  Status choosePhase();
  Status finish();

  std::vector<uint16_t> keys_;
  uint32_t options_ = 0;
  int phase_ = 0;
  std::unique_ptr<SequenceBuilder> builder_;
  // Why the phase could not be chosen again after the data file was
  // replaced; the next step ends the command with it.
  Status replacedFailure_ = kStatusOk;
};

// C_ORDER_DATABASE and 1167: (re)builds the order of the database's custom
// sequence in its sequence cache; S_END.
class OrderDatabaseCommand final : public SequenceCommandBase {
 public:
  OrderDatabaseCommand(Client* client, const TableDescriptor* descriptor, MessageBytes message);
  ~OrderDatabaseCommand() override;
  bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) override;

 protected:
  Status prepare() override;
  Status step() override;

 private:
  std::vector<uint16_t> keys_;
  std::unique_ptr<SequenceBuilder> builder_;
};

// The custom sequence of the file's database after a build: tells every
// data-file conversation on the file whose last S_SEQUENCE_CUSTOM_FRESH
// differs (1: the custom sequence has no current order, 0: it has one),
// then, when the cache marks its custom sequence changed, the format-file
// conversations that asked (NotifyCustomSequenceChanged).
void NotifyCustomSequenceFresh(DataFile* file);
// The value S_SEQUENCE_CUSTOM_FRESH carries for the file now.
uint16_t CustomSequenceFreshValue(DataFile* file);
// S_SEQUENCE_CUSTOM_CHANGED to every other open format-file conversation
// on the setter's format file that asked for it; each must ask again.
void NotifyCustomSequenceChangedOthers(const ProxyFMTFILE& setter);

// Registers the rows of the sequence conversations; once.
void RegisterSequenceCommands();

}  // namespace norvane::engine
