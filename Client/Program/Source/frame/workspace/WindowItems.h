#pragma once
// The frame's and the record windows' workspace items: a window placement
// in its 28-byte stored form (the frame item, 1001, is one), and the
// record window item (1000) with the ids of its database, format file,
// format, font set, level chain, print specification and ring neighbours.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ui/WindowPlacement.h"

namespace norvane {
class Format;
class FormatFile;
class WorkspaceItemWriter;
}  // namespace norvane

namespace norvane::workspace {

class Thawer;

// The history window's item, which the history window writes and reads.
inline constexpr std::uint32_t kItemHistoryWindow = 999;
inline constexpr std::uint32_t kItemFrame = 1001;
inline constexpr std::uint32_t kItemKeyboard = 1004;
inline constexpr std::uint32_t kItemToolbarSet = 1005;
inline constexpr std::uint32_t kItemMacroMenuSet = 1006;
inline constexpr std::uint32_t kItemPrintSpecification = 1007;
inline constexpr std::uint32_t kPlacementRecordBytes = 28;
// Window items: t + 77 bytes, t + 81 with a print specification.
inline constexpr std::uint32_t kWindowItemFixedBytes = 76;
inline constexpr std::uint32_t kWindowItemCaptionOffset = 76;
inline constexpr std::uint32_t kWindowFirstOption = 0x8000000;
inline constexpr std::uint32_t kWindowOwnFontSet = 0x20000;
inline constexpr std::uint32_t kWindowOwnPrintSpecification = 0x40000000;
inline constexpr int kFirstChildWindowId = 2001;

// Each value kept as its low 16 bits, read back with its sign.
void WritePlacementRecord(const WindowPlacement& placement, std::uint8_t* out);
WindowPlacement ReadPlacementRecord(const std::uint8_t* record);

struct WindowItem {
  std::int32_t database = 0;
  std::int32_t formatFile = 0;
  std::int32_t format = 0;
  std::int32_t fontSet = 0;
  std::uint16_t childNumber = 0;
  std::uint16_t zOrder = 0;
  std::int32_t level = 0;  // low 16 bits
  WindowPlacement placement;
  std::uint32_t flags = 0;
  std::int16_t pane1 = 0;
  std::int16_t pane2 = 0;
  std::int32_t browsePosition = 0;
  std::int32_t ring2 = 0;
  std::int32_t ring3 = 0;
  std::int32_t currentRecord = 0;
  std::string caption;
  std::int32_t printSpecification = 0;  // with kWindowOwnPrintSpecification
};

std::vector<std::uint8_t> BuildWindowItem(const WindowItem& item);
// False for an item shorter than its fixed part or whose caption has no
// NUL inside it; a print specification's id is taken only when the item
// holds it (the flag is cleared otherwise).
bool ParseWindowItem(const std::uint8_t* data, std::uint32_t length, WindowItem* item);

// The items of a window's format file and format (each written once);
// their ids.
void WriteWindowFormats(FormatFile* file, Format* format, WorkspaceItemWriter* writer,
                        std::int32_t* fileId, std::int32_t* formatId);
// What an open needs of them: the format file's name and the replies the
// format-file open and the format's load had, and the format's name.
struct WindowFormats {
  std::string fileName;
  std::string fileReply;
  std::string formatName;
  std::string formatReply;
};
// False when either item cannot be read.
bool ReadWindowFormats(Thawer* thawer, std::int32_t fileId, std::int32_t formatId,
                       WindowFormats* out);

}  // namespace norvane::workspace
