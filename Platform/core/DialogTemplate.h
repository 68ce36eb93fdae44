#pragma once
// The reading of binary dialog templates: the classic form and the extended
// one (first word 1, second 0xFFFF). Every field is checked against the
// template's bytes; a template whose fields run past them is refused.
//
// Classic: style (4), extended style (4), item count (2), x, y, cx, cy (2
// each), menu, class, title, and with DS_SETFONT point size (2) and face;
// then per item, aligned to 4: style, extended style, x, y, cx, cy, id (2),
// class, title, creation-data length (2) and data.
// Extended: version (2), signature (2), help id (4), extended style, style,
// count, x, y, cx, cy, menu, class, title, and with DS_SETFONT point size
// (2), weight (2), italic (1), character set (1) and face; per item, aligned
// to 4: help id, extended style, style, x, y, cx, cy, id (4), class, title,
// creation-data length (2) and data.
// Menu, class and title fields are 0 (none), 0xFFFF and a number, or a
// NUL-terminated UTF-16 text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/PlatformStatus.h"
#include "Platform/core/ResourceData.h"

namespace norvane {

inline constexpr std::uint32_t kDialogSetFont = 0x40;

struct DialogItemTemplate {
  std::uint32_t helpId = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t id = 0;
  ResourceId windowClass;  // a number is a predefined class (0x80 button ...)
  ResourceId title;        // a number is a resource (an icon of a static)
  std::string_view creationData;
  std::uint16_t creationLength = 0;  // the length word as the template gives it
  // Where the item starts in the template's bytes (after its alignment):
  // x, y, cx and cy lie 8 bytes on in the classic form, 12 in the extended.
  std::uint32_t offset = 0;
};

struct DialogTemplate {
  bool extended = false;
  std::uint32_t helpId = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  ResourceId menu;
  ResourceId windowClass;
  std::u16string title;
  bool hasFont = false;
  std::uint16_t pointSize = 0;
  std::uint16_t weight = 0;
  bool italic = false;
  std::uint8_t charSet = 0;
  std::u16string face;
  std::vector<DialogItemTemplate> items;
};

// kPlatformDamaged when a field runs past the bytes, kPlatformBadArgument
// for an unknown form (second word 0xFFFF but not version 1).
[[nodiscard]] PlatformStatus ReadDialogTemplate(std::string_view bytes, DialogTemplate* out);

}  // namespace norvane
