/*
 * Keeps the ordered, ticked rows of fields behind an export and converts them between three
 * shapes: rows to edit, packed field entries for the export command, and named items in a saved
 * section. Filling reads the format file and stamps each row with its position; later edits change
 * only the row vector, and the stamp then shows whether the order differs. Picture and object rows
 * start disabled, so they must be enabled before toggling them or loading their items has an
 * effect.
 */
#include "Client/Program/Source/transfer/ExportFieldList.h"

#include <algorithm>
#include <cstdio>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/RecordWriter.h"

namespace norvane {
namespace {

// A field is listed when 0x80 is set and both 0x10 and 0x08 are clear: attributes 0x81 pass, 0x90
// do not.
constexpr std::uint16_t kDefinedMask = 0x98;
constexpr std::uint16_t kDefined = 0x80;
constexpr std::uint16_t kPictureBits = 0x480;
constexpr std::uint16_t kObjectBits = 0xa0;

bool IsPictureOrObject(FormatFile* formatFile, int field) {
  const std::uint16_t bits = formatFile->fieldAttributes(field);
  // Both bits of a pair must be present, because 0x80 is already set in every field that fill()
  // lists.
  return field == formatFile->pictureField() || (bits & kPictureBits) == kPictureBits ||
         (bits & kObjectBits) == kObjectBits;
}

}  // namespace

std::string ExportItemText(const std::string& name, int lines) {
  // One line is the default and adds no suffix; 0 stays 0, and 2 is written as 3, which
  // ExportItemLines turns back into 2.
  if (lines == 1) return name;
  return name + "," + std::to_string(lines == 0 ? 0 : lines + 1);
}

int ExportItemLines(const std::string& item) {
  const std::size_t comma = item.find(',');
  if (comma == std::string::npos) return 1;
  const std::string number = item.substr(comma + 1);
  if (number.empty()) return 1;
  std::size_t at = number[0] == '-' || number[0] == '+' ? 1 : 0;
  // A lone sign is no number, and the limit of nine characters keeps std::stoi within a 32-bit
  // int.
  if (at == number.size() || number.size() > 9) return 1;
  for (std::size_t i = at; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return 1;
  }
  const int n = std::stoi(number);
  if (n <= 0) return 0;
  return std::max(1, n - 1);
}

void ExportFieldList::fill(FormatFile* formatFile, const std::function<bool(int)>& live) {
  entries_.clear();
  if (formatFile == nullptr) return;
  for (int field = formatFile->nextFieldInOrder(-1);
       field >= 0 && static_cast<int>(entries_.size()) < kMostEntries;
       field = formatFile->nextFieldInOrder(field)) {
    if ((formatFile->fieldAttributes(field) & kDefinedMask) != kDefined) continue;
    ExportFieldEntry entry;
    entry.firstPosition = static_cast<int>(entries_.size());
    entry.field = static_cast<std::uint16_t>(field);
    entry.checked = !live || live(field);
    entry.pictureOrObject = IsPictureOrObject(formatFile, field);
    entry.disabled = entry.pictureOrObject;
    entries_.push_back(entry);
  }
}

void ExportFieldList::enablePictures(bool on) {
  for (ExportFieldEntry& entry : entries_) {
    // The tick is left as it was, so it counts again once the entry is enabled.
    if (entry.pictureOrObject) entry.disabled = !on;
  }
}

void ExportFieldList::checkAll(bool on) {
  for (ExportFieldEntry& entry : entries_) {
    if (!entry.disabled) entry.checked = on;
  }
}

bool ExportFieldList::toggle(int index) {
  if (index < 0 || index >= size()) return false;
  ExportFieldEntry& entry = entries_[static_cast<std::size_t>(index)];
  if (entry.disabled) return false;
  entry.checked = !entry.checked;
  return true;
}

void ExportFieldList::setChecked(int index, bool on) {
  if (index >= 0 && index < size()) entries_[static_cast<std::size_t>(index)].checked = on;
}

int ExportFieldList::move(int index, int by) {
  const int to = index + by;
  if (index < 0 || index >= size() || to < 0 || to >= size()) return index;
  // firstPosition travels with the entry, which is how exportEntries notices the new order.
  std::swap(entries_[static_cast<std::size_t>(index)], entries_[static_cast<std::size_t>(to)]);
  return to;
}

void ExportFieldList::setLines(int index, int lines) {
  if (index < 0 || index >= size()) return;
  entries_[static_cast<std::size_t>(index)].lines = lines >= 0 && lines <= kMostLines ? lines : 1;
}

std::vector<std::uint32_t> ExportFieldList::exportEntries(bool* defaultList) const {
  std::vector<std::uint32_t> out;
  bool standard = true;
  for (int i = 0; i < size(); ++i) {
    const ExportFieldEntry& entry = entries_[static_cast<std::size_t>(i)];
    if (entry.disabled) continue;
    // Disabled entries were passed over above and do not affect the result; an enabled picture or
    // object entry clears it, ticked or not.
    if (!entry.checked || entry.firstPosition != i || entry.lines > 1 || entry.pictureOrObject) {
      standard = false;
    }
    if (entry.checked) out.push_back(MakeFieldEntry(entry.field, entry.lines));
  }
  if (defaultList != nullptr) *defaultList = standard;
  return out;
}

void ExportFieldList::saveItems(MappingSection* section, FormatFile* formatFile) const {
  int n = 0;
  for (const ExportFieldEntry& entry : entries_) {
    // The counter moves only for entries that are written, so the item numbers have no gaps.
    if (!entry.checked || entry.disabled) continue;
    const char* name = formatFile->getFieldName(entry.field);
    (void)section->setString("Item" + std::to_string(n++),
                             ExportItemText(name != nullptr ? name : "", entry.lines));
  }
  (void)section->setString("NItems", std::to_string(n));
}

void ExportFieldList::loadItems(MappingSection* section, FormatFile* formatFile) {
  for (ExportFieldEntry& entry : entries_) entry.checked = false;
  const int count = section->getInt("NItems", 0);
  std::size_t top = 0;
  for (int i = 0; i < count && top < entries_.size(); ++i) {
    const std::string item = section->getString("Item" + std::to_string(i));
    const std::string name = item.substr(0, item.find(','));
    const std::uint16_t field = formatFile->findField(name.c_str());
    if (field == kNoSuchField || field == kEmptyFieldName) continue;
    // The search starts below the entries already placed, so a field named twice keeps the place
    // and lines of its first item.
    const auto found =
        std::find_if(entries_.begin() + static_cast<std::ptrdiff_t>(top), entries_.end(),
                     [field](const ExportFieldEntry& e) { return e.field == field; });
    if (found == entries_.end() || found->disabled) continue;
    found->lines = ExportItemLines(item);
    found->checked = true;
    // Rotating keeps the order of the others: with A, B, C and C as the first item, the list
    // becomes C, A, B and top moves to 1.
    std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(top), found, found + 1);
    ++top;
  }
}

}  // namespace norvane
