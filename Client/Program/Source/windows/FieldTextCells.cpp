/*
 * Answers questions about the text of a field being edited: its characters with their attributes,
 * whether a position is indexed, where a word starts and which link lies there. The text is
 * reached in two ways, as a copy of cells through the text generator (ReadFieldCells) or as the
 * record's own AttributedText (RecordFieldText). Positions count from the first character after
 * the text's prefix; SnapLinesFrom adds the prefix again for the line table. ReadFieldCells moves
 * the generator to the field it reads and leaves it there. The last functions turn changes in the
 * text into line table and repaint requests.
 */
#include "Client/Program/Source/windows/FieldTextCells.h"

#include <algorithm>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatItems.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/formats/RecordLinks.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/text/TextSource.h"

namespace norvane::windows {

namespace {

// The word's bits under this mask must equal kFieldDefined exactly; any other bit of the mask
// being set means no default index state.
constexpr std::uint16_t kIndexableMask = 0x98;
constexpr std::uint16_t kObjectFieldAttributes = 0x80 | 0x20;
// Link marks MarkLinksInCells sets, and the bits cleared before marking.
constexpr std::uint8_t kLinkMark = 0x20;
// 0x20 is the link mark itself and 0x03 the two low bits that IsIndexedAt reads. With them
// cleared, a link mark found afterwards can only come from MarkLinksInCells.
constexpr std::uint8_t kClearedBeforeMarking = 0x23;

bool isWordCell(TextCell cell) { return !IsSeparatorChar(CellChar(cell)); }

}  // namespace

RRecord* EditedRecord(const FieldEditorGeometry* editor) {
  if (editor == nullptr || editor->generator == nullptr) return nullptr;
  RECHDR* header = editor->generator->record();
  return header != nullptr ? header->record() : nullptr;
}

// The record's own encoding decides when there is a record; the generator is asked only without
// one.
bool EditedTextIsUtf8(const FieldEditorGeometry* editor) {
  if (RRecord* record = EditedRecord(editor)) return record->isUnicode();
  return editor != nullptr && editor->generator != nullptr && editor->generator->unicode();
}

// True with no cells means an empty field; false means the text could not be read, for example
// because it is still pending. Callers rely on the difference: WordStartBefore answers 0 for the
// first and the unchanged position for the second.
bool ReadFieldCells(formats::TextGenerator* generator, int field, std::vector<TextCell>* cells) {
  cells->clear();
  if (generator == nullptr || field < 0) return false;
  generator->selectField(field);
  if (generator->isFieldPending(generator->format(), field)) return false;
  TextSource* text = generator->fieldText();
  if (text == nullptr) return false;
  const std::int32_t prefix = std::max(text->prefixLength(), 0);
  // length() includes the prefix: with length 12 and prefix 4, 8 cells are read starting at 4, and
  // cell 0 of the result is text position 4.
  const std::int32_t count = text->length() - prefix;
  if (count <= 0) return true;
  cells->resize(static_cast<std::size_t>(count));
  std::int32_t delivered = 0;
  if (text->readCells(cells->data(), prefix, count, &delivered) != kStatusOk) {
    cells->clear();
    return false;
  }
  // Fewer cells than requested may be delivered; the vector is cut to that number so no unfilled
  // cells remain at its end.
  cells->resize(static_cast<std::size_t>(std::clamp(delivered, 0, count)));
  return true;
}

AttributedText* EditedFieldText(const FieldEditorGeometry* editor) {
  return editor != nullptr ? RecordFieldText(EditedRecord(editor), editor->field) : nullptr;
}

AttributedText* RecordFieldText(RRecord* record, int field) {
  // The range is checked before the number is narrowed to 16 bits, where -1 would turn into field
  // 65535.
  if (record == nullptr || field < 0 || field >= formats::kFirstMergeNumber) return nullptr;
  AttributedText* text = nullptr;
  if (record->getFieldValue(&text, static_cast<std::uint16_t>(field)) != kStatusOk) return nullptr;
  return text;
}

int FieldDefaultIndexState(const FieldEditorGeometry* editor) {
  if (editor == nullptr || editor->generator == nullptr || editor->field < 0 ||
      editor->field >= formats::kFirstMergeNumber)
    return 0;
  const formats::Format* format = editor->generator->format();
  const formats::FormatFile* file = format != nullptr ? format->formatFile() : nullptr;
  if (file == nullptr) return 0;
  const std::uint16_t word = file->attributes(editor->field);
  // The two low bits are the state, 0 to 3; IsIndexedAt takes 2 and 3 as indexed.
  return (word & kIndexableMask) == formats::kFieldDefined ? word & 3 : 0;
}

// Three sources are tried in order: the record's own text if it is not empty, then the generator's
// cells, and for an empty or unreadable field its default state.
bool IsIndexedAt(const FieldEditorGeometry* editor, std::int32_t position) {
  RRecord* record = EditedRecord(editor);
  if (record != nullptr && editor->field >= 0 && editor->field < formats::kFirstMergeNumber) {
    AttributedText* text = nullptr;
    if (record->findFieldValue(&text, static_cast<std::uint16_t>(editor->field)) == kStatusOk &&
        text->length() > 0)
      return text->hasMarkAt(position) != 0;
  }
  std::vector<TextCell> cells;
  if (editor == nullptr || !ReadFieldCells(editor->generator, editor->field, &cells) ||
      cells.empty())
    return FieldDefaultIndexState(editor) >= 2;
  // A caret after the last character takes that character's mark: position 5 of 5 cells reads cell
  // 4. The test for empty cells above keeps size() - 1 from wrapping around.
  const std::size_t at =
      std::min<std::size_t>(std::size_t(std::max(position, 0)), cells.size() - 1);
  return (CellAttribute(cells[at]) & 3) == cell_marks::kMarked;
}

bool FieldAcceptsNewLines(const FieldEditorGeometry* editor) {
  if (editor == nullptr || editor->generator == nullptr) return false;
  const formats::LayoutItemData* item =
      formats::Format::findItemRecord(editor->generator->format(), editor->field);
  return item != nullptr && (item->flags() & formats::kItemSeveralLines) != 0;
}

bool IsObjectField(const FieldEditorGeometry* editor) {
  if (editor == nullptr || editor->generator == nullptr || editor->field <= 0) return false;
  const formats::FormatFile* file = formats::Format::getFormatFile(editor->generator->format());
  // Both bits are required; 0x20 without 0x80 does not make an object field.
  return file != nullptr &&
         (file->attributes(editor->field) & kObjectFieldAttributes) == kObjectFieldAttributes;
}

// Looks at the cell before the position, so a position at a word's start stays put. With the space
// as separator, position 7 in "say hello" gives 4, and 4 gives 4.
std::int32_t WordStartBefore(formats::TextGenerator* generator, int field, std::int32_t position) {
  std::vector<TextCell> cells;
  if (!ReadFieldCells(generator, field, &cells)) return position;
  if (cells.empty()) return 0;
  std::int32_t at = std::clamp(position, 0, std::int32_t(cells.size()));
  while (at > 0 && isWordCell(cells[std::size_t(at - 1)])) --at;
  return at;
}

std::string LinkTextAt(formats::TextGenerator* generator, int field, std::int32_t position) {
  std::vector<TextCell> cells;
  if (!ReadFieldCells(generator, field, &cells) || cells.empty()) return {};
  const std::int32_t length = std::int32_t(cells.size());
  const std::int32_t at = std::clamp(position, 0, length);
  // The word around the position: the links of a text never hold a
  // separator, so marking that run finds every link the position can be in.
  std::int32_t from = at;
  while (from > 0 && isWordCell(cells[std::size_t(from - 1)])) --from;
  std::int32_t to = at;
  while (to < length && isWordCell(cells[std::size_t(to)])) ++to;
  // The link must hold the cell before the position, so a position right at the start of a word
  // finds none, even if the word is a link.
  if (from == to || at == from) return {};
  std::vector<std::uint8_t> word;
  word.reserve(std::size_t(to - from) * 2);
  for (std::int32_t i = from; i < to; ++i) {
    word.push_back(CellChar(cells[std::size_t(i)]));
    // Each cell becomes two bytes, character then attribute; the marks are later read from the odd
    // bytes.
    word.push_back(std::uint8_t(CellAttribute(cells[std::size_t(i)]) & ~kClearedBeforeMarking));
  }
  // The count is in cells, half the number of bytes in the vector.
  MarkLinksInCells(word.data(), to - from);
  const auto marked = [&](std::int32_t i) {
    return (word[std::size_t(i) * 2 + 1] & kLinkMark) != 0;
  };
  // The run of marked cells that holds the cell before the position.
  std::int32_t last = at - 1 - from;
  // The index is relative to the word: with from 4 and at 7 it is 2. The run is then widened both
  // ways, so unmarked characters of the word outside it are left out of the link.
  if (!marked(last)) return {};
  std::int32_t first = last;
  while (first > 0 && marked(first - 1)) --first;
  while (last + 1 < to - from && marked(last + 1)) ++last;
  std::string link;
  for (std::int32_t i = first; i <= last; ++i) link.push_back(char(word[std::size_t(i) * 2]));
  return link;
}

// Needs the generator to stand on editor->field, because the prefix is taken from whatever field
// is selected there.
void SnapLinesFrom(const FieldEditorGeometry* editor, std::int32_t position) {
  if (editor == nullptr || editor->generator == nullptr) return;
  TextSource* text = editor->generator->fieldText();
  const std::int32_t prefix = text != nullptr ? std::max(text->prefixLength(), 0) : 0;
  // Position 3 behind a prefix of 4 is 7 in the line table's count.
  formats::LineTable::instance().invalidateFrom(editor->field, std::max(position, 0) + prefix);
}

// Does not test the editor for null; callers must do so first, as InvalidateFieldFrom does.
Point FieldPointToPane(const FieldEditorGeometry* editor, Point point) {
  return Point{editor->rect.left + point.x, editor->rect.top + point.y};
}

void InvalidateFieldFrom(const FieldEditorGeometry* editor, Point point) {
  if (editor == nullptr || editor->window == 0) return;
  const Point from = FieldPointToPane(editor, point);
  // Repaints the full width from the point's line to the field's bottom, as a change in one line
  // can move those after it. The max keeps the range from turning upside down when the point lies
  // below the field.
  editor->invalidateRange(Point{editor->rect.left, from.y},
                          Point{editor->rect.right, std::max(from.y, editor->rect.bottom)});
}

// LinkTextAt keeps no state between calls, so handing over its address is enough.
void InstallFieldLinkText() { InstallLinkTextQuery(&LinkTextAt); }

}  // namespace norvane::windows
