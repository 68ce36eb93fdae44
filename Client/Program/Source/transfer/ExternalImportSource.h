#pragma once
// ExternalImportSource: reads records of the External transfer format
// (.ext), a line format people can write and edit by hand.
//
// A record is a run of field lines ended by an empty line. A field line is
// a name, a colon and the text (everything after the first colon up to the
// line end, blanks included). Blanks and tabs in the name are ignored
// wherever they stand, and a name holds at most 63 characters. One
// character is a field letter ('*' field 0, 'A'-'Z' fields 1-26, 'a'-'z'
// fields 27-52); a longer name is looked up among the target's fields
// without regard to case; an empty name continues the field of the
// previous line. Each further line of a field adds a new line to it. Lines
// end with CR, LF or CR LF.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/TransferFileReader.h"

namespace norvane {

class ExternalImportSource final : public ImportSource {
 public:
  static constexpr int kMostNameCharacters = 63;

  ExternalImportSource(FormatFile* formatFile, selection::LFCB* database);

  // Opens the file with the character set (0, 1 or 2).
  [[nodiscard]] HRESULT open(const char* path, int option);
  [[nodiscard]] HRESULT readRecord(selection::RECHDR* record, ImportRecordSlot* slot) override;
  void progress(std::int32_t* done, std::int32_t* total) override { reader_.progress(done, total); }

  // The field a one-character name stands for; -1 for none.
  static int FieldOfLetter(char letter);
  // The letter that stands for the field; '\0' past the last letter.
  static char LetterOfField(std::uint16_t field);

 private:
  enum class NameEnd { kColon, kLineEnd, kDataEnd };

  // The next character with CR and CR LF read as LF; *atEnd at the end.
  std::uint8_t next(bool* atEnd);
  // Collects a name up to its colon: kHresultImportInvalid once it is too
  // long.
  HRESULT readName(std::string* name, NameEnd* end);
  HRESULT resolveName(const std::string& name, int* field);
  // The rest of the line; kHresultImportTruncated at the end of the data.
  HRESULT readLine(std::string* text);
  HRESULT addLine(selection::RECHDR* record, int field, std::uint16_t attribute, std::string line);

  TransferFileReader reader_;
  int sourceTextKind_ = 3;
  int previousField_ = -1;
  bool afterReturn_ = false;
  // The fields given text in the current record.
  std::vector<bool> holdsText_;
};

}  // namespace norvane
