#pragma once
// Every change of the edited field's text: a range replaced by text, by
// cells or by nothing, text moved or copied between fields, the index
// state of words set, and the field's edits thrown away. Each change is
// handed to the window's notes (ReplacedTextNote.h) before cells go, the
// index states around it are joined, the line table forgets the lines
// from it, and the lines it touched are repainted.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Client/Program/Source/windows/ReplacedTextNote.h"

namespace norvane::windows {

// Flags of the replacements.
namespace replace_flags {
inline constexpr std::uint32_t kOverwrite = 0x10;    // typing over (start == end only)
inline constexpr std::uint32_t kSecondNote = 0x40;   // the deleting half of a move
inline constexpr std::uint32_t kCopy = 0x40;         // MoveOrCopyText: the source stays
inline constexpr std::uint32_t kNoRepaint = 0x8000;  // no layout points, no repaint
}  // namespace replace_flags

// The whole field, as the end of a range.
inline constexpr std::int32_t kFieldEnd = 0x7FFFFFFF;

// What a replacement puts in: with a null buffer the number of cells it
// will produce, with a buffer those cells written (attribute 0, or as
// given for cells) and the same number returned.
class InsertionSource {
 public:
  virtual std::int32_t produce(TextCell* buffer) = 0;

 protected:
  ~InsertionSource() = default;
};

// UTF-16 text as cells of a Unicode database (UTF-8) or of an 8-bit one
// (Windows-1252): TAB becomes 7; CR LF, LF CR, a lone LF and a run of CRs
// each one line break (5); a space 3; NUL is dropped.
class TextInsertion final : public InsertionSource {
 public:
  TextInsertion(const char16_t* text, std::int32_t count, bool unicode);
  std::int32_t produce(TextCell* buffer) override;

 private:
  std::vector<std::uint8_t> bytes_;
};

// Cells as they are, converted between UTF-8 and Windows-1252 when their
// database and the destination's differ.
class CellInsertion final : public InsertionSource {
 public:
  CellInsertion(const TextCell* cells, std::int32_t count, bool cellsUtf8, bool unicode);
  std::int32_t produce(TextCell* buffer) override;

 private:
  const TextCell* cells_;
  std::int32_t count_;
  bool convert_;
  bool toUtf8_;
};

// Replaces [start, end) of the edited field by what source produces (null:
// deletes). Returns the cells inserted, 0 when nothing was to be done
// (nothing to insert into an empty range, no editor), -1 when the field's
// text cannot be had or no room can be made ("ReplaceEditText: ERROR: no
// room!" traced; the text stays as it was). An end of kFieldEnd from 0
// replaces the whole text.
std::int32_t ReplaceEditText(InsertionSource* source, ReplacedTextNotes* notes,
                             const FieldEditorGeometry* editor, std::int32_t start,
                             std::int32_t end, std::uint32_t flags);
// ReplaceEditText with UTF-16 text (count -1: up to its NUL).
std::int32_t InsertText(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                        std::int32_t start, std::int32_t end, const char16_t* text,
                        std::int32_t count, std::uint32_t flags);
// With cells of the edited record's own kind of text.
std::int32_t InsertCells(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                         std::int32_t start, std::int32_t end, const TextCell* cells,
                         std::int32_t count, std::uint32_t flags);
std::int32_t DeleteText(ReplacedTextNotes* notes, const FieldEditorGeometry* editor,
                        std::int32_t start, std::int32_t end, std::uint32_t flags);

// Puts the cells [sourceStart, sourceEnd) of the source field at the
// destination position and, unless kCopy, removes them from the source
// (noted in the second note). Both notes start empty. 1 on success, 0 when
// an editor is missing, the destination lies inside the moved range, or
// no room can be made ("MoveOrCopyText: ERROR: no room!").
int MoveOrCopyText(ReplacedTextNotes* notes, const FieldEditorGeometry* destination,
                   std::int32_t destinationPosition, const FieldEditorGeometry* source,
                   std::int32_t sourceStart, std::int32_t sourceEnd, std::uint32_t flags);

// Index On/Off (request 1, toggle) and Index On (2, set) over the words of
// [start, end), in the low three bits of flags. A field that is not
// indexable (default index state 0) or always wholly indexed (3) changes
// as a whole, to not indexed or indexed. Nothing for field 0. Returns 1.
int SetIndexState(ReplacedTextNotes* notes, const FieldEditorGeometry* editor, std::int32_t start,
                  std::int32_t end, std::uint32_t flags);

// Throws the field's edits away (its stored text shows again), lays it out
// and repaints it, and empties the note.
void RevertFieldText(ReplacedTextNote* note, const FieldEditorGeometry* editor);

}  // namespace norvane::windows
