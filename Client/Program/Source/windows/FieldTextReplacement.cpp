/*
 * Changes the edited text by measuring the new cells, opening room for them in the record copy,
 * filling that room and then settling index states, line table and screen. Insertion and deletion
 * share one routine, where a null source means deletion; a move opens its own room at the
 * destination and then uses that routine to delete the source range. The old cells go into one of
 * two notes, so that a move can be undone as a pair. Layout points have to be taken before the
 * text changes, and the line table has to be cut back before the layout is asked again.
 */
#include "Client/Program/Source/windows/FieldTextReplacement.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/AttributedConversion.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Client/Program/Source/windows/MoveInField.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

namespace {

namespace rf = replace_flags;

constexpr std::uint8_t kSpaceCell = 3;
constexpr std::uint8_t kLineBreakCell = 5;
constexpr std::uint8_t kTabCell = 7;

// Both 4 and 5 end a line here, although TextInsertion itself only writes 5.
bool isLineBreak(TextCell cell) { return CellChar(cell) == 4 || CellChar(cell) == 5; }

// The points a replacement repaints between: taken before the change,
// compared after it.
struct ChangePoints {
  Point start;
  Point end;
  // Where the line below the change began; it is of use to repaintChange only when it lies past
  // the start of the change.
  std::int32_t nextLineStart = -1;
};

// Has to run before the cells change, since the points come from the current layout. The next line
// is found by asking for the position one line height below the end, at x 0.
ChangePoints notePoints(const FieldEditorGeometry* editor, std::int32_t start, std::int32_t end) {
  ChangePoints points;
  points.end = editor->positionToPoint(end, 0);
  points.nextLineStart =
      editor->pointToPosition(Point{0, points.end.y + editor->lineHeight}, nullptr, nullptr);
  points.start = editor->positionToPoint(start, 0);
  return points;
}

// Repaints from the start's line to the line below the end, or to the
// field's bottom when the line that followed the change now begins
// elsewhere.
void repaintChange(const FieldEditorGeometry* editor, const ChangePoints& before,
                   std::int32_t start, std::int32_t removed, std::int32_t inserted) {
  if (editor->window == 0) return;
  const Point from = FieldPointToPane(editor, before.start);
  bool linesMoved = true;
  // Carries the old start of the next line over the change: 20 with 3 cells removed and 5 inserted
  // becomes 22. If that position still lies at x 0, one line below the old end, the lines further
  // down kept their places. Without a known next line the field is repainted to its bottom.
  if (before.nextLineStart > start) {
    const std::int32_t moved = before.nextLineStart - removed + inserted;
    const Point now = editor->positionToPoint(moved, 0);
    linesMoved = now.x != 0 || now.y != before.end.y + editor->lineHeight;
  }
  if (linesMoved) {
    InvalidateFieldFrom(editor, before.start);
    return;
  }
  const Point to = FieldPointToPane(editor, before.end);
  editor->invalidateRange(Point{from.x, from.y},
                          Point{editor->rect.right, to.y + editor->lineHeight});
}

// The note a change goes to: the second for the deleting half of a move;
// else the first, after both were emptied when the second held a move.
ReplacedTextNote* chooseNote(ReplacedTextNotes* notes, std::uint32_t flags) {
  if (notes == nullptr) return nullptr;
  // 0x40 means kSecondNote here but kCopy in MoveOrCopyText, so flags must not be handed from one
  // to the other unmasked.
  if (flags & rf::kSecondNote) return &notes->second;
  if (notes->second.state() != ReplacedTextNote::kEmpty) notes->reset();
  return &notes->first;
}

void traceNoRoom(const char* operation) { TraceLog(1, 0, "%s: ERROR: no room!", operation); }

}  // namespace

// Converts once, up front, so that the measuring and the writing call of produce agree on the
// count. Null text leaves no bytes and so inserts nothing.
TextInsertion::TextInsertion(const char16_t* text, std::int32_t count, bool unicode) {
  if (text == nullptr) return;
  if (count < 0) {
    count = 0;
    while (text[count] != 0) ++count;
  }
  ByteBuffer buffer;
  const std::uint8_t* bytes = nullptr;
  const std::size_t n = ConvertFromUtf16(&bytes, text, std::size_t(count),
                                         unicode ? kCodePageKindUtf8 : kCodePageKindAnsi, &buffer);
  if (bytes == nullptr) return;
  bytes_.reserve(n);
  // Works on converted bytes; the bytes of a multi-byte UTF-8 character are 0x80 or above, so none
  // is mistaken for a control character or a space. A run of CRs takes one following LF with it:
  // CR CR LF gives one break, while LF LF gives two.
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == '\r') {
      while (i + 1 < n && bytes[i + 1] == '\r') ++i;
      if (i + 1 < n && bytes[i + 1] == '\n') ++i;
      bytes_.push_back(kLineBreakCell);
    } else if (b == '\n') {
      if (i + 1 < n && bytes[i + 1] == '\r') ++i;
      bytes_.push_back(kLineBreakCell);
    } else if (b == '\t') {
      bytes_.push_back(kTabCell);
    } else if (b == ' ') {
      bytes_.push_back(kSpaceCell);
    } else if (b != 0) {
      bytes_.push_back(b);
    }
  }
}

// Writes without a bound: the buffer must hold the count a null call returned.
std::int32_t TextInsertion::produce(TextCell* buffer) {
  if (buffer != nullptr)
    for (std::size_t i = 0; i < bytes_.size(); ++i) buffer[i] = MakeCell(bytes_[i], 0);
  return std::int32_t(bytes_.size());
}

// Keeps the pointer and copies nothing, so the caller's cells must stay in place until the last
// produce call. Null cells or a negative count mean nothing to insert.
CellInsertion::CellInsertion(const TextCell* cells, std::int32_t count, bool cellsUtf8,
                             bool unicode)
    : cells_(cells),
      count_(cells != nullptr ? std::max(count, 0) : 0),
      convert_(cellsUtf8 != unicode),
      toUtf8_(unicode) {}

std::int32_t CellInsertion::produce(TextCell* buffer) {
  if (!convert_) {
    if (buffer != nullptr && count_ > 0)
      std::memcpy(buffer, cells_, sizeof(TextCell) * std::size_t(count_));
    return count_;
  }
  // A null buffer measures; the room given is then the measured count.
  const std::size_t room = buffer != nullptr ? produce(nullptr) : 0;
  // The converted count can differ from count_: an e with an acute accent is one cell in
  // Windows-1252 and two in UTF-8.
  const std::size_t n = toUtf8_
                            ? AttributedCodePageToUtf8(buffer, room, cells_, std::size_t(count_))
                            : AttributedUtf8ToCodePage(buffer, room, cells_, std::size_t(count_));
  return std::int32_t(n);
}

// Failures up to and including replaceRange return -1 before any new cell is written; after it the
// steps run through in a fixed order. A deletion that succeeds returns 0, just as a call with
// nothing to do, so only -1 tells of a failure.
std::int32_t ReplaceEditText(InsertionSource* source, ReplacedTextNotes* notes,
                             const FieldEditorGeometry* editor, std::int32_t start,
                             std::int32_t end, std::uint32_t flags) {
  if (editor == nullptr || editor->generator == nullptr) return 0;
  const std::int32_t n = source != nullptr ? std::max(source->produce(nullptr), 0) : 0;
  if (start == end && n <= 0) return 0;
  const bool repaint = (flags & rf::kNoRepaint) == 0;
  ChangePoints before;
  if (repaint) before = notePoints(editor, start, end);

  ReplacedTextNote* note = chooseNote(notes, flags);
  AttributedText* text = EditedFieldText(editor);
  if (text == nullptr && start == 0 && end == kFieldEnd) {
    // A field whose data have not arrived yet is replaced as a whole by a
    // new text; what it held is not known, so the change cannot be undone.
    RRecord* record = EditedRecord(editor);
    if (record != nullptr &&
        record->newFieldValue(&text, std::uint16_t(editor->field)) != kStatusOk)
      text = nullptr;
    if (note != nullptr) note->reset();
    note = nullptr;
  }
  if (text == nullptr) return -1;
  // The start is clamped first and serves as the lower bound for the end, so a reversed range
  // turns into an empty one at start.
  start = std::clamp(start, 0, text->length());
  end = std::clamp(end, start, text->length());
  // Widens the empty range by up to n cells. With "ab", a break and "cd", typing two cells at 2
  // meets the break at once, so nothing is removed and both are inserted; at 0 they would replace
  // "ab".
  if ((flags & rf::kOverwrite) && start == end) {
    // Typing over never swallows a line break.
    const TextCell* cells = text->cells();
    while (end < text->length() && end - start < n && !isLineBreak(cells[end])) ++end;
  }

  // Asked for even when n is 0, so a deletion too needs a non-null result to go on. The note takes
  // part in this call because the old cells are gone afterwards.
  TextCell* room = text->replaceRange(note, editor->field, start, end, n);
  if (room == nullptr) {
    traceNoRoom("ReplaceEditText");
    return -1;
  }
  // The room has to be filled before settleInsertedCells works on the new cells.
  if (source != nullptr && n > 0) source->produce(room);
  text->settleInsertedCells(note, editor->field, FieldDefaultIndexState(editor), start, n);
  SnapLinesFrom(editor, start);
  // The removed count is taken from the clamped and, when overwriting, widened range, so that
  // repaintChange shifts the next line's start by the true difference.
  if (repaint) repaintChange(editor, before, start, end - start, n);
  return n;
}

std::int32_t InsertText(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                        std::int32_t start, std::int32_t end, const char16_t* text,
                        std::int32_t count, std::uint32_t flags) {
  const bool unicode = EditedTextIsUtf8(editor);
  TextInsertion source(text, count, unicode);
  return ReplaceEditText(&source, notes, editor, start, end, flags);
}

std::int32_t InsertCells(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                         std::int32_t start, std::int32_t end, const TextCell* cells,
                         std::int32_t count, std::uint32_t flags) {
  const bool unicode = EditedTextIsUtf8(editor);
  // Passing the same kind twice turns conversion off, so the cells go in byte for byte, attributes
  // included.
  CellInsertion source(cells, count, unicode, unicode);
  return ReplaceEditText(&source, notes, editor, start, end, flags);
}

std::int32_t DeleteText(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                        std::int32_t start, std::int32_t end, std::uint32_t flags) {
  return ReplaceEditText(nullptr, notes, editor, start, end, flags);
}

// Inserts first and deletes afterwards, so the source cells are still there to be read. The source
// range is not clamped: positions past the source's end arrive as blanks.
int MoveOrCopyText(ReplacedTextNotes* notes, const FieldEditorGeometry* destination,
                   std::int32_t destinationPosition, const FieldEditorGeometry* source,
                   std::int32_t sourceStart, std::int32_t sourceEnd, std::uint32_t flags) {
  if (destination == nullptr || source == nullptr || destination->generator == nullptr ||
      source->generator == nullptr)
    return 0;
  const std::int32_t length = sourceEnd - sourceStart;
  if (sourceStart < 0 || length <= 0) return 0;
  const bool sameField =
      destination->generator == source->generator && destination->field == source->field;
  // A range put inside itself would be read from the room made for it.
  if (sameField && destinationPosition > sourceStart && destinationPosition < sourceEnd) return 0;
  // Emptied together, so that the insertion in the first note and the deletion in the second
  // belong to the same move.
  if (notes != nullptr) notes->reset();
  AttributedText* text = EditedFieldText(destination);
  if (text == nullptr) return 0;
  destinationPosition = std::clamp(destinationPosition, 0, text->length());
  // Runs to the field's bottom, so no comparison of line starts is needed after the change.
  if ((flags & rf::kNoRepaint) == 0)
    InvalidateFieldFrom(destination, destination->positionToPoint(destinationPosition, 0));

  ReplacedTextNote* note = notes != nullptr ? &notes->first : nullptr;
  TextCell* room = text->replaceRange(note, destination->field, destinationPosition,
                                      destinationPosition, length);
  if (room == nullptr) {
    traceNoRoom("MoveOrCopyText");
    return 0;
  }
  // Room made at or before the source moves the source along.
  const std::int32_t shift = sameField && destinationPosition <= sourceStart ? length : 0;
  // Moving [8, 14) to 0 in one field gives a shift of 6: the cells now stand at [14, 20), and that
  // range is both read here and deleted below.
  source->generator->selectField(source->field);
  TextSource* from = source->generator->fieldText();
  std::int32_t delivered = 0;
  if (from != nullptr) {
    // The text source counts the label's cells too, while sourceStart counts only the field's own.
    const std::int32_t prefix = std::max(from->prefixLength(), 0);
    if (from->readCells(room, prefix + shift + sourceStart, length, &delivered) != kStatusOk)
      delivered = 0;
  }
  // Cells the source could not give stay blank rather than garbage.
  for (std::int32_t i = std::max(delivered, 0); i < length; ++i) room[i] = MakeCell(kSpaceCell, 0);
  // Reading selected the source field, possibly on this same generator, so the destination is
  // selected again before its text is settled and its lines are cut back.
  destination->generator->selectField(destination->field);
  text->settleInsertedCells(note, destination->field, FieldDefaultIndexState(destination),
                            destinationPosition, length);
  SnapLinesFrom(destination, destinationPosition);
  if ((flags & rf::kCopy) == 0) {
    // Only kNoRepaint is carried over from the caller's flags; kSecondNote sends the removed cells
    // to the second note and keeps chooseNote from emptying the first.
    DeleteText(notes, source, sourceStart + shift, sourceEnd + shift,
               (flags & rf::kNoRepaint) | rf::kSecondNote);
  }
  return 1;
}

int SetIndexState(ReplacedTextNotes* notes, const FieldEditorGeometry* editor, std::int32_t start,
                  std::int32_t end, std::uint32_t flags) {
  if (editor == nullptr || editor->generator == nullptr || editor->field == 0) return 1;
  AttributedText* text = EditedFieldText(editor);
  if (text == nullptr) return 1;
  int request = int(flags & 7);
  ReplacedTextNote* note = notes != nullptr ? &notes->first : nullptr;
  // The start may move back before the given position, so the repaint point is noted only after
  // this step.
  start = MoveInField(editor, start, -move_units::kWordEnd, 1, 0);
  const int defaultState = FieldDefaultIndexState(editor);
  // Such a field has one state for its whole text, so range and request are overruled: 3 asks for
  // 2 (set), 0 asks for 0 (clear). The note is emptied and left out, so this change is not
  // recorded for undo.
  if (defaultState == 0 || defaultState == 3) {
    start = 0;
    end = text->length();
    request = defaultState == 3 ? 2 : 0;
    if (note != nullptr) note->reset();
    note = nullptr;
  }
  end = std::clamp(end, start, text->length());
  const bool repaint = (flags & rf::kNoRepaint) == 0;
  ChangePoints before;
  if (repaint) before = notePoints(editor, start, end);
  text->setRunMark(note, editor->field, start, end, request);
  SnapLinesFrom(editor, start);
  // Only the start point is used; no cells come or go, so there is no next line to compare.
  if (repaint) InvalidateFieldFrom(editor, before.start);
  return 1;
}

// Merge items are turned away, as their numbers begin at kFirstMergeNumber. The lines are
// forgotten from 0 and the whole rectangle is repainted, because the stored text may differ
// anywhere; the note goes too, since it describes edits that no longer exist.
void RevertFieldText(ReplacedTextNote* note, const FieldEditorGeometry* editor) {
  if (editor == nullptr || editor->field < 0 || editor->field >= formats::kFirstMergeNumber) return;
  if (RRecord* record = EditedRecord(editor)) record->dropFieldValue(std::uint16_t(editor->field));
  SnapLinesFrom(editor, 0);
  if (editor->window != 0) InvalidateRect(editor->window, &editor->rect, false);
  if (note != nullptr) note->reset();
}

}  // namespace norvane::windows
