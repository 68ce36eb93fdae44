#pragma once
// Automatic numbers for the numbering fields of a record being saved: a
// field whose attribute has kFieldAutomaticNumber and kAttributeExists
// gets its next number as its pending value, unless it already holds a
// value and kFieldRenumberAlways is not set.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class DbRecord;
class FmtFile;
class TermRules;

// Where the numbers come from and which fields the user may write.
class AutomaticNumberSource {
 public:
  virtual ~AutomaticNumberSource() = default;
  // The profile's right to write the field.
  virtual bool mayWrite(uint16_t field) = 0;
  // The field's next number as text; false when it has none.
  virtual bool nextNumber(uint16_t field, std::string* text) = 0;
};

// The numbers of a database (its named items, checked against its word
// index), with the profile's write right asked of mayWrite.
class DatabaseAutomaticNumbers : public AutomaticNumberSource {
 public:
  DatabaseAutomaticNumbers(TermRules* rules, DataFile* file, std::function<bool(uint16_t)> mayWrite)
      : rules_(rules), file_(file), mayWrite_(std::move(mayWrite)) {}
  bool mayWrite(uint16_t field) override { return mayWrite_ ? mayWrite_(field) : false; }
  bool nextNumber(uint16_t field, std::string* text) override;

 private:
  TermRules* rules_;
  DataFile* file_;
  std::function<bool(uint16_t)> mayWrite_;
};

// The field text of a number: a leading separator (2 when the field's
// indexing mode is not 0, else 3), every space as that separator, every
// tab as 7 and every line break as 5 (CR LF and LF CR are one).
std::vector<uint8_t> AutomaticNumberFieldText(const std::string& text, uint16_t attributes);

// all: every numbering field, whatever the profile's rights (saving as a
// new record). 0, or 255 when the edit list cannot be made.
Status AssignAutomaticNumbers(DbRecord* record, FmtFile* formatFile, bool all,
                              AutomaticNumberSource& source);

}  // namespace norvane
