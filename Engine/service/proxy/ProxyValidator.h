#pragma once
// Validation conversations (ProxyVALIDATOR, type 8): a client's watch on
// the terms of one field of an open database. The client asks which of a
// list of terms the field holds (C_VALIDATE_TERMS), leaving out one record
// when it asks so, and may keep the answers; once terms of the field were
// added or removed and the changes applied, the client hears which kind of
// its answers may have become wrong (S_VALIDATION_FLUSH).
//
// The term writer of the word index marks the watchers of a field whose
// terms come or go (their TermWatcher, on the data file's list); after
// every application of index changes FlushValidators tells the clients.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>

#include "Engine/service/Conversation.h"
#include "Engine/storage/WordIndexFile.h"

namespace norvane {
class DataFile;
class FmtFileRef;
}  // namespace norvane

namespace norvane::engine {

class CommandEntry;

inline constexpr int32_t kConvTypeValidator = 8;

class ProxyVALIDATOR final : public ConvObject {
 public:
  ProxyVALIDATOR(Client* client, uint32_t number);
  ~ProxyVALIDATOR() override;
  const char* name() const override { return "ProxyVALIDATOR"; }
  // Marks every watcher of the old file, tells their clients, and follows
  // the database to its replacement.
  bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild) override;
  DataFile** dataFileReference() override { return &file_; }

  // C_VALIDATION_OPEN; true when the conversation is live.
  bool open(CommandEntry& entry);
  // C_VALIDATE_TERMS.
  void validateTerms(CommandEntry& entry);
  // Off the old file's watcher list (its use given back), onto the new
  // file's, first (one use taken); file may be null.
  void bindDataFile(DataFile* file);
  // S_VALIDATION_FLUSH when the flags call for one: clears all four.
  void flushWhenDue();

  DataFile* dataFile() const { return file_; }
  uint16_t field() const { return watch_.field; }

 private:
  DataFile* file_ = nullptr;  // one use held
  std::shared_ptr<FmtFileRef> profile_;
  TermWatcher watch_;  // terms added and terms removed
  bool absentAnswered_ = false;
  bool presentAnswered_ = false;
};

// S_VALIDATION_FLUSH to every watcher of the file whose flags call for one.
void FlushValidators(DataFile* file);

// Registers C_VALIDATION_OPEN and C_VALIDATE_TERMS, and makes every
// application of index changes flush the validators of its file; once.
void RegisterValidationCommands();

}  // namespace norvane::engine
