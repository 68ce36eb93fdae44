/*
 * Turns the find text into a normalised pattern, searches a field's cells for it and maps the hit
 * back to cell positions. prepare() must run after a change of text or options and before a
 * search, since the search reads only the stored pattern, edge flags and normaliser flags.
 * findInFieldText splits the field into indexed or unindexed runs where the options ask for it;
 * findInRun decodes a run with the same flags as the pattern and compares. The remaining functions
 * convert find text for dialogs and automation and hold the shared specification.
 */
#include "Client/Program/Source/search/find/FindSpecification.h"

#include "Client/Program/Source/search/AttributedConversion.h"
#include "Engine/storage/shared/TextNormalisation.h"

#include <unicode/uchar.h>

namespace norvane {

namespace {

// The normaliser's flags: separators kept, marks dropped unless accents
// matter, upper case unless case matters.
unsigned FindNormaliseFlags(std::uint32_t options) {
  unsigned flags = kNormaliseKeepLineBreaks;
  if ((options & kFindMatchAccents) == 0) flags |= kNormaliseDecompose;
  if ((options & kFindMatchCase) == 0) flags |= kNormaliseUpperCase;
  return flags;
}

// The normaliser may answer with a buffer of its own or with the text's own storage. The first is
// copied, the second only cut to the new length. A null answer clears the text, so a failure
// leaves nothing to match.
bool NormaliseFindUnits(std::u16string* text, unsigned flags) {
  if (text->empty()) return true;
  const char16_t* out = nullptr;
  size_t count = NormaliseText(&out, text->data(), text->size(), flags);
  if (out == nullptr) {
    text->clear();
    return false;
  }
  if (out != text->data()) {
    text->assign(out, count);
  } else {
    text->resize(count);
  }
  return true;
}

// The field's separator codes as the characters they stand for.
void ReplaceSeparatorUnits(std::u16string* text) {
  for (char16_t& unit : *text) {
    // Runs on decoded units, not on bytes, so a character such as U+0102, whose low byte is 2, is
    // left as it is.
    if (unit == 2 || unit == 3) {
      unit = u' ';
    } else if (unit == 4 || unit == 5) {
      unit = u'\n';
    } else if (unit == 6 || unit == 7) {
      unit = u'\t';
    }
  }
}

// Cells decoded as the database's text and normalised with flags.
std::u16string DecodeFindCells(const TextCell* cells, std::int32_t count, bool unicode,
                               unsigned flags) {
  std::u16string text;
  if (count <= 0) return text;
  const char16_t* units = nullptr;
  size_t length = size_t(count);
  if (AttributedTextToUtf16(&units, cells, &length, unicode ? 0 : 3, nullptr) == nullptr) {
    // Text that cannot be decoded comes back empty, which the search treats as no match.
    return text;
  }
  text.assign(units, length);
  NormaliseFindUnits(&text, flags);
  return text;
}

// Cells one character takes: 1, or the UTF-8 length of its lead byte.
std::int32_t FindCharacterCells(std::uint8_t lead, bool unicode) {
  // A UTF-8 continuation byte also counts as one cell, so a walk that begins inside a character
  // still moves forward. A lead byte 0xE2 gives 3.
  if (!unicode || lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

bool IsWordBreakUnit(char16_t unit) { return unit <= 32; }

}  // namespace

bool IsFindPunctuation(char16_t unit) {
  // These two belong to the connector and dash categories and must be turned away before the
  // switch. As a result "multi" is no whole word in "multi-part".
  if (unit == u'_' || unit == u'-') return false;
  switch (u_charType(UChar32(unit))) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

bool FindSpecification::prepare() {
  normaliseFlags_ = FindNormaliseFlags(options);
  leadingEdge_ = false;
  trailingEdge_ = false;
  pattern_ = findText;
  if (!NormaliseFindUnits(&pattern_, normaliseFlags_)) return false;
  if ((options & kFindMatchWords) == 0) return true;
  size_t first = pattern_.find_first_not_of(u' ');
  if (first == std::u16string::npos) {
    // A pattern of spaces only has no word in it. It is emptied, which findInFieldText answers
    // with -1, but this is no failure.
    pattern_.clear();
    return true;
  }
  size_t last = pattern_.find_last_not_of(u' ');
  pattern_ = pattern_.substr(first, last - first + 1);
  // An edge flag lets punctuation in the text be passed over on that side. It is off when the
  // pattern itself has punctuation there: "(word" must meet the bracket, while "word" may skip it.
  leadingEdge_ = !IsFindPunctuation(pattern_.front());
  trailingEdge_ = !IsFindPunctuation(pattern_.back());
  return true;
}

// Tries the pattern once per word, at the word's start after any punctuation passed over. In "a
// (word) b" the word starts at 2, the bracket is skipped, the pattern fits at 3..7, the closing
// bracket is passed and a space follows, so the result is 3 with the end at 7.
std::int32_t FindSpecification::matchWholeWord(const std::u16string& text,
                                               std::int32_t* matchEnd) const {
  const std::int32_t size = std::int32_t(text.size());
  const std::int32_t patternSize = std::int32_t(pattern_.size());
  std::int32_t i = 0;
  while (i < size) {
    if (IsWordBreakUnit(text[i])) {
      ++i;
      continue;
    }
    // A word starts at i.
    std::int32_t at = i;
    if (leadingEdge_) {
      while (at < size && IsFindPunctuation(text[at])) ++at;
    }
    if (size - at >= patternSize && text.compare(size_t(at), size_t(patternSize), pattern_) == 0) {
      std::int32_t after = at + patternSize;
      if (trailingEdge_) {
        while (after < size && IsFindPunctuation(text[after])) ++after;
      }
      // Only the end of the text or a break may follow; otherwise "art" would match the start of
      // "arts".
      if (after == size || text[after] < 33) {
        *matchEnd = at + patternSize;
        return at;
      }
    }
    while (i < size && !IsWordBreakUnit(text[i])) ++i;
  }
  return -1;
}

std::int32_t FindSpecification::findInRun(const TextCell* cells, std::int32_t start,
                                          std::int32_t end, bool unicode,
                                          std::int32_t* length) const {
  *length = 0;
  const bool words = (options & kFindMatchWords) != 0;
  // A start inside a word must not make its tail look like a whole word. With "words", a separator
  // and "word", a start at cell 1 moves on to the separator at 5.
  if (words && start > 0 && !IsSeparatorChar(CellChar(cells[start - 1]))) {
    while (start < end && !IsSeparatorChar(CellChar(cells[start]))) ++start;
    if (start >= end) return -1;
  }
  std::u16string text = DecodeFindCells(cells + start, end - start, unicode, normaliseFlags_);
  // One unit takes the place of one unit, so the lengths added up below stay right without
  // repeating this step.
  ReplaceSeparatorUnits(&text);
  std::int32_t offset = -1;
  std::int32_t offsetEnd = 0;
  if (words) {
    offset = matchWholeWord(text, &offsetEnd);
  } else {
    size_t at = text.find(pattern_);
    if (at != std::u16string::npos) {
      offset = std::int32_t(at);
      offsetEnd = offset + std::int32_t(pattern_.size());
    }
  }
  if (offset < 0) return -1;
  // Back to cells: each character decoded and normalised alone, its units
  // added up, as the whole run's units were made.
  std::int32_t matchStart = start;
  std::int32_t matchEndCell = end;
  std::int32_t total = 0;
  std::int32_t cell = start;
  while (cell < end) {
    std::int32_t cellCount = FindCharacterCells(CellChar(cells[cell]), unicode);
    // A character cut off by the end of the run is clamped, so no cell past the run is read.
    if (cellCount > end - cell) cellCount = end - cell;
    // Keeps the last character that begins at or before the hit. For "e" in "café" as UTF-8
    // without accents, the hit is units 3..4; the first three cells bring the total to 3, the
    // two-byte character starts at cell 3, and the length becomes 2.
    if (total <= offset) matchStart = cell;
    total +=
        std::int32_t(DecodeFindCells(cells + cell, cellCount, unicode, normaliseFlags_).size());
    cell += cellCount;
    if (total >= offsetEnd && total > offset) {
      matchEndCell = cell;
      break;
    }
  }
  *length = matchEndCell - matchStart;
  return matchStart;
}

std::int32_t FindSpecification::findInFieldText(const TextCell* cells, std::int32_t start,
                                                std::int32_t end, bool unicode,
                                                std::int32_t* length) const {
  *length = 0;
  if (cells == nullptr || start < 0 || start >= end || pattern_.empty()) return -1;
  // With both look-at bits set, or neither, the attributes do not matter and the whole range is
  // one run.
  if (!onlyIndexed() && !onlyUnindexed()) return findInRun(cells, start, end, unicode, length);
  const bool wantIndexed = onlyIndexed();
  std::int32_t cell = start;
  while (cell < end) {
    auto inRun = [&](std::int32_t at) {
      // Compares the low two attribute bits only; a value other than kMarked counts as unindexed.
      return ((CellAttribute(cells[at]) & 3) == cell_marks::kMarked) == wantIndexed;
    };
    if (!inRun(cell)) {
      ++cell;
      continue;
    }
    std::int32_t runEnd = cell;
    while (runEnd < end && inRun(runEnd)) ++runEnd;
    // Runs are searched one by one, so a match cannot reach across a change of marking.
    std::int32_t hit = findInRun(cells, cell, runEnd, unicode, length);
    if (hit >= 0) return hit;
    cell = runEnd;
  }
  return -1;
}

FindSpecification& TheFindSpecification() {
  // Built on the first call and handed out by reference, so a change made by one caller is seen by
  // the others.
  static FindSpecification specification;
  return specification;
}

std::u16string EscapeFindText(std::u16string_view text) {
  std::u16string out;
  for (char16_t unit : text) {
    if (unit == u'\t') {
      out += u"\\t";
    } else if (unit == u'\n') {
      out += u"\\n";
    } else if (unit == u'\\') {
      // Without the doubling, a backslash followed by "n" in the find text would come back from
      // UnescapeFindText as a line feed.
      out += u"\\\\";
    } else if (unit >= 32) {
      out += unit;
    }
  }
  return out;
}

std::u16string UnescapeFindText(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\\') {
      out += text[i];
      continue;
    }
    // A lone backslash at the end has nothing to escape and is dropped.
    if (++i == text.size()) break;
    if (text[i] == u'\\') {
      out += u'\\';
    } else if (text[i] == u'n') {
      out += u'\n';
    } else if (text[i] == u't') {
      out += u'\t';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::u16string TextFromAutomation(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (unit == u'\r') {
      out += u'\n';
    } else if (unit == u'\n') {
      // Looks at the unit before it in the input, not the output, so CR LF gives one line feed
      // while LF LF gives two.
      if (i == 0 || text[i - 1] != u'\r') out += u'\n';
    } else if (unit >= 32 || unit == u'\t') {
      out += unit;
    }
  }
  return out;
}

}  // namespace norvane
