/*
 * Turns script text into a list of tokens, each with its line and column counted from 0. LexVbs
 * clears the list and runs a VbsLexer over the text: run skips blanks, then next reads one item at
 * at_ and moves past it. Line breaks become Newline tokens, while comments and joined lines leave
 * none. The first error stops the scan, fills the VbsError and returns its HRESULT, and the list
 * then lacks the End token that closes a successful scan.
 */
#include "Platform/script/VbsLexer.h"

#include <cmath>
#include <cstdlib>

namespace norvane {

namespace {

struct VbsKeywordRow {
  const char* word;
  VbsKeyword keyword;
};

// Words are in lower case because KeywordOf lowers the name before comparing. The longest have 8
// letters; a longer keyword would need the limit and the buffer there raised.
constexpr VbsKeywordRow kVbsKeywordRows[] = {
    {"and", VbsKeyword::And},
    {"byref", VbsKeyword::ByRef},
    {"byval", VbsKeyword::ByVal},
    {"call", VbsKeyword::Call},
    {"case", VbsKeyword::Case},
    {"class", VbsKeyword::Class},
    {"const", VbsKeyword::Const},
    {"dim", VbsKeyword::Dim},
    {"do", VbsKeyword::Do},
    {"each", VbsKeyword::Each},
    {"else", VbsKeyword::Else},
    {"elseif", VbsKeyword::ElseIf},
    {"empty", VbsKeyword::Empty},
    {"end", VbsKeyword::End},
    {"eqv", VbsKeyword::Eqv},
    {"erase", VbsKeyword::Erase},
    {"exit", VbsKeyword::Exit},
    {"false", VbsKeyword::False},
    {"for", VbsKeyword::For},
    {"function", VbsKeyword::Function},
    {"goto", VbsKeyword::GoTo},
    {"if", VbsKeyword::If},
    {"imp", VbsKeyword::Imp},
    {"in", VbsKeyword::In},
    {"is", VbsKeyword::Is},
    {"let", VbsKeyword::Let},
    {"loop", VbsKeyword::Loop},
    {"me", VbsKeyword::Me},
    {"mod", VbsKeyword::Mod},
    {"new", VbsKeyword::New},
    {"next", VbsKeyword::Next},
    {"not", VbsKeyword::Not},
    {"nothing", VbsKeyword::Nothing},
    {"null", VbsKeyword::Null},
    {"on", VbsKeyword::On},
    {"option", VbsKeyword::Option},
    {"or", VbsKeyword::Or},
    {"private", VbsKeyword::Private},
    {"property", VbsKeyword::Property},
    {"public", VbsKeyword::Public},
    {"redim", VbsKeyword::ReDim},
    {"select", VbsKeyword::Select},
    {"set", VbsKeyword::Set},
    {"sub", VbsKeyword::Sub},
    {"then", VbsKeyword::Then},
    {"to", VbsKeyword::To},
    {"true", VbsKeyword::True},
    {"until", VbsKeyword::Until},
    {"wend", VbsKeyword::Wend},
    {"while", VbsKeyword::While},
    {"with", VbsKeyword::With},
    {"xor", VbsKeyword::Xor},
};

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool IsOctalDigit(char16_t c) { return c >= u'0' && c <= u'7'; }
bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
// Also takes the no-break space (A0) and the ideographic space (3000). IsWideLetter leaves both
// out, so no character is blank and letter at once.
bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v' || c == 0xA0 || c == 0x3000;
}
// Letters beyond ASCII start and continue names as the language's letters
// do; the multiplication and division signs and surrogates do not.
bool IsWideLetter(char16_t c) {
  return (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000) || (c >= 0x3040 && c < 0xD800) ||
         (c >= 0xF900 && c < 0xFFF0);
}
bool StartsName(char16_t c) { return IsAsciiLetter(c) || IsWideLetter(c); }
bool ContinuesName(char16_t c) { return StartsName(c) || IsDigit(c) || c == u'_'; }

int HexValue(char16_t c) {
  if (IsDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return c - u'A' + 10;
}

VbsKeyword KeywordOf(std::u16string_view name) {
  // The buffer holds 8 letters and a final zero, so this check must stay ahead of the copy loop.
  // "property" just fits.
  if (name.size() > 8) return VbsKeyword::None;
  char lower[9] = {};
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    // Tested before the narrowing cast, which would otherwise map some wide characters onto ASCII
    // letters.
    if (c > 0x7F) return VbsKeyword::None;
    lower[i] = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
  }
  for (const VbsKeywordRow& row : kVbsKeywordRows) {
    if (std::string_view(row.word) == std::string_view(lower, name.size())) return row.keyword;
  }
  return VbsKeyword::None;
}

class VbsLexer {
 public:
  VbsLexer(std::u16string_view text, std::vector<VbsToken>* tokens, VbsError* error)
      : text_(text), tokens_(tokens), error_(error) {}

  std::int32_t run() {
    // Each call of next moves at_ forward or returns an error, which is what makes this loop end.
    while (true) {
      skipBlanks();
      if (at_ >= text_.size()) break;
      std::int32_t status = next();
      if (status != 0) return status;
    }
    VbsToken end;
    end.kind = VbsTokenKind::End;
    end.position = here();
    tokens_->push_back(std::move(end));
    return 0;
  }

 private:
  // Has to be taken before at_ moves; next does so and passes the start of the token down.
  VbsPosition here() const { return {line_, static_cast<int>(at_ - lineStart_)}; }
  // Gives NUL past the end, so a lookahead needs no bounds test of its own.
  char16_t peek(size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : u'\0';
  }

  std::int32_t fail(int number, VbsPosition position) {
    error_->number = number;
    error_->position = position;
    return VbsErrorCode(number);
  }

  void skipBlanks() {
    while (at_ < text_.size()) {
      char16_t c = text_[at_];
      if (IsBlank(c)) {
        ++at_;
      } else if (c == u'_' && continuesLine()) {
        // The joined break makes no Newline token, so the statement goes on.
        skipLineBreak();
      } else {
        break;
      }
    }
  }

  // A "_" followed by blanks and a line break (or the text's end) joins
  // the next line to this one.
  bool continuesLine() const {
    size_t i = at_ + 1;
    while (i < text_.size() && IsBlank(text_[i])) ++i;
    return i >= text_.size() || IsLineBreak(text_[i]);
  }

  // Moves to the break and past it, taking CR LF as one. The first loop matters for a joined line,
  // where at_ is still on the "_". The line count and the column's origin are updated here and
  // nowhere else, so a line break has to be passed through this method.
  void skipLineBreak() {
    while (at_ < text_.size() && !IsLineBreak(text_[at_])) ++at_;
    if (at_ < text_.size() && text_[at_] == u'\r') ++at_;
    if (at_ < text_.size() && text_[at_] == u'\n') ++at_;
    ++line_;
    lineStart_ = at_;
  }

  // Stops on the break itself, so a line that ends in a comment still gets its Newline token.
  void skipToLineEnd() {
    while (at_ < text_.size() && !IsLineBreak(text_[at_])) ++at_;
  }

  void push(VbsTokenKind kind, VbsPosition position, size_t length) {
    VbsToken token;
    token.kind = kind;
    token.position = position;
    tokens_->push_back(std::move(token));
    at_ += length;
  }

  // Chooses by the first character. The order matters: numbers are tried before Dot, and the radix
  // forms before Ampersand, since they share a first character.
  std::int32_t next() {
    VbsPosition position = here();
    char16_t c = text_[at_];
    if (IsLineBreak(c)) {
      VbsToken token;
      token.kind = VbsTokenKind::Newline;
      token.position = position;
      tokens_->push_back(std::move(token));
      skipLineBreak();
      return 0;
    }
    if (c == u'\'') {
      skipToLineEnd();
      return 0;
    }
    if (StartsName(c)) return name(position);
    if (c == u'[') return bracketedName(position);
    if (IsDigit(c) || (c == u'.' && IsDigit(peek(1)) && !followsOperand())) {
      return number(position);
    }
    if (c == u'"') return string(position);
    if (c == u'#') return date(position);
    // Needs a digit after the letter: "&HFF" is 255, but in "a &Hx" the "&" is an operator and Hx
    // a name.
    if (c == u'&' && (peek(1) == u'H' || peek(1) == u'h') && IsHexDigit(peek(2))) {
      return radixNumber(position, 16);
    }
    if (c == u'&' && (peek(1) == u'O' || peek(1) == u'o') && IsOctalDigit(peek(2))) {
      return radixNumber(position, 8);
    }
    switch (c) {
      case u':':
        push(VbsTokenKind::Colon, position, 1);
        return 0;
      case u'(':
        push(VbsTokenKind::LeftParen, position, 1);
        return 0;
      case u')':
        push(VbsTokenKind::RightParen, position, 1);
        return 0;
      case u',':
        push(VbsTokenKind::Comma, position, 1);
        return 0;
      case u'.':
        push(VbsTokenKind::Dot, position, 1);
        return 0;
      case u'=':
        push(VbsTokenKind::Equal, position, 1);
        return 0;
      case u'+':
        push(VbsTokenKind::Plus, position, 1);
        return 0;
      case u'-':
        push(VbsTokenKind::Minus, position, 1);
        return 0;
      case u'*':
        push(VbsTokenKind::Star, position, 1);
        return 0;
      case u'/':
        push(VbsTokenKind::Slash, position, 1);
        return 0;
      case u'\\':
        push(VbsTokenKind::Backslash, position, 1);
        return 0;
      case u'^':
        push(VbsTokenKind::Caret, position, 1);
        return 0;
      case u'&':
        push(VbsTokenKind::Ampersand, position, 1);
        return 0;
      case u'<':
        if (peek(1) == u'>') {
          push(VbsTokenKind::NotEqual, position, 2);
        } else if (peek(1) == u'=') {
          push(VbsTokenKind::LessEqual, position, 2);
        } else {
          push(VbsTokenKind::Less, position, 1);
        }
        return 0;
      case u'>':
        if (peek(1) == u'=') {
          push(VbsTokenKind::GreaterEqual, position, 2);
        } else {
          push(VbsTokenKind::Greater, position, 1);
        }
        return 0;
      default:
        return fail(kVbsInvalidCharacter, position);
    }
  }

  // ".5" is a number, but "a.b" and "f(x).y" are member accesses.
  bool followsOperand() const {
    if (at_ == 0 || tokens_->empty()) return false;
    // Looks at the character directly before, so "a.5" gives a Dot after the name, while "a .5"
    // gives the number.
    char16_t before = text_[at_ - 1];
    return ContinuesName(before) || before == u')' || before == u']';
  }

  std::int32_t name(VbsPosition position) {
    size_t start = at_;
    while (at_ < text_.size() && ContinuesName(text_[at_])) ++at_;
    std::u16string_view word = text_.substr(start, at_ - start);
    if (word.size() > kVbsMaxNameLength) return fail(kVbsIdentifierTooLong, position);
    // The whole word is compared, so Remark is an ordinary name. The comment is dropped without a
    // token.
    if (word.size() == 3 && EqualVbsNames(word, u"rem")) {
      skipToLineEnd();
      return 0;
    }
    VbsToken token;
    token.kind = VbsTokenKind::Name;
    token.position = position;
    token.text = std::u16string(word);
    token.keyword = KeywordOf(word);
    tokens_->push_back(std::move(token));
    return 0;
  }

  // Reads a name between brackets and drops the brackets. KeywordOf is not called, so [If] can
  // serve as a name; the closing bracket has to be on the same line.
  std::int32_t bracketedName(VbsPosition position) {
    size_t start = ++at_;
    while (at_ < text_.size() && text_[at_] != u']' && !IsLineBreak(text_[at_])) ++at_;
    if (at_ >= text_.size() || text_[at_] != u']') return fail(kVbsInvalidCharacter, position);
    if (at_ - start > kVbsMaxNameLength) return fail(kVbsIdentifierTooLong, position);
    VbsToken token;
    token.kind = VbsTokenKind::Name;
    token.position = position;
    token.bracketed = true;
    token.text = std::u16string(text_.substr(start, at_ - start));
    tokens_->push_back(std::move(token));
    ++at_;
    return 0;
  }

  // Finds the end of the literal first, then converts the whole of it with strtod: "2.5e3" is read
  // through its fraction and exponent and gives the Double 2500.
  std::int32_t number(VbsPosition position) {
    size_t start = at_;
    bool real = false;
    while (IsDigit(peek())) ++at_;
    if (peek() == u'.' && IsDigit(peek(1))) {
      real = true;
      ++at_;
      while (IsDigit(peek())) ++at_;
    } else if (peek() == u'.' && !StartsName(peek(1))) {
      // A letter after the dot would have left it unread, to become a Dot token.
      real = true;  // "1." is a Double
      ++at_;
    }
    if (peek() == u'e' || peek() == u'E') {
      size_t exponent = at_ + 1;
      if (exponent < text_.size() && (text_[exponent] == u'+' || text_[exponent] == u'-')) {
        ++exponent;
      }
      // An "e" straight after the digits commits to an exponent, so "1e" or "1e+" is an error and
      // not 1 followed by a name.
      if (exponent >= text_.size() || !IsDigit(text_[exponent])) {
        return fail(kVbsInvalidNumber, position);
      }
      real = true;
      at_ = exponent;
      while (IsDigit(peek())) ++at_;
    }
    std::string digits;
    digits.reserve(at_ - start);
    for (size_t i = start; i < at_; ++i) digits.push_back(static_cast<char>(text_[i]));
    VbsToken token;
    token.position = position;
    double value = std::strtod(digits.c_str(), nullptr);
    // strtod gives infinity for a value that is too large, such as 1e999.
    if (!std::isfinite(value)) return fail(kVbsInvalidNumber, position);
    // 32767 is an Integer, 32768 a Long, and 2147483648 no longer fits and becomes a Double. A
    // literal with a fraction or an exponent is a Double whatever its value, so 1e2 is one too.
    if (!real && value <= 2147483647.0) {
      token.kind = VbsTokenKind::Integer;
      token.integer = static_cast<std::int64_t>(value);
      token.isLong = token.integer > 32767;
    } else {
      token.kind = VbsTokenKind::Double;
      token.real = value;
    }
    tokens_->push_back(std::move(token));
    return 0;
  }

  // &H and &O literals: up to 16 bits an Integer, up to 32 a Long, both
  // taking the sign of their top bit (&HFFFF is -1); a trailing "&" makes
  // a Long of any value.
  std::int32_t radixNumber(VbsPosition position, int radix) {
    at_ += 2;
    std::uint64_t value = 0;
    bool digitsLeft = true;
    while (at_ < text_.size() &&
           (radix == 16 ? IsHexDigit(text_[at_]) : IsOctalDigit(text_[at_]))) {
      value = value * static_cast<std::uint64_t>(radix) +
              static_cast<std::uint64_t>(HexValue(text_[at_]));
      // The flag stays set once value has passed 32 bits, so it holds even if a very long literal
      // wraps the 64-bit value later. The digits are still read to the end.
      if (value > 0xFFFFFFFFu) digitsLeft = false;
      ++at_;
    }
    if (!digitsLeft) return fail(kVbsInvalidNumber, position);
    bool forceLong = peek() == u'&';
    if (forceLong) ++at_;
    VbsToken token;
    token.kind = VbsTokenKind::Integer;
    token.position = position;
    if (value <= 0xFFFF && !forceLong) {
      // The step through int16_t gives the sign: &HFFFF is 65535 and becomes -1, while &HFFFF&
      // takes the other branch and stays 65535.
      token.integer = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    } else {
      token.integer = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
      token.isLong = true;
    }
    tokens_->push_back(std::move(token));
    return 0;
  }

  std::int32_t string(VbsPosition position) {
    ++at_;
    std::u16string contents;
    while (true) {
      if (at_ >= text_.size() || IsLineBreak(text_[at_])) {
        return fail(kVbsUnterminatedString, position);
      }
      char16_t c = text_[at_++];
      if (c == u'"') {
        // A quote followed by another stands for one quote in the contents: "a""b" yields a"b. A
        // single one ends the literal.
        if (peek() != u'"') break;
        ++at_;
      }
      contents.push_back(c);
    }
    VbsToken token;
    token.kind = VbsTokenKind::String;
    token.position = position;
    token.text = std::move(contents);
    tokens_->push_back(std::move(token));
    return 0;
  }

  // Keeps the text between the signs as it stands; whether it is a valid date is not decided here.
  // "##" is refused as empty.
  std::int32_t date(VbsPosition position) {
    size_t start = ++at_;
    while (at_ < text_.size() && text_[at_] != u'#' && !IsLineBreak(text_[at_])) ++at_;
    if (at_ >= text_.size() || text_[at_] != u'#' || at_ == start) {
      return fail(kVbsInvalidCharacter, position);
    }
    VbsToken token;
    token.kind = VbsTokenKind::Date;
    token.position = position;
    token.text = std::u16string(text_.substr(start, at_ - start));
    tokens_->push_back(std::move(token));
    ++at_;
    return 0;
  }

  // A view, so the caller's text must stay alive during the scan; names and strings are copied
  // into their tokens.
  std::u16string_view text_;
  std::vector<VbsToken>* tokens_;
  VbsError* error_;
  size_t at_ = 0;
  size_t lineStart_ = 0;
  int line_ = 0;
};

}  // namespace

// Earlier contents of tokens are dropped. error is written only on failure, so a caller has to go
// by the returned status, where 0 is success.
std::int32_t LexVbs(std::u16string_view text, std::vector<VbsToken>* tokens, VbsError* error) {
  tokens->clear();
  VbsLexer lexer(text, tokens, error);
  return lexer.run();
}

}  // namespace norvane
