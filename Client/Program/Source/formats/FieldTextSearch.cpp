/*
 * Finds the parts of a field's text that a search matched, so that they can be highlighted. A text
 * search folds the whole field into UTF-16 units and compares the folded pattern with them, while
 * a term search takes the words around one line and tests the keys made from each. Both return
 * half-open ranges in the generator's own positions, label included. FieldTextReader keeps the way
 * back from folded units to those positions.
 */
#include "Client/Program/Source/formats/FieldTextSearch.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/KeptTermScan.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/SearchTextFolding.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane::formats {

namespace {

constexpr uint8_t kIndexedMask = 0x03;
constexpr uint8_t kIndexedWord = 0x02;

// These control values break words; the reader turns each into a blank, which no pattern unit can
// cross.
bool isSeparator(uint8_t character) { return character >= 2 && character <= 7; }

// The cells of the current field: characters and attributes.
struct FieldCells {
  std::vector<uint8_t> chars;
  std::vector<uint8_t> attributes;
};

// A negative end means up to the end of the text. Cells arrive as pairs of character and
// attribute, and a block shorter than asked for ends the reading.
FieldCells readCells(TextGenerator* generator, int32_t from, int32_t to) {
  FieldCells cells;
  uint8_t block[2 * kSearchTextBlock];
  for (int32_t at = from; to < 0 || at < to;) {
    const int want = to < 0 ? kSearchTextBlock : std::min<int32_t>(kSearchTextBlock, to - at);
    const int got = generator->readText(at, block, want);
    for (int i = 0; i < got; ++i) {
      cells.chars.push_back(block[2 * i]);
      cells.attributes.push_back(block[2 * i + 1]);
    }
    if (got < want || got <= 0) break;
    at += got;
  }
  return cells;
}

// Bytes of the UTF-8 sequence that starts with lead (1 for a stray byte).
size_t sequenceLength(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 1;
}

size_t utf16Length(const std::u16string& units, size_t at) {
  return at + 1 < units.size() && units[at] >= 0xD800 && units[at] < 0xDC00 ? 2 : 1;
}

// Matches pattern at text[at...]: the end of the match, or npos. Unit 2
// takes the shortest run that lets the rest match (a last unit 2 takes
// the rest of its word); no unit crosses a blank.
size_t matchAt(const std::u16string& text, size_t at, const std::u16string& pattern) {
  // On a mismatch the last run takes one more character and the rest is tried again. For a, run, c
  // against "abbc", the run grows from nothing to "bb", then c matches and the result is 4.
  size_t i = at, j = 0;
  size_t star = std::u16string::npos, starText = 0;
  while (j < pattern.size()) {
    if (pattern[j] == kFoldAnyRun) {
      star = j++;
      starText = i;
      continue;
    }
    if (i < text.size() && text[i] != u' ' &&
        (pattern[j] == kFoldAnyOne || text[i] == pattern[j])) {
      i += pattern[j] == kFoldAnyOne ? utf16Length(text, i) : 1;
      ++j;
      continue;
    }
    // Without a run to lengthen, or when it would have to take in a blank or go past the end, the
    // match fails.
    if (star == std::u16string::npos || starText >= text.size() || text[starText] == u' ')
      return std::u16string::npos;
    starText += utf16Length(text, starText);
    i = starText;
    j = star + 1;
  }
  // A closing run is stretched to the end of the word: "ab" and a run against "abcd ef" gives 4,
  // not 2.
  if (!pattern.empty() && pattern.back() == kFoldAnyRun)
    while (i < text.size() && text[i] != u' ') ++i;
  return i;
}

struct KeyTest {
  const SearchSpec* spec;
  uint32_t header;
  bool matched;
};

int testKey(void* context, const uint8_t* key, size_t keyLength, int, int, int) {
  auto* test = static_cast<KeyTest*>(context);
  // Matched is set but never cleared here, so one fitting key is enough for the word.
  if (selection::TermMatchesCondition(key, test->spec, test->header,
                                      static_cast<uint32_t>(keyLength)) != 0) {
    test->matched = true;
    return 1;
  }
  return 0;
}

// A term condition of the search applies to the field.
bool searchesField(const SearchSpec* spec, int field) {
  // A term list applies to every field; otherwise a plain term condition must name this field or
  // all fields.
  if (spec->termList) return true;
  for (int32_t i = 0; i < spec->conditionCount; ++i) {
    const SearchCondition& c = spec->conditions[i];
    if ((c.flags & (kConditionKindBits | kConditionGap)) != 0) continue;
    if (c.field == field || c.field == kConditionAllFields) return true;
  }
  return false;
}

}  // namespace

FieldTextReader::FieldTextReader(TextGenerator* generator, unsigned foldOptions) {
  // The item's label ahead of the field's data is not searched: a search
  // found the record by its data, and a match from the field's start must
  // start at the data's first character.
  TextSource* text = generator->fieldText();
  const int32_t label = text ? text->prefixLength() : 0;
  const FieldCells cells = readCells(generator, label, -1);
  const bool utf8 = generator->unicode();
  std::u16string folded;
  for (size_t at = 0; at < cells.chars.size();) {
    const uint8_t lead = cells.chars[at];
    // A sequence cut off by the end of the field is shortened to the bytes that are there.
    size_t length = utf8 ? std::min(sequenceLength(lead), cells.chars.size() - at) : 1;
    std::u16string character;
    if (isSeparator(lead)) {
      character = u" ";
      length = 1;
    } else {
      character =
          SearchTextToUtf16(&cells.chars[at], length, utf8 ? kCodePageKindUtf8 : kCodePageKindAnsi);
    }
    FoldSearchText(&folded, character.data(), character.size(), foldOptions);
    // One character may fold to several units, and each gets that character's start and end, so a
    // match covers whole characters. A three-byte character right after a label of 8 gives start 8
    // and end 11.
    for (char16_t unit : folded) {
      units_.push_back(unit);
      positions_.push_back(label + static_cast<int32_t>(at));
      ends_.push_back(label + static_cast<int32_t>(at + length));
    }
    at += length;
  }
  end_ = label + static_cast<int32_t>(cells.chars.size());
}

int32_t FieldTextReader::positionOf(size_t unit) const {
  // A unit past the last one maps to the end of the data, which also covers an empty field.
  return unit < positions_.size() ? positions_[unit] : end_;
}

int32_t FieldTextReader::endOf(size_t unit) const {
  return unit < ends_.size() ? ends_[unit] : end_;
}

bool IsTextSearch(const SearchSpec* spec) {
  return spec && spec->conditionCount > 0 && (spec->conditions[0].flags & kConditionFieldData);
}

std::vector<TextRange> FindTextMatches(TextGenerator* generator, const SearchCondition& condition) {
  std::vector<TextRange> matches;
  const uint8_t* text = condition.low();
  // The length is bounded, so a text that fills its buffer without a zero byte still ends.
  const size_t textLength =
      strnlen(reinterpret_cast<const char*>(text), kConditionDataTextSize - 1);
  const int kind = condition.flags & kConditionUnicodeText ? kCodePageKindUtf8 : kCodePageKindAnsi;
  const std::u16string pattern = SearchTextToUtf16(text, textLength, kind);
  if (pattern.empty() || !generator) return matches;
  const FieldTextReader reader(generator, FoldOptionsOfCondition(condition.flags));
  const std::u16string& units = reader.units();
  const bool fromFieldStart = condition.flags & kConditionUnique;
  // A match tied to the field's start may begin at any unit if the pattern opens with a run;
  // otherwise it is tried at the first unit alone, or at each word's start when it is not tied.
  const bool anywhere = fromFieldStart && pattern.front() == kFoldAnyRun;
  for (size_t at = 0; at < units.size();) {
    const bool wordStart = at == 0 || units[at - 1] == u' ';
    const bool mayStart = anywhere || (fromFieldStart ? at == 0 : wordStart);
    const size_t end = mayStart ? matchAt(units, at, pattern) : std::u16string::npos;
    // An empty match is refused, because the scan would not move on from it.
    if (end != std::u16string::npos && end > at) {
      // end is exclusive, so the last matched unit is end - 1. With one-byte characters after a
      // label of 8, units 0 to 2 give the range 8 to 11.
      matches.push_back({reader.positionOf(at), reader.endOf(end - 1)});
      at = end;
      continue;
    }
    if (fromFieldStart && !anywhere) break;
    if (anywhere) {
      ++at;
      continue;
    }
    // On to the next word's start.
    while (at < units.size() && units[at] != u' ') ++at;
    while (at < units.size() && units[at] == u' ') ++at;
  }
  return matches;
}

bool WordMatchesSearch(Format* format, const SearchSpec* spec, int field, const uint8_t* word,
                       size_t length, bool unicode) {
  if (!format || !spec || !word || length == 0 || !searchesField(spec, field)) return false;
  auto* rules = const_cast<TermRules*>(format->termRules());
  if (!rules) return false;
  KeyTest test{spec, static_cast<uint32_t>(field), false};
  int termNumber = 0;
  // The layout's term rules turn the word into keys, so the comparison is made on keys and not on
  // the letters as shown.
  rules->emitTermKeys(testKey, &test, word, length, unicode ? kCodePageKindUtf8 : kCodePageKindAnsi,
                      0, &termNumber);
  return test.matched;
}

std::vector<TextRange> FindTermMatches(TextGenerator* generator, const SearchSpec* spec,
                                       int32_t lineStart, int32_t lineEnd) {
  std::vector<TextRange> matches;
  if (!generator || !spec || lineEnd <= lineStart) return matches;
  // A word that began on the line before is read from its own start.
  const int32_t from = std::max(lineStart - kSearchTextBlock, 0);
  // Reads a block past the line as well, so a word that continues on the next line is tested
  // whole.
  const FieldCells cells = readCells(generator, from, lineEnd + kSearchTextBlock);
  const auto indexed = [&](int32_t at) {
    const size_t i = size_t(at - from);
    return i < cells.chars.size() && !isSeparator(cells.chars[i]) &&
           (cells.attributes[i] & kIndexedMask) == kIndexedWord;
  };
  // Goes back to the start of a word broken by the line: if it began at 95 and the line starts at
  // 100, it is tested from 95 but reported from 100.
  int32_t at = lineStart;
  while (at > from && indexed(at - 1) && indexed(at)) --at;
  while (at < lineEnd) {
    if (!indexed(at)) {
      ++at;
      continue;
    }
    // The word runs to a separator, to the end of the cells read or to the length limit, whichever
    // comes first.
    int32_t end = at;
    while (end - at < kSearchTextBlock && size_t(end - from) < cells.chars.size() &&
           !isSeparator(cells.chars[size_t(end - from)]))
      ++end;
    // The whole word is tested, but the range is cut to the line, so each line highlights its own
    // part.
    if (WordMatchesSearch(generator->format(), spec, generator->currentField(),
                          &cells.chars[size_t(at - from)], size_t(end - at), generator->unicode()))
      matches.push_back({std::max(at, lineStart), std::min(end, lineEnd)});
    at = end;
  }
  return matches;
}

}  // namespace norvane::formats
