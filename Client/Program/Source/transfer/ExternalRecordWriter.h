#pragma once
// ExternalRecordWriter: the External transfer format. Each field that
// holds text is its name, ":" and its first line, every further line on
// a line of its own as a space, ":" and the line; CR LF after the field,
// and an empty line after each record that had a field.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/transfer/RecordWriter.h"

namespace norvane {

class ExternalRecordWriter final : public RecordWriter {
 public:
  using RecordWriter::RecordWriter;

 protected:
  void beginField(std::uint16_t field) override;
  void writeText(TextSource* source, std::int32_t length, int lines, bool textIsUtf8) override;
  void endField() override;
  void endRecord() override;

 private:
  std::vector<std::uint8_t> work_;
};

}  // namespace norvane
