#include "Client/Program/Source/windows/SpellingMarks.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/windows/SpellingSession.h"
#include "Platform/spelling/SpellingEngine.h"

namespace norvane::windows {
namespace {

// ICU's general categories that make up words: letters (1 to 5), marks
// (6 to 8) and decimal digits (9).
bool countsAsLetter(int category) {
  return category == U_LOWERCASE_LETTER || category == U_MODIFIER_LETTER ||
         category == U_OTHER_LETTER;
}
bool isWordCategory(int category) { return category >= 1 && category <= 9; }
bool staysInWord(char32_t c) { return c == U'\'' || c == U'-' || c == U'\u2019'; }

// The code points of a range and the cell offset where each starts, with
// the offset after the last; false when the range holds more than the
// scanner's room.
struct DecodedRange {
  char32_t points[kMostScannedCodePoints];
  std::int32_t offsets[kMostScannedCodePoints + 1];
  std::int32_t count = 0;
};

// Windows-1252 bytes as code points (0x92 is the right quotation mark, 0x8A
// a capital S with caron), so that their categories are the characters'.
char32_t windows1252CodePoint(std::uint8_t byte) {
  static const std::u16string table = [] {
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    std::u16string units = spelling::Utf16OfWindows1252(bytes);
    if (units.size() != 256) {
      units.resize(256);
      for (int i = 0; i < 256; ++i) units[static_cast<std::size_t>(i)] = static_cast<char16_t>(i);
    }
    return units;
  }();
  return table[byte];
}

bool decodeRange(const AttributedText* text, std::int32_t start, std::int32_t count,
                 DecodedRange* out) {
  const TextCell* cells = text->cells() + start;
  const bool utf8 = text->utf8() != 0;
  std::int32_t i = 0;
  auto add = [&](char32_t c, std::int32_t at) {
    if (out->count >= kMostScannedCodePoints) return false;
    out->points[out->count] = c;
    out->offsets[out->count] = at;
    ++out->count;
    return true;
  };
  while (i < count) {
    const std::uint8_t lead = CellChar(cells[i]);
    if (!utf8 || lead < 0x80) {
      if (!add(utf8 ? char32_t(lead) : windows1252CodePoint(lead), i)) return false;
      ++i;
      continue;
    }
    int extra = 0;
    char32_t c = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      ++i;  // a stray continuation byte or an invalid lead
      continue;
    }
    if (i + extra >= count) break;  // the sequence runs past the range
    bool broken = false;
    for (int k = 1; k <= extra; ++k) {
      const std::uint8_t next = CellChar(cells[i + k]);
      if ((next & 0xC0) != 0x80) {
        broken = true;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    if (broken) break;
    const bool usable = c >= least && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
    if (usable && !add(c, i)) return false;
    i += extra + 1;
  }
  out->offsets[out->count] = i;
  return true;
}

// The address test over the first m code points.
bool looksLikeAddress(const char32_t* points, std::int32_t m) {
  bool slash = false;
  std::int32_t since = 0;
  for (std::int32_t i = 0; i < m; ++i) {
    const char32_t c = points[i];
    if (c == U'@') return true;
    if (c == U'.') {
      if (slash || since > 2) return true;
      since = 0;
      continue;
    }
    if (c == U'/') slash = true;
    ++since;
  }
  return false;
}

struct SegmentCheck {
  AttributedText* text;
  SpellingSession* session;
  std::int32_t start;
};

int markDubiousWord(void* context, char32_t* first, char32_t* end, std::int32_t startOffset,
                    std::int32_t endOffset) {
  auto* check = static_cast<SegmentCheck*>(context);
  if (check->session->checkWord(first, static_cast<std::int32_t>(end - first)) == 1) {
    std::uint8_t* marks = check->text->marks();
    for (std::int32_t i = check->start + startOffset; i < check->start + endOffset; ++i)
      marks[i] = kSpellingDubious;
  }
  return 1;
}

struct WordFind {
  std::int32_t at;  // offset of the position from the segment's start
  std::int32_t start = -1;
  std::int32_t end = -1;
};

int stopAtWordEndingAfter(void* context, char32_t*, char32_t*, std::int32_t startOffset,
                          std::int32_t endOffset) {
  auto* find = static_cast<WordFind*>(context);
  if (endOffset < find->at) return 1;
  find->start = startOffset;
  find->end = endOffset;
  return 2;
}

void setMarks(AttributedText* text, std::int32_t start, std::int32_t end, std::uint8_t mark) {
  if (end <= start || text->reserveMarks(end) == 0) return;
  std::fill(text->marks() + start, text->marks() + end, mark);
}

}  // namespace

// The scan (Windows-1252 bytes read as the characters they stand for):
// code points of ICU's upper-case and title-case letters and
// marks are collected; lower-case, modifier and other letters are
// collected and make the range a word; a digit before anything was
// collected ends the scan (a number such as 2nd), else it is collected;
// other code points are passed over until something was collected and
// then collected without counting as letters. Only the count up to the
// last letter, mark or digit takes part (so a trailing full stop does
// not). Ranges of digits and capitals only, addresses ('@', a '.' after a
// '/' or after more than two characters) and words of more than 80 code
// points are not checked. The words are cut at every code point outside
// letters, marks and digits other than apostrophes and hyphens.
int ScanWords(const AttributedText* text, void* context, std::int32_t start, std::int32_t count,
              ScanWordsCallback callback) {
  if (text == nullptr || start < 0 || start >= text->length()) return 0;
  count = std::min(count, text->length() - start);
  if (count <= 0) return 0;
  DecodedRange range;
  if (!decodeRange(text, start, count, &range)) return 1;

  char32_t collected[kMostScannedCodePoints];
  std::int32_t offsets[kMostScannedCodePoints + 1];
  std::int32_t n = 0, m = 0;
  bool letter = false, digit = false;
  for (std::int32_t i = 0; i < range.count; ++i) {
    const char32_t c = range.points[i];
    const int category = u_charType(static_cast<UChar32>(c));
    if (category == U_DECIMAL_DIGIT_NUMBER && n == 0) return 1;
    if (n == 0 && !isWordCategory(category)) continue;
    collected[n] = c;
    offsets[n] = range.offsets[i];
    ++n;
    if (countsAsLetter(category)) letter = true;
    if (category == U_DECIMAL_DIGIT_NUMBER) digit = true;
    if (isWordCategory(category)) m = n;
  }
  if (m > 80) return 1;
  if (digit && !letter) return 1;
  if (looksLikeAddress(collected, m)) return 1;
  offsets[m] = m < n ? offsets[m] : range.offsets[range.count];

  std::int32_t wordStart = 0;
  for (std::int32_t i = 0; i <= m; ++i) {
    if (i < m) {
      const int category = u_charType(static_cast<UChar32>(collected[i]));
      if (isWordCategory(category) || staysInWord(collected[i])) continue;
      collected[i] = 0;
    }
    if (i > wordStart) {
      const int answer =
          callback(context, collected + wordStart, collected + i, offsets[wordStart], offsets[i]);
      if (answer == 0) return 0;
      if (answer == 2) return 2;
    }
    wordStart = i + 1;
  }
  return 1;
}

std::uint8_t SpellingMarkAt(const AttributedText* text, std::int32_t cell) {
  if (text == nullptr || cell < 0 || cell >= text->markCapacity() || text->marks() == nullptr)
    return kSpellingNotChecked;
  return text->marks()[cell];
}

void CheckTextSegment(AttributedText* text, SpellingSession* session, std::int32_t start,
                      std::int32_t count) {
  if (text == nullptr || count <= 0) return;
  setMarks(text, start, start + count, kSpellingChecked);
  if (count < 2 || session == nullptr || text->markCapacity() < start + count) return;
  SegmentCheck check{text, session, start};
  ScanWords(text, &check, start, count, &markDubiousWord);
}

void CheckTextRange(AttributedText* text, SpellingSession* session, std::int32_t start,
                    std::int32_t count) {
  if (text == nullptr || session == nullptr || !session->hasMainLexicon()) return;
  if (start < 0 || start >= text->length() || count <= 0) return;
  session->syncLexicons();
  const std::int32_t end = std::min(text->length(), start + count);
  const TextCell* cells = text->cells();
  std::int32_t i = start;
  while (i < end) {
    if (SpellingMarkAt(text, i) != kSpellingNotChecked || IsSeparatorChar(CellChar(cells[i]))) {
      ++i;
      continue;
    }
    std::int32_t from = i;
    while (from > start && !IsSeparatorChar(CellChar(cells[from - 1]))) --from;
    std::int32_t to = i;
    while (to < end && !IsSeparatorChar(CellChar(cells[to]))) ++to;
    CheckTextSegment(text, session, from, to - from);
    i = to;
  }
}

void WidenToWords(const AttributedText* text, std::int32_t* start, std::int32_t* end) {
  const std::int32_t length = text->length();
  const TextCell* cells = text->cells();
  std::int32_t s = std::clamp(*start, 0, length);
  std::int32_t e = std::clamp(*end, 0, length);
  while (s > 0 && !IsSeparatorChar(CellChar(cells[s - 1]))) --s;
  while (e < length && !IsSeparatorChar(CellChar(cells[e]))) ++e;
  *start = s;
  *end = e;
}

bool FindWordAt(const AttributedText* text, std::int32_t position, std::int32_t* start,
                std::int32_t* end) {
  if (text == nullptr || text->length() == 0) return false;
  std::int32_t from = position, to = position;
  WidenToWords(text, &from, &to);
  if (to <= from) return false;
  WordFind find{std::clamp(position, from, to) - from};
  ScanWords(text, &find, from, to - from, &stopAtWordEndingAfter);
  if (find.start < 0 || find.end <= find.start) return false;
  *start = from + find.start;
  *end = from + find.end;
  return true;
}

std::u16string GetWordText(const AttributedText* text, std::int32_t position, std::int32_t* start,
                           std::int32_t* end) {
  std::int32_t from = 0, to = 0;
  if (!FindWordAt(text, position, &from, &to)) return {};
  if (start != nullptr) *start = from;
  if (end != nullptr) *end = to;
  DecodedRange range;
  if (!decodeRange(text, from, to - from, &range)) return {};
  return Utf16OfCodePoints(range.points, range.count);
}

int IgnoreWord(AttributedText* text, std::int32_t position) {
  std::int32_t start = 0, end = 0;
  if (!FindWordAt(text, position, &start, &end)) return 0;
  setMarks(text, start, end, kSpellingIgnored);
  return 1;
}

int ClearWordMarks(AttributedText* text, std::int32_t position) {
  std::int32_t start = 0, end = 0;
  if (!FindWordAt(text, position, &start, &end)) return 0;
  setMarks(text, start, end, kSpellingNotChecked);
  return 1;
}

int IgnoreWordAll(AttributedText* text, SpellingSession* session, std::int32_t position) {
  if (session == nullptr) return 0;
  const std::u16string word = GetWordText(text, position, nullptr, nullptr);
  if (word.empty()) return 0;
  session->ignoreAllLink().addWord(word);
  std::uint8_t* marks = text->marks();
  for (std::int32_t i = 0; marks != nullptr && i < text->markCapacity(); ++i)
    if (marks[i] == kSpellingDubious) marks[i] = kSpellingNotChecked;
  return 1;
}

}  // namespace norvane::windows
