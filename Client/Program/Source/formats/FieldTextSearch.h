#pragma once
// The window's search matches in field text, for highlighting: a term
// search tests each indexed word of a line as an index term of the field;
// a text search looks for the condition's text in the field's text, both
// folded alike (search/SearchTextFolding.h).
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FontSet.h"

namespace norvane {
class SearchSpec;
struct SearchCondition;
}  // namespace norvane

namespace norvane::formats {

class Format;
class TextGenerator;

// Text is read this many cells at a time.
inline constexpr int kSearchTextBlock = 150;

struct TextRange {
  int32_t start = 0;
  int32_t end = 0;
  bool operator==(const TextRange&) const = default;
};

// The current field's data (its item's label left out) as folded UTF-16 units, each
// with the text position (cell) it came from; separators read as blanks.
class FieldTextReader {
 public:
  FieldTextReader(TextGenerator* generator, unsigned foldOptions);
  const std::u16string& units() const { return units_; }
  // The text position of unit i; the text's end for i = units().size().
  int32_t positionOf(size_t unit) const;
  // The text position after the character unit i came from.
  int32_t endOf(size_t unit) const;

 private:
  std::u16string units_;
  std::vector<int32_t> positions_;
  std::vector<int32_t> ends_;
  int32_t end_ = 0;
};

// Every match of a text search's condition in the current field, one
// after another: a match starts at a word start (with condition flag
// 0x1000 only at the field's start, or anywhere when the pattern begins
// with the run wildcard); unit 2 of the pattern matches any run without a
// blank, unit 1 any one character but a blank.
std::vector<TextRange> FindTextMatches(TextGenerator* generator, const SearchCondition& condition);

// The word (bytes of the database's text form) as an index term of the
// field matches a term of the search.
bool WordMatchesSearch(Format* format, const SearchSpec* spec, int field, const uint8_t* word,
                       size_t length, bool unicode);

// The indexed words of [lineStart, lineEnd) that the term search matches.
std::vector<TextRange> FindTermMatches(TextGenerator* generator, const SearchSpec* spec,
                                       int32_t lineStart, int32_t lineEnd);

// Whether the search is a text search (its condition 0 has the field-data
// flag).
bool IsTextSearch(const SearchSpec* spec);

}  // namespace norvane::formats
