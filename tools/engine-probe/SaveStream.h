#pragma once
// One client's stream of new-record saves over its own link, as a client
// that types fast would send them: up to a window of saves are on their
// way before an answer is awaited. Each save answers on a conversation of
// its own, so an answer names the save it belongs to. Also the questions
// the reliability tests ask of a database once the engine has gone: the
// in-use mark on disk, a record's field texts and whether a record's words
// are in the word index.
//
// REQUIRES: one thread per stream (the link's).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {
class DataFile;
}

namespace norvane::probe {

class ProbeLink;

struct SaveAnswer {
  size_t index = 0;  // the save's place in the stream, from 0
  uint32_t status = 0;
  uint32_t record = 0;
};

class SaveStream {
 public:
  // The format-file conversation is formatConversation, the data-file one
  // formatConversation + 1.
  SaveStream(ProbeLink& link, uint16_t clientId, uint32_t formatConversation);

  // Opens the database's format file and data file (with create, a missing
  // database is made) and links them; false when either is refused.
  // *openFlags gets the S_DATAFILE_OPEN flags.
  bool open(const std::string& database, bool create = false, uint32_t* openFlags = nullptr);
  // Sends a save of a new record whose fields 1, 2, ... hold the cells;
  // false when the link took it not.
  bool post(const std::vector<std::string>& cells);
  // The next save answer; nothing when none came within timeoutMs.
  std::optional<SaveAnswer> next(uint32_t timeoutMs = 30000);
  size_t outstanding() const { return posted_ - answered_; }
  size_t posted() const { return posted_; }

 private:
  std::vector<uint8_t> request(std::vector<uint8_t> message, uint32_t conversation);

  ProbeLink& link_;
  uint16_t clientId_;
  uint32_t format_;
  size_t posted_ = 0;
  size_t answered_ = 0;
};

// The in-use bit of the database's header as it is on disk (bit value 2 of
// file byte 508); nothing when the file cannot be read.
std::optional<bool> InUseOnDisk(const std::string& path);

// A word of letters only, one for each number: a term no other number's
// word makes.
std::string UniqueWord(size_t number);

// A database file opened with the storage routines, read only, for the
// questions a test asks of what the engine stored.
class DatabaseReader {
 public:
  explicit DatabaseReader(const std::string& path);
  ~DatabaseReader();
  DatabaseReader(const DatabaseReader&) = delete;
  DatabaseReader& operator=(const DatabaseReader&) = delete;

  // 0, or the opening's status.
  Status status() const { return status_; }
  // The warning bits the file gives at opening (1 needs rebuilding, 2 was
  // in use).
  uint32_t warnings() const;
  // The field texts 1..fields of a record, words joined by single spaces;
  // nothing when the record cannot be read.
  std::optional<std::vector<std::string>> cells(uint32_t record, uint16_t fields);
  // Whether the word index holds the word in the field for the record and
  // for no other record: what a unique word of a saved record must give.
  bool indexedForOnly(uint16_t field, const std::string& word, uint32_t record);
  // The live records (the baseset).
  std::vector<uint32_t> live();

 private:
  DataFile* file_ = nullptr;
  Status status_ = kStatusOk;
};

}  // namespace norvane::probe
