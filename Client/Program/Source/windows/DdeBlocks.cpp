/*
 * Builds the global memory blocks that DDE clients receive from a record window. The link path
 * picks field names by the format and the file's attribute words, joins them into an item, and
 * packs it behind the window's title. The data path runs the other way: an item's atom becomes a
 * name string, forEachItemField splits it into field numbers, a cell reader supplies their texts,
 * and flags and format go in front. Both paths end in blockOf, and a failure on either comes back
 * as a null handle.
 */
#include "Client/Program/Source/windows/DdeBlocks.h"

#include <cstring>
#include <utility>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/windows/RecordClipboard.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr int kFirstSpecialField = 0x4000;
constexpr std::uint16_t kDdeObjectBits = 0xA0;
constexpr std::uint16_t kDdePictureBits = 0x480;
constexpr std::uint16_t kCfText = 1;
constexpr std::size_t kMostAtomName = 256;

// All the given bits must be set: 0x80 tested against 0xA0 leaves 0x80, so a word sharing one bit
// with an object field is not taken for one.
bool hasBits(std::uint16_t word, std::uint16_t bits) { return (word & bits) == bits; }

bool linkable(const formats::Format& format, const formats::FormatFile& file, int field) {
  // The range is tested first, so a negative or special number never reaches the format or the
  // attribute table.
  if (field < 0 || field >= kFirstSpecialField || !format.isFieldLive(field)) return false;
  const std::uint16_t word = file.attributes(field);
  if (hasBits(word, kDdeObjectBits) || (word & formats::kFieldHidden) != 0) return false;
  // The key field is ruled out by its number, even when its attribute word carries none of the
  // tested bits.
  return field != file.keyField() && !hasBits(word, kDdePictureBits);
}

// The caller owns the returned block. A movable block's handle is not a pointer, so the bytes are
// copied between lock and unlock.
HGLOBAL blockOf(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, bytes.size());
  if (block == nullptr) return nullptr;
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string DdeLinkItem(const formats::Format& format, const formats::FormatFile& file, int field) {
  auto nameOf = [&](int f) -> std::string {
    const char* name = file.getFieldName(f);
    return name != nullptr ? name : "";
  };
  // A single field that fails the test gives an empty item; it does not fall back to the whole
  // record.
  if (field >= 0) return linkable(format, file, field) ? nameOf(field) : std::string();
  std::string item;
  for (const std::int16_t f : file.fieldOrder()) {
    if (!linkable(format, file, f)) continue;
    const std::string name = nameOf(f);
    // Nameless fields are skipped before the separator is written, so two spaces never meet in the
    // item.
    if (name.empty()) continue;
    if (!item.empty()) item.push_back(' ');
    item += name;
  }
  return item;
}

// Topic "T" and item "A B" give QorvDDE, T and A B, each with its zero, and the closing zero: 8 +
// 2 + 4 + 1 = 15 bytes.
std::vector<std::uint8_t> DdeLinkBytes(std::string_view topic, std::string_view item) {
  std::vector<std::uint8_t> bytes;
  auto add = [&](std::string_view part) {
    bytes.insert(bytes.end(), part.begin(), part.end());
    bytes.push_back(0);
  };
  add("QorvDDE");
  add(topic);
  add(item);
  bytes.push_back(0);
  return bytes;
}

HGLOBAL BuildDdeLinkBlock(WindowHandle window, formats::Format* format, int field) {
  if (window == 0 || format == nullptr) return nullptr;
  const formats::FormatFile* file = std::as_const(*format).formatFile();
  if (file == nullptr) return nullptr;
  const std::string title = Utf16ToUtf8(GetWindowText(window));
  // When no field can be linked the block is still built, with an empty item.
  return blockOf(DdeLinkBytes(title, DdeLinkItem(*format, *file, field)));
}

DdeFieldCells DdeCellsOfRecord(RRecord* record) {
  if (record == nullptr) return {};
  // The function holds the bare record pointer, so the record must outlive it. The count is forced
  // to 0 whenever there are no cells.
  return [record](std::uint16_t field, std::int32_t* count) {
    *count = 0;
    const TextCell* cells = record->fieldCells(field, count);
    if (cells == nullptr) *count = 0;
    return cells;
  };
}

namespace {

// Calls fn with each field the item names that the file knows, in order.
template <typename Fn>
void forEachItemField(const formats::FormatFile& file, std::string_view item, Fn fn) {
  std::size_t at = 0;
  while (at < item.size()) {
    while (at < item.size() && isBlank(item[at])) ++at;
    std::size_t end = at;
    while (end < item.size() && !isBlank(item[end])) ++end;
    // Trailing blanks leave both positions at the end of the item, which means there is no further
    // name.
    if (end == at) break;
    const std::uint16_t field = file.findField(item.substr(at, end - at), false);
    at = end;
    if (field != formats::kNoSuchFieldNumber) fn(field);
  }
}

}  // namespace

std::string DdeItemText(const formats::FormatFile& file, std::string_view item,
                        const DdeFieldCells& cells) {
  std::string text;
  bool previousProduced = false;
  forEachItemField(file, item, [&](std::uint16_t field) {
    std::int32_t count = 0;
    const TextCell* fieldCells = cells ? cells(field, &count) : nullptr;
    const std::string part = fieldCells != nullptr ? CellsToPlainBytes(fieldCells, count) : "";
    if (part.empty()) return;
    // The break goes in front of a later text, not behind an earlier one: "Ada", "" and "Leeds"
    // give "Ada", CR LF, "Leeds".
    if (previousProduced) text += "\r\n";
    text += part;
    previousProduced = true;
  });
  return text;
}

std::vector<std::uint16_t> DdeItemFields(const formats::FormatFile& file, Atom item) {
  // One byte more than the longest name leaves room for the closing zero.
  char name[kMostAtomName + 1] = {};
  std::vector<std::uint16_t> fields;
  if (GlobalGetAtomName(item, name, sizeof name) == 0) return fields;
  forEachItemField(file, name, [&](std::uint16_t field) { fields.push_back(field); });
  return fields;
}

HGLOBAL BuildDdeDataBlock(const formats::FormatFile& file, Atom item, const DdeFieldCells& cells,
                          bool response, bool ackRequested) {
  char name[kMostAtomName + 1] = {};
  if (GlobalGetAtomName(item, name, sizeof name) == 0) return nullptr;
  const std::string text = DdeItemText(file, name, cells);
  std::uint16_t flags = kDdeDataRelease;
  if (response) flags |= kDdeDataResponse;
  if (ackRequested) flags |= kDdeDataAckRequested;
  // Words are written low byte first: a response that wants an acknowledgement has flags 0xB000,
  // so the block starts 00 B0 01 00.
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(flags),
                                  static_cast<std::uint8_t>(flags >> 8),
                                  static_cast<std::uint8_t>(kCfText), 0};
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return blockOf(bytes);
}

HGLOBAL BuildDdeDataBlock(formats::FormatFile* file, Atom item, RRecord* record, bool response,
                          bool ackRequested) {
  // Both pointers are tested here because the other overload takes the file by reference.
  if (file == nullptr || record == nullptr) return nullptr;
  return BuildDdeDataBlock(*file, item, DdeCellsOfRecord(record), response, ackRequested);
}

}  // namespace norvane::windows
