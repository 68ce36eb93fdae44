#pragma once
// The blocks a record window hands to DDE clients: the "Link" block of a
// copy (application "QorvDDE", the window's title as topic, the linked
// fields' names as item) and the field data block of WM_DDE_DATA (the
// DDEDATA form: flags, CF_TEXT, the item's field texts).
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Platform/core/GlobalAtoms.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class RRecord;
namespace formats {
class Format;
class FormatFile;
}  // namespace formats
}  // namespace norvane

namespace norvane::windows {

// Flags of a field data block.
inline constexpr std::uint16_t kDdeDataResponse = 0x1000;
inline constexpr std::uint16_t kDdeDataRelease = 0x2000;
inline constexpr std::uint16_t kDdeDataAckRequested = 0x8000;

// The linked field names: the one field, or with field -1 every field in
// the file's order that is below 0x4000, shown by the format, neither an
// object, hidden nor a picture field; "" when the one field is none of
// those. Separated by single spaces.
std::string DdeLinkItem(const formats::Format& format, const formats::FormatFile& file, int field);
// The "Link" block's bytes: application, topic, item, each with its 0, and
// a second 0 at the end.
std::vector<std::uint8_t> DdeLinkBytes(std::string_view topic, std::string_view item);
// The block for the clipboard; null without window or format, or when
// memory fails.
HGLOBAL BuildDdeLinkBlock(WindowHandle window, formats::Format* format, int field);

// A field's cells; null (and count 0) when the record has none.
using DdeFieldCells = std::function<const TextCell*(std::uint16_t field, std::int32_t* count)>;
// The cells of a record's fields as the blocks read them.
DdeFieldCells DdeCellsOfRecord(RRecord* record);
// The texts of the fields the item names (split at blanks and tabs; names
// the file does not know skipped), each converted as plain text, with CR LF
// after a field only when another follows that produced text.
std::string DdeItemText(const formats::FormatFile& file, std::string_view item,
                        const DdeFieldCells& cells);
// The fields the item's atom names that the file knows, in the item's
// order; empty when the atom names nothing.
std::vector<std::uint16_t> DdeItemFields(const formats::FormatFile& file, Atom item);
// The field data block for the item's atom; null when the atom names
// nothing, or memory fails. Release is always set.
HGLOBAL BuildDdeDataBlock(const formats::FormatFile& file, Atom item, const DdeFieldCells& cells,
                          bool response, bool ackRequested);
HGLOBAL BuildDdeDataBlock(formats::FormatFile* file, Atom item, RRecord* record, bool response,
                          bool ackRequested);

}  // namespace norvane::windows
