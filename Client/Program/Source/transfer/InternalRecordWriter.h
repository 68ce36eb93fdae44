#pragma once
// InternalRecordWriter: the Internal transfer format (.dmp), as
// InternalImportSource reads it. Each field that holds something is its
// field code, the content and a zero byte; a record ends with a zero
// byte, the file with one more. Text starts with its separator code (4
// when its first run is marked, else 5), after EF BB BF when it is UTF-8
// with a byte above 127; pictures are 'H' blocks, an object an 'L' block,
// each with its 64-bit little-endian length. An object field's object (the last
// name in its text) is read from the database whole; one that cannot be
// read is left out.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/transfer/RecordWriter.h"

namespace norvane {

// The field code of field n: 27 for 0, n for 1..26, else n + 1 in one
// byte below 128 or two bytes from 128 on; the bytes in out, their count
// returned.
int InternalFieldCode(std::uint16_t field, std::uint8_t out[2]);

class InternalRecordWriter final : public RecordWriter {
 public:
  // Objects are read in pieces of this many bytes.
  static constexpr std::uint32_t kObjectPiece = 16384;

  InternalRecordWriter(const ExportSettings* settings, ExportText* text)
      : RecordWriter(settings, text, false) {}

  [[nodiscard]] HRESULT finish() override;
  bool wantsRecordObjects() override { return true; }
  bool wantsImages() override { return true; }
  bool wantsObjects() override { return true; }

 protected:
  void beginField(std::uint16_t field) override;
  void writeText(TextSource* source, std::int32_t length, int lines, bool textIsUtf8) override;
  void writeImage(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t high,
                  bool first) override;
  void endField() override;
  void endRecord() override;
  void writeObject(selection::RECHDR* record, std::uint16_t field) override;

 private:
  void writeBlockHead(std::uint8_t type, std::uint64_t length);

  std::vector<std::uint8_t> work_;
};

}  // namespace norvane
