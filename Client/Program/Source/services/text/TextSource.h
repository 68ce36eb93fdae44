#pragma once
// Text sources: small reference-counted readers over the cells of a text
// (AttributedText.h: character byte + attribute byte). Records hand them
// out for their fields; search, output and the record editor read through
// them. Positions and counts are cells, except in readWide, which counts
// UTF-16 units. Reads past the end deliver 0 cells and succeed.
//
// UI thread only.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class TextSource {
 public:
  virtual std::int32_t addRef() = 0;
  // At zero the source deletes itself; returns the references left.
  virtual std::int32_t release() = 0;
  virtual std::int32_t length() = 0;
  // Cells [start, start + count) as character bytes and attribute bytes
  // (either array may be null); *delivered the cells copied. With
  // foldMarks, cells of a misspelt word get 0x80 in their attribute.
  [[nodiscard]] virtual Status readChars(std::uint8_t* chars, std::uint8_t* attributes,
                                         std::int32_t start, std::int32_t count,
                                         std::int32_t* delivered, int foldMarks) = 0;
  [[nodiscard]] virtual Status readCells(TextCell* cells, std::int32_t start, std::int32_t count,
                                         std::int32_t* delivered) = 0;
  // The units readWide delivers for the whole text; 0 when it fails.
  virtual std::int32_t wideLength();
  // The text as UTF-16 with one attribute byte a unit; start and count in
  // units. Null buffers deliver only the count.
  [[nodiscard]] virtual Status readWide(char16_t* wide, std::uint8_t* attributes,
                                        std::int32_t start, std::int32_t count,
                                        std::int32_t* delivered) = 0;
  virtual ~TextSource() = default;
  // The leading cells that come from a format's lead text.
  virtual std::int32_t prefixLength() { return 0; }

  // Sources live in the private heap; a failed allocation gives null.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;
};

// A source that deletes itself when its last reference goes (1 at creation).
class CountedTextSource : public TextSource {
 public:
  std::int32_t addRef() override { return ++references_; }
  std::int32_t release() override;

 private:
  std::int32_t references_ = 1;
};

// Helpers shared by the sources over an array of cells.
// Cuts [start, start + count) to a text of `length` cells; the cells left.
std::int32_t ClampCellRange(std::int32_t length, std::int32_t start, std::int32_t count);
// Splits cells into character and attribute bytes (either may be null).
void SplitCells(const TextCell* cells, std::int32_t count, std::uint8_t* chars,
                std::uint8_t* attributes);
// readCells and readChars over an array of cells; marks (may be null) is
// the spelling-mark array of markCount entries that foldMarks folds in.
[[nodiscard]] Status ReadCellArray(const TextCell* cells, std::int32_t length, TextCell* out,
                                   std::int32_t start, std::int32_t count, std::int32_t* delivered);
[[nodiscard]] Status ReadCellArrayChars(const TextCell* cells, std::int32_t length,
                                        const std::uint8_t* marks, std::int32_t markCount,
                                        std::uint8_t* chars, std::uint8_t* attributes,
                                        std::int32_t start, std::int32_t count,
                                        std::int32_t* delivered, int foldMarks);
// readWide over an array of cells: UTF-8 cells decoded (pairs above
// U+FFFF, each unit with the attribute of its sequence's first cell, a
// broken sequence ends the text), else one Windows-1252 unit a cell.
[[nodiscard]] Status ReadCellsWide(const TextCell* cells, std::int32_t length, bool utf8,
                                   char16_t* wide, std::uint8_t* attributes, std::int32_t start,
                                   std::int32_t count, std::int32_t* delivered);

// A source over an AttributedText (one reference held).
class AttributedTextSource final : public CountedTextSource {
 public:
  // 0 and a source with one reference, or 255 and null when out of memory.
  [[nodiscard]] static Status create(AttributedText* text, TextSource** out);

  std::int32_t length() override { return text_->length(); }
  [[nodiscard]] Status readChars(std::uint8_t* chars, std::uint8_t* attributes, std::int32_t start,
                                 std::int32_t count, std::int32_t* delivered,
                                 int foldMarks) override;
  [[nodiscard]] Status readCells(TextCell* cells, std::int32_t start, std::int32_t count,
                                 std::int32_t* delivered) override;
  [[nodiscard]] Status readWide(char16_t* wide, std::uint8_t* attributes, std::int32_t start,
                                std::int32_t count, std::int32_t* delivered) override;
  ~AttributedTextSource() override;

 private:
  explicit AttributedTextSource(AttributedText* text);

  AttributedText* text_;
  bool utf8_;
};

// A source over a block of cells, which it frees at the end when it owns
// them (cells from PrivateHeapAlloc).
class CellBlockTextSource final : public CountedTextSource {
 public:
  // Null when out of memory (an owned block is then the caller's again).
  static CellBlockTextSource* create(TextCell* cells, std::int32_t count, bool ownsCells,
                                     bool utf8);

  std::int32_t length() override { return count_; }
  [[nodiscard]] Status readChars(std::uint8_t* chars, std::uint8_t* attributes, std::int32_t start,
                                 std::int32_t count, std::int32_t* delivered,
                                 int foldMarks) override;
  [[nodiscard]] Status readCells(TextCell* cells, std::int32_t start, std::int32_t count,
                                 std::int32_t* delivered) override;
  [[nodiscard]] Status readWide(char16_t* wide, std::uint8_t* attributes, std::int32_t start,
                                std::int32_t count, std::int32_t* delivered) override;
  ~CellBlockTextSource() override;

 private:
  CellBlockTextSource(TextCell* cells, std::int32_t count, bool ownsCells, bool utf8)
      : count_(count), cells_(cells), ownsCells_(ownsCells), utf8_(utf8) {}

  std::int32_t count_;
  TextCell* cells_;
  bool ownsCells_;
  bool utf8_;
};

// A field's text behind the lead text its format puts in front of it: the
// lead text as bytes (UTF-8 for a Unicode database, else Windows-1252;
// attribute 0) and as UTF-16 for readWide. Holds one reference on the
// inner source; copies the lead texts.
class LeadTextSource final : public CountedTextSource {
 public:
  // Null for field numbers with bit 15 set or above 0x3FFF, without an
  // inner source, or when out of memory.
  static LeadTextSource* create(std::int32_t field, TextSource* inner,
                                const std::uint8_t* leadBytes, std::int32_t leadByteLength,
                                const char16_t* leadWide, std::int32_t leadWideLength);

  std::int32_t length() override { return inner_->length() + leadByteLength_; }
  [[nodiscard]] Status readChars(std::uint8_t* chars, std::uint8_t* attributes, std::int32_t start,
                                 std::int32_t count, std::int32_t* delivered,
                                 int foldMarks) override;
  [[nodiscard]] Status readCells(TextCell* cells, std::int32_t start, std::int32_t count,
                                 std::int32_t* delivered) override;
  [[nodiscard]] Status readWide(char16_t* wide, std::uint8_t* attributes, std::int32_t start,
                                std::int32_t count, std::int32_t* delivered) override;
  std::int32_t prefixLength() override { return leadByteLength_; }
  ~LeadTextSource() override;

 private:
  LeadTextSource() = default;

  TextSource* inner_ = nullptr;
  std::uint8_t* leadBytes_ = nullptr;
  std::int32_t leadByteLength_ = 0;
  char16_t* leadWide_ = nullptr;
  std::int32_t leadWideLength_ = 0;
};

}  // namespace norvane
