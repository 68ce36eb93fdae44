#pragma once
// The two walks over every live record of a database after its format
// file changed, each a long command on its own conversation:
//   C_ADJUST_INDEXING brings each record's word-index entries in line with
//   the fields' current indexing settings;
//   C_PURGE_DELETED_FIELDS rewrites each record without the fields the
//   format file marks as deleted (their index entries go with them) and,
//   when every record is done, clears those field definitions from the
//   format file.
// Both visit the live records of the start; records another client has
// taken for editing are skipped, not waited for. A rebuild of the database
// (230) and a logged indexing error (246) end them; records already
// handled stay changed. Their ends send the numeric-field bits again.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/service/LongQueuedCommand.h"

namespace norvane {
class DataFile;
class FmtFile;
class RecordBitmap;
}  // namespace norvane

namespace norvane::engine {

class IndexWalkCommand final : public LongQueuedCommand {
 public:
  IndexWalkCommand(Client* client, const TableDescriptor* descriptor, MessageBytes message);
  // Ends the walk when it has not ended yet and gives back what it held.
  ~IndexWalkCommand() override;
  DataFile** dataFileReference() override { return &file_; }

 protected:
  Status prepare() override;
  // One record, or the end.
  Status step() override;

 private:
  Status prepareWalk();
  Status walkStep();
  // The end of every walk, once: the purge mark cleared (and after a
  // finished purge the deleted definitions cleared), the count of open
  // edits lowered, the numeric-field bits sent.
  void end();
  bool purges() const;
  Status visit(uint32_t record);
  void purgeFormatFile();

  DataFile* file_ = nullptr;         // one use
  FmtFile* formatFile_ = nullptr;    // one use
  uint32_t formatConversation_ = 0;  // the format-file conversation's number
  RecordBitmap* records_ = nullptr;  // owned: the live records at the start
  uint32_t position_ = 0;
  uint32_t done_ = 0;
  bool purgeMarked_ = false;
  bool finished_ = false;
  bool walkEnded_ = false;
};

// Registers C_ADJUST_INDEXING and C_PURGE_DELETED_FIELDS; once.
void RegisterIndexWalkCommands();

}  // namespace norvane::engine
