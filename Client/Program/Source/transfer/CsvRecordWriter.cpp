/*
 * Turns records into comma-separated lines. open() converts the separator once into the output's
 * encoding and, when asked, writes the heading line. After that beginField puts a separator before
 * each field but the first, and writeText filters the text into work_ and cuts it into column
 * values. Headings and field values both go out through writeValue, which decides on the quotes.
 */
#include "Client/Program/Source/transfer/CsvRecordWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {
namespace {

constexpr std::uint8_t kCsvCrLf[2] = {'\r', '\n'};
constexpr char16_t kDefaultSeparator[] = u",";

bool IsLineBreakCode(std::uint8_t c) { return c == 4 || c == 5; }

}  // namespace

CsvRecordWriter::CsvRecordWriter(const ExportSettings* settings, ExportText* text,
                                 bool byteOrderMark)
    : RecordWriter(settings, text, byteOrderMark),
      separator_(settings->transform.empty() ? std::u16string(kDefaultSeparator)
                                             : settings->transform) {}

HRESULT CsvRecordWriter::open() {
  if (FAILED(RecordWriter::open())) return status();
  const std::uint8_t* first = nullptr;
  const std::size_t n =
      ConvertFromUtf16(&first, separator_.data(), 1, outputUtf8() ? 0 : 3, nullptr);
  // Stays empty when the conversion gives no bytes; writeValue then leaves the separator out of
  // its quoting test.
  if (first != nullptr) separatorFirst_.assign(first, first + n);
  const std::uint8_t* whole = nullptr;
  const std::size_t length =
      ConvertFromUtf16(&whole, separator_.data(), separator_.size(), outputUtf8() ? 0 : 3, nullptr);
  // Without converted bytes separatorConverted_ stays false, and writeSeparator falls back to
  // converting the wide text on each call.
  if (whole != nullptr) {
    separatorBytes_.assign(whole, whole + length);
    separatorConverted_ = true;
  }
  if (!settings().fieldHeading) return status();
  FormatFile* file = settings().formatFile;
  bool firstName = true;
  for (const std::uint32_t entry : settings().fields) {
    const int lines = EntryLines(entry);
    const char* stored = file != nullptr ? file->getFieldName(EntryField(entry)) : nullptr;
    std::string name = stored != nullptr ? stored : "";
    if (!name.empty() && name[0] == '*') name = "_";
    // The heading needs as many columns as writeText produces. A field "Notes" with 3 lines gives
    // Notes_1, Notes_2 and Notes_3; with 0 or 1 line it gives plain Notes.
    for (int line = 1; line <= std::max(lines, 1); ++line) {
      std::string heading = name;
      if (lines > 1) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%d", line);
        heading += suffix;
      }
      if (!firstName) writeSeparator();
      firstName = false;
      writeValue(reinterpret_cast<const std::uint8_t*>(heading.data()), heading.size());
    }
  }
  write(kCsvCrLf, sizeof kCsvCrLf);
  return status();
}

void CsvRecordWriter::beginField(std::uint16_t) {
  if (!firstField_) writeSeparator();
  firstField_ = false;
}

// With lines = 3, a filtered text of a, b, c, d parted by break codes gives the values "a", "b"
// and "c d". A text of just "a" gives "a" and two empty values, so later fields stay in their
// columns.
void CsvRecordWriter::writeText(TextSource* source, std::int32_t length, int lines,
                                bool textIsUtf8) {
  FilterMode mode;
  mode.keepBreaks = lines == 0;
  // Quotes inside the text are doubled here, so writeValue only has to add the outer pair.
  mode.doubleQuotes = true;
  mode.translateUnderlines = settings().translateUnderlines;
  const HRESULT filtered = FilterFieldText(source, length, mode, textIsUtf8, outputUtf8(), &work_);
  if (FAILED(filtered)) {
    fail(filtered);
    return;
  }
  int values = 0;
  std::size_t at = 0;
  // Each of the first lines is a column of its own; the last column
  // takes what is left.
  for (int columnsLeft = std::max(lines, 1); columnsLeft > 1; --columnsLeft) {
    const auto end =
        std::find_if(work_.begin() + static_cast<std::ptrdiff_t>(at), work_.end(), IsLineBreakCode);
    if (end == work_.end()) break;
    const auto stop = static_cast<std::size_t>(end - work_.begin());
    if (values++ > 0) writeSeparator();
    writeValue(work_.data() + at, stop - at);
    // Skips the break code itself. A break at the very end leaves at equal to the size, which
    // makes the last value empty.
    at = stop + 1;
  }
  for (std::size_t i = at; i < work_.size(); ++i) {
    if (IsLineBreakCode(work_[i])) work_[i] = ' ';
  }
  if (values++ > 0) writeSeparator();
  writeValue(work_.data() + at, work_.size() - at);
  for (; values < lines; ++values) {
    writeSeparator();
    writeValue(nullptr, 0);
  }
}

void CsvRecordWriter::writeValue(const std::uint8_t* bytes, std::size_t n) {
  const std::uint8_t* end = bytes + n;
  bool quoted = settings().alwaysQuote;
  if (!quoted && n > 0) {
    quoted = bytes[0] == '\'' || std::find(bytes, end, '"') != end ||
             (!separatorFirst_.empty() &&
              std::search(bytes, end, separatorFirst_.begin(), separatorFirst_.end()) != end);
  }
  if (quoted) writeByte('"');
  write(bytes, n);
  if (quoted) writeByte('"');
}

void CsvRecordWriter::endRecord() {
  if (fieldWritten_) write(kCsvCrLf, sizeof kCsvCrLf);
}

}  // namespace norvane
