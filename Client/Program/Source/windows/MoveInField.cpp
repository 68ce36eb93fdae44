/*
 * Computes where a text position of the edited field lands after a move. MoveInField selects the
 * field in the generator, reads its cells and then takes one of two ways. Character, word and
 * paragraph units walk over the cells through MoveCells, while line, page and visible-corner units
 * turn the position into a point, shift it and ask the editor's geometry for the position there.
 * Nothing is stored between calls: the caller keeps the position and the desired x and passes them
 * in again.
 */
#include "Client/Program/Source/windows/MoveInField.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/services/text/Utf8Decoding.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

namespace {

namespace mv = move_units;

// Used as x for the end of a line; pointToPosition is left to settle on the line's last position.
constexpr int kRightEdgeX = 0x7FFF;

// The cells of the field with the questions the moves ask of them.
class MoveCells {
 public:
  explicit MoveCells(std::vector<TextCell> cells) : cells_(std::move(cells)) {}

  std::int32_t length() const { return std::int32_t(cells_.size()); }
  std::uint8_t at(std::int32_t i) const { return CellChar(cells_[std::size_t(i)]); }
  bool separator(std::int32_t i) const { return IsSeparatorChar(at(i)); }
  bool lineBreak(std::int32_t i) const { return at(i) == 4 || at(i) == 5; }

  // The length of the UTF-8 sequence a lead byte begins; 0 for a
  // continuation byte, where a forward move stops.
  static std::int32_t sequenceLength(std::uint8_t lead) {
    // The high four bits tell the length: 0xE2 gives 14 and so 3 bytes, while 0x80 to 0xBF give 8
    // to 11 and so 0.
    const int high = lead >> 4;
    if (high <= 7) return 1;
    if (high == 12 || high == 13) return 2;
    if (high == 14) return 3;
    if (high == 15) return 4;
    return 0;
  }

  bool nonSpacingMarkAt(std::int32_t i) const {
    if (i < 0 || i >= length()) return false;
    // Stays 0 when nothing could be decoded, which counts as no mark. The end pointer keeps the
    // decoder inside the cells when a sequence is cut off.
    char32_t c = 0;
    DecodeUtf8Unit(&c, cells_.data() + i, cells_.data() + cells_.size());
    return c != 0 && u_charType(UChar32(c)) == U_NON_SPACING_MARK;
  }

  // One character of UTF-8 text forward: its sequence and then every
  // non-spacing mark after it, so a base character and its marks move as one.
  std::int32_t utf8Forward(std::int32_t p) const {
    const std::int32_t n = sequenceLength(at(p));
    if (n == 0) return p;
    // A sequence cut off by the end of the text would lead past it, hence the limit.
    p = std::min(p + n, length());
    while (p < length() && nonSpacingMarkAt(p)) {
      const std::int32_t m = sequenceLength(at(p));
      // At least one cell is taken, or a length of 0 would keep this loop on the same place for
      // ever.
      p = std::min(p + std::max(m, 1), length());
    }
    return p;
  }
  // Needs p > 0, as it steps back before it looks; its callers check that.
  std::int32_t utf8BackOne(std::int32_t p) const {
    --p;
    while (p > 0 && (at(p) & 0xC0) == 0x80) --p;
    return p;
  }
  // Steps back over marks until a base character is reached. In "e", 0xCC, 0x81, "x" a move from 3
  // first comes to the mark at 1 and then to the e at 0.
  std::int32_t utf8Backward(std::int32_t p) const {
    p = utf8BackOne(p);
    while (p > 0 && nonSpacingMarkAt(p)) p = utf8BackOne(p);
    return p;
  }

  std::int32_t skipWordForward(std::int32_t p) const {
    while (p < length() && !separator(p)) ++p;
    return p;
  }
  std::int32_t skipSeparatorsForward(std::int32_t p) const {
    while (p < length() && separator(p)) ++p;
    return p;
  }
  std::int32_t skipWordBackward(std::int32_t p) const {
    while (p > 0 && !separator(p - 1)) --p;
    return p;
  }
  std::int32_t skipSeparatorsBackward(std::int32_t p) const {
    while (p > 0 && separator(p - 1)) --p;
    return p;
  }

  // Take "ab", two separators, "cd". From 1, inside a word, it stops at 2. From 2, on a separator,
  // it passes the gap and stops at 6. From 0, a word's start, it goes to the start of the next
  // word, 4.
  std::int32_t wordEnd(std::int32_t p) const {
    const bool onSeparator = p < length() && separator(p);
    const bool afterWordCell = p > 0 && !separator(p - 1);
    if (onSeparator || afterWordCell) return skipWordForward(skipSeparatorsForward(p));
    return skipSeparatorsForward(skipWordForward(p));
  }

  std::int32_t paragraphForward(std::int32_t p) const {
    while (p < length() && !lineBreak(p)) ++p;
    while (p < length() && lineBreak(p)) ++p;
    return p;
  }
  // Line breaks just before p are passed first, so from a paragraph's start the move reaches the
  // start of the previous paragraph instead of staying.
  std::int32_t paragraphBackward(std::int32_t p) const {
    while (p > 0 && lineBreak(p - 1)) --p;
    while (p > 0 && !lineBreak(p - 1)) --p;
    return p;
  }

 private:
  std::vector<TextCell> cells_;
};

std::int32_t moveByCells(const MoveCells& cells, bool unicode, std::int32_t p, int unit,
                         int count) {
  const std::int32_t length = cells.length();
  p = std::clamp(p, 0, length);
  if (unit == mv::kField) return length;
  for (int i = 0; i < count; ++i) {
    const std::int32_t before = p;
    switch (unit) {
      case mv::kCharacter:
        if (p < length) p = unicode ? cells.utf8Forward(p) : p + 1;
        break;
      case -mv::kCharacter:
        if (p > 0) p = unicode ? cells.utf8Backward(p) : p - 1;
        break;
      case mv::kWord:
        p = cells.skipSeparatorsForward(cells.skipWordForward(p));
        break;
      case -mv::kWord:
        p = cells.skipWordBackward(cells.skipSeparatorsBackward(p));
        break;
      case mv::kWordEnd:
        p = cells.wordEnd(p);
        break;
      case -mv::kWordEnd:
        // No separators are skipped here, so at a word's start the position stays and a larger
        // count changes nothing.
        p = cells.skipWordBackward(p);
        break;
      case mv::kParagraph:
        p = cells.paragraphForward(p);
        break;
      case -mv::kParagraph:
        p = cells.paragraphBackward(p);
        break;
      default:
        return p;
    }
    // A step that moved nothing ends the loop, so a huge count costs no more than the walk to the
    // end of the text.
    if (p == before) break;
  }
  return p;
}

int wholeLines(const Rect& area, int lineHeight) {
  return lineHeight > 0 ? area.height() / lineHeight : 0;
}

std::int32_t positionAt(const FieldEditorGeometry* editor, Point point) {
  return std::max(editor->pointToPosition(point, nullptr, nullptr), 0);
}

std::int32_t moveVertically(const FieldEditorGeometry* editor, std::int32_t p, int unit, int count,
                            int desiredX) {
  const int magnitude = unit < 0 ? -unit : unit;
  std::int64_t step = editor->lineHeight;
  if (magnitude == mv::kPage)
    step *= std::max(wholeLines(VisibleFieldArea(editor), editor->lineHeight), 1);
  const Point from = editor->positionToPoint(p, 0);
  const std::int64_t distance = step * std::max(count, 1);
  std::int64_t y = from.y;
  if (unit < 0) {
    // Upward moves stop at the field's top and still look up desiredX there. A downward move whose
    // y would not fit an int leaves the position as it was.
    y = std::max<std::int64_t>(y - distance, 0);
  } else {
    y += distance;
    if (y > std::numeric_limits<int>::max()) return p;
  }
  return positionAt(editor, Point{desiredX, int(y)});
}

std::int32_t moveToVisibleCorner(const FieldEditorGeometry* editor, int unit) {
  const Rect area = VisibleFieldArea(editor);
  Point point{area.left, area.top};
  if (unit > 0) {
    const int lines = wholeLines(area, editor->lineHeight);
    point = Point{area.right, area.top + (lines > 1 ? editor->lineHeight * (lines - 1) : 0)};
  }
  // To the field's own coordinates.
  point.x -= editor->rect.left;
  point.y -= editor->rect.top;
  return positionAt(editor, point);
}

}  // namespace

Rect VisibleFieldArea(const FieldEditorGeometry* editor) {
  const Rect field = editor->rect;
  Rect client;
  if (editor->window == 0 || !GetClientRect(editor->window, &client)) return field;
  const Point origin = ScrollOrigin(editor->window);
  Rect area{std::max(client.left + origin.x, field.left),
            std::max(client.top + origin.y, field.top),
            std::min(client.right + origin.x, field.right),
            std::min(client.bottom + origin.y, field.bottom)};
  if (area.right < area.left) area.right = area.left;
  // Also true when the field lies wholly above or below the client area, since the height is then
  // zero or negative. Only top and bottom go back to the field's; the horizontal cut stays.
  if (wholeLines(area, editor->lineHeight) < 1) {
    area.top = field.top;
    area.bottom = field.bottom;
  }
  return area;
}

std::int32_t MoveInField(const FieldEditorGeometry* editor, std::int32_t position, int unit,
                         int count, int desiredX) {
  // Answered before the checks, so the field's start is 0 even without an editor.
  if (unit == -mv::kField) return 0;
  if (editor == nullptr || editor->generator == nullptr) return position;
  formats::TextGenerator* generator = editor->generator;
  generator->selectField(editor->field);
  if (generator->isFieldPending(generator->format(), editor->field)) return 0;
  std::vector<TextCell> read;
  if (!ReadFieldCells(generator, editor->field, &read)) return position;
  if (read.empty()) return 0;
  const MoveCells cells(std::move(read));
  const int magnitude = unit < 0 ? -unit : unit;
  switch (magnitude) {
    case mv::kLineEnd: {
      // Clamped because the caller's position may lie outside the present text.
      Point point = editor->positionToPoint(std::clamp(position, 0, cells.length()), 0);
      point.x = unit < 0 ? 0 : kRightEdgeX;
      return positionAt(editor, point);
    }
    case mv::kLine:
    case mv::kPage:
      return moveVertically(editor, position, unit, count, desiredX);
    case mv::kVisibleEnd:
      return moveToVisibleCorner(editor, unit);
    default:
      // A count of zero or less is taken as one step; the direction comes from the unit's sign
      // alone.
      return moveByCells(cells, EditedTextIsUtf8(editor), position, unit, std::max(count, 1));
  }
}

}  // namespace norvane::windows
