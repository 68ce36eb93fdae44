/*
 * Converts field text to and from its written forms: plain, with asterisks before indexed words,
 * and XML with or without <x> runs around them. AppendFieldText writes UTF-16 units out;
 * ParseFieldText reads bytes back into cells through a parser that lives for one call. Both sides
 * share one convention: separators are the codes 2 to 7, and the low bit of a separator tells
 * whether the word after it is indexed. The tests against qvxTextXML need both XML forms to be
 * numbered from it upwards.
 */
#include "Client/Program/Source/automation/FieldTextForms.h"

#include <cstddef>
#include <string>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::automation {
namespace {

// Each separator has two codes: the odd one stands before a plain word, the one below it (2, 4 or
// 6) before an indexed word.
constexpr std::uint8_t kSpaceOdd = 3;
constexpr std::uint8_t kBreakOdd = 5;
constexpr std::uint8_t kTabOdd = 7;
constexpr std::uint8_t kPlainAttribute = 1;
constexpr std::uint8_t kIndexedAttribute = 2;
// The longest entity or character reference read after "&" ("#x10FFFF").
constexpr std::size_t kLongestReference = 10;

bool IsSeparatorUnit(char16_t unit) { return unit >= 2 && unit <= 7; }

// Only the kind of white space is written here, so 4 and 5 both give a line break; the caller
// writes the index mark.
void AppendSeparator(std::int32_t form, char16_t code, std::u16string* out) {
  if (code <= 3) {
    out->push_back(u' ');
  } else if (code <= 5) {
    out->append(form >= qvxTextXML ? u"\r\n" : u"\n");
  } else {
    out->push_back(u'\t');
  }
}

// One character of a word at units[*i] in an XML form; a surrogate pair
// makes one reference.
void AppendXmlCharacter(std::u16string_view units, std::size_t* i, std::u16string* out) {
  const char16_t unit = units[*i];
  if (unit == u'&') {
    out->append(u"&amp;");
  } else if (unit == u'<') {
    out->append(u"&lt;");
  } else if (unit == u'>') {
    out->append(u"&gt;");
  } else if (unit < 0x80) {
    out->push_back(unit);
  } else {
    // The units 0xD83D 0xDE00 join to 0x1F600 and are written as "&#128512;".
    std::uint32_t code = unit;
    if (unit >= 0xD800 && unit < 0xDC00 && *i + 1 < units.size() && units[*i + 1] >= 0xDC00 &&
        units[*i + 1] < 0xE000) {
      code = 0x10000 + ((unit - 0xD800u) << 10) + (units[*i + 1] - 0xDC00u);
      // Steps onto the low half; the caller's loop then steps past it.
      ++*i;
    }
    const std::string number = "&#" + std::to_string(code) + ";";
    out->append(number.begin(), number.end());
  }
}

}  // namespace

// Separators are held back until the next word starts, because the last one decides that word's
// mark and a closing tag has to go before them. The units a, 2, b with firstMarked false give "a
// *b" in the index form and "a <x>b</x>" in the XML index form.
void AppendFieldText(std::int32_t form, std::u16string_view units, bool firstMarked,
                     std::u16string* out) {
  // Serves a text that begins with a word, which has no separator to tell its state.
  bool marked = firstMarked;
  bool open = false;
  bool leadingStars = false;
  std::u16string separators;
  bool atWordStart = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit == 0) continue;
    if (IsSeparatorUnit(unit)) {
      separators.push_back(unit);
      atWordStart = true;
      continue;
    }
    if (atWordStart) {
      // The separator just before a word says whether it is indexed.
      if (!separators.empty()) marked = (separators.back() & 1) == 0;
      // A run stays open across neighbouring indexed words, so two of them give "<x>a b</x>".
      if (open && !marked) {
        out->append(u"</x>");
        open = false;
      }
      for (const char16_t code : separators) AppendSeparator(form, code, out);
      separators.clear();
      if (form == qvxTextIndex && marked) out->push_back(u'*');
      if (form == qvxTextXMLIndex && marked && !open) {
        out->append(u"<x>");
        open = true;
      }
      leadingStars = true;
      atWordStart = false;
    }
    if (unit != u'*') leadingStars = false;
    // Asterisks that begin a word are doubled to keep them apart from the index mark: "*a" is
    // written "**a" when plain and "***a" when indexed. Later ones in the word are written once.
    if (form == qvxTextIndex && leadingStars) {
      out->append(u"**");
    } else if (form >= qvxTextXML) {
      AppendXmlCharacter(units, &i, out);
    } else {
      out->push_back(unit);
    }
  }
  // Trailing separators have no word after them, so they are written outside the run.
  if (open) out->append(u"</x>");
  for (const char16_t code : separators) AppendSeparator(form, code, out);
}

namespace {

// Reads the bytes from left to right into cells. parse sends asterisk runs, references and tags to
// their own readers, each of which leaves the index on its last character for the loop to step
// past; other bytes, and what references decode to, go through character. The cells are complete
// only when parse returns true.
class FieldTextParser {
 public:
  FieldTextParser(std::int32_t form, std::int32_t indexMode, bool utf8)
      : form_(form), mode_(indexMode), utf8_(utf8) {}

  bool parse(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(text[i]);
      if (form_ == qvxTextIndex && wordStart_ && byte == '*') {
        std::size_t stars = 0;
        while (i + stars < text.size() && text[i + stars] == '*') ++stars;
        starRun(stars);
        i += stars - 1;
        continue;
      }
      if (form_ >= qvxTextXML && byte == '&') {
        if (!reference(text, &i)) return false;
        continue;
      }
      if (form_ >= qvxTextXML && byte == '<') {
        // The XML form without index marks accepts no tags, so a bare "<" fails the whole text
        // there.
        if (form_ == qvxTextXML || !tag(text, &i)) return false;
        continue;
      }
      character(byte);
    }
    // An <x> left open fails the text.
    return depth_ == 0;
  }

  std::vector<TextCell> cells;

 private:
  // A byte of the text as it was typed: white space separates, the rest
  // belongs to a word.
  void character(std::uint32_t byte) {
    const bool lineEnd = byte == '\r' || byte == '\n';
    // Only a differing second character is swallowed: CR LF is one break, CR CR is two, and CR LF
    // CR LF is two because the pair resets lastBreak_.
    if (lineEnd && lastBreak_ != 0 && lastBreak_ != byte) {
      // The second half of a CR LF or LF CR pair.
      lastBreak_ = 0;
      return;
    }
    lastBreak_ = lineEnd ? byte : 0;
    if (byte == '\t') {
      separator(kTabOdd);
    } else if (byte == ' ') {
      separator(kSpaceOdd);
    } else if (lineEnd) {
      separator(kBreakOdd);
    } else {
      cells.push_back(MakeCell(static_cast<std::uint8_t>(byte), attribute()));
      wordStart_ = false;
    }
  }

  std::uint8_t attribute() const {
    // The normal form has no marks of its own, so the mode decides for the whole text: below 2
    // plain, from 2 on indexed.
    if (form_ == qvxTextNormal) return mode_ < 2 ? kPlainAttribute : kIndexedAttribute;
    return attribute_;
  }

  void separator(std::uint8_t oddCode) {
    bool even = false;
    if (form_ == qvxTextNormal) {
      even = mode_ >= 2;
    } else if (form_ == qvxTextIndex) {
      // The code stays odd here because the asterisks that would index the next word are not read
      // yet; starRun makes it even afterwards.
      attribute_ = mode_ == 3 ? kIndexedAttribute : kPlainAttribute;
    } else {
      even = marked_;
    }
    cells.push_back(MakeCell(static_cast<std::uint8_t>(even ? oddCode - 1 : oddCode), attribute()));
    wordStart_ = true;
  }

  // k asterisks at the start of a word: an odd run indexes the word; half
  // of them (rounded down) are the word's own.
  void starRun(std::size_t stars) {
    lastBreak_ = 0;
    // Five asterisks index the word and leave it two; four also leave two but do not index it.
    if (stars % 2 == 1) {
      attribute_ = mode_ == 0 ? kPlainAttribute : kIndexedAttribute;
      // Goes back over the whole run of separators, so two spaces stored as 3 3 become 2 2.
      for (std::size_t at = cells.size(); at > 0 && IsSeparatorChar(CellChar(cells[at - 1]));
           --at) {
        cells[at - 1] =
            MakeCell(static_cast<std::uint8_t>(CellChar(cells[at - 1]) & ~1u), attribute_);
      }
    }
    for (std::size_t n = 0; n < stars / 2; ++n) cells.push_back(MakeCell('*', attribute_));
    wordStart_ = false;
  }

  // "&name;" or "&#n;" / "&#xh;" at text[*i]; *i ends on its ";".
  bool reference(std::string_view text, std::size_t* i) {
    const std::size_t end = text.find(';', *i + 1);
    if (end == std::string_view::npos || end - *i - 1 > kLongestReference) return false;
    const std::string_view name = text.substr(*i + 1, end - *i - 1);
    *i = end;
    static constexpr struct {
      std::string_view name;
      char character;
    } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& entity : kEntities) {
      if (name == entity.name) {
        // Goes straight to character and not back through parse, so a decoded "<" or "&" stays
        // text.
        character(static_cast<std::uint8_t>(entity.character));
        return true;
      }
    }
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t code = 0;
    for (const char c : digits) {
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      code = code * (hex ? 16 : 10) + digit;
      // Tested after each digit, which keeps code far below the 32-bit limit however many digits
      // follow.
      if (code > 0x10FFFF) return false;
    }
    return codePoint(code);
  }

  bool codePoint(std::uint32_t code) {
    // White space given by number acts as if typed, so "&#13;&#10;" is one break.
    if (code == 9 || code == 10 || code == 13 || code == 32) {
      character(code);
      return true;
    }
    // A control character would make a separator or an empty cell, which
    // no typed text holds.
    if (code < 32 || (code >= 0xD800 && code < 0xE000)) return false;
    // Outside UTF-8 a code up to 0xFF is taken as the byte itself. In UTF-8 "&#233;" goes on to
    // the conversion below and becomes two cells, 0xC3 and 0xA9.
    if (code < 0x80 || (code <= 0xFF && !utf8_)) {
      character(code);
      return true;
    }
    std::u16string wide;
    // Splits 0x1F600 into 0xD83D and 0xDE00, the reverse of the joining in AppendXmlCharacter.
    if (code >= 0x10000) {
      wide.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code));
    }
    for (const char c : utf8_ ? Utf16ToUtf8(wide) : Utf16ToAnsiText(wide)) {
      character(static_cast<std::uint8_t>(c));
    }
    return true;
  }

  // A tag from text[*i] ("<") to its ">": <x> opens an indexed run, </x>
  // closes it, <x/> is nothing; only the outermost element counts.
  bool tag(std::string_view text, std::size_t* i) {
    const std::size_t end = text.find('>', *i + 1);
    if (end == std::string_view::npos) return false;
    std::string letters;
    for (std::size_t at = *i + 1; at < end; ++at) {
      const auto c = static_cast<std::uint8_t>(text[at]);
      // White space inside a tag is dropped, so "< / x >" reads as "/x".
      if (c <= ' ') continue;
      if (c != '/' && c != 'x') return false;
      letters.push_back(static_cast<char>(c));
    }
    *i = end;
    // A tag between CR and LF keeps them apart, and they count as two breaks.
    lastBreak_ = 0;
    if (letters == "x/") return true;
    if (letters == "x") {
      // Inner elements change only the depth: "<x><x>a</x>b</x>" is one run.
      if (depth_++ == 0) markRun(mode_ != 0);
      return true;
    }
    if (letters == "/x") {
      // A closing tag without an open element fails the text.
      if (depth_ == 0) return false;
      if (--depth_ == 0) markRun(mode_ == 3);
      return true;
    }
    return false;
  }

  // The text from here on is (not) indexed; a separator just before the
  // tag takes the new state.
  void markRun(bool marked) {
    marked_ = marked;
    attribute_ = marked ? kIndexedAttribute : kPlainAttribute;
    // In "a <x>b</x>" the space was stored as 3 before the tag was seen and becomes 2 here; a run
    // that closes just after a space turns 2 back into 3.
    if (!cells.empty() && IsSeparatorChar(CellChar(cells.back()))) {
      const std::uint8_t code = CellChar(cells.back());
      cells.back() =
          MakeCell(static_cast<std::uint8_t>(marked ? code & ~1u : code | 1u), attribute_);
    }
  }

  std::int32_t form_;
  std::int32_t mode_;
  bool utf8_;
  std::uint8_t attribute_ = kPlainAttribute;
  // The state that the next separator takes in the XML index form; attribute_ is what the cells
  // themselves carry.
  bool marked_ = false;
  // True from the start, so asterisks at the very beginning count as a mark.
  bool wordStart_ = true;
  std::int32_t depth_ = 0;
  // The CR or LF just read while it may still be the first half of a pair, otherwise 0.
  std::uint32_t lastBreak_ = 0;
};

}  // namespace

bool ParseFieldText(std::int32_t form, std::int32_t indexMode, std::string_view bytes, bool utf8,
                    std::vector<TextCell>* cells) {
  if (!IsTextForm(form)) return false;
  FieldTextParser parser(form, indexMode, utf8);
  // The caller's cells are replaced only after the whole text has parsed; on failure they keep
  // what they held.
  if (!parser.parse(bytes)) return false;
  *cells = std::move(parser.cells);
  return true;
}

}  // namespace norvane::automation
