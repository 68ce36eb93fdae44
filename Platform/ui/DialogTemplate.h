#pragma once
// Binary dialog templates as resource compilers write them: the classic form
// (DLGTEMPLATE with DLGITEMTEMPLATE items) and the extended form (version 1,
// signature 0xFFFF, with help ids, font weight and italic). All values are
// little-endian; names and texts are either a zero-terminated UTF-16 string
// or 0xFFFF followed by a 16-bit ordinal; each item starts on a 4-byte
// boundary counted from the template's start.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvane {

// A name or text of a template: an ordinal (ordinal != 0) or a string.
struct TemplateName {
  uint16_t ordinal = 0;
  std::u16string text;
  bool isOrdinal() const { return ordinal != 0; }
};

struct DialogItemTemplate {
  uint32_t helpId = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0;
  int16_t y = 0;
  int16_t cx = 0;
  int16_t cy = 0;
  uint32_t id = 0;  // 16 bits in the classic form
  TemplateName className;  // ordinals 0x80-0x85 are the predefined classes
  TemplateName title;
  std::string creationData;  // the item's extra bytes, handed to WM_CREATE
};

struct DialogTemplate {
  bool extended = false;
  uint32_t helpId = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0;
  int16_t y = 0;
  int16_t cx = 0;
  int16_t cy = 0;
  TemplateName menu;
  TemplateName className;
  std::u16string title;
  bool hasFont = false;  // DS_SETFONT
  uint16_t pointSize = 0;
  uint16_t weight = 0;
  bool italic = false;
  uint8_t charset = 0;
  std::u16string typeface;
  std::vector<DialogItemTemplate> items;
};

inline constexpr uint32_t kDsSetFont = 0x40;

// Reads a template of either form. False, with nothing in *out to rely on,
// when a count, string or item runs past size bytes.
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out);

}  // namespace norvane
