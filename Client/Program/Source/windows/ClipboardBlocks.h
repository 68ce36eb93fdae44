#pragma once
// The program's two private clipboard blocks, shared with the other
// running copies of the program, written and read here only.
//
// "Norvane Field Data": 2 bytes of flags (little-endian; bit 0 the cells'
// characters are UTF-8, clear for Windows-1252), the cells of a copied
// range (character byte, attribute byte), two zero bytes and one spare
// zero byte.
//
// "Norvane Record": the same flags, then for each named field its name in
// 8-bit characters with a 0 byte, its cells and two zero bytes (a field
// copied without its text has the two zero bytes alone); an empty name
// ends the list, followed by one spare zero byte.
//
// The readers never read past the block: a run of cells without its end
// runs to the block's end; a name without its 0 byte, or a block above
// kMostClipboardBlockBytes, makes the block unreadable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/services/text/AttributedText.h"

namespace norvane::windows {

inline constexpr std::uint16_t kClipboardBlockUtf8 = 0x1;
inline constexpr std::size_t kMostClipboardBlockBytes = std::size_t{16} << 20;

std::vector<std::uint8_t> FieldDataBlockBytes(const TextCell* cells, std::int32_t count, bool utf8);
// The block's cells: from offset 2 up to the first cell whose character
// byte is 0, or the block's end. False for a block shorter than its flags
// or larger than the bound.
bool ReadFieldDataBlock(const std::uint8_t* bytes, std::size_t size, std::vector<TextCell>* cells,
                        bool* utf8);

class RecordBlockWriter {
 public:
  explicit RecordBlockWriter(bool utf8);
  // A field with its cells (none: the two zero bytes alone). An empty
  // name would end the list and is left out.
  void add(std::string_view name, const TextCell* cells, std::int32_t count);
  // The finished block; the writer is spent.
  std::vector<std::uint8_t> finish();

 private:
  std::vector<std::uint8_t> bytes_;
};

struct RecordBlockField {
  std::string name;
  std::vector<TextCell> cells;
};

// Every field of the block in order. False when the block is unreadable
// (a name without its 0 byte, shorter than its flags, above the bound);
// the list's end may be missing.
bool ReadRecordBlock(const std::uint8_t* bytes, std::size_t size,
                     std::vector<RecordBlockField>* fields, bool* utf8);

}  // namespace norvane::windows
