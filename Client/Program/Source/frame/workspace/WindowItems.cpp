/*
 * Converts window placements and record window items to and from their little-endian stored bytes,
 * and saves and recovers the format file and format that a window uses. BuildWindowItem and
 * ParseWindowItem must agree on every offset, and both leave bytes 24 to 51 to the placement pair.
 * WriteWindowFormats yields two item ids, and ReadWindowFormats takes such ids back to names and
 * replies through a Thawer.
 */
#include "Client/Program/Source/frame/workspace/WindowItems.h"

#include <cstring>

#include "Client/Program/Source/formats/FormatWorkspaceRecords.h"
#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::workspace {
namespace {

// Keeps the low 16 bits only: -4 is stored as 0xFFFC and 70000 as 4464.
void PutShort(std::uint8_t* at, std::int32_t value) {
  putLe16(at, static_cast<std::uint16_t>(value & 0xFFFF));
}
// Extends the sign, so 0xFFFC comes back as -4 and values from -32768 to 32767 survive the round
// trip.
std::int32_t Short(const std::uint8_t* at) { return getLe16Signed(at); }

}  // namespace

// The caller must supply at least kPlacementRecordBytes at out.
void WritePlacementRecord(const WindowPlacement& placement, std::uint8_t* out) {
  // Bytes 2, 3, 26 and 27 are not set below, so the clearing keeps stray memory out of the file.
  std::memset(out, 0, kPlacementRecordBytes);
  putLe16(out, static_cast<std::uint16_t>(kPlacementRecordBytes));
  putLe32(out + 4, placement.flags);
  PutShort(out + 8, static_cast<std::int32_t>(placement.showCommand));
  PutShort(out + 10, placement.minimisedPosition.x);
  PutShort(out + 12, placement.minimisedPosition.y);
  PutShort(out + 14, placement.maximisedPosition.x);
  PutShort(out + 16, placement.maximisedPosition.y);
  PutShort(out + 18, placement.normalPosition.left);
  PutShort(out + 20, placement.normalPosition.top);
  PutShort(out + 22, placement.normalPosition.right);
  PutShort(out + 24, placement.normalPosition.bottom);
}

// Takes no length and does not look at the stored size, so the caller must have made sure that 28
// bytes are there.
WindowPlacement ReadPlacementRecord(const std::uint8_t* record) {
  WindowPlacement placement;
  placement.flags = getLe32(record + 4);
  // The sign is extended before the cast, so a stored 0xFFFF becomes 0xFFFFFFFF.
  placement.showCommand = static_cast<std::uint32_t>(Short(record + 8));
  placement.minimisedPosition = Point{Short(record + 10), Short(record + 12)};
  placement.maximisedPosition = Point{Short(record + 14), Short(record + 16)};
  placement.normalPosition =
      Rect{Short(record + 18), Short(record + 20), Short(record + 22), Short(record + 24)};
  return placement;
}

// The caption must hold no NUL of its own: the parser ends it at the first one and expects the
// print specification's id right behind.
std::vector<std::uint8_t> BuildWindowItem(const WindowItem& item) {
  const bool printSpecification = (item.flags & kWindowOwnPrintSpecification) != 0;
  const std::size_t t = item.caption.size();
  // The extra byte is the caption's NUL, already zero from the fill. An 8-character caption gives
  // 85 bytes, or 89 with the id.
  std::vector<std::uint8_t> data(t + kWindowItemFixedBytes + 1 + (printSpecification ? 4 : 0), 0);
  std::uint8_t* d = data.data();
  putLe32(d, static_cast<std::uint32_t>(item.database));
  putLe32(d + 4, static_cast<std::uint32_t>(item.formatFile));
  putLe32(d + 8, static_cast<std::uint32_t>(item.format));
  putLe32(d + 12, static_cast<std::uint32_t>(item.fontSet));
  putLe16(d + 16, item.childNumber);
  putLe16(d + 18, item.zOrder);
  // A four-byte field of which only the low half is used: 0x12345 is stored as 0x2345.
  putLe32(d + 20, static_cast<std::uint32_t>(item.level) & 0xFFFF);
  WritePlacementRecord(item.placement, d + 24);
  putLe32(d + 52, item.flags);
  putLe16(d + 56, static_cast<std::uint16_t>(item.pane1));
  putLe16(d + 58, static_cast<std::uint16_t>(item.pane2));
  putLe32(d + 60, static_cast<std::uint32_t>(item.browsePosition));
  putLe32(d + 64, static_cast<std::uint32_t>(item.ring2));
  putLe32(d + 68, static_cast<std::uint32_t>(item.ring3));
  putLe32(d + 72, static_cast<std::uint32_t>(item.currentRecord));
  std::memcpy(d + kWindowItemCaptionOffset, item.caption.data(), t);
  if (printSpecification) {
    putLe32(d + kWindowItemCaptionOffset + t + 1,
            static_cast<std::uint32_t>(item.printSpecification));
  }
  return data;
}

// The item is reset before any check, so a refused input leaves defaults and not the caller's old
// values.
bool ParseWindowItem(const std::uint8_t* data, std::uint32_t length, WindowItem* item) {
  *item = WindowItem{};
  // Exactly 76 bytes is refused too, as the caption needs at least its NUL. Past this test, all
  // the fixed offsets below lie inside the data.
  if (length <= kWindowItemFixedBytes) return false;
  const auto* caption = reinterpret_cast<const char*>(data + kWindowItemCaptionOffset);
  const std::size_t room = length - kWindowItemCaptionOffset;
  const std::size_t t = strnlen(caption, room);
  // No NUL was found within the item. For the caption "abc", a length of 79 leaves room for 3 and
  // t is 3, so it fails; 80 takes in the NUL.
  if (t == room) return false;
  item->database = static_cast<std::int32_t>(getLe32(data));
  item->formatFile = static_cast<std::int32_t>(getLe32(data + 4));
  item->format = static_cast<std::int32_t>(getLe32(data + 8));
  item->fontSet = static_cast<std::int32_t>(getLe32(data + 12));
  item->childNumber = getLe16(data + 16);
  item->zOrder = getLe16(data + 18);
  // The mask drops high bits that a file may carry there, matching what the writer stores.
  item->level = static_cast<std::int32_t>(getLe32(data + 20) & 0xFFFF);
  item->placement = ReadPlacementRecord(data + 24);
  item->flags = getLe32(data + 52);
  item->pane1 = getLe16Signed(data + 56);
  item->pane2 = getLe16Signed(data + 58);
  item->browsePosition = static_cast<std::int32_t>(getLe32(data + 60));
  item->ring2 = static_cast<std::int32_t>(getLe32(data + 64));
  item->ring3 = static_cast<std::int32_t>(getLe32(data + 68));
  item->currentRecord = static_cast<std::int32_t>(getLe32(data + 72));
  item->caption.assign(caption, t);
  // The NUL was found inside the item, so this is at most length.
  const std::size_t after = kWindowItemCaptionOffset + t + 1;
  if ((item->flags & kWindowOwnPrintSpecification) != 0) {
    // With an 8-character caption the id starts at 85 and needs 89 bytes; at 88 the flag is
    // cleared, so that flag and id never disagree.
    if (after + 4 <= length) {
      item->printSpecification = static_cast<std::int32_t>(getLe32(data + after));
    } else {
      item->flags &= ~kWindowOwnPrintSpecification;
    }
  }
  return true;
}

// The casts are unchecked, so both pointers must really refer to the formats types. Only the
// format may be null, and its id is then 0.
void WriteWindowFormats(FormatFile* file, Format* format, WorkspaceItemWriter* writer,
                        std::int32_t* fileId, std::int32_t* formatId) {
  *fileId = formats::FreezeFormatFileRecord(static_cast<formats::FormatFile*>(file), writer);
  *formatId = format != nullptr
                  ? formats::FreezeFormatRecord(static_cast<formats::Format*>(format), writer)
                  : 0;
}

namespace {

// A saved state without its identifier: the reply a command takes.
std::string ReplyOf(const std::vector<std::uint8_t>& state) {
  // A state no longer than the identifier carries no reply and gives an empty string.
  if (state.size() <= kMessageCacheIdentifierSize) return {};
  return std::string(state.begin() + kMessageCacheIdentifierSize, state.end());
}

}  // namespace

// The output is emptied first and filled only once both records have parsed, so a failure never
// leaves it half set.
bool ReadWindowFormats(Thawer* thawer, std::int32_t fileId, std::int32_t formatId,
                       WindowFormats* out) {
  *out = WindowFormats{};
  std::vector<std::uint8_t> data;
  formats::FormatFileRecord file;
  if (!thawer->readWholeItem(fileId, &data) ||
      formats::ReadFormatFileRecord(data.data(), data.size(), &file) != kStatusOk) {
    return false;
  }
  formats::FormatRecord format;
  // The buffer is reused, which is possible because the format file's record has already been
  // parsed from it.
  if (!thawer->readWholeItem(formatId, &data) ||
      formats::ReadFormatRecord(data.data(), data.size(), &format) != kStatusOk) {
    return false;
  }
  out->fileName = file.name;
  out->fileReply = ReplyOf(file.savedState);
  out->formatName = format.name;
  out->formatReply = ReplyOf(format.savedState);
  return true;
}

}  // namespace norvane::workspace
