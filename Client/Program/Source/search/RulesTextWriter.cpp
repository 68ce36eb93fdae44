/*
 * Gathers the characters and pairs whose class has to be stated, sorts them by class code and
 * prints one line per class, then one line per character that stands for a sequence of classes.
 * The collecting pass must run before the printing pass, which only reads the two lists it filled.
 * Heads, pairs and character numbers are spelled to suit the reader: a head is left out where the
 * reader's own count reaches the same class, and a character pair is written by numbers where its
 * plain form would be read as something else. The file function builds the full form in memory
 * first and opens the file only once that has succeeded.
 */
#include "Client/Program/Source/search/RulesTextWriter.h"

#include "Client/Program/Source/services/files/TextFileWriter.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace norvane {

namespace {

// The reader counts class lines without a head on from this code.
constexpr uint16_t kFirstClassCode = 0x0010;
constexpr uint16_t kSecondaryFirst = 0x80;
// Added to a variant number it gives the class's low byte: variant 1 is 128, or 0x80, so 65-1 is
// class 0x4180.
constexpr int kVariantBase = 127;
constexpr char32_t kFirstWritten = 0x20;
constexpr char32_t kLastWritten = 0xFFFE;

// One character or pair on a class line. A split character gets two of these, one under its own
// class and one under the split keyword.
struct Entry {
  uint16_t code;  // the class: the code its characters share
  bool canonical;
  char32_t first;
  char32_t second;  // 0: one character
};

// A character whose key is a run of other classes' bytes, kept as bytes until the class lines are
// done and each class has a character to name it.
struct Equivalence {
  char32_t target;
  std::vector<uint8_t> bytes;
};

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code the reader gives a class line without a head after current.
uint16_t followingCode(uint16_t current) {
  const uint16_t low = current & 0xFF;
  // A plain class steps to the next primary byte, 0x4100 to 0x4200; a variant steps to the next
  // variant, 0x4180 to 0x4181. After 0x41FE the step is 2, giving 0x4200 and passing over 0x41FF.
  return uint16_t(current + (low == 0 ? 0x100 : low == 0xFE ? 2 : 1));
}

const char16_t* keywordOf(uint16_t code) {
  switch (code) {
    case kCodeDeleted:
      return u"DELETE";
    case kCodeIgnorable:
      return u"SKIP";
    case kCodeHyphen:
      return u"HYPHEN";
    case kCodeSplitLine:
      return u"SPLIT";
    default:
      return nullptr;
  }
}

bool isWritableAscii(char32_t c) { return c >= 33 && c <= 126; }

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Whether two characters may stand side by side: never where the reader
// would see a comment, a line end, an expansion, a shift, a head or a
// number.
bool readsAsPair(char32_t first, char32_t second) {
  if (!isWritableAscii(first) || !isWritableAscii(second)) return false;
  if (first == U'/' && (second == U'*' || second == U'/')) return false;
  if (first == U'=' && second == U'=') return false;
  if (first == U';' && second == U';') return false;
  // Only a leading digit matters: "1a" has to be written 0031-0061, while "a1" can stand as it is.
  // "a:" would end like a head, so it becomes 0061-003A.
  return first != U'>' && second != U':' && !isDigit(first);
}

// Whether a word would be cut by the reader: a comment or ";;" inside it.
bool cutsWord(const std::u16string& word) {
  for (size_t i = 0; i + 1 < word.size(); ++i) {
    const char16_t a = word[i];
    const char16_t b = word[i + 1];
    if ((a == u'/' && (b == u'/' || b == u'*')) || (a == u';' && b == u';')) return true;
  }
  return false;
}

void appendCodePoint(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    // U+1F600 less 0x10000 is 0xF600, which gives the surrogates D83D and DE00.
    out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    out.push_back(char16_t(c));
  }
}

void appendHex(std::u16string& out, char32_t c) {
  char hex[12];
  // At least four digits, more when needed: U+00C0 gives 00C0 and U+1F600 gives 1F600.
  std::snprintf(hex, sizeof hex, "%.4X", unsigned(c));
  for (const char* p = hex; *p != 0; ++p) out.push_back(char16_t(*p));
}

// One character or pair as the reader reads it back.
std::u16string tokenOf(char32_t first, char32_t second, bool full) {
  std::u16string token;
  if (second == 0 && isWritableAscii(first)) {
    appendCodePoint(token, first);
    return token;
  }
  if (second != 0 && readsAsPair(first, second)) {
    appendCodePoint(token, first);
    appendCodePoint(token, second);
    return token;
  }
  appendHex(token, first);
  if (second != 0) {
    token.push_back(u'-');
    appendHex(token, second);
  }
  // Spaces, controls and other characters without a visible shape get their number alone, since in
  // parentheses they would show nothing or break the line.
  const bool shown = u_isgraph(UChar32(first)) && (second == 0 || u_isgraph(UChar32(second)));
  if (full && shown) {
    std::u16string literal = u"(";
    appendCodePoint(literal, first);
    if (second != 0) appendCodePoint(literal, second);
    literal.push_back(u')');
    if (!cutsWord(token + literal)) token += literal;
  }
  return token;
}

// Holds the state of one writing: collect() fills both lists, once, and text() then prints them.
// The rule set is borrowed and must outlive the writer.
class RulesTextWriter {
 public:
  RulesTextWriter(TermRules* rules, bool full) : rules_(rules), full_(full) {}

  void collect();
  std::u16string text();

 private:
  void add(char32_t first, char32_t second, uint16_t code, uint32_t reverseValue);
  bool isCanonical(uint16_t code, uint32_t reverseValue) const;
  std::u16string headOf(uint16_t code, uint16_t* current) const;
  bool appendEquivalence(std::u16string& out, const Equivalence& equivalence,
                         const std::map<uint16_t, const Entry*>& byCode) const;

  TermRules* rules_;
  bool full_;
  std::vector<Entry> entries_;
  std::vector<Equivalence> equivalences_;
};

// Tells whether the class's entry in the reverse table is this very character or pair. Plain
// classes are looked up by their primary byte, 0x4100 at 0x41, and variants by the full code,
// 0x4180 at 0x4180. An index below the first character key is never looked up and counts as not
// canonical.
bool RulesTextWriter::isCanonical(uint16_t code, uint32_t reverseValue) const {
  const size_t index = (code & 0xFF) != 0 ? code : size_t(code >> 8);
  return index >= kKeyFirstCharacter && rules_->reverseEntry(index) == reverseValue;
}

// Sorts one mapping into the lists. A code that isn't pooled is a class of its own and becomes an
// entry; a pooled code stands for a byte sequence, which is either a split character or an
// equivalence. reverseValue is the character itself, or a pair's index with the pair bit set, as
// the reverse table stores it.
void RulesTextWriter::add(char32_t first, char32_t second, uint16_t code, uint32_t reverseValue) {
  if (code == kCodeWildcardOne || code == kCodeWildcardAny) return;  // never written
  if (code == kCodeDelimiter) code = kCodeDeleted;                   // the nearest the text can say
  if (!CharacterMap::isPooled(code)) {
    entries_.push_back({code, isCanonical(code, reverseValue), first, second});
    return;
  }
  size_t count = 0;
  const uint8_t* bytes = rules_->pooledBytes(code, &count);
  // A split character: the split mark, then its own class's bytes (a
  // class of primary byte 0, counted before any head, has a second byte
  // below the secondaries').
  const bool split =
      bytes[0] == kKeySplitMark && ((count == 2 && bytes[1] < kSecondaryFirst) ||
                                    (count == 3 && bytes[1] < kSecondaryFirst &&
                                     (bytes[2] >= kSecondaryFirst || bytes[1] == 0)));
  if (split && second == 0 && first < 0x10000) {
    // Rebuilds the class code from the bytes after the mark: 0x2F alone gives 0x2F00, and 0x41
    // 0x80 gives 0x4180.
    const uint16_t own = uint16_t((bytes[1] << 8) | (count == 3 ? bytes[2] : 0));
    entries_.push_back({own, isCanonical(own, reverseValue), first, 0});
    // The character is listed twice, as in "SPLIT /" and "47: /": the class line gives its place
    // and the keyword line its splitting.
    entries_.push_back({kCodeSplitLine, false, first, 0});
  } else if (second == 0) {
    equivalences_.push_back({first, std::vector<uint8_t>(bytes, bytes + count)});
  }
}

void RulesTextWriter::collect() {
  for (char32_t c = kFirstWritten; c <= kLastWritten; ++c) {
    if (isSurrogate(c)) continue;
    const uint16_t code = rules_->mapCode(c);
    if (code == kCodeUnknown || code == kCodeComputing) continue;
    // The decomposition leaves an unnamed currency symbol a delimiter, not
    // ignorable (which isNonDefault counts as its default): an ignorable
    // one is always written, a delimiter never.
    const bool currency = u_charType(UChar32(c)) == U_CURRENCY_SYMBOL;
    if (currency && code == kCodeDelimiter) continue;
    if (rules_->isNonDefault(c) == 0 && !(currency && code == kCodeIgnorable)) continue;
    add(c, 0, code, c);
  }
  // The list also holds single characters, with second 0. Those above U+FFFF reach the writer only
  // this way, as the loop above ends at 0xFFFE.
  const std::vector<TermPair>& pairs = rules_->pairs();
  for (size_t i = 0; i < pairs.size(); ++i) {
    add(pairs[i].first, pairs[i].second, pairs[i].code, uint32_t(i) | kReversePairBit);
  }
  // Sorting by code brings each class together for one line and puts consecutive classes next to
  // each other, so their heads can be dropped. Putting the canonical entry first makes it the one
  // that equivalences name.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.code != b.code) return a.code < b.code;
    if (a.canonical != b.canonical) return a.canonical;
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
}

std::u16string RulesTextWriter::headOf(uint16_t code, uint16_t* current) const {
  // Keyword lines leave the count alone, so the class line after them is still measured from the
  // last class written.
  if (const char16_t* keyword = keywordOf(code)) return keyword;
  // The comparison needs the old count, so it comes before the update. After 65-1 (0x4180), class
  // 0x4181 gets no head, but 0x4200 gets "66:".
  const bool follows = followingCode(*current) == code;
  *current = code;
  if (follows) return {};
  char head[24];
  if ((code & 0xFF) == 0) {
    std::snprintf(head, sizeof head, "%d:", code >> 8);
  } else {
    std::snprintf(head, sizeof head, "%d-%d:", code >> 8, (code & 0xFF) - kVariantBase);
  }
  return std::u16string(head, head + std::char_traits<char>::length(head));
}

// Cuts the byte sequence back into classes and names each by its first entry. The line is built
// apart and added only when every class was found, so on false out is unchanged.
bool RulesTextWriter::appendEquivalence(std::u16string& out, const Equivalence& equivalence,
                                        const std::map<uint16_t, const Entry*>& byCode) const {
  std::u16string line = u"==" + tokenOf(equivalence.target, 0, full_);
  const std::vector<uint8_t>& bytes = equivalence.bytes;
  for (size_t i = 0; i < bytes.size();) {
    uint16_t code = uint16_t(bytes[i] << 8);
    // A byte of 0x80 or more after a character byte belongs to the same class: 41 80 is the one
    // class 0x4180, while 41 42 is 0x4100 and then 0x4200.
    if (bytes[i] >= kKeyFirstCharacter && i + 1 < bytes.size() && bytes[i + 1] >= kSecondaryFirst) {
      code |= bytes[++i];
    }
    ++i;
    const auto found = byCode.find(code);
    if (found == byCode.end()) return false;  // no character has these bytes
    line += u' ' + tokenOf(found->second->first, found->second->second, full_);
  }
  out += line + u"\r\n";
  return true;
}

std::u16string RulesTextWriter::text() {
  std::u16string out;
  if (rules_->noNumbers()) out += u"NONUMBERS\r\n";
  if (rules_->checkWholeTerm()) out += u"CHECKWHOLETERM\r\n";
  if (!out.empty()) out += u"\r\n";

  // The character an equivalence names for each class: its first entry,
  // which is the canonical one when the class has it.
  std::map<uint16_t, const Entry*> byCode;
  uint16_t current = kFirstClassCode;
  for (size_t i = 0; i < entries_.size();) {
    const uint16_t code = entries_[i].code;
    std::u16string line = headOf(code, &current);
    // Only a line with a head gets the tab; a line without one starts with the space before its
    // first character.
    if (full_ && !line.empty()) line.push_back(u'\t');
    for (; i < entries_.size() && entries_[i].code == code; ++i) {
      // emplace keeps the first entry of a class and ignores later ones. The pointers go into
      // entries_, which must not change while the map is in use.
      byCode.emplace(code, &entries_[i]);
      line += u' ' + tokenOf(entries_[i].first, entries_[i].second, full_);
    }
    out += line + u"\r\n";
  }
  // Equivalences come last because byCode is complete only after the class loop.
  for (const Equivalence& equivalence : equivalences_) appendEquivalence(out, equivalence, byCode);
  return out;
}

}  // namespace

// A null argument gives -1 as well. The result is the length of the whole buffer, including what
// it held before the call.
int WriteTermRulesText(TermRules* rules, WideTextBuffer* text, int plain) {
  if (rules == nullptr || text == nullptr) return -1;
  RulesTextWriter writer(rules, plain == 0);
  writer.collect();
  const std::u16string written = writer.text();
  if (!text->append(written.data(), int64_t(written.size()))) return -1;
  return text->length();
}

HRESULT WriteTermRulesFile(TermRules* rules, const char16_t* path) {
  WideTextBuffer text;
  if (WriteTermRulesText(rules, &text, 0) < 0) return E_OUTOFMEMORY;
  Utf8TextFileWriter file(true);
  int error = file.open(path);
  if (error == 0) error = file.writeWide(text.text(), size_t(text.length()));
  // The file is closed even after a failed open or write. The earliest error is the one reported,
  // and an error from closing counts only when nothing failed before it.
  const int closed = file.close();
  if (error == 0) error = closed;
  return SystemErrorToHResult(uint32_t(error));
}

}  // namespace norvane
