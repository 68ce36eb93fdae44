#pragma once
// CsvRecordWriter: comma-separated text, one line a record. A listed
// field takes as many columns as its lines per field (one for 0 or 1):
// each of its first lines a column, the rest joined by spaces in the
// last; lines per field 0 keeps the whole text in one column with its
// line breaks as CR LF. A value is quoted when asked to always quote,
// when it starts with an apostrophe, or when it holds a double quote
// (doubled inside) or the separator's first character.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/transfer/RecordWriter.h"

namespace norvane {

class CsvRecordWriter final : public RecordWriter {
 public:
  CsvRecordWriter(const ExportSettings* settings, ExportText* text, bool byteOrderMark);

  // Then the heading line of field names when asked for.
  [[nodiscard]] HRESULT open() override;

 protected:
  bool writesEmptyFields() override { return true; }
  void beginRecord() override { firstField_ = true; }
  void beginField(std::uint16_t field) override;
  void writeText(TextSource* source, std::int32_t length, int lines, bool textIsUtf8) override;
  void endField() override { fieldWritten_ = true; }
  void endRecord() override;

 private:
  // One value, quoted when it must be.
  void writeValue(const std::uint8_t* bytes, std::size_t n);
  void writeSeparator() {
    if (separatorConverted_) {
      write(separatorBytes_);
    } else {
      writeWide(separator_.data(), separator_.size());
    }
  }

  std::u16string separator_;
  // The separator in the output's encoding, converted once when the file
  // opens instead of before every field.
  std::vector<std::uint8_t> separatorBytes_;
  bool separatorConverted_ = false;
  // The separator's first character in the output's encoding.
  std::vector<std::uint8_t> separatorFirst_;
  bool firstField_ = true;
  std::vector<std::uint8_t> work_;
};

}  // namespace norvane
