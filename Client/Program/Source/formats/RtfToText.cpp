#include "Client/Program/Source/formats/RtfToText.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "Client/Program/Source/services/files/TextFiles.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/CodePages.h"

namespace norvane::formats {
namespace {

constexpr std::size_t kMostWordLetters = 79;
constexpr std::size_t kMostFonts = 200;
constexpr int kNoMarker = -1;
// A parameter is kept to this many digits; the rest are read and dropped.
constexpr int kMostParameterDigits = 10;

enum class TokenKind { kEnd, kOpen, kClose, kWord, kSymbol, kCharacter };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  char word[kMostWordLetters + 1] = {};
  std::int64_t parameter = 0;
  bool hasParameter = false;
  // A control symbol's or a character's byte; for a control symbol that
  // gives no character (\*, \-), kind kSymbol with symbol set.
  std::uint8_t byte = 0;
  char symbol = 0;
};

struct GroupLevel {
  std::uint32_t codePage = kCodePageAnsi;
  std::int64_t unicodeSkip = 1;
  std::int64_t font = 0;
};

struct FontEntry {
  std::int64_t font;
  std::uint32_t codePage;
};

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a control word does.
enum class WordAction {
  kNone,
  kCharacter,
  kSkipGroup,
  kField,
  kFieldResult,
  kRtf,
  kCharsetPage,
  kCodePage,
  kAnsiCodePage,
  kUnicodeSkip,
  kDefaultFont,
  kFont,
  kFontCharset,
  kFontTable,
  kUnicode,
};

struct WordEntry {
  std::string_view word;
  WordAction action;
  int value;
};

constexpr WordEntry kWords[] = {
    {"par", WordAction::kCharacter, 10},
    {"line", WordAction::kCharacter, 10},
    {"page", WordAction::kCharacter, 10},
    {"sect", WordAction::kCharacter, 10},
    {"tab", WordAction::kCharacter, 9},
    {"lquote", WordAction::kCharacter, 145},
    {"rquote", WordAction::kCharacter, 146},
    {"ldblquote", WordAction::kCharacter, 147},
    {"rdblquote", WordAction::kCharacter, 148},
    {"bullet", WordAction::kCharacter, 149},
    {"endash", WordAction::kCharacter, 150},
    {"emdash", WordAction::kCharacter, 151},
    {"emspace", WordAction::kCharacter, 32},
    {"enspace", WordAction::kCharacter, 32},
    {"footnote", WordAction::kSkipGroup, 0},
    {"footer", WordAction::kSkipGroup, 0},
    {"info", WordAction::kSkipGroup, 0},
    {"stylesheet", WordAction::kSkipGroup, 0},
    {"header", WordAction::kSkipGroup, 0},
    {"pict", WordAction::kSkipGroup, 0},
    {"colortbl", WordAction::kSkipGroup, 0},
    {"sbasedon", WordAction::kSkipGroup, 0},
    {"snext", WordAction::kSkipGroup, 0},
    {"xe", WordAction::kSkipGroup, 0},
    {"tc", WordAction::kSkipGroup, 0},
    {"bkmkstart", WordAction::kSkipGroup, 0},
    {"bkmkend", WordAction::kSkipGroup, 0},
    {"facingp", WordAction::kSkipGroup, 0},
    {"field", WordAction::kField, 0},
    {"fldrslt", WordAction::kFieldResult, 0},
    {"rtf", WordAction::kRtf, 0},
    {"ansi", WordAction::kCharsetPage, 0},
    {"mac", WordAction::kCharsetPage, 77},
    {"pc", WordAction::kCodePage, 437},
    {"pca", WordAction::kCodePage, 850},
    {"ansicpg", WordAction::kAnsiCodePage, 0},
    {"uc", WordAction::kUnicodeSkip, 0},
    {"deff", WordAction::kDefaultFont, 0},
    {"f", WordAction::kFont, 0},
    {"fcharset", WordAction::kFontCharset, 0},
    {"fonttbl", WordAction::kFontTable, 0},
    {"u", WordAction::kUnicode, 0},
};

const WordEntry* findWord(const char* word) {
  for (const WordEntry& entry : kWords) {
    if (EqualsIgnoringAsciiCase(entry.word, word)) return &entry;
  }
  return nullptr;
}

// The state of one conversion.
class RtfReader {
 public:
  RtfReader(const std::uint8_t* input, std::size_t length, WideTextBuffer* buffer)
      : input_(input), left_(length), buffer_(buffer) {}

  int run();

 private:
  int nextByte();
  void pushBack(int c) { pushedBack_ = c; }
  void readToken(Token* token);
  void readWord(int first, Token* token);
  void readSymbol(int c, Token* token);

  // 0 to go on, 1 when the outermost group closed, else the failure.
  int open();
  int close();
  int skipGroup();
  int word(const Token& token);
  int wordInFontTable(const WordEntry& entry, const Token& token);
  int character(std::uint8_t byte);
  bool appendUnits(const char16_t* units, int count);

  GroupLevel& level() { return levels_[depth_ - 1]; }
  bool inFontTable() const { return fontTable_ != kNoMarker; }
  bool inField() const { return field_ != kNoMarker; }
  bool showing() const { return !inFontTable() && (!inField() || fieldResult_ != kNoMarker); }
  std::uint32_t codePageOfFont(std::int64_t font) const;

  const std::uint8_t* input_;
  std::size_t left_;
  int pushedBack_ = -1;
  WideTextBuffer* buffer_;

  GroupLevel levels_[kRtfMostGroups];
  int depth_ = 0;
  std::int64_t pendingSkip_ = 0;
  bool seenRtf_ = false;
  int field_ = kNoMarker;
  int fieldResult_ = kNoMarker;
  int fontTable_ = kNoMarker;
  std::int64_t fontDefined_ = 0;
  FontEntry fonts_[kMostFonts] = {};
  std::size_t fontCount_ = 0;
  // The lead byte of a double-byte character waiting for its trail byte.
  int leadByte_ = -1;
};

int RtfReader::nextByte() {
  if (pushedBack_ >= 0) {
    const int c = pushedBack_;
    pushedBack_ = -1;
    return c;
  }
  if (left_ == 0) return -1;
  --left_;
  return *input_++;
}

void RtfReader::readToken(Token* token) {
  token->kind = TokenKind::kEnd;
  int c = nextByte();
  while (c == '\r' || c == '\n') c = nextByte();
  if (c < 0) return;
  if (c == '{') {
    token->kind = TokenKind::kOpen;
  } else if (c == '}') {
    token->kind = TokenKind::kClose;
  } else if (c == '\\') {
    const int next = nextByte();
    if (next < 0) return;
    if (isLetter(next)) {
      readWord(next, token);
    } else {
      readSymbol(next, token);
    }
  } else {
    token->kind = TokenKind::kCharacter;
    token->byte = static_cast<std::uint8_t>(c);
  }
}

void RtfReader::readWord(int first, Token* token) {
  token->kind = TokenKind::kWord;
  std::size_t letters = 0;
  int c = first;
  while (isLetter(c)) {
    if (letters < kMostWordLetters) token->word[letters++] = static_cast<char>(c);
    c = nextByte();
  }
  token->word[letters] = '\0';
  token->parameter = 0;
  token->hasParameter = false;
  bool negative = false;
  if (c == '-') {
    negative = true;
    c = nextByte();
  }
  int digits = 0;
  while (isDigit(c)) {
    if (digits < kMostParameterDigits) token->parameter = token->parameter * 10 + (c - '0');
    ++digits;
    c = nextByte();
  }
  token->hasParameter = digits > 0;
  if (negative) token->parameter = -token->parameter;
  // One blank belongs to the word; any other delimiter is read again.
  if (c != ' ' && c >= 0) pushBack(c);
}

void RtfReader::readSymbol(int c, Token* token) {
  token->kind = TokenKind::kCharacter;
  switch (c) {
    case '\'': {
      int value = 0;
      for (int i = 0; i < 2; ++i) {
        const int next = nextByte();
        const int digit = next < 0 ? -1 : hexValue(next);
        if (digit < 0) {
          if (next >= 0) pushBack(next);
          break;
        }
        value = value * 16 + digit;
      }
      token->byte = static_cast<std::uint8_t>(value);
      return;
    }
    case '*':
    case '-':
      token->kind = TokenKind::kSymbol;
      token->symbol = static_cast<char>(c);
      return;
    case '_':
      token->byte = '-';
      return;
    case '~':
      token->byte = ' ';
      return;
    default:
      token->byte = static_cast<std::uint8_t>(c);
      return;
  }
}

int RtfReader::open() {
  if (depth_ >= kRtfMostGroups) return kRtfMalformed;
  levels_[depth_] = depth_ > 0 ? levels_[depth_ - 1] : GroupLevel{};
  ++depth_;
  return 0;
}

int RtfReader::close() {
  // A marker set in the group that closes goes with it.
  if (field_ == depth_) field_ = kNoMarker;
  if (fieldResult_ == depth_) fieldResult_ = kNoMarker;
  if (fontTable_ == depth_) fontTable_ = kNoMarker;
  pendingSkip_ = 0;
  leadByte_ = -1;
  --depth_;
  return depth_ == 0 ? 1 : 0;
}

int RtfReader::skipGroup() {
  int nested = 0;
  Token token;
  while (true) {
    readToken(&token);
    switch (token.kind) {
      case TokenKind::kEnd:
        return kRtfUnclosed;
      case TokenKind::kOpen:
        ++nested;
        break;
      case TokenKind::kClose:
        if (nested == 0) return close();
        --nested;
        break;
      default:
        break;
    }
  }
}

std::uint32_t RtfReader::codePageOfFont(std::int64_t font) const {
  for (std::size_t i = 0; i < fontCount_; ++i) {
    if (fonts_[i].font == font) return fonts_[i].codePage;
  }
  return 0;
}

bool RtfReader::appendUnits(const char16_t* units, int count) {
  return buffer_->append(units, count) != 0;
}

int RtfReader::character(std::uint8_t byte) {
  if (!showing()) return 0;
  if (pendingSkip_ > 0) {
    --pendingSkip_;
    return 0;
  }
  if (byte == 0) return 0;
  std::uint8_t bytes[2] = {byte, 0};
  std::size_t count = 1;
  if (leadByte_ >= 0) {
    bytes[0] = static_cast<std::uint8_t>(leadByte_);
    bytes[1] = byte;
    count = 2;
    leadByte_ = -1;
  }
  char16_t units[2];
  const int made = CodePageCharToUtf16(level().codePage, bytes, count, units, 2);
  if (made == 0) {
    leadByte_ = bytes[0];
    return 0;
  }
  return appendUnits(units, made) ? 0 : kRtfMalformed;
}

int RtfReader::wordInFontTable(const WordEntry& entry, const Token& token) {
  if (entry.action == WordAction::kFont) {
    fontDefined_ = token.parameter;
  } else if (entry.action == WordAction::kFontCharset && fontCount_ < kMostFonts) {
    fonts_[fontCount_++] = {fontDefined_,
                            CodePageOfCharset(static_cast<std::uint32_t>(token.parameter & 0xFF))};
  }
  return 0;
}

int RtfReader::word(const Token& token) {
  const WordEntry* entry = findWord(token.word);
  if (entry == nullptr) return 0;
  if (entry->action == WordAction::kRtf) {
    if (seenRtf_) return kRtfMalformed;
    seenRtf_ = true;
    return 0;
  }
  if (inFontTable()) return wordInFontTable(*entry, token);
  if (inField() && fieldResult_ == kNoMarker) {
    if (entry->action == WordAction::kFieldResult) {
      fieldResult_ = depth_;
    } else if (entry->action == WordAction::kField || entry->action == WordAction::kSkipGroup) {
      return skipGroup();
    }
    return 0;
  }
  GroupLevel& current = level();
  switch (entry->action) {
    case WordAction::kCharacter:
      return character(static_cast<std::uint8_t>(entry->value));
    case WordAction::kSkipGroup:
      return skipGroup();
    case WordAction::kField:
      if (inField()) return skipGroup();
      field_ = depth_;
      return 0;
    case WordAction::kFieldResult:
      return 0;
    case WordAction::kCharsetPage:
      current.codePage = CodePageOfCharset(static_cast<std::uint32_t>(entry->value));
      return 0;
    case WordAction::kCodePage:
      current.codePage = static_cast<std::uint32_t>(entry->value);
      return 0;
    case WordAction::kAnsiCodePage:
      if (token.parameter > 0 && token.parameter <= 0xFFFF)
        current.codePage = static_cast<std::uint32_t>(token.parameter);
      return 0;
    case WordAction::kUnicodeSkip:
      current.unicodeSkip = token.parameter < 0 ? 0 : token.parameter;
      return 0;
    case WordAction::kDefaultFont:
      current.font = token.parameter;
      return 0;
    case WordAction::kFont: {
      const std::uint32_t page = codePageOfFont(token.parameter);
      if (page != 0) current.codePage = page;
      return 0;
    }
    case WordAction::kFontTable:
      fontTable_ = depth_;
      return 0;
    case WordAction::kUnicode: {
      if (!showing()) return 0;
      const auto unit =
          static_cast<char16_t>(token.parameter < 0 ? token.parameter + 65536 : token.parameter);
      pendingSkip_ = current.unicodeSkip;
      if (unit == 0) return 0;
      return appendUnits(&unit, 1) ? 0 : kRtfMalformed;
    }
    default:
      return 0;
  }
}

int RtfReader::run() {
  Token token;
  readToken(&token);
  if (token.kind != TokenKind::kOpen) return kRtfMalformed;
  open();
  while (true) {
    readToken(&token);
    if (token.kind == TokenKind::kEnd) return kRtfUnclosed;
    if (!seenRtf_ && token.kind != TokenKind::kWord) return kRtfMalformed;
    int result = 0;
    switch (token.kind) {
      case TokenKind::kOpen:
        result = open();
        break;
      case TokenKind::kClose:
        result = close();
        break;
      case TokenKind::kWord:
        result = word(token);
        break;
      case TokenKind::kSymbol:
        if (token.symbol == '*') result = skipGroup();
        break;
      case TokenKind::kCharacter:
        result = character(token.byte);
        break;
      case TokenKind::kEnd:
        break;
    }
    if (result < 0) return result;
    if (result == 1) return buffer_->ok() ? buffer_->length() : kRtfMalformed;
  }
}

}  // namespace

int RtfToText(const char16_t** text, const std::uint8_t* input, std::size_t length,
              WideTextBuffer* buffer) {
  *text = nullptr;
  if (input == nullptr && length > 0) return kRtfMalformed;
  // The reader's state is large (the group stack and font table), so it
  // lives on the heap rather than on a caller's stack.
  auto* reader = new (std::nothrow) RtfReader(input, length, buffer);
  if (reader == nullptr) return kRtfMalformed;
  const int result = reader->run();
  delete reader;
  if (result >= 0) *text = buffer->text();
  return result;
}

HRESULT RtfToTextBlock(std::string_view rtf, char16_t** text, std::size_t* length) {
  *text = nullptr;
  *length = 0;
  WideTextBuffer buffer;
  const char16_t* plain = nullptr;
  const int count =
      RtfToText(&plain, reinterpret_cast<const std::uint8_t*>(rtf.data()), rtf.size(), &buffer);
  if (count < 0) return E_FAIL;
  auto* block = static_cast<char16_t*>(std::malloc((static_cast<std::size_t>(count) + 1) * 2));
  if (block == nullptr) return E_OUTOFMEMORY;
  if (count > 0) std::memcpy(block, plain, static_cast<std::size_t>(count) * 2);
  block[count] = 0;
  *text = block;
  *length = static_cast<std::size_t>(count);
  return S_OK;
}

void InstallRtfToText() { SetRtfToText(&RtfToTextBlock); }

}  // namespace norvane::formats
