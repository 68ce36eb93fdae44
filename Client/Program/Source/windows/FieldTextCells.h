#pragma once
// The cells of the field being edited, read and asked about: a field's
// text is a run of cells of a character byte and an attribute byte
// (services/text/AttributedText.h); positions count cells of the field's
// own text, without the label its format item puts in front of it.
//
// A field's default index state comes from its format-file attribute
// word: when (word & 0x98) == 0x80, the word's low two bits (0 not
// indexable, 1 not indexed by default, 2 indexed by default, 3 always
// wholly indexed), else 0.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/services/text/AttributedText.h"

namespace norvane {
class RRecord;
}

namespace norvane::windows {

using formats::FieldEditorGeometry;

// The record copy behind the editor's generator; null when there is none.
RRecord* EditedRecord(const FieldEditorGeometry* editor);

// The edited text's characters are UTF-8 (a Unicode database: the
// record copy says so, else the generator).
bool EditedTextIsUtf8(const FieldEditorGeometry* editor);

// The cells of the field's own text (the label left out). False when the
// generator has no text for the field or its data are still arriving.
bool ReadFieldCells(formats::TextGenerator* generator, int field, std::vector<TextCell>* cells);

// The field's editable text in the record copy (the record keeps it; no
// reference for the caller); null for merge items, while the field's data
// are arriving or when memory runs out.
AttributedText* EditedFieldText(const FieldEditorGeometry* editor);
// The same for any field of a record (null without a record).
AttributedText* RecordFieldText(RRecord* record, int field);

// The field's default index state, 0 to 3 (0 for merge items).
int FieldDefaultIndexState(const FieldEditorGeometry* editor);
// Whether the text at the position is indexed: the edited text's state at
// the position when the field has one, else the stored cell there (the
// last cell at or past the end); an empty field answers by its default
// index state (2 or 3: indexed).
bool IsIndexedAt(const FieldEditorGeometry* editor, std::int32_t position);
// The field's format item allows line breaks.
bool FieldAcceptsNewLines(const FieldEditorGeometry* editor);
// A field above 0 whose format-file attribute has both 0x80 and 0x20.
bool IsObjectField(const FieldEditorGeometry* editor);

// The start of the word that holds the position (just after the last
// separator before it); the position unchanged while the field's data are
// arriving or its cells cannot be had; 0 for an empty text.
std::int32_t WordStartBefore(formats::TextGenerator* generator, int field, std::int32_t position);

// The hyperlink at the position of the field (bytes as the record keeps
// its text), empty when there is none or the field's data are arriving.
// The record windows install it as the link-text query of the formats
// library, so a link under the caret or the mouse opens.
std::string LinkTextAt(formats::TextGenerator* generator, int field, std::int32_t position);
void InstallFieldLinkText();

// After a change of the field's text from position on: the line table
// forgets the lines from there (the label counted in).
void SnapLinesFrom(const FieldEditorGeometry* editor, std::int32_t position);
// A point of the field's text (FieldEditorGeometry::positionToPoint) in
// the pane's coordinates.
Point FieldPointToPane(const FieldEditorGeometry* editor, Point point);
// Repaints the field's lines from the one of the text point to the
// field's bottom.
void InvalidateFieldFrom(const FieldEditorGeometry* editor, Point point);

}  // namespace norvane::windows
