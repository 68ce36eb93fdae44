/*
 * Reads the text form of term rules and enters it into a TermRules object. The text is cut into
 * lines of words; the first word decides what a line is (keyword, prefix, shift, expansion or
 * plain class), and the words that name characters or pairs receive key codes. Class, prefix and
 * shift lines share one running code, so their order decides the codes. Split characters are only
 * collected on the way and settled after the last line. The first error stops the reading and is
 * reported with its word and a line number.
 */
#include "Engine/storage/shared/RulesText.h"

#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

namespace {

constexpr uint16_t kFirstCode = 0x0010;
// Adding 0x100 to this wraps the 16-bit code to 0, which is how a lone ">>" reaches primary byte
// 0.
constexpr uint16_t kShiftAloneCode = 0xFF00;
// These limits keep prefix codes between 0x1000 and 127 x 256 + 254 = 0x7FFE, above the key marks
// and below 0x8000.
constexpr int kMinPrefixPrimary = 16;
constexpr int kMaxPrefixPrimary = 127;
constexpr int kMaxPrefixSecondary = 127;

struct Word {
  std::u16string text;
  int line;
};

struct Token {
  char32_t first = 0;
  char32_t second = 0;  // 0: a single character
};

bool isDecimal(char32_t c) { return c >= U'0' && c <= U'9'; }

int hexValue(char32_t c) {
  if (isDecimal(c)) return int(c - U'0');
  if (c >= U'A' && c <= U'F') return int(c - U'A' + 10);
  if (c >= U'a' && c <= U'f') return int(c - U'a' + 10);
  return -1;
}

// A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
// lone surrogate is passed on as it is.
std::u32string codePoints(const std::u16string& text) {
  std::u32string points;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      points.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      points.push_back(u);
    }
  }
  return points;
}

// The keyword has to be given in capitals, since only the word's ASCII letters are raised.
bool keywordIs(const std::u16string& word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char16_t c = word[i];
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    if (c != char16_t(keyword[i])) return false;
  }
  return true;
}

// A number of a character token: up to 3 decimal digits name a byte 32 to
// 255 of Windows-1252, 4 or more hexadecimal digits a code point.
bool readNumber(const std::u32string& token, size_t* at, char32_t* out) {
  const size_t start = *at;
  uint32_t value = 0;
  bool allDecimal = true;
  size_t digits = 0;
  while (*at < token.size() && hexValue(token[*at]) >= 0) {
    // Eight hexadecimal digits are the most that value can hold. The base depends on the digit
    // count, so a short number is read again below as decimal: "065" gives 65, not 0x65.
    if (++digits > 8) return false;
    allDecimal = allDecimal && isDecimal(token[*at]);
    value = value * 16 + uint32_t(hexValue(token[*at]));
    ++*at;
  }
  if (digits == 0) return false;
  if (digits <= 3) {
    if (!allDecimal) return false;
    uint32_t byte = 0;
    for (size_t i = start; i < *at; ++i) byte = byte * 10 + uint32_t(token[i] - U'0');
    if (byte < 32 || byte > 255) return false;
    *out = BuiltInCodePageTable(kCodePageKindAnsi)[byte];
    return true;
  }
  if (value < 0x20 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
  *out = value;
  return true;
}

// Length decides first: "7" is the digit itself and "fc" a pair, while "12" is tried as a number
// and refused for being below 32. Longer words must be numbers, as in "0063-0068(ch)" for the pair
// c and h, where the bracketed part has to agree with the numbers. The token is set only on
// success.
bool parseToken(const std::u16string& word, Token* token) {
  const std::u32string points = codePoints(word);
  if (points.empty()) return false;
  if (points.size() == 1) {
    *token = {points[0], 0};
    return true;
  }
  if (points.size() == 2 && !isDecimal(points[0])) {
    *token = {points[0], points[1]};
    return true;
  }
  size_t at = 0;
  Token named;
  if (!readNumber(points, &at, &named.first)) return false;
  if (at < points.size() && points[at] == U'-') {
    ++at;
    if (!readNumber(points, &at, &named.second)) return false;
  }
  if (at < points.size()) {
    // "(c)" or "(cd)": the literal characters the number names.
    std::u32string literal(1, named.first);
    if (named.second != 0) literal.push_back(named.second);
    if (points[at] != U'(' || points.back() != U')') return false;
    if (points.substr(at + 1, points.size() - at - 2) != literal) return false;
  }
  *token = named;
  return true;
}

// Makes one pass over the caller's text, which is not copied and must outlive the reader. Errors
// travel up as nonzero return values, with the word and line already stored.
class RulesTextReader {
 public:
  RulesTextReader(TermRules* rules, const char16_t* text, size_t length)
      : rules_(rules), at_(text), end_(text + length) {}

  int run();
  int line() const { return line_; }
  const std::u16string& word() const { return word_; }

 private:
  bool readLine(std::vector<Word>* words);
  bool skipToWord();
  int readWords(const std::vector<Word>& words, size_t from);
  int giveCodes(const std::vector<Word>& words, size_t from, uint16_t code);
  int collectSplits(const std::vector<Word>& words, size_t from);
  int readPrefix(const Word& word, uint16_t* code);
  int readShift(const Word& word);
  int readExpansion(const std::vector<Word>& words, size_t from);
  int settleSplits();
  // By the time a line is judged, line_ may have moved past it, so the number is taken from the
  // word.
  int fail(int error, const Word& word) {
    word_ = word.text;
    line_ = word.line;
    return error;
  }
  int checkLength(const Word& word) {
    return word.text.size() > kRulesMaxWord ? fail(kRulesErrorLongWord, word) : 0;
  }

  TermRules* rules_;
  const char16_t* at_;
  const char16_t* end_;
  int line_ = 1;
  // The next class line counts on from this code; keyword and expansion lines leave it alone.
  uint16_t current_ = kFirstCode;
  std::vector<char32_t> splits_;
  std::u16string word_;
};

int RulesTextReader::run() {
  std::vector<Word> words;
  bool more = true;
  // The last line may lack a newline, so its words are read before the loop ends. Splits come last
  // because a character's class may stand after its SPLIT line.
  while (more) {
    more = readLine(&words);
    if (const int error = readWords(words, 0)) return error;
  }
  rules_->finishPairs();
  return settleSplits();
}

// Skips blanks and comments inside the current line; false at its end.
bool RulesTextReader::skipToWord() {
  while (at_ < end_) {
    const char16_t c = *at_;
    const char16_t next = at_ + 1 < end_ ? at_[1] : 0;
    if (c == u'\n' || (c == u';' && next == u';')) return false;
    if (c == u'/' && next == u'/') {
      while (at_ < end_ && *at_ != u'\n') ++at_;
    } else if (c == u'/' && next == u'*') {
      // A comment may run over several lines. They are counted, but the words after it still
      // belong to the line it began in; one left open runs to the end of the text.
      for (at_ += 2; at_ < end_ && !(at_[0] == u'*' && at_ + 1 < end_ && at_[1] == u'/'); ++at_) {
        if (*at_ == u'\n') ++line_;
      }
      at_ = at_ < end_ ? at_ + 2 : end_;
    } else if (c < 0x21) {
      ++at_;
    } else {
      return true;
    }
  }
  return false;
}

// Reads the words of one line; false when the text has ended.
bool RulesTextReader::readLine(std::vector<Word>* words) {
  words->clear();
  while (skipToWord()) {
    Word word{{}, line_};
    while (at_ < end_ && *at_ >= 0x21) {
      const char16_t next = at_ + 1 < end_ ? at_[1] : 0;
      // A comment or ";;" ends a word even without a blank before it, while a single ";" or "/" is
      // part of the word.
      if ((*at_ == u';' && next == u';') || (*at_ == u'/' && (next == u'/' || next == u'*'))) break;
      word.text.push_back(*at_++);
    }
    words->push_back(std::move(word));
  }
  if (at_ >= end_) return false;
  if (*at_ == u'\n') {
    ++at_;
    ++line_;
  } else {
    at_ += 2;  // ";;"
  }
  return true;
}

int RulesTextReader::readWords(const std::vector<Word>& words, size_t from) {
  if (from >= words.size()) return 0;
  const Word& first = words[from];
  if (const int error = checkLength(first)) return error;
  const std::u16string& text = first.text;
  const bool noNumbers = keywordIs(text, "NONUMBERS");
  if (noNumbers || keywordIs(text, "CHECKWHOLETERM")) {
    rules_->setFlags(rules_->flags() | (noNumbers ? kRulesNoNumbers : kRulesCheckWholeTerm));
    return from + 1 < words.size() ? fail(kRulesErrorTooLong, words[from + 1]) : 0;
  }
  if (keywordIs(text, "IGNORE") || keywordIs(text, "SKIP")) {
    return giveCodes(words, from + 1, kCodeIgnorable);
  }
  if (keywordIs(text, "HYPHEN")) return giveCodes(words, from + 1, kCodeHyphen);
  if (keywordIs(text, "DELETE")) return giveCodes(words, from + 1, kCodeDeleted);
  if (keywordIs(text, "SPLIT")) return collectSplits(words, from + 1);
  if (text.size() >= 3 && text.back() == u':') {
    uint16_t code = 0;
    // The words of a prefix line get the prefix's own code and the next class line counts on:
    // "20:" gives 0x1400, the class after it 0x1500.
    if (const int error = readPrefix(first, &code)) return error;
    current_ = code;
    return giveCodes(words, from + 1, code);
  }
  if (text.size() >= 2 && text[0] == u'>' && text[1] == u'>') {
    if (const int error = readShift(first)) return error;
    // What follows the shift is read as a line of its own, so it may be a class or even a keyword.
    return readWords(words, from + 1);
  }
  if (text.size() >= 2 && text[0] == u'=' && text[1] == u'=') return readExpansion(words, from);
  // A class line: the next code, for every word of the line. ">>" alone
  // wraps round to primary byte 0. The primary bytes 1 to 15 are the key
  // marks and the keywords' codes, which no class may have: the codes of
  // primary byte 0 end below them, as all codes end below 0x8000.
  const uint16_t low = current_ & 0xFF;
  // After a low byte of 0 the next primary byte follows. From 0xFE the step is 2, which skips
  // 0xFF: 0x10FE goes to 0x1100. With no prefix or shift before it, the first class line gets
  // 0x0011.
  const auto next = uint16_t(current_ + (low == 0 ? 0x100 : low == 0xFE ? 2 : 1));
  if (next >= kCodeUnknown || (next >> 8 != 0 && next >> 8 < kKeyFirstCharacter)) {
    return fail(kRulesErrorCodesExhausted, first);
  }
  current_ = next;
  return giveCodes(words, from, current_);
}

int RulesTextReader::giveCodes(const std::vector<Word>& words, size_t from, uint16_t code) {
  for (size_t i = from; i < words.size(); ++i) {
    if (const int error = checkLength(words[i])) return error;
    Token token;
    if (!parseToken(words[i].text, &token)) return fail(kRulesErrorBadToken, words[i]);
    // A second code for the same character or pair is an error; codes given earlier in the line
    // are not taken back.
    if (rules_->giveCode(token.first, token.second, code) != 0) {
      return fail(kRulesErrorTwice, words[i]);
    }
  }
  return 0;
}

int RulesTextReader::collectSplits(const std::vector<Word>& words, size_t from) {
  for (size_t i = from; i < words.size(); ++i) {
    if (const int error = checkLength(words[i])) return error;
    Token token;
    if (!parseToken(words[i].text, &token)) return fail(kRulesErrorBadToken, words[i]);
    // A split character must have a place in the map: no pairs, nothing
    // above U+FFFF.
    if (token.second != 0 || token.first >= 0x10000) return fail(kRulesErrorSplit, words[i]);
    splits_.push_back(token.first);
  }
  return 0;
}

// "N:" gives N x 256, "N-M:" N x 256 + M + 127 (M 0 meaning none).
int RulesTextReader::readPrefix(const Word& word, uint16_t* code) {
  const std::u16string& text = word.text;
  int numbers[2] = {0, 0};
  int count = 0;
  int digits = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const char16_t c = text[i];
    if (isDecimal(c) && digits < 4) {
      numbers[count] = numbers[count] * 10 + (c - u'0');
      ++digits;
    } else if (c == u'-' && count == 0 && digits > 0) {
      count = 1;
      digits = 0;
    } else {
      return fail(kRulesErrorBadToken, word);
    }
  }
  // "16-1:" passes and gives 4096 + 1 + 127 = 0x1080; "16-:" fails for want of digits after the
  // dash.
  if (digits == 0 || numbers[0] < kMinPrefixPrimary || numbers[0] > kMaxPrefixPrimary ||
      numbers[1] > kMaxPrefixSecondary) {
    return fail(kRulesErrorBadToken, word);
  }
  *code = uint16_t(numbers[0] * 256 + (numbers[1] != 0 ? numbers[1] + 127 : 0));
  return 0;
}

// ">>c": the next class line gets the primary byte c.
int RulesTextReader::readShift(const Word& word) {
  const std::u16string& text = word.text;
  if (text.size() == 2) {
    current_ = kShiftAloneCode;
    return 0;
  }
  if (text.size() != 3 || text[2] >= 0x80) return fail(kRulesErrorBadShift, word);
  // Set one primary byte short, as the next class line adds 0x100: for "A" (0x41) this is 0x4000,
  // and the class gets 0x4100.
  current_ = uint16_t(((text[2] + 255) % 256) * 256);
  return 0;
}

// "==X a b ...": X gets the pooled key bytes of a, b, ...
int RulesTextReader::readExpansion(const std::vector<Word>& words, size_t from) {
  const Word& head = words[from];
  Token target;
  // The target must be a single character; a bare "==" leaves an empty token and fails here too.
  if (!parseToken(head.text.substr(2), &target) || target.second != 0) {
    return fail(kRulesErrorBadToken, head);
  }
  if (from + 1 >= words.size()) return fail(kRulesErrorEmptyExpansion, head);
  uint8_t bytes[kRulesMaxExpansion + 1] = {};
  size_t length = 0;
  for (size_t i = from + 1; i < words.size(); ++i) {
    if (const int error = checkLength(words[i])) return error;
    Token token;
    if (!parseToken(words[i].text, &token)) return fail(kRulesErrorBadToken, words[i]);
    // The code is looked up as the rules stand now, so a word that depends on a class line must
    // come after it.
    const uint16_t code = rules_->definedCode(token.first, token.second);
    if (code == kCodeDeleted || code == kCodeDelimiter || code == kCodeUnknown) {
      return fail(kRulesErrorBadToken, words[i]);
    }
    const size_t added = rules_->expandCode(code, bytes + length, kRulesMaxExpansion - length);
    if (added == 0) return fail(kRulesErrorTooLong, words[i]);
    length += added;
  }
  const uint16_t code = rules_->internSequence(bytes, length);
  if (code == kCodeUnknown) return fail(kRulesErrorMemory, head);
  if (code == kCodeDelimiter) return fail(kRulesErrorBadToken, head);
  if (rules_->giveCode(target.first, target.second, code) != 0) {
    return fail(kRulesErrorTwice, head);
  }
  return 0;
}

// Each split character gets the split mark followed by its own key bytes.
int RulesTextReader::settleSplits() {
  for (char32_t c : splits_) {
    uint16_t code = rules_->mapCode(c);
    // A character without a code in the map gets a computed one. A code with the top bit set is
    // refused, as its two bytes are not used as a plain primary and secondary byte.
    if (code == kCodeUnknown) code = rules_->computeCode(c);
    if (code & 0x8000) {
      // No word of the text is at hand here, so one is built: U+002D reads "002D(-)". Four digits
      // are enough because collectSplits refuses characters from U+10000 up.
      char hex[8];
      std::snprintf(hex, sizeof hex, "%.4X(", unsigned(c));
      word_.assign(hex, hex + std::char_traits<char>::length(hex));
      word_.push_back(char16_t(c));
      word_.push_back(u')');
      return kRulesErrorSplit;
    }
    uint8_t bytes[3] = {kKeySplitMark, uint8_t(code >> 8), uint8_t(code & 0xFF)};
    // A zero secondary byte is left out: 0x1100 becomes the mark and 0x11, while 0x1080 becomes
    // the mark, 0x10 and 0x80.
    const uint16_t split = rules_->internSequence(bytes, bytes[2] != 0 ? 3 : 2);
    if (split == kCodeUnknown) return kRulesErrorMemory;
    rules_->setMapCode(c, split);
  }
  return 0;
}

}  // namespace

int ParseRulesText(TermRules* rules, const char16_t* text, size_t length, int* line,
                   const char16_t** word) {
  // Held per thread so that *word stays valid after the return, until the next call on the same
  // thread.
  thread_local std::u16string message;
  RulesTextReader reader(rules, text, length);
  const int error =
      rules == nullptr || (text == nullptr && length != 0) ? kRulesErrorMemory : reader.run();
  message = error != 0 ? reader.word() : std::u16string();
  if (line != nullptr) *line = reader.line();
  if (word != nullptr) *word = message.c_str();
  return error;
}

}  // namespace norvane
