/*
 * Lays each record out through a format's bands and writes the result as lines of text.
 * writeRecord runs the bands through layOut, whose runs come back through writeCharacters into
 * runs_; closeBlock then orders them, writes them and empties the list. Each band must be closed
 * before the next is laid out, since closeBlock counts lines from zero. A failure is kept in the
 * status and makes later records return at once.
 */
#include "Client/Program/Source/transfer/FormattedRecordWriter.h"

#include <algorithm>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Engine/storage/shared/PackedDate.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {
namespace {

constexpr std::uint8_t kLayoutCrLf[2] = {'\r', '\n'};
constexpr char16_t kSpaces[] = u"                ";  // at most 16 a write
constexpr int kFootingBand = 3;

}  // namespace

FormattedRecordWriter::FormattedRecordWriter(const ExportSettings* settings, ExportText* text,
                                             bool byteOrderMark, formats::Format* format)
    : RecordWriter(settings, text, byteOrderMark), format_(format) {
  // Date and time are taken once here, so every record of the export is laid out with the same
  // moment.
  context_ = formats::CreateExpandedTextRef(static_cast<std::int32_t>(GetPackedDate()),
                                            static_cast<std::int32_t>(GetPackedTime()), nullptr);
  underscoresAsBlanks = settings->translateUnderlines;
}

FormattedRecordWriter::~FormattedRecordWriter() { formats::ReleaseExpandedTextRef(context_); }

HRESULT FormattedRecordWriter::writeRecord(selection::RECHDR* record) {
  if (FAILED(status())) return status();
  formats::TextGenerator* generator = formats::TextGenerator::create(format_, record, false);
  if (generator == nullptr) {
    fail(E_OUTOFMEMORY);
    return status();
  }
  generator->setMergeEnvironment(0, position(), end(), context_);
  if (position() == first()) {
    (void)layOut(generator, formats::kBandHeading1);
    closeBlock(0);
  }
  const int height = layOut(generator, formats::kBandBody);
  // A minimum of 0 drops the padding at the end of the block; blank lines between two runs are
  // still written.
  closeBlock(settings().omitBlankLines ? 0 : height);
  // end() is one past the last record: with a range of 0 to 2 the footing follows position 1.
  if (position() == end() - 1) {
    (void)layOut(generator, kFootingBand);
    closeBlock(0);
  }
  formats::TextGenerator::releaseUse(generator);
  return status();
}

int FormattedRecordWriter::layOut(formats::TextGenerator* generator, int band) {
  return formats::LayoutFaceText(this, 0, 0, 0, generator, settings().infiniteWidth, band);
}

void FormattedRecordWriter::writeCharacters(int column, int row, const char* text, int count,
                                            bool unicode) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  // The layout ends a run at a line break with the break itself: it goes
  // with the trailing spaces, since lines are ended by the block.
  while (n > 0 && (bytes[n - 1] == ' ' || bytes[n - 1] == '\n' || bytes[n - 1] == '\r')) --n;
  if (n == 0) return;
  // A UTF-8 byte order mark overrides the caller's flag and is removed so that it takes up no
  // column.
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    unicode = true;
    bytes += 3, n -= 3;
  }
  std::size_t length = n;
  const char16_t* units = nullptr;
  const std::size_t unitCount = BytesToUtf16(&units, bytes, &length, unicode ? 0 : 3, nullptr);
  if (units == nullptr) {
    fail(E_OUTOFMEMORY);
    return;
  }
  runs_.push_back(Run{column, row, std::u16string(units, unitCount)});
}

void FormattedRecordWriter::closeBlock(int minimum) {
  // Output can only be appended, so runs need line and column order; equal positions keep the
  // order the layout gave them.
  std::stable_sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  int line = 0;
  int column = 0;
  for (Run& run : runs_) {
    for (; line < run.line; ++line) {
      write(kLayoutCrLf, sizeof kLayoutCrLf);
      column = 0;
    }
    std::u16string text = run.text;
    // Where runs overlap, the earlier text stays: a run at column 3 when column is already 5 loses
    // its first 2 units, and one that is wholly covered is skipped.
    if (run.column < column) {
      const auto cut = static_cast<std::size_t>(column - run.column);
      if (cut >= text.size()) continue;
      text.erase(0, cut);
    }
    for (int spaces = std::max(run.column, column) - column; spaces > 0;) {
      const int piece = std::min(spaces, 16);
      writeWide(kSpaces, static_cast<std::size_t>(piece));
      spaces -= piece;
    }
    column = std::max(run.column, column);
    writeWide(text.data(), text.size());
    column += static_cast<int>(text.size());
  }
  const int target = line >= minimum && column != 0 ? line + 1 : minimum;
  for (; line < target; ++line) write(kLayoutCrLf, sizeof kLayoutCrLf);
  runs_.clear();
}

}  // namespace norvane
