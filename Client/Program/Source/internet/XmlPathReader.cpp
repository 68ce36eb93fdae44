/*
 * Parses an XML document with expat and reports elements and text together with the
 * slash-separated path of the enclosing element. XML 1.0 forbids most control characters, so the
 * document is first rewritten with each of them as a pair of private-use characters that expat
 * accepts, and the pairs are turned back just before text is reported. Expat's handlers are static
 * functions that find their reader through the user data. They collect character data until the
 * next tag, so that a run of text arrives in one piece and under the right path.
 */
#include "Client/Program/Source/internet/XmlPathReader.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {

namespace {

// The escape: U+F700 followed by U+F700 + n stands for the control n, and a
// U+F700 of the document itself is doubled. The private-use block keeps it
// clear of every character a service would send on purpose, and the
// doubling keeps even that one whole.
constexpr char16_t kEscape = 0xF700;
// kEscape in UTF-8; the two constants must change together.
constexpr const char kEscapeBytes[] = "\xEF\x9C\x80";

// Tab, LF and CR are left out because XML allows them as they are. Zero is not covered.
bool EscapedControl(std::uint32_t code) {
  return code >= 1 && code < 0x20 && code != '\t' && code != '\n' && code != '\r';
}

// U+F700 + n is EF 9C followed by 0x80 + n, which holds since n is below 0x20. The control 1
// becomes U+F700 U+F701, bytes EF 9C 80 EF 9C 81.
void AppendEscapedControl(std::string& out, std::uint32_t code) {
  out += kEscapeBytes;
  out += '\xEF';
  out += '\x9C';
  out += static_cast<char>(0x80 + code);
}

// A numeric character reference at text (starting "&#"): its value and
// length, or false when it is none (or too long to be one that matters).
bool ReadCharacterReference(const char* text, std::int64_t left, std::uint32_t* value,
                            std::int64_t* length) {
  std::int64_t at = 2;
  const bool hex = at < left && (text[at] == 'x' || text[at] == 'X');
  if (hex) ++at;
  const std::int64_t digitsStart = at;
  std::uint32_t code = 0;
  // Eight digits at most keep the value within 32 bits, even in hexadecimal. With a ninth digit
  // the test for ";" below fails, and the reference is left for expat to judge.
  for (; at < left && at - digitsStart < 8; ++at) {
    const char c = text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  // For "&#x1;" the digits end at index 4, where the semicolon stands, and the length returned is
  // 5.
  if (at == digitsStart || at >= left || text[at] != ';') return false;
  *value = code;
  *length = at + 1;
  return true;
}

// The escape is UTF-8: a document its declaration names in another
// encoding is left as it is.
bool DeclaredNotUtf8(const char* bytes, std::int64_t length) {
  // Without a declaration the document counts as UTF-8, the XML default.
  if (length < 5 || std::memcmp(bytes, "<?xml", 5) != 0) return false;
  // The declaration stands at the very start, so a short stretch is enough to search.
  const std::string_view head(bytes, static_cast<std::size_t>(std::min<std::int64_t>(length, 200)));
  const std::size_t end = head.find("?>");
  const std::size_t at = head.substr(0, end).find("encoding");
  if (at == std::string_view::npos) return false;
  const std::size_t quote = head.find_first_of("\"'", at);
  if (quote == std::string_view::npos || quote + 6 > head.size()) return false;
  std::string name;
  // Folded to upper case, since encoding names ignore case: "utf-8" must be recognised too.
  for (std::size_t i = quote + 1; i < head.size() && head[i] != head[quote]; ++i) {
    name += static_cast<char>(head[i] >= 'a' && head[i] <= 'z' ? head[i] - 32 : head[i]);
  }
  return name != "UTF-8";
}

}  // namespace

std::string EscapeXmlControls(const char* bytes, std::int64_t length) {
  if (DeclaredNotUtf8(bytes, length)) return std::string(bytes, static_cast<std::size_t>(length));
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  // Inside CDATA "&#1;" is five ordinary characters, not a reference, so references are replaced
  // only outside it. Raw controls and U+F700 are escaped in both places.
  bool inCdata = false;
  for (std::int64_t at = 0; at < length;) {
    const char* here = bytes + at;
    const std::int64_t left = length - at;
    const auto byte = static_cast<unsigned char>(*here);
    if (EscapedControl(byte)) {
      AppendEscapedControl(out, byte);
      ++at;
      continue;
    }
    // Doubled so that the way back can tell a U+F700 of the document from the start of an escape.
    if (left >= 3 && std::memcmp(here, kEscapeBytes, 3) == 0) {
      out += kEscapeBytes;
      out += kEscapeBytes;
      at += 3;
      continue;
    }
    if (!inCdata && left >= 9 && std::memcmp(here, "<![CDATA[", 9) == 0) {
      inCdata = true;
      out.append(here, 9);
      at += 9;
      continue;
    }
    if (inCdata && left >= 3 && std::memcmp(here, "]]>", 3) == 0) {
      inCdata = false;
      out.append(here, 3);
      at += 3;
      continue;
    }
    std::uint32_t code = 0;
    std::int64_t referenceLength = 0;
    if (!inCdata && left >= 2 && here[0] == '&' && here[1] == '#' &&
        ReadCharacterReference(here, left, &code, &referenceLength)) {
      if (EscapedControl(code)) {
        AppendEscapedControl(out, code);
        at += referenceLength;
        continue;
      }
      // Expat would expand this reference to a single U+F700, which could then be taken for an
      // escape, so it is doubled like the raw character.
      if (code == kEscape) {
        out += kEscapeBytes;
        out += kEscapeBytes;
        at += referenceLength;
        continue;
      }
    }
    // References to other characters pass through unchanged, and expat expands them.
    out += *here;
    ++at;
  }
  return out;
}

// Works in place: the result is at most as long as the input, so writing cannot overtake reading.
// The new length is returned, and the units beyond it are left over.
std::int32_t UnescapeXmlControls(char16_t* text, std::int32_t length) {
  std::int32_t to = 0;
  for (std::int32_t at = 0; at < length; ++at) {
    char16_t unit = text[at];
    if (unit == kEscape && at + 1 < length) {
      const char16_t next = text[at + 1];
      // F700 F701 gives the control 1 and F700 F700 gives one F700. Before any other unit, or at
      // the end, F700 is kept as it is.
      if (next == kEscape || (next > kEscape && next < kEscape + 0x20)) {
        unit = next == kEscape ? kEscape : static_cast<char16_t>(next - kEscape);
        // Consumes the second half, so that in F700 F700 F701 the middle unit does not begin
        // another escape.
        ++at;
      }
    }
    text[to++] = unit;
  }
  return to;
}

XmlPathReader::XmlPathReader() {
  parser_ = XML_ParserCreate(nullptr);
  // A failure here leaves parser_ null, which parse() reports as kXmlNoParser.
  if (parser_ == nullptr) return;
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XmlPathReader::startHandler, &XmlPathReader::endHandler);
  XML_SetCharacterDataHandler(parser_, &XmlPathReader::charHandler);
}

XmlPathReader::~XmlPathReader() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
}

// The whole document goes to expat as its final buffer. Expat takes nothing more after that
// without a reset, so one reader serves one document.
int XmlPathReader::parse(const char* bytes, std::int64_t length) {
  errorText_.clear();
  if (parser_ == nullptr) return kXmlNoParser;
  if (bytes == nullptr || length < 0) length = 0;
  const std::string escaped = EscapeXmlControls(bytes, length);
  // XML_Parse takes an int length. The check comes after escaping because escaping makes the text
  // longer: one control byte becomes six.
  if (escaped.size() > static_cast<std::size_t>(INT32_MAX)) return kXmlOutOfMemory;
  const XML_Status status =
      XML_Parse(parser_, escaped.data(), static_cast<int>(escaped.size()), XML_TRUE);
  // A malformed document can stop inside an element, with text still waiting; that text is dropped
  // without a call to onChars.
  path_.clear();
  pendingText_.clear();
  if (status == XML_STATUS_OK) return kXmlParsed;
  const XML_Error error = XML_GetErrorCode(parser_);
  if (error == XML_ERROR_NO_MEMORY) return kXmlOutOfMemory;
  const char* text = XML_ErrorString(error);
  // Expat counts lines from 1 but columns from 0, hence the 1 added to the column.
  errorText_ = std::string(text != nullptr ? text : "XML error") + " at line " +
               std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
  return kXmlMalformed;
}

void XmlPathReader::onStart(const char*, const char*, const char**) {}
void XmlPathReader::onEnd(const char*, const char*) {}
void XmlPathReader::onDone() {}

// Expat may deliver one run of text in several calls, even between the halves of an escape pair,
// so the pieces are joined before they are unescaped.
void XmlPathReader::flushText() {
  if (pendingText_.length() == 0) return;
  std::u16string text(pendingText_.text(), static_cast<std::size_t>(pendingText_.length()));
  pendingText_.clear();
  text.resize(static_cast<std::size_t>(
      UnescapeXmlControls(text.data(), static_cast<std::int32_t>(text.size()))));
  onChars(path_.c_str(), text.c_str());
}

// Pending text is flushed before the path grows, so it is reported under the element that holds
// it. For b in <a><b>, onStart gets the path "/a" and the name "b", and only then does the path
// become "/a/b". Attributes are handed on as expat gives them, escape pairs included.
void XmlPathReader::startHandler(void* data, const char* name, const char** attributes) {
  auto* reader = static_cast<XmlPathReader*>(data);
  reader->flushText();
  const std::string ansiName = Utf8ToAnsiText(name);
  reader->onStart(reader->path_.c_str(), ansiName.c_str(), attributes);
  reader->path_ += '/';
  reader->path_ += ansiName;
}

void XmlPathReader::endHandler(void* data, const char* name) {
  auto* reader = static_cast<XmlPathReader*>(data);
  // Must precede the shortening of the path: the text belongs to the element now ending. onEnd
  // then receives the same parent path that onStart did.
  reader->flushText();
  const std::size_t slash = reader->path_.rfind('/');
  reader->path_.resize(slash == std::string::npos ? 0 : slash);
  reader->onEnd(reader->path_.c_str(), Utf8ToAnsiText(name).c_str());
}

void XmlPathReader::charHandler(void* data, const char* text, int length) {
  auto* reader = static_cast<XmlPathReader*>(data);
  // Expat's text has no terminating null, so its length must be used.
  const std::u16string units =
      Utf8ToUtf16(std::string_view(text, static_cast<std::size_t>(length)));
  reader->pendingText_.append(units.data(), static_cast<std::int64_t>(units.size()));
}

}  // namespace norvane
