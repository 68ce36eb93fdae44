/*
 * Reads the columns of one external table as display text and keeps the user's choices for them in
 * a companion file. open() fills rowset_ and sizes columns_ to match, so one index serves both:
 * the rowset's column facts and the presentation text chosen here. cellText moves the rowset to
 * the wanted row and formats the cell by its value class. The companion functions check the stored
 * table name first, then find columns again through columnIndex, by saved name or else by ordinal.
 */
#include "Client/Program/Source/transfer/DatabaseColumns.h"

#include <strings.h>

#include <cstdio>
#include <fstream>

#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

constexpr const char* kSection = "Norvane Import";
constexpr const char* kDefaultTrueFalse = "True/False";
constexpr const char* kDefaultDateSample = "4/7/1976";
constexpr std::size_t kMostItemText = 199;
constexpr std::size_t kMostNameText = 99;
constexpr const char kCompanionComment[] =
    "; This file (.QDL) contains additional information to help Norvane import\r\n"
    ";  data from the database identified by the .UDL file of the same name.\r\n"
    "; If you have deleted the .UDL file then you can safely delete this file as well.\r\n";

std::string ReadString(const char* key, const char* fallback, std::size_t most,
                       const std::string& path) {
  // One byte more than the longest text leaves room for the terminator; the returned length then
  // cuts the buffer to the text itself.
  std::string buffer(most + 1, '\0');
  const std::uint32_t length = ReadIniString(kSection, key, fallback, buffer.data(),
                                             static_cast<std::uint32_t>(buffer.size()), path);
  buffer.resize(length);
  return buffer;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One "Item%d" cut at its first two commas: the field name, the ordinal,
// the presentation text (which may hold commas).
struct Item {
  std::string field;
  int ordinal = -1;
  std::string presentation;
  bool valid = false;
};

// "Member,3,Yes/No" gives field Member, ordinal 3 and presentation Yes/No; "Member,3" is valid
// with an empty presentation. Without a comma, or with anything but digits for the ordinal, the
// item stays invalid.
Item ParseItem(const std::string& text) {
  Item item;
  const std::size_t first = text.find(',');
  if (first == std::string::npos) return item;
  const std::size_t second = text.find(',', first + 1);
  const std::string number =
      text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  // Nine digits reach 999999999 at most, which fits an int, so the sum below cannot overflow.
  if (number.empty() || number.size() > 9) return item;
  int ordinal = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return item;
    ordinal = ordinal * 10 + (c - '0');
  }
  item.field = text.substr(0, first);
  item.ordinal = ordinal;
  if (second != std::string::npos) item.presentation = text.substr(second + 1);
  item.valid = true;
  return item;
}

}  // namespace

std::string CompanionFilePath(const std::string& linkPath) {
  const std::size_t slash = linkPath.find_last_of('/');
  const std::size_t dot = linkPath.find_last_of('.');
  // The dot counts only after the last slash: "/a.b/people" has no extension and becomes
  // "/a.b/people.qdl", while "/a/people.udl" becomes "/a/people.qdl".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? linkPath.substr(0, dot) : linkPath) + ".qdl";
}

std::string ReplaceLineBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      result += c;
      continue;
    }
    // A CR LF or LF CR pair is one break.
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c)
      ++i;
    result += "\xc2\xb7";
  }
  return result;
}

// Works through the sample one run of digits at a time. For 9 March 2005 the sample "1976.07.04"
// gives "2005.03.09": 07 is read as the number 7, the month, and its two digits set the width. The
// width is only a minimum, so a sample day of "4" still writes 25 in full.
std::string FormatDateLikeSample(const odbc::DateTime& date, const std::string& sample) {
  // The conditional yields a temporary string either way; binding it to a const reference keeps it
  // alive until the function returns.
  const std::string& layout = sample.empty() ? std::string(kDefaultDateSample) : sample;
  std::string result;
  for (std::size_t i = 0; i < layout.size();) {
    if (layout[i] < '0' || layout[i] > '9') {
      result += layout[i++];
      continue;
    }
    std::size_t end = i;
    while (end < layout.size() && layout[end] >= '0' && layout[end] <= '9') ++end;
    const std::string digits = layout.substr(i, end - i);
    const int width = static_cast<int>(digits.size());
    const long number = std::strtol(digits.c_str(), nullptr, 10);
    char text[16];
    if (number == 4) {
      std::snprintf(text, sizeof text, "%0*d", width, date.day);
    } else if (number == 7) {
      std::snprintf(text, sizeof text, "%0*d", width, date.month);
    } else if (number == 1976) {
      std::snprintf(text, sizeof text, "%04d", date.year);
    } else if (number == 76) {
      std::snprintf(text, sizeof text, "%02d", date.year % 100);
    } else {
      // A number with no meaning in the sample is copied as it stands, leading zeros included.
      std::snprintf(text, sizeof text, "%s", digits.c_str());
    }
    result += text;
    i = end;
  }
  return result;
}

HRESULT DatabaseColumns::open(odbc::DataSource* source, const std::string& table,
                              std::string* errorText) {
  // Closing comes before the checks, so a failed open leaves no columns of the earlier table
  // behind.
  close();
  if (source == nullptr || !source->isOpen()) return E_FAIL;
  if (!rowset_.open(*source, table)) {
    if (errorText != nullptr) *errorText = rowset_.diagnostics().text;
    return E_FAIL;
  }
  table_ = table;
  // One blank entry for each rowset column. Presentation texts do not outlive a reopen;
  // readCompanionFile has to bring them back.
  columns_.assign(rowset_.columns().size(), Entry{});
  return S_OK;
}

void DatabaseColumns::close() {
  rowset_.close();
  columns_.clear();
  table_.clear();
  // Without this, moveToRow could take the row number of the next rowset for a row already read.
  rowRead_ = false;
}

std::int32_t DatabaseColumns::rowCount() const {
  const std::int64_t rows = rowset_.rowCount();
  // A count that is negative or does not fit 32 bits is reported as unknown.
  return rows < 0 || rows > INT32_MAX ? -1 : static_cast<std::int32_t>(rows);
}

// Asking again for the current row costs no move, so reading a row cell by cell fetches it once.
// kDatabaseRowPastEnd is positive and so passes SUCCEEDED; callers must compare with S_OK before
// they read cells.
HRESULT DatabaseColumns::moveToRow(std::int32_t row) {
  if (!rowset_.isOpen() || row < 0) return E_FAIL;
  if (rowRead_ && rowset_.currentRow() == row) return S_OK;
  const int moved = rowset_.moveTo(row);
  // After a failed move or one past the end there is no row to reuse, so the next call moves again
  // even for the same number.
  rowRead_ = moved == 0;
  if (moved < 0) return E_FAIL;
  return moved == 0 ? S_OK : kDatabaseRowPastEnd;
}

std::string DatabaseColumns::cellText(std::int32_t row, int column) {
  if (column < 0 || column >= columnCount()) return "??";
  // A row that is not there (or cannot be read) has empty cells.
  if (moveToRow(row) != S_OK) return {};
  const odbc::Cell& cell = rowset_.cell(column);
  const odbc::Column& info = rowset_.columns()[static_cast<std::size_t>(column)];
  switch (info.valueClass) {
    case odbc::ValueClass::kText:
      return cell.present ? ReplaceLineBreaks(cell.text) : std::string();
    case odbc::ValueClass::kTrueFalse: {
      if (!cell.present) return {};
      const Entry& entry = columns_[static_cast<std::size_t>(column)];
      if (!entry.hasPresentation) return cell.truth ? "True" : "False";
      // Only the first slash divides the text: "Yes/No" gives Yes or No. Without a slash the whole
      // text stands for true, and false shows as empty.
      const std::size_t slash = entry.presentation.find('/');
      if (slash == std::string::npos) return cell.truth ? entry.presentation : std::string();
      return cell.truth ? entry.presentation.substr(0, slash)
                        : entry.presentation.substr(slash + 1);
    }
    case odbc::ValueClass::kDate:
      return cell.present ? FormatDateLikeSample(cell.date, dateSample(column)) : std::string();
  }
  return {};
}

std::string DatabaseColumns::heading(int column) {
  if (column < 0 || column >= columnCount()) return {};
  return ReplaceLineBreaks(rowset_.columns()[static_cast<std::size_t>(column)].name);
}

// Only the column's own blanks turn into "_", so "FIRST_NAME" finds "first name" but "first name"
// does not. Upper-casing covers the ASCII letters alone, and lengths are compared in bytes.
int DatabaseColumns::findColumn(const std::string& name) {
  if (name.empty()) return -1;
  for (int i = 0; i < columnCount(); ++i) {
    const std::string& column = rowset_.columns()[static_cast<std::size_t>(i)].name;
    if (column.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      const char have = column[k] == ' ' ? '_' : UpperAscii(column[k]);
      same = have == UpperAscii(name[k]);
    }
    if (same) return i;
  }
  return -1;
}

// A name, when given, decides alone and the ordinal is ignored, even if no column has that name.
// Of several matches the first wins.
int DatabaseColumns::columnIndex(int ordinal, const std::string& name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const odbc::Column& column = rowset_.columns()[i];
    if (name.empty() ? column.ordinal == ordinal
                     : strcasecmp(column.name.c_str(), name.c_str()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// The ordinal is not the index plus one: left-out columns still count, so a table whose second
// column is binary has ordinal 3 at index 1.
int DatabaseColumns::columnOrdinal(int index) const {
  return index >= 0 && index < static_cast<int>(columns_.size())
             ? rowset_.columns()[static_cast<std::size_t>(index)].ordinal
             : -1;
}

// The cast needs the ValueClass values to agree with kTextClass, kTrueFalseClass and kDateClass.
// An index out of range counts as text.
int DatabaseColumns::typeClass(int index) const {
  return index >= 0 && index < static_cast<int>(columns_.size())
             ? static_cast<int>(rowset_.columns()[static_cast<std::size_t>(index)].valueClass)
             : kTextClass;
}

bool DatabaseColumns::hasPresentationText(int index) const {
  return index >= 0 && index < static_cast<int>(columns_.size()) &&
         columns_[static_cast<std::size_t>(index)].hasPresentation;
}

// The reference points into columns_ or to a static empty string. Copy it if it must survive
// setPresentationText, open or close.
const std::string& DatabaseColumns::presentationText(int index) const {
  static const std::string kNone;
  return hasPresentationText(index) ? columns_[static_cast<std::size_t>(index)].presentation
                                    : kNone;
}

void DatabaseColumns::setPresentationText(int index, const std::string& text) {
  if (index < 0 || index >= static_cast<int>(columns_.size())) return;
  Entry& entry = columns_[static_cast<std::size_t>(index)];
  entry.presentation = text;
  entry.hasPresentation = !text.empty();
}

std::string DatabaseColumns::trueFalseText(int index) const {
  return hasPresentationText(index) ? presentationText(index) : kDefaultTrueFalse;
}

std::string DatabaseColumns::dateSample(int index) const {
  return hasPresentationText(index) ? presentationText(index) : kDefaultDateSample;
}

void DatabaseColumns::readCompanionFile(const std::string& linkPath) {
  if (linkPath.empty()) return;
  const std::string path = CompanionFilePath(linkPath);
  // With table_ as the fallback, a file without a Table entry is accepted here.
  // readCompanionMapping falls back to an empty text instead, so there such a file does not match
  // a named table.
  if (ReadString("Table", table_.c_str(), kMostItemText, path) != table_) return;
  const int items = ReadIniInt(kSection, "NItems", 0, path);
  for (int i = 0; i < items; ++i) {
    const Item item =
        ParseItem(ReadString(("Item" + std::to_string(i)).c_str(), "", kMostItemText, path));
    // Numbers skipped when writing read back as an empty text, which ParseItem marks invalid, so
    // gaps in the numbering do no harm.
    if (!item.valid || item.presentation.empty()) continue;
    const std::string name =
        ReadString(("FieldName" + std::to_string(item.ordinal)).c_str(), "", kMostNameText, path);
    // The name stored for the ordinal is looked up first, so a presentation text follows its
    // column when the table's order has changed. With no stored name the ordinal decides.
    const int index = columnIndex(item.ordinal, name);
    if (index >= 0) setPresentationText(index, item.presentation);
  }
}

void DatabaseColumns::readCompanionMapping(const std::string& linkPath,
                                           FieldMapping* mapping) const {
  if (linkPath.empty() || mapping == nullptr) return;
  const std::string path = CompanionFilePath(linkPath);
  if (ReadString("Table", "", kMostItemText, path) != table_) return;
  const int items = ReadIniInt(kSection, "NItems", 0, path);
  int loaded = 0;
  for (int i = 0; i < items; ++i) {
    const Item item =
        ParseItem(ReadString(("Item" + std::to_string(i)).c_str(), "", kMostItemText, path));
    if (!item.valid) continue;
    const int field = mapping->fileEntryField(item.field);
    if (field < 0) continue;
    const std::string name =
        ReadString(("FieldName" + std::to_string(item.ordinal)).c_str(), "", kMostNameText, path);
    MappingEntry* entry = mapping->findByColumn(columnIndex(item.ordinal, name));
    if (entry == nullptr) continue;
    entry->field = static_cast<std::int16_t>(field);
    // Only linked items advance the place: if the usable items name columns 2 and 0, those entries
    // go to places 0 and 1. The field is set before the move, while entry still points at the
    // entry just found.
    mapping->moveEntry(entry, loaded++);
  }
}

bool DatabaseColumns::writeCompanionFile(const std::string& linkPath,
                                         const FieldMapping& mapping) const {
  const std::string path = CompanionFilePath(linkPath);
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << kCompanionComment;
    if (!file.good()) return false;
  }
  bool written = WriteIniString(kSection, "Table", table_.c_str(), path);
  const auto& entries = mapping.entries();
  for (std::size_t i = 0; i < entries.size() && written; ++i) {
    const MappingEntry& entry = entries[i];
    const int ordinal = columnOrdinal(entry.column);
    // An unlinked entry writes nothing, yet its number is used up. With entries 0 and 2 linked out
    // of three, the file has Item0, Item2 and NItems = 3, so the reader must tolerate the missing
    // Item1.
    if (entry.field < 0 || ordinal < 0) continue;
    std::string item = mapping.fieldName(entry.field) + "," + std::to_string(ordinal);
    if (hasPresentationText(entry.column)) item += "," + presentationText(entry.column);
    written = WriteIniString(kSection, ("Item" + std::to_string(i)).c_str(), item.c_str(), path);
  }
  // Names are stored for unlinked columns too. An unnamed column gets no entry, which makes the
  // reader fall back on its ordinal.
  for (std::size_t i = 0; i < columns_.size() && written; ++i) {
    const odbc::Column& column = rowset_.columns()[i];
    if (column.name.empty()) continue;
    written = WriteIniString(kSection, ("FieldName" + std::to_string(column.ordinal)).c_str(),
                             column.name.c_str(), path);
  }
  // The count goes in last and only after the other writes succeeded; a file left without it reads
  // as having no items.
  return written &&
         WriteIniString(kSection, "NItems", std::to_string(entries.size()).c_str(), path);
}

}  // namespace norvane
