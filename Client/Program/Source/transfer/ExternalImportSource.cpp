/*
 * Turns the lines of an External file into fields of new records. open() must come first: it
 * resets the line state and learns the text kind from the reader. readRecord() then repeats one
 * round per line: readName() up to the colon, resolveName() to a field number, readLine() for the
 * text, addLine() to convert and store it. Bytes for all of them pass through next(), which evens
 * out the line ends. previousField_ and holdsText_ carry what continuation lines need and start
 * anew with each record.
 */
#include "Client/Program/Source/transfer/ExternalImportSource.h"

#include <cstring>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportText.h"

namespace norvane {
namespace {

// A letter's position is its field number, so the order of this string is part of the file format.
constexpr const char kFieldLetters[] = "*ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

ExternalImportSource::ExternalImportSource(FormatFile* formatFile, selection::LFCB* database)
    : ImportSource(formatFile, database) {}

int ExternalImportSource::FieldOfLetter(char letter) {
  // strchr() also finds the terminator, so '\0' would otherwise come out as field 53.
  if (letter == '\0') return -1;
  const char* found = std::strchr(kFieldLetters, letter);
  return found != nullptr ? static_cast<int>(found - kFieldLetters) : -1;
}

char ExternalImportSource::LetterOfField(std::uint16_t field) {
  // The array has 54 bytes with its terminator; taking one off leaves fields 0 to 52.
  return field < sizeof kFieldLetters - 1 ? kFieldLetters[field] : '\0';
}

HRESULT ExternalImportSource::open(const char* path, int option) {
  previousField_ = -1;
  afterReturn_ = false;
  const HRESULT opened = reader_.open(path, option);
  sourceTextKind_ = reader_.textIsUtf8() ? kTextKindUtf8 : kTextKindWindows;
  return opened;
}

// CR comes out as LF at once, and an LF right after it is skipped: "\r\n" gives one line end,
// "\r\r" gives two. The flag is a member, so a pair split between two calls still counts as one.
std::uint8_t ExternalImportSource::next(bool* atEnd) {
  for (;;) {
    const std::uint8_t c = reader_.readByte();
    *atEnd = reader_.atEnd();
    if (*atEnd) return 0;
    const bool lineFeedAfterReturn = c == '\n' && afterReturn_;
    afterReturn_ = c == '\r';
    if (lineFeedAfterReturn) continue;
    return afterReturn_ ? '\n' : c;
  }
}

HRESULT ExternalImportSource::readName(std::string* name, NameEnd* end) {
  name->clear();
  for (;;) {
    bool atEnd = false;
    const std::uint8_t c = next(&atEnd);
    if (atEnd) {
      *end = NameEnd::kDataEnd;
      return S_OK;
    }
    if (c == ':') {
      *end = NameEnd::kColon;
      return S_OK;
    }
    if (c == '\n') {
      *end = NameEnd::kLineEnd;
      return S_OK;
    }
    if (c == ' ' || c == '\t') continue;
    name->push_back(static_cast<char>(c));
    // Blanks are dropped above and do not count; the 64th kept character fails.
    if (name->size() > kMostNameCharacters) return kHresultImportInvalid;
  }
}

HRESULT ExternalImportSource::resolveName(const std::string& name, int* field) {
  if (name.empty()) {
    // No earlier line in this record, so there is no field to continue.
    if (previousField_ < 0) return kHresultImportInvalid;
    *field = previousField_;
    return S_OK;
  }
  // A single character is taken as a letter and not looked up among the field names.
  if (name.size() == 1) {
    *field = FieldOfLetter(name[0]);
    return *field >= 0 ? S_OK : kHresultInvalidFieldName;
  }
  const std::uint16_t found = formatFile()->findField(name.c_str());
  if (found == kNoSuchField || found == kEmptyFieldName) return kHresultInvalidFieldName;
  *field = found;
  return S_OK;
}

HRESULT ExternalImportSource::readLine(std::string* text) {
  text->clear();
  for (;;) {
    bool atEnd = false;
    const std::uint8_t c = next(&atEnd);
    if (atEnd) return kHresultImportTruncated;
    if (c == '\n') return S_OK;
    text->push_back(static_cast<char>(c));
  }
}

HRESULT ExternalImportSource::addLine(selection::RECHDR* record, int field, std::uint16_t attribute,
                                      std::string line) {
  AttributedText* text = nullptr;
  if (ImportFieldText(record, static_cast<std::uint16_t>(field), &text) != kStatusOk) {
    return E_OUTOFMEMORY;
  }
  const std::uint8_t cell = (attribute & 2) != 0 ? cell_marks::kMarked : cell_marks::kNotMarked;
  if (static_cast<std::size_t>(field) >= holdsText_.size()) holdsText_.resize(field + 1u);
  // Read before it is set: the first line of a field goes in as it is, later ones after a new
  // line. An empty first line counts too.
  const bool separate = holdsText_[static_cast<std::size_t>(field)];
  holdsText_[static_cast<std::size_t>(field)] = true;
  if (!ConvertImportText(&line, sourceTextKind_, targetTextKind())) return E_OUTOFMEMORY;
  return AppendImportedText(text, line, cell, separate) ? S_OK : E_OUTOFMEMORY;
}

HRESULT ExternalImportSource::readRecord(selection::RECHDR* record, ImportRecordSlot* slot) {
  (void)slot;
  previousField_ = -1;
  holdsText_.assign(holdsText_.size(), false);
  bool anyLine = false;
  std::string name;
  std::string line;
  for (;;) {
    NameEnd end = NameEnd::kColon;
    const HRESULT read = readName(&name, &end);
    if (FAILED(read)) return read;
    if (end == NameEnd::kDataEnd) {
      if (!name.empty()) return kHresultImportTruncated;
      // Lets the last record do without its empty line; with no line read, the file is simply
      // finished.
      return anyLine ? S_OK : kImportNoMoreRecords;
    }
    if (end == NameEnd::kLineEnd) return name.empty() ? S_OK : kHresultImportInvalid;
    int field = -1;
    const HRESULT resolved = resolveName(name, &field);
    if (FAILED(resolved)) return resolved;
    // Set before the attribute check, so continuations of a skipped field are skipped with it. Its
    // text has to be read all the same, to reach the next line.
    previousField_ = field;
    anyLine = true;
    const HRESULT text = readLine(&line);
    if (FAILED(text)) return text;
    const std::uint16_t attribute = ImportableFieldAttribute(formatFile(), field);
    if (attribute == 0) continue;
    const HRESULT added = addLine(record, field, attribute, line);
    if (FAILED(added)) return added;
  }
}

}  // namespace norvane
