#pragma once
// The new layout a save, Save as or Update makes of the canvas: its items
// (FormatItemBlock.h), header and option word, and the field orders and
// the names and descriptions blocks a changed format file takes from the
// field objects.
//
// The field objects that count are those that do not carry both the
// deleted and the new mark (made and deleted again before any save).
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::formats {
class Format;
class FormatFile;
}  // namespace norvane::formats

namespace norvane::designer {

// The native format (no name) edited or created may change the file.
bool MayChangeFormatFile(const FormatEditor* editor);

// The field numbers by the key (fieldOrder or tabPosition; below 1 counts
// as 0), smallest first, of equal keys the later object in the list first,
// then zeros: count + 1 entries, count being the counting field objects
// and one more for field 0 when options 0x200 and 0x400, or 0x4000, are
// set. Returns count.
int32_t SortFieldsByKey(const FormatEditor* editor, FieldMember key, std::vector<uint16_t>* list);

// For field numbers 0 .. n - 1: a 16-bit count, n 16-bit offsets from the
// block's start, one 0 byte (the shared empty text) and the descriptions
// of the counting field objects as stored text, each ended by 0.
std::vector<uint8_t> BuildFieldDescriptions(const FormatEditor* editor, int32_t n);
// One 0-ended name for each field number 0 .. n - 1: "**" for field 0 with
// option 0x200 or 0x4000, a counting field object's name, the name in
// existing of a field no object stands for, else empty.
std::string BuildFieldNames(const FormatEditor* editor, int32_t n,
                            const formats::FormatFile* existing = nullptr);

// The new format file of the native format: a copy of existing (none: a
// file without a server link) for the fields up to the highest counting
// field number, with their names, kinds, descriptions, order and spelling
// bits; a field of existing that no object stands for (excluded from the
// designer) keeps its name, attributes and validators, so that its data
// stays reachable. It takes the editor's protection data unchanged (in
// force when they were in the file), and of the shared lists (the editor's
// once edited, else existing's) those its validators name, in their order.
// Null when it cannot be made.
formats::FormatFile* BuildFormatFile(FormatEditor* editor, const formats::FormatFile* existing);

// The layout's option word; the editor's flags2 keep the changes made to
// fit the page (the break line within the body, no heading kept with a
// page heading of one line or with a continuation heading).
uint16_t FormatOptionWord(FormatEditor* editor);
// The last body row + 1: the page's bottom less both footings.
int32_t BodyEnd(const FormatEditor* editor);

// A new layout named as the editor's format (one reference) made of the
// canvas: of file for an alternative format, of a new format file
// (BuildFormatFile) for the native format. 0; the item build's 20 (the object in *failed) or 255;
// 255 when the layout cannot be made. Nothing is kept on failure.
[[nodiscard]] Status BuildFormat(FormatEditor* editor, formats::FormatFile* file,
                                 formats::Format** format, FEDObject** failed);

}  // namespace norvane::designer
