/*
 * Writes a record's fields as labelled lines: the field's name or letter goes out first, then a
 * colon and the filtered text, then CR LF, so the calls must come in the order beginField,
 * writeText, endField. endField also sets fieldWritten_, which endRecord reads to decide whether
 * the record gets its closing empty line.
 */
#include "Client/Program/Source/transfer/ExternalRecordWriter.h"

#include <cstring>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/transfer/ExternalImportSource.h"

namespace norvane {
namespace {

constexpr std::uint8_t kExternalCrLf[2] = {'\r', '\n'};
constexpr std::uint8_t kContinuation[4] = {'\r', '\n', ' ', ':'};

}  // namespace

void ExternalRecordWriter::beginField(std::uint16_t field) {
  FormatFile* file = settings().formatFile;
  const char* name = file != nullptr ? file->getFieldName(field) : nullptr;
  if (name != nullptr && name[0] != '\0') {
    write(name, std::strlen(name));
    return;
  }
  // A field without a name (field 0 has none) goes by its letter: an empty
  // name would read back as a line of the field before it.
  const char letter = ExternalImportSource::LetterOfField(field);
  if (letter != '\0') writeByte(static_cast<std::uint8_t>(letter));
}

void ExternalRecordWriter::writeText(TextSource* source, std::int32_t length, int,
                                     bool textIsUtf8) {
  const HRESULT filtered =
      FilterFieldText(source, length, FilterMode{}, textIsUtf8, outputUtf8(), &work_);
  if (FAILED(filtered)) {
    fail(filtered);
    return;
  }
  writeByte(':');
  // Bytes 4 and 5 end a line in the filtered text and are replaced, not copied: "ab", 4, "cd" goes
  // out as "ab", CR LF, " :cd".
  std::size_t start = 0;
  for (std::size_t i = 0; i < work_.size(); ++i) {
    if (work_[i] != 4 && work_[i] != 5) continue;
    write(work_.data() + start, i - start);
    write(kContinuation, sizeof kContinuation);
    start = i + 1;
  }
  // The last line has no break byte after it, so the loop leaves it to this write.
  write(work_.data() + start, work_.size() - start);
}

void ExternalRecordWriter::endField() {
  write(kExternalCrLf, sizeof kExternalCrLf);
  fieldWritten_ = true;
}

void ExternalRecordWriter::endRecord() {
  if (fieldWritten_) write(kExternalCrLf, sizeof kExternalCrLf);
}

}  // namespace norvane
