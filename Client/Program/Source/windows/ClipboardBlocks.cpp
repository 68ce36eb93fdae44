/*
 * Turns runs of text cells into the two clipboard layouts and back. Both writers build on
 * putFlags() and putCells(), and both readers on readFlags() and readCells(), so a change to the
 * shared flags or cell encoding has to be made on both sides. The readers clear their output list
 * first and check each offset against the size before reading.
 */
#include "Client/Program/Source/windows/ClipboardBlocks.h"

namespace norvane::windows {
namespace {

void putFlags(std::vector<std::uint8_t>* bytes, bool utf8) {
  const std::uint16_t flags = utf8 ? kClipboardBlockUtf8 : 0;
  bytes->push_back(static_cast<std::uint8_t>(flags & 0xFF));
  bytes->push_back(static_cast<std::uint8_t>(flags >> 8));
}

// With a count of 0 cells is not touched and may be null. A cell whose character is 0 would be
// taken for the end of the run when read back.
void putCells(std::vector<std::uint8_t>* bytes, const TextCell* cells, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    bytes->push_back(CellChar(cells[i]));
    bytes->push_back(CellAttribute(cells[i]));
  }
  // The end is as wide as a cell, so readCells() meets it as a pair whose character is 0.
  bytes->push_back(0);
  bytes->push_back(0);
}

bool readFlags(const std::uint8_t* bytes, std::size_t size, bool* utf8) {
  // On false *utf8 keeps the caller's value.
  if (bytes == nullptr || size < 2 || size > kMostClipboardBlockBytes) return false;
  *utf8 = ((bytes[0] | bytes[1] << 8) & kClipboardBlockUtf8) != 0;
  return true;
}

// Cells from at up to a cell whose character byte is 0 (passed over) or
// the block's end; a last odd byte is no cell.
std::size_t readCells(const std::uint8_t* bytes, std::size_t size, std::size_t at,
                      std::vector<TextCell>* cells) {
  while (at + 2 <= size) {
    const std::uint8_t character = bytes[at];
    const std::uint8_t attribute = bytes[at + 1];
    at += 2;
    if (character == 0) return at;
    cells->push_back(MakeCell(character, attribute));
  }
  // Returning size rather than at skips a last odd byte, so the record reader does not take it for
  // the start of a name.
  return size;
}

}  // namespace

std::vector<std::uint8_t> FieldDataBlockBytes(const TextCell* cells, std::int32_t count,
                                              bool utf8) {
  std::vector<std::uint8_t> bytes;
  // The 5 are two flag bytes, two end bytes and the spare one: 4 cells need 13 bytes. A negative
  // count reserves no cells and writes none.
  bytes.reserve(static_cast<std::size_t>(count > 0 ? count : 0) * 2 + 5);
  putFlags(&bytes, utf8);
  putCells(&bytes, cells, count);
  bytes.push_back(0);
  return bytes;
}

bool ReadFieldDataBlock(const std::uint8_t* bytes, std::size_t size, std::vector<TextCell>* cells,
                        bool* utf8) {
  cells->clear();
  if (!readFlags(bytes, size, utf8)) return false;
  readCells(bytes, size, 2, cells);
  return true;
}

RecordBlockWriter::RecordBlockWriter(bool utf8) { putFlags(&bytes_, utf8); }

void RecordBlockWriter::add(std::string_view name, const TextCell* cells, std::int32_t count) {
  if (name.empty()) return;
  for (char c : name) {
    // A 0 inside the name would end it early.
    if (c != '\0') bytes_.push_back(static_cast<std::uint8_t>(c));
  }
  bytes_.push_back(0);
  putCells(&bytes_, cells, count);
}

std::vector<std::uint8_t> RecordBlockWriter::finish() {
  // The first zero is the empty name that ends the list, the second the spare byte.
  bytes_.push_back(0);
  bytes_.push_back(0);
  return std::move(bytes_);
}

bool ReadRecordBlock(const std::uint8_t* bytes, std::size_t size,
                     std::vector<RecordBlockField>* fields, bool* utf8) {
  fields->clear();
  if (!readFlags(bytes, size, utf8)) return false;
  std::size_t at = 2;
  while (at < size) {
    std::size_t end = at;
    while (end < size && bytes[end] != 0) ++end;
    // A name cut off makes the whole block unreadable, so the fields already read are dropped too.
    if (end == size) {
      fields->clear();
      return false;
    }
    if (end == at) return true;  // the empty name ends the list
    RecordBlockField field;
    field.name.assign(reinterpret_cast<const char*>(bytes + at), end - at);
    // Starts behind the name's 0 byte and returns the offset of the next name. For the bytes 0 0 A
    // 0 x 0 0 0 the cells start at 4 and the result is 8, the size, which ends the loop.
    at = readCells(bytes, size, end + 1, &field.cells);
    fields->push_back(std::move(field));
  }
  return true;
}

}  // namespace norvane::windows
