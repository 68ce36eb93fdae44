#pragma once
// The stored form of one level's own list, as the registry value, the
// workspace item and the format-file and format blocks hold it (all
// numbers little-endian):
//
//   2      item count n
//   then n items:
//   4      key, signed
//   1      flags: kStoredShown, kStoredTextSet, kStoredImageSet,
//          kStoredCommandSet, kStoredMacro; bits 5-7 zero
//   2 + t  text (text set): byte count t, t bytes, no terminator
//   4      image (image set); a picture without a block is 0x800000FF
//   4 + p  picture (image set and image -1): byte count p, the packed DIB
//   2      command (command set, not a macro)
//   1+2+m  macro (command set and macro): "database macros only" flag,
//          byte count m, the macro's name
//
// REQUIRES: the frame thread (macro commands go through the macro table).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"

namespace norvane {

inline constexpr std::uint8_t kStoredShown = 0x01;
inline constexpr std::uint8_t kStoredTextSet = 0x02;
inline constexpr std::uint8_t kStoredImageSet = 0x04;
inline constexpr std::uint8_t kStoredCommandSet = 0x08;
inline constexpr std::uint8_t kStoredMacro = 0x10;
// What a picture item without its picture is written as: red.
inline constexpr std::int32_t kMissingPictureImage = static_cast<std::int32_t>(0x800000FFu);

// Appends the stored form of the list.
void WriteStoredToolbarList(const ToolbarItemList& list, std::vector<std::uint8_t>* out);

// Replaces the list by the items of the stored form. Parsing stops at the
// first item that does not fit the data; the items before it stay. Macro
// commands are entered in the macro table as defined outside a database
// unless the level is 3 or 4; a key already taken by an earlier item is
// replaced by the smallest free key from level * 2^24 on.
void ReadStoredToolbarList(const std::uint8_t* bytes, std::size_t length, std::int32_t level,
                           ToolbarItemList* list);

}  // namespace norvane
