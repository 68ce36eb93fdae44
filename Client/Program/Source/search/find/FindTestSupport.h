/*
 * Supplies text cells and an in-memory FindTarget, so that find and replace can run without a real
 * window. FakeFindTarget keeps the field contents and the selection in public members: a test
 * fills them, the code under test reads and changes them through the FindTarget methods, and the
 * test then inspects the result.
 */
#pragma once
// Field texts for the Find tests: cells of a byte string, every cell with
// one attribute, and runs joined with other attributes; a window of such
// fields to search.

#include "Client/Program/Source/search/find/FindInWindow.h"
#include "Client/Program/Source/services/text/AttributedText.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::find_testing {

inline std::vector<TextCell> Cells(std::string_view bytes, std::uint8_t attribute = 2) {
  std::vector<TextCell> cells;
  // The cast to an unsigned byte keeps characters from 0x80 up from being sign-extended where char
  // is signed.
  for (char byte : bytes) cells.push_back(MakeCell(std::uint8_t(byte), attribute));
  return cells;
}

// The first run is taken by value, so the caller's own vector is left unchanged.
inline std::vector<TextCell> Join(std::vector<TextCell> first,
                                  const std::vector<TextCell>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A record of single-byte fields with a tab order, an edit selection and
// fields whose data arrives only when fetched.
class FakeFindTarget : public FindTarget {
 public:
  std::map<int, std::vector<TextCell>> fields;
  std::vector<int> order;
  std::set<int> pending;
  std::set<int> pictures;
  int field = 1;
  std::int32_t start = 0;
  std::int32_t end = 0;
  int fetches = 0;
  // When false, a fetch is counted but the pending fields stay pending, which models data that
  // does not arrive.
  bool fetchDelivers = true;
  std::uint8_t typingAttribute = 2;

  std::string text(int number) const {
    std::string out;
    for (TextCell cell : fields.at(number)) out += char(CellChar(cell));
    return out;
  }

  int currentField() override { return field; }
  std::int32_t selectionStart() override { return start; }
  std::int32_t selectionEnd() override { return end; }
  bool databaseIsUnicode() override { return false; }
  const TextCell* fieldText(int number, std::int32_t* length) override {
    auto found = fields.find(number);
    // An unknown field gives null and leaves *length untouched. Otherwise the pointer refers to
    // the stored cells and holds only until that field is changed.
    if (found == fields.end()) return nullptr;
    *length = std::int32_t(found->second.size());
    return found->second.data();
  }
  bool isFieldPending(int number) override { return pending.count(number) != 0; }
  void fetchFields(bool withIdField) override {
    (void)withIdField;
    ++fetches;
    if (fetchDelivers) pending.clear();
  }
  int nextField(int number) override {
    // A negative number asks for the first field. With the order 3, 1, 2, the field after 3 is 1,
    // and both 2 and a number not in the list give -1.
    if (number < 0) return order.empty() ? -1 : order.front();
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      if (order[i] == number) return order[i + 1];
    }
    return -1;
  }
  bool isPictureField(int number) override { return pictures.count(number) != 0; }
  void selectFieldText(int number, std::int32_t from, std::int32_t length) override {
    field = number;
    start = from;
    end = from + length;
  }
  void noteEditField() override {}
  std::int32_t replaceSelection(std::u16string_view replacement, std::uint32_t bits) override {
    std::vector<TextCell> inserted;
    std::uint8_t attribute = typingAttribute;
    // Only the two low bits of the attribute are replaced and the others are kept: a typing
    // attribute of 2 becomes 1 with the "off" bit.
    if (bits == kReplaceSetIndexOn) attribute = (attribute & ~3) | 2;
    if (bits == kReplaceSetIndexOff) attribute = (attribute & ~3) | 1;
    for (char16_t unit : replacement) inserted.push_back(MakeCell(std::uint8_t(unit), attribute));
    auto& cells = fields[field];
    cells.erase(cells.begin() + start, cells.begin() + end);
    cells.insert(cells.begin() + start, inserted.begin(), inserted.end());
    // The selection collapses to the point before the inserted text. Replacing cells 1 to 3 of
    // "hello" with "XYZ" gives "hXYZlo", leaves start and end at 1 and returns 3.
    end = start;
    return std::int32_t(inserted.size());
  }
};

}  // namespace norvane::find_testing
