#include "Client/Program/Source/services/text/AnsiText.h"

#include <cstdint>
#include <cstring>

#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {

std::u16string AnsiToUtf16Text(std::string_view ansi) {
  const char16_t* table = BuiltInCodePageTable(kCodePageKindAnsi);
  std::u16string text;
  text.reserve(ansi.size());
  for (const char c : ansi) text += table[static_cast<std::uint8_t>(c)];
  return text;
}

std::string Utf16ToAnsiText(std::u16string_view text) {
  if (text.empty()) return {};
  ByteBuffer buffer;
  const std::uint8_t* bytes = nullptr;
  const std::size_t size =
      ConvertFromUtf16(&bytes, text.data(), text.size(), kCodePageKindAnsi, &buffer);
  if (bytes == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

std::string AnsiToUtf8Text(std::string_view ansi) {
  std::string text;
  text.reserve(ansi.size());
  AppendAnsiAsUtf8(ansi, &text);
  return text;
}

void AppendAnsiAsUtf8(std::string_view ansi, std::string* out) {
  // One pass, with no UTF-16 copy between: a record's fields go through
  // here for every reader that shows or exports them as UTF-8. The bytes
  // below 0x80 are their own characters, so their runs are copied whole.
  // Where the table keeps every byte below 0x80 as itself, a run is found
  // eight bytes at a time by their high bits alone.
  const char16_t* table = BuiltInCodePageTable(kCodePageKindAnsi);
  static const bool lowHalfIsItself = [table] {
    for (std::uint32_t b = 0; b < 0x80; ++b) {
      if (table[b] != b) return false;
    }
    return true;
  }();
  std::string& text = *out;
  for (std::size_t i = 0; i < ansi.size();) {
    std::size_t run = i;
    if (lowHalfIsItself) {
      for (std::uint64_t word = 0; run + 8 <= ansi.size(); run += 8) {
        std::memcpy(&word, ansi.data() + run, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
      }
    }
    while (run < ansi.size() && static_cast<std::uint8_t>(ansi[run]) < 0x80 &&
           table[static_cast<std::uint8_t>(ansi[run])] == static_cast<std::uint8_t>(ansi[run]))
      ++run;
    text.append(ansi.data() + i, run - i);
    if (run == ansi.size()) break;
    const char16_t unit = table[static_cast<std::uint8_t>(ansi[run])];
    if (unit < 0x80) {
      text += static_cast<char>(unit);
    } else {
      AppendUtf16UnitAsUtf8(text, unit);
    }
    i = run + 1;
  }
}

std::string Utf8ToAnsiText(std::string_view utf8) { return Utf16ToAnsiText(Utf8ToUtf16(utf8)); }

}  // namespace norvane
