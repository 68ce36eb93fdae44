#pragma once
// FormattedRecordWriter ("Print to Disk"): each record laid out through a
// format in character cells, the heading before the first record and the
// footing after the last. The layout hands its text runs to the writer's
// sink; closing a block sorts them by line and column and writes them
// with spaces up to each run's column and CR LF between lines, the block
// padded to its height unless blank lines are omitted.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/TextRuns.h"
#include "Client/Program/Source/transfer/RecordWriter.h"

namespace norvane {

struct ExpandedTextRef;
namespace formats {
class Format;
}

class FormattedRecordWriter final : public RecordWriter, private TextSink {
 public:
  // The format is the caller's (no reference).
  FormattedRecordWriter(const ExportSettings* settings, ExportText* text, bool byteOrderMark,
                        formats::Format* format);
  ~FormattedRecordWriter() override;

  [[nodiscard]] HRESULT writeRecord(selection::RECHDR* record) override;

 protected:
  // The shared record walk is not used.
  void beginField(std::uint16_t) override {}
  void writeText(TextSource*, std::int32_t, int, bool) override {}
  void endField() override {}
  void endRecord() override {}

 private:
  struct Run {
    int column;
    int line;
    std::u16string text;
  };
  void writeCharacters(int column, int row, const char* text, int count, bool unicode) override;
  // Writes the runs laid out so far, at least minimum lines.
  void closeBlock(int minimum);
  // The layout of one band into the runs: its height in lines.
  int layOut(formats::TextGenerator* generator, int band);

  formats::Format* format_;
  ExpandedTextRef* context_ = nullptr;
  std::vector<Run> runs_;
};

}  // namespace norvane
