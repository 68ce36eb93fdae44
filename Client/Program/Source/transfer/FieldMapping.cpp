/*
 * Keeps an ordered array of links between source columns and target fields, and turns it into
 * saved settings or one line of text and back. The array has to be sized to the source first,
 * through resize, applyToColumns or takeHeadings: the loaders and the parser add no entries, they
 * look up an existing one by heading or column, set its field and move it to the next place at the
 * front. headings_ steers the lookup for file entries and the text form, so it must be set before
 * those are read.
 */
#include "Client/Program/Source/transfer/FieldMapping.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/transfer/ImportColumns.h"
#include "Client/Program/Source/transfer/ImportText.h"

namespace norvane {
namespace {

constexpr const char* kItemCount = "NItems";
constexpr const char* kHeadingKey = "WORDHeader";
constexpr const char* kOneLineKey = "OneLinePerRec";
constexpr const char* kFieldsKey = "FieldsPerRec";
constexpr const char* kSeparatorsKey = "Separators";

std::string ItemKey(int i) { return "Item" + std::to_string(i); }

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// A whole decimal number (no sign, at least one digit, nothing after).
bool ParseWholeNumber(const std::string& text, int* out) {
  // Nine digits at most keep n below 1,000,000,000, so the int arithmetic below cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *out = n;
  return true;
}

// Empty pieces are kept: "a,,b" gives three parts, and an empty text gives one empty part.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == ',') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

}  // namespace

// The mapping holds its own reference to the format file until it is destroyed; with a null file,
// name lookups come back empty.
FieldMapping::FieldMapping(FormatFile* formatFile) : formatFile_(formatFile) {
  if (formatFile_ != nullptr) formatFile_->addRef();
}

FieldMapping::~FieldMapping() {
  if (formatFile_ != nullptr) formatFile_->release();
}

int FieldMapping::resize(int n) {
  if (n < 0) n = 0;
  try {
    // The new array is built aside and moved in at the end, so running out of memory on the way
    // leaves entries_ unchanged.
    std::vector<MappingEntry> resized;
    resized.reserve(static_cast<std::size_t>(n));
    if (n >= count()) {
      resized = entries_;
    } else {
      for (const MappingEntry& e : entries_) {
        // Column -1 passes this test too, so an entry without a column survives the cut: {-1, 6,
        // 1} shrunk to 2 keeps -1 and 1.
        if (e.column < n) resized.push_back(e);
        if (static_cast<int>(resized.size()) == n) break;
      }
    }
    // The added positions take the smallest columns no entry uses.
    std::vector<bool> used;
    // used[c] tells whether column c is taken. Growing {0, 2, 5} to five entries, next steps over
    // 0 and 2 and hands out 1 and 3.
    for (const MappingEntry& e : resized) {
      if (e.column < 0) continue;
      if (static_cast<std::size_t>(e.column) >= used.size()) used.resize(e.column + 1u);
      used[static_cast<std::size_t>(e.column)] = true;
    }
    int next = 0;
    while (static_cast<int>(resized.size()) < n) {
      while (static_cast<std::size_t>(next) < used.size() && used[static_cast<std::size_t>(next)]) {
        ++next;
      }
      MappingEntry added;
      added.column = static_cast<std::int16_t>(next++);
      resized.push_back(std::move(added));
    }
    entries_ = std::move(resized);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// The first match in array order wins when headings repeat, and an empty text matches an entry
// without a heading.
MappingEntry* FieldMapping::findByHeading(const std::string& text) {
  for (MappingEntry& e : entries_) {
    if (EqualsIgnoringCase(e.heading, text)) return &e;
  }
  return nullptr;
}

MappingEntry* FieldMapping::findByColumn(int column) {
  for (MappingEntry& e : entries_) {
    if (e.column == column) return &e;
  }
  return nullptr;
}

// The entry must point into entries_, as its index is its distance from the start of the array.
// The rotation moves values between slots, so afterwards the same pointer refers to another entry
// unless the position was unchanged.
void FieldMapping::moveEntry(MappingEntry* entry, int position) {
  const auto from = entry - entries_.data();
  if (from < 0 || from >= count() || position < 0 || position >= count()) return;
  const auto first = entries_.begin();
  if (position < from) {
    // Moving index 3 of {0, 1, 2, 3, 4} to 0 rotates the first four values and gives {3, 0, 1, 2,
    // 4}.
    std::rotate(first + position, first + from, first + from + 1);
  } else {
    std::rotate(first + from, first + from + 1, first + position + 1);
  }
}

void FieldMapping::setSeparators(const std::string& text) {
  separators_ = text.empty() ? "," : text;
}

// The entries and matchedAutomatically_ are not touched; these are the options alone.
void FieldMapping::resetOptions(bool headings) {
  loaded_ = false;
  oneLinePerRecord_ = true;
  headings_ = headings;
  fieldsPerRecord_ = 0;
  separators_ = ",";
}

void FieldMapping::loadOptions(MappingSection* section, bool headings) {
  if (section == nullptr) {
    resetOptions(headings);
    return;
  }
  oneLinePerRecord_ = section->getInt(kOneLineKey, 1) != 0;
  // The headings argument has no say once there is a section: a missing key turns headings off,
  // even if the caller passed true.
  headings_ = section->getInt(kHeadingKey, 0) != 0;
  fieldsPerRecord_ = section->getInt(kFieldsKey, 0);
  // The text is cut to the limit before the empty check, so a missing key ends up as a comma.
  setSeparators(section->getString(kSeparatorsKey).substr(0, kMostSeparators));
  loaded_ = true;
}

// fieldsPerRecord_ is left to the callers, because applyToColumns may first have to derive it from
// the column count.
void FieldMapping::passOptions(ImportColumns* columns) const {
  columns->setOneLinePerRecord(oneLinePerRecord_);
  columns->setHeadingFlag(headings_);
  columns->setSeparators(separators_);
}

void FieldMapping::applyToColumns(ImportColumns* columns) {
  columns->rewind();
  // The options must go over before the columns are counted, since they decide how a line is cut.
  passOptions(columns);
  if (oneLinePerRecord_) {
    const int n = columns->columnCount();
    (void)resize(n);
    fieldsPerRecord_ = n;
  }
  columns->setFieldsPerRecord(fieldsPerRecord_);
}

// Column and heading are overwritten by index, while the field of the entry in that slot stays, so
// existing links then belong to the column with the slot's number.
void FieldMapping::takeHeadings(ImportColumns* columns) {
  applyToColumns(columns);
  for (int i = 0; i < count(); ++i) {
    entries_[static_cast<std::size_t>(i)].column = static_cast<std::int16_t>(i);
    entries_[static_cast<std::size_t>(i)].heading = columns->heading(i);
  }
  passOptions(columns);
  columns->setFieldsPerRecord(fieldsPerRecord_);
}

std::string FieldMapping::fieldName(int field) const {
  const char* name = formatFile_ != nullptr ? formatFile_->getFieldName(field) : nullptr;
  return name != nullptr ? name : "";
}

int FieldMapping::fileEntryField(const std::string& name) const {
  if (formatFile_ == nullptr || name.empty()) return -1;
  const std::uint16_t field = formatFile_->findField(name.c_str());
  if (field == kNoSuchField) return -1;
  return IsImportableTextField(formatFile_, field, nullptr) ? field : -1;
}

void FieldMapping::loadFileEntries(MappingSection* section) {
  const int items = section->getInt(kItemCount, 0);
  // Counts the links made, not the items read, so skipped items leave no holes among the mapped
  // entries at the front.
  int loaded = 0;
  for (int i = 0; i < items; ++i) {
    const std::string text = section->getString(ItemKey(i)).substr(0, kMostItemText);
    if (text.empty()) continue;
    // The field's name, the column and the heading, which may hold commas.
    const std::size_t first = text.find(',');
    if (first == std::string::npos) continue;
    const std::size_t second = text.find(',', first + 1);
    int column = 0;
    // Without a second comma, second is npos and the length is huge, so substr takes the rest:
    // "Phone,3" gives "3". A signed number such as "-1" is no whole number and drops the item.
    if (!ParseWholeNumber(text.substr(first + 1, second - first - 1), &column)) continue;
    const int field = fileEntryField(text.substr(0, first));
    if (field < 0) continue;
    const std::string heading = second != std::string::npos ? text.substr(second + 1) : "";
    // A saved heading that matches no entry drops the item; there is no second try by column.
    MappingEntry* found =
        !heading.empty() && headings_ ? findByHeading(heading) : findByColumn(column);
    if (found == nullptr) continue;
    // The field has to be set before the move, after which found may refer to another entry.
    found->field = static_cast<std::int16_t>(field);
    moveEntry(found, loaded++);
  }
}

void FieldMapping::loadNamedEntries(MappingSection* section) {
  const int items = section->getInt(kItemCount, 0);
  int loaded = 0;
  for (int i = 0; i < items; ++i) {
    const std::string text = section->getString(ItemKey(i)).substr(0, kMostItemText);
    // The heading may hold commas; the field's name does not.
    const std::size_t comma = text.rfind(',');
    if (comma == std::string::npos || formatFile_ == nullptr) continue;
    const std::string name = text.substr(comma + 1);
    const std::uint16_t field = name.empty() ? kNoSuchField : formatFile_->findField(name.c_str());
    // Picture and object fields take what a window or a table gives them.
    if (field == kNoSuchField || ImportableFieldAttribute(formatFile_, field) == 0) continue;
    MappingEntry* found = findByHeading(text.substr(0, comma));
    if (found == nullptr) continue;
    found->field = static_cast<std::int16_t>(field);
    moveEntry(found, loaded++);
  }
}

void FieldMapping::saveEntries(
    MappingSection* section, ImportColumns* columns,
    const std::function<std::string(const MappingEntry&, const std::string&)>& item) const {
  (void)section->setInt(kItemCount, static_cast<unsigned>(count()));
  for (int i = 0; i < count(); ++i) {
    const MappingEntry& e = entries_[static_cast<std::size_t>(i)];
    // Skipping leaves i as the item's number, so a mapping with just entry 3 linked writes "Item3"
    // and no other item.
    if (e.field < 0) continue;
    const std::string heading =
        columns != nullptr && e.column >= 0 ? columns->heading(e.column) : e.heading;
    (void)section->setString(ItemKey(i), item(e, heading));
  }
}

void FieldMapping::saveFileEntries(MappingSection* section, ImportColumns* columns) const {
  saveEntries(section, columns, [this](const MappingEntry& e, const std::string& heading) {
    // The column is saved counting from 0, unlike in mappingText, which counts from 1.
    std::string item = fieldName(e.field) + "," + std::to_string(e.column);
    if (headings_ && !heading.empty()) item += "," + heading;
    return item;
  });
  (void)section->setInt(kHeadingKey, headings_ ? 1 : 0);
  (void)section->setInt(kOneLineKey, oneLinePerRecord_ ? 1 : 0);
  (void)section->setInt(kFieldsKey, static_cast<unsigned>(count()));
  (void)section->setString(kSeparatorsKey, separators_);
}

void FieldMapping::saveNamedEntries(MappingSection* section, ImportColumns* columns) const {
  saveEntries(section, columns, [this](const MappingEntry& e, const std::string& heading) {
    return heading + "," + fieldName(e.field);
  });
}

std::string FieldMapping::mappingText() const {
  std::string text;
  // Starting at -2 makes the expected column -1, which no written entry has, so without headings
  // the first item carries its column: "Name=1".
  int previous = -2;
  for (const MappingEntry& e : entries_) {
    if (e.field < 0 || e.column < 0) continue;
    const std::string name = fieldName(e.field);
    if (!text.empty()) text += ",";
    text += name;
    if (headings_) {
      // The comparison is exact, so field "Town" under heading "town" is written as "Town=town".
      if (e.heading != name) text += "=" + e.heading;
    } else if (e.column != previous + 1) {
      text += "=" + std::to_string(e.column + 1);
    }
    previous = e.column;
  }
  return text;
}

HRESULT FieldMapping::parseMappingText(const std::string& text) {
  if (formatFile_ == nullptr) return E_INVALIDARG;
  // After the swap, parsed holds the old links for restoring and entries_ is the copy that gets
  // changed.
  std::vector<MappingEntry> parsed = entries_;
  std::swap(parsed, entries_);
  // Entries the text does not mention end up unmapped; an empty text therefore clears the whole
  // mapping and returns S_OK.
  for (MappingEntry& e : entries_) e.field = -1;
  HRESULT result = S_OK;
  int position = 0;
  int previous = -1;
  for (const std::string& item : SplitAtCommas(text)) {
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    const std::string name = item.substr(0, equals);
    const std::uint16_t field = name.empty() ? kNoSuchField : formatFile_->findField(name.c_str());
    if (field == kNoSuchField) {
      result = kHresultInvalidFieldName;
      break;
    }
    MappingEntry* picked = nullptr;
    if (equals == std::string::npos) {
      // A bare name is its own heading, or takes the column after the previous one: after "Name=1"
      // previous is 0, so "Town" gets column 1.
      picked = headings_ ? findByHeading(name) : findByColumn(previous + 1);
    } else {
      const std::string rest = item.substr(equals + 1);
      int column = 0;
      // A leading digit means a 1-based column even with headings on, so "Name=2x" is refused and
      // not looked up as a heading.
      if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
        if (ParseWholeNumber(rest, &column) && column >= 1) picked = findByColumn(column - 1);
      } else if (headings_ && !rest.empty()) {
        picked = findByHeading(rest);
      }
    }
    if (picked == nullptr || position >= count()) {
      result = E_INVALIDARG;
      break;
    }
    picked->field = static_cast<std::int16_t>(field);
    // The column must be read before the move, which may put another entry into the slot picked
    // points to.
    previous = picked->column;
    moveEntry(picked, position++);
  }
  if (FAILED(result)) std::swap(parsed, entries_);
  return result;
}

HRESULT FieldMapping::matchAll(const std::function<int(const std::string&)>& find) {
  int matched = 0;
  for (MappingEntry& e : entries_) {
    if (e.field < 0) {
      const int field = find(e.heading);
      if (field >= 0) e.field = static_cast<std::int16_t>(field);
    }
    // Entries that already had a field count as matched too.
    if (e.field >= 0) ++matched;
  }
  matchedAutomatically_ = true;
  // This test comes first so that an empty mapping, with 0 of 0 matched, gives S_OK.
  if (matched == count()) return S_OK;
  return matched == 0 ? kHresultNoFieldMatched : kHresultSomeFieldsUnmatched;
}

}  // namespace norvane
