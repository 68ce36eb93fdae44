/*
 * Turns the text of a language file into a table of strings indexed by identifier.
 * ParseLanguageText cuts the buffer into lines and hands them to ParseLanguageLine, which resolves
 * the symbol to a number and stores a pointer to the finished text. The texts are not copied: they
 * are shortened and terminated inside the buffer, which must therefore outlive the table.
 */
#include "Client/Program/Source/ui/LanguageText.h"

#include <algorithm>
#include <new>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/ui/UiSymbolIndex.h"

namespace norvane {
namespace {

constexpr char16_t kTab = u'\t';
constexpr char16_t kBlank = u' ';

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Upper case of a Windows-1252 byte.
char UpperAnsi(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  // 0xF7 is the division sign, not a letter, so it stays as it is; 0xE9 becomes 0xC9.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
  switch (c) {
    case 0x9A:
      return static_cast<char>(0x8A);
    case 0x9C:
      return static_cast<char>(0x8C);
    case 0x9E:
      return static_cast<char>(0x8E);
    case 0xFF:
      return static_cast<char>(0x9F);
    default:
      return static_cast<char>(c);
  }
}

// Reads a whole field of decimal digits; false when it is empty or holds
// anything else. Values past 32 bits stay above 65,535.
bool ReadDecimal(const std::string& digits, std::size_t from, std::int64_t* value) {
  if (from >= digits.size()) return false;
  std::int64_t v = 0;
  for (std::size_t i = from; i < digits.size(); ++i) {
    if (!IsDigit(static_cast<unsigned char>(digits[i]))) return false;
    // From 2^32 on, further digits are checked but no longer added, so a long run cannot overflow;
    // the value is still far outside the range of identifiers.
    if (v < 0x100000000) v = v * 10 + (digits[i] - '0');
  }
  *value = v;
  return true;
}

// The '_' rule, then the escapes, in place; returns the new length.
std::size_t FinishText(char16_t* text, std::size_t length) {
  // The caller has already trimmed the blanks, so one made here from '_' survives: "_Name:_" ends
  // up with a blank at both ends.
  if (length > 0 && text[0] == u'_') text[0] = kBlank;
  if (length > 1 && text[length - 1] == u'_') text[length - 1] = kBlank;
  std::size_t out = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != u'\\') {
      text[out++] = text[i];
      continue;
    }
    if (++i == length) break;  // a backslash at the very end is dropped
    switch (text[i]) {
      case u'\\':
        text[out++] = u'\\';
        break;
      case u'n':
        text[out++] = u'\n';
        break;
      case u'r':
        text[out++] = u'\r';
        break;
      case u't':
        text[out++] = u'\t';
        break;
      default:
        break;  // dropped with the character after it
    }
  }
  // out never passes the read position, so the NUL falls at text[length] at the latest.
  text[out] = 0;
  return out;
}

}  // namespace

LanguageTextTable* LanguageTextTable::create() {
  void* block = PrivateHeapAlloc(sizeof(LanguageTextTable));
  // The empty parentheses zero the entries; the duplicate test relies on unused ones being null.
  return block ? new (block) LanguageTextTable() : nullptr;
}

void LanguageTextTable::destroy(LanguageTextTable* table) { PrivateHeapFree(table); }

void ParseLanguageLine(char16_t* line, std::size_t length, LanguageTextTable& table,
                       const UiSymbolIndex& index, const LanguageTrace& trace) {
  std::size_t firstTab = 0;
  while (firstTab < length && line[firstTab] != kTab) {
    if (line[firstTab] < 0x20) return;  // a comment
    ++firstTab;
  }
  if (firstTab == length) return;  // no TAB: a comment
  std::size_t lastTab = length;
  while (line[lastTab - 1] != kTab) --lastTab;  // one past the last TAB

  std::string symbol;
  for (std::size_t i = 0; i < firstTab; ++i) {
    const char16_t c = line[i];
    if (c == kBlank || c > 0xFF) continue;
    symbol += c == u'.' ? '_' : static_cast<char>(c);
  }

  std::int64_t value = 0;
  std::string named;  // the name as traced: the number, or the upper-cased name
  if (!symbol.empty() && IsDigit(static_cast<unsigned char>(symbol[0]))) {
    if (!ReadDecimal(symbol, 0, &value)) {
      if (trace) trace("Invalid symbol number '" + symbol + "'");
      return;
    }
    named = symbol;
  } else {
    // Without a sign this is npos, and the min below then takes the whole symbol as the name.
    const std::size_t sign = symbol.find_first_of("+-");
    for (std::size_t i = 0; i < std::min(sign, symbol.size()); ++i) {
      named += UpperAnsi(static_cast<unsigned char>(symbol[i]));
    }
    if (named.empty()) return;
    std::int64_t offset = 0;
    if (sign != std::string::npos && !ReadDecimal(symbol, sign + 1, &offset)) {
      if (trace) trace("Invalid number after '" + named + symbol[sign] + "'");
      return;
    }
    const std::uint32_t base = index.lookup(named);
    if (base == 0) {
      if (trace) trace("Invalid symbol '" + named + "'");
      return;
    }
    // The sum is made in 64 bits, so base 5 with "-7" gives -2 and is dropped by the range test
    // instead of wrapping.
    value = sign != std::string::npos && symbol[sign] == '-' ? base - offset : base + offset;
  }
  // This must come before entry(), which does not check its index.
  if (value < 0 || value > 0xFFFF) return;

  const char16_t*& entry = table.entry(static_cast<std::uint32_t>(value));
  if (entry) {
    if (trace) trace("Duplicate value " + std::to_string(value) + " (symbol '" + named + "')");
    return;
  }

  char16_t* text = line + lastTab;
  std::size_t textLength = length - lastTab;
  while (textLength > 0 && *text == kBlank) {
    ++text;
    --textLength;
  }
  while (textLength > 1 && text[textLength - 1] == kBlank) --textLength;
  FinishText(text, textLength);
  // An empty text is stored too; its pointer is not null, so the identifier counts as taken.
  entry = text;
}

bool ParseLanguageText(char16_t* text, std::size_t length, LanguageTextTable** table,
                       const LanguageTrace& trace) {
  if (!*table) *table = LanguageTextTable::create();
  if (!*table) return false;
  UiSymbolIndex index;
  if (!index.build(kUiSymbolTable, kUiSymbolCount)) {
    // Without the index no name can be read: no table rather than a table
    // of the numbered lines only.
    LanguageTextTable::destroy(*table);
    *table = nullptr;
    return false;
  }
  std::size_t start = 0;
  // i runs up to length itself, so a last line without an end is parsed as well. CR LF leaves an
  // empty piece between the two, which the i > start test skips.
  for (std::size_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != u'\r' && text[i] != u'\n' && text[i] != 0) continue;
    if (i < length) text[i] = 0;
    if (i > start) ParseLanguageLine(text + start, i - start, **table, index, trace);
    start = i + 1;
  }
  return true;
}

}  // namespace norvane
