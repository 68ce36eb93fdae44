#pragma once
// InternalImportSource: reads records of the Internal transfer format, the
// system's own lossless record file (.dmp).
//
// A file is a sequence of records, each a sequence of field entries ended
// by one zero byte; an empty record (or the end of the data between
// records) ends the input. A field entry is a field code and the content:
// - the code: one byte 1..127, or b1 >= 128 and b2 != 0 giving
//   (b1 - 128) x 128 + b2; 27 stands for field 0, 1..26 for themselves, 28
//   and above for code - 1.
// - a text field's content: bytes up to a zero byte; 0x01, a type byte and
//   an 8-byte little-endian length start an embedded block that text
//   skips; CR reads as LF and an LF right after a CR is dropped; a leading
//   EF BB BF marks UTF-8, else the text is in the import's character set.
//   Its first character is a separator code (4 or 5) that gives the kind
//   of the text and is stored only between two values of one field.
// - a picture or object field's content: blocks (0x01, type, 64-bit
//   length, data) up to a zero byte; 'H' blocks carry pictures, 'L' blocks
//   objects, others are skipped, as are stray bytes between blocks.
// - any other field (undefined, or read-only by attribute bit 0x40):
//   skipped by the text rule.
//
// Every length is checked against what is left of the file before it is
// used: a block that runs past the end gives 0x80041227 without anything
// being allocated for it.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/TransferFileReader.h"

namespace norvane {

class InternalImportSource final : public ImportSource {
 public:
  // Block types of picture and object content.
  static constexpr std::uint8_t kBlockStart = 0x01;
  static constexpr std::uint8_t kPictureBlock = 'H';
  static constexpr std::uint8_t kObjectBlock = 'L';

  InternalImportSource(FormatFile* formatFile, selection::LFCB* database);

  // Remembers the character set's text kind and opens the file as Internal.
  [[nodiscard]] HRESULT open(const char* path, int option);
  [[nodiscard]] HRESULT readRecord(selection::RECHDR* record, ImportRecordSlot* slot) override;
  void progress(std::int32_t* done, std::int32_t* total) override { reader_.progress(done, total); }

  // The field a code stands for.
  static int FieldOfCode(int code) { return code == 27 ? 0 : code <= 26 ? code : code - 1; }

 private:
  enum class Content { kSkip, kText, kPicture, kObject };

  // The code of the next entry: > 0, 0 for the record's end, or a failure
  // (*atEnd set when the data ended before the code).
  HRESULT readFieldCode(int* code, bool* atEnd);
  Content contentOf(int field, std::uint16_t* attribute);
  // Skips the block after its 0x01 and returns 0, or the truncation.
  HRESULT skipBlock();
  HRESULT readText(std::uint16_t field, std::uint16_t attribute, selection::RECHDR* record);
  HRESULT readBlocks(std::uint16_t field, bool pictures, ImportRecordSlot* slot);
  // The text as the target database keeps it.
  bool convert(std::vector<std::uint8_t>* text) const;

  TransferFileReader reader_;
  int sourceTextKind_ = 3;
  std::vector<std::uint8_t> work_;
};

}  // namespace norvane
