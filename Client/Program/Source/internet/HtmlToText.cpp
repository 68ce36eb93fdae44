/*
 * Renders HTML as plain UTF-16 text without building a tree. Rendition::run first unifies the line
 * ends, then walks the text once: it hands tags to tag(), which sets the head and script states or
 * writes a break, and sends references and characters to visible(). A meta tag in the head swaps
 * the character table, so it affects only the text after it. Two flags, for the last space and the
 * last break, keep spaces and division breaks from piling up. An unclosed comment or tag ends the
 * output at that point.
 */
#include "Client/Program/Source/internet/HtmlToText.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstdint>
#include <optional>

#include "Client/Program/Source/internet/HtmlEntities.h"

namespace norvane {

namespace {

using CharTable = std::array<char16_t, 256>;

// The 256 characters of an 8-bit character set through ICU's converter; a
// byte the set leaves undefined reads as U+FFFD.
std::optional<CharTable> TableOf(const char* converterName) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(converterName, &status);
  if (U_FAILURE(status) || converter == nullptr) return std::nullopt;
  CharTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    UChar out[4] = {};
    // ICU calls do nothing when given a status that already holds a failure, so without this reset
    // one bad byte would turn all the later ones into U+FFFD.
    status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, out, 4, &in, 1, &status);
    table[static_cast<std::size_t>(byte)] =
        U_SUCCESS(status) && length == 1 ? static_cast<char16_t>(out[0]) : u'\uFFFD';
  }
  ucnv_close(converter);
  return table;
}

const CharTable& Windows1252() {
  static const CharTable table = TableOf("windows-1252").value_or(CharTable{});
  return table;
}

// The converter of a character-set name as a meta tag gives it (upper
// case), or null when the name is none of those known; "" for UTF-8.
const char* ConverterForCharset(std::u16string_view name) {
  std::string ascii;
  for (char16_t c : name) {
    if (c > 0x7F) return nullptr;
    ascii += static_cast<char>(c);
  }
  if (ascii == "UTF-8") return "";
  // The Latin-1 and ASCII names share the Windows-1252 table, which also gives characters to bytes
  // 80 to 9F, such as the euro sign for 80.
  if (ascii == "WINDOWS-1252" || ascii == "CP1252" || ascii == "ISO-8859-1" ||
      ascii == "ISO8859-1" || ascii == "ISO_8859-1" || ascii == "US-ASCII") {
    return "windows-1252";
  }
  static const char* const kWindows[] = {"windows-1250", "windows-1251", "windows-1252",
                                         "windows-1253", "windows-1254", "windows-1255",
                                         "windows-1256", "windows-1257", "windows-1258"};
  for (int page = 0; page < 9; ++page) {
    const std::string digits = "125" + std::to_string(page);
    // The loop number is both the last digit of the name and the index: "CP1251" matches at page 1
    // and gives kWindows[1], so the array must keep its order.
    if (ascii == "WINDOWS-" + digits || ascii == "CP" + digits) return kWindows[page];
  }
  if (ascii == "WINDOWS-874" || ascii == "CP874") return "windows-874";
  if (ascii == "KOI8-R") return "KOI8-R";
  static const char* const kIso[] = {"ISO-8859-2", "ISO-8859-3",  "ISO-8859-4",
                                     "ISO-8859-5", "ISO-8859-7",  "ISO-8859-8",
                                     "ISO-8859-9", "ISO-8859-10", "ISO-8859-15"};
  for (const char* iso : kIso) {
    // The part keeps its hyphen: "ISO-8859-5" gives "-5", which then also matches "ISO8859-5" and
    // "ISO_8859-5".
    const std::string part = iso + 8;  // the number after "ISO-8859"
    if (ascii == std::string("ISO-8859") + part || ascii == std::string("ISO8859") + part ||
        ascii == std::string("ISO_8859") + part) {
      return iso;
    }
  }
  return nullptr;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool StartsWithName(std::u16string_view text, std::u16string_view name) {
  if (text.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Upper(text[i]) != Upper(name[i])) return false;
  }
  return true;
}

// The tag is name itself: the name alone, or followed by a character up to
// U+0020.
bool IsTagNamed(std::u16string_view tag, std::u16string_view name) {
  // With the name "p" this accepts "p class=x" but not "pre". The length test comes first so that
  // the index stays inside the tag.
  return StartsWithName(tag, name) && (tag.size() == name.size() || tag[name.size()] <= 0x20);
}

// Drops white space and control characters too, so that "CHARSET = cp1251" is found as
// "CHARSET=CP1251".
std::u16string StrippedUpper(std::u16string_view tag) {
  std::u16string out;
  for (char16_t c : tag) {
    if (c > 0x20) out += Upper(c);
  }
  return out;
}

// Holds the state of one text and serves for one run. It must not be copied, because table_ may
// point at its own chosen_.
class Rendition {
 public:
  std::u16string run(std::u16string_view html);

 private:
  void tag(std::u16string_view tag);
  void headTag(std::u16string_view tag);
  void lineBreak() {
    output_ += u"\r\n";
    justBroke_ = true;
  }
  void visible(char32_t code) {
    if (code > 0xFFFF) {
      // Makes a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D and
      // whose lower ten bits give DE00.
      code -= 0x10000;
      output_ += static_cast<char16_t>(0xD800 + (code >> 10));
      output_ += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      output_ += static_cast<char16_t>(code);
    }
    lastWasSpace_ = false;
    justBroke_ = false;
  }
  // The code of the reference text between "&" and ";", 0 when unknown.
  static char32_t referenceCode(std::u16string_view reference);

  std::u16string output_;
  // Null stands for UTF-8; otherwise this points at the shared Windows-1252 table or at chosen_.
  const CharTable* table_ = &Windows1252();
  std::optional<CharTable> chosen_;
  bool inHead_ = false;
  bool inScript_ = false;
  // Both flags start as true, so that leading white space and a leading div write nothing.
  bool lastWasSpace_ = true;
  bool justBroke_ = true;
};

char32_t Rendition::referenceCode(std::u16string_view reference) {
  if (reference.empty() || reference[0] != u'#') {
    std::string name;
    for (char16_t c : reference) {
      if (c > 0x7F) return 0;
      name += static_cast<char>(c);
    }
    return NamedReferenceCode(name);
  }
  reference.remove_prefix(1);
  const bool hex = !reference.empty() && (reference[0] == u'x' || reference[0] == u'X');
  if (hex) reference.remove_prefix(1);
  if (reference.empty()) return 0;
  char32_t code = 0;
  for (char16_t c : reference) {
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) return 0;
    code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    // Checked after each digit, so the sum cannot overflow: 0x10FFFF * 16 + 15 still fits in 32
    // bits.
    if (code > 0x10FFFF) return 0;
  }
  // Half a surrogate pair is no character and would spoil the UTF-16 output.
  return code >= 0xD800 && code <= 0xDFFF ? 0 : code;
}

void Rendition::headTag(std::u16string_view tag) {
  if (StartsWithName(tag, u"/head")) {
    inHead_ = false;
    return;
  }
  if (!StartsWithName(tag, u"meta")) return;
  const std::u16string meta = StrippedUpper(tag);
  const std::size_t equiv = meta.find(u"HTTP-EQUIV=");
  if (equiv == std::u16string::npos) return;
  // Searched from HTTP-EQUIV= on, so a CHARSET= that stands before it does not count.
  const std::size_t charset = meta.find(u"CHARSET=", equiv);
  if (charset == std::u16string::npos) return;
  const std::size_t start = charset + 8;
  const std::size_t end = meta.find_first_of(u"\";'", start);
  const char* converter = ConverterForCharset(
      std::u16string_view(meta).substr(start, end == std::u16string::npos ? end : end - start));
  if (converter == nullptr) return;
  if (*converter == 0) {
    table_ = nullptr;  // UTF-8: the characters as they are
    return;
  }
  // Stored before table_ points at it. If ICU cannot open the converter, Windows-1252 serves
  // instead.
  chosen_ = TableOf(converter);
  table_ = chosen_ ? &*chosen_ : &Windows1252();
}

void Rendition::tag(std::u16string_view tag) {
  // The head state is tested before the script state, so a script tag inside the head never sets
  // inScript_.
  if (inHead_) {
    headTag(tag);
    return;
  }
  if (inScript_) {
    if (StartsWithName(StrippedUpper(tag), u"/script")) inScript_ = false;
    return;
  }
  if (IsTagNamed(tag, u"head")) {
    inHead_ = true;
  } else if (IsTagNamed(tag, u"p") || StartsWithName(tag, u"br")) {
    lineBreak();
  } else if (StartsWithName(tag, u"script") && tag.find(u'/') == std::u16string_view::npos) {
    inScript_ = true;
  } else if (StartsWithName(tag, u"div") || StartsWithName(tag, u"/div")) {
    // In "x<p><div>y" the p has already broken the line and nothing visible followed, so the div
    // adds nothing. White space alone does not clear justBroke_.
    if (!justBroke_) output_ += u"\r\n";
    justBroke_ = true;
  }
}

std::u16string Rendition::run(std::u16string_view html) {
  // Every line end (CR LF, LF CR, CR, LF) as one LF.
  std::u16string text;
  text.reserve(html.size());
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char16_t c = html[i];
    if (c == u'\r' || c == u'\n') {
      const char16_t pair = c == u'\r' ? u'\n' : u'\r';
      if (i + 1 < html.size() && html[i + 1] == pair) ++i;
      text += u'\n';
    } else {
      text += c;
    }
  }
  const std::u16string_view work(text);
  for (std::size_t at = 0; at < work.size();) {
    const char16_t c = work[at];
    // Comments are tested before tags because they may contain ">". The search for the end starts
    // after the opening dashes, so "<!-->" does not close itself.
    if (c == u'<' && work.substr(at + 1, 3) == u"!--") {
      const std::size_t end = work.find(u"-->", at + 4);
      if (end == std::u16string_view::npos) break;
      at = end + 3;
      continue;
    }
    if (c == u'<') {
      const std::size_t end = work.find(u'>', at + 1);
      if (end == std::u16string_view::npos) break;
      tag(work.substr(at + 1, end - at - 1));
      at = end + 1;
      continue;
    }
    // Stands after the tag step, so that "/head" is still seen, and before the reference step, so
    // that an "&" in a title cannot end the text.
    if (inHead_) {
      ++at;
      continue;
    }
    if (c == u'&') {
      const std::size_t end = work.find(u';', at + 1);
      if (end == std::u16string_view::npos) break;
      const char32_t code = referenceCode(work.substr(at + 1, end - at - 1));
      // Drops control codes and the 0 of an unknown reference. A space written as "&#32;" goes
      // through visible() and is not collapsed.
      if (code >= 0x20) visible(code);
      at = end + 1;
      continue;
    }
    if (c > 0x20) {
      if (c > 0xFF || table_ == nullptr) {
        visible(c);
      } else {
        visible((*table_)[c]);
      }
    } else if (!lastWasSpace_) {
      output_ += u' ';
      lastWasSpace_ = true;
    } else {
      lastWasSpace_ = true;
    }
    ++at;
  }
  return std::move(output_);
}

}  // namespace

std::u16string HtmlToText(std::u16string_view html) { return Rendition().run(html); }

}  // namespace norvane
