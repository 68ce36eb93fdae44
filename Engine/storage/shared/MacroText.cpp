/*
 * Takes macro text apart into description and body and puts it together again. Parsing only
 * computes offsets into the caller's text; SplitMacroText then copies the parts to the C heap with
 * CR LF line ends, each led by the byte order mark if the text had one. ComposeMacroText goes the
 * other way: it writes one mark at the front when either part has one, and then converts a part
 * without it from the ANSI code page, so that the result has one encoding.
 */
#include "Engine/storage/shared/MacroText.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Engine/storage/shared/AllocationFault.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Engine/storage/shared/TextRoutines.h"

namespace norvane {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::int32_t kByteOrderMarkLength = 3;
constexpr char kKeyword[] = "'Description:";
constexpr char kCtrlZ = 0x1A;

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Past the keyword when text[from, end) starts with it, else -1.
std::int32_t matchKeyword(const char* text, std::int32_t from, std::int32_t end) {
  std::int32_t i = from;
  // Blanks and line ends are skipped before each keyword character, so "' Description:" as written
  // by ComposeMacroText matches too; the match is case-sensitive.
  for (const char* k = kKeyword; *k != '\0'; ++k, ++i) {
    while (i < end && (isBlank(text[i]) || isLineEnd(text[i]))) ++i;
    if (i >= end || text[i] != *k) return -1;
  }
  return i;
}

char* copyPart(const char* part, std::int32_t length, bool withBom) {
  const std::int32_t bareLf = CountBareLf(part, length);
  // Each bare line feed grows by one byte: "a\nb" needs 3 + 1 + 1 = 5 bytes, or 8 with the mark.
  const std::size_t size = static_cast<std::size_t>(length) + static_cast<std::size_t>(bareLf) +
                           (withBom ? kByteOrderMarkLength : 0) + 1;
  char* out = AllocationFault::shouldFail() ? nullptr : static_cast<char*>(std::malloc(size));
  if (out == nullptr) return nullptr;
  std::int32_t used = 0;
  if (withBom) {
    std::memcpy(out, kByteOrderMark, kByteOrderMarkLength);
    used = kByteOrderMarkLength;
  }
  used += LfToCrLf(out + used, part, length);
  out[used] = '\0';
  return out;
}

}  // namespace

MacroTextParts ParseMacroDescription(const char* text, std::int32_t n) {
  MacroTextParts parts;
  if (text == nullptr || n < 0) n = 0;
  std::int32_t start = 0;
  if (n >= kByteOrderMarkLength && std::memcmp(text, kByteOrderMark, kByteOrderMarkLength) == 0) {
    start = kByteOrderMarkLength;
    parts.hadBom = 1;
  }
  // These stand when the keyword is missing: the body is everything after the mark, not cut at a
  // Ctrl-Z.
  parts.descStart = start;
  parts.bodyStart = start;
  parts.bodyLength = n - start;

  std::int32_t scanEnd = start;
  while (scanEnd < n && text[scanEnd] != kCtrlZ) ++scanEnd;

  std::int32_t i = matchKeyword(text, start, scanEnd);
  if (i < 0) return parts;
  while (i < scanEnd && isBlank(text[i])) ++i;
  parts.descStart = i;
  while (i < scanEnd && !isLineEnd(text[i])) ++i;
  parts.descLength = i - parts.descStart;
  while (i < scanEnd && isLineEnd(text[i])) ++i;
  // The whole run of line ends is skipped, so empty lines after the description are not part of
  // the body. For "' Description: ab\r\nx" the description starts at 15 with length 2 and the body
  // at 19.
  parts.bodyStart = i;
  parts.bodyLength = scanEnd - i;
  return parts;
}

void ParseMacroDescription(const char* text, std::int32_t n, std::int32_t& descStart,
                           std::int32_t& descLength, std::int32_t& bodyStart,
                           std::int32_t& bodyLength, int& hadBom) {
  const MacroTextParts parts = ParseMacroDescription(text, n);
  descStart = parts.descStart;
  descLength = parts.descLength;
  bodyStart = parts.bodyStart;
  bodyLength = parts.bodyLength;
  hadBom = parts.hadBom;
}

void SplitMacroText(const char* text, std::int32_t n, char** descOut, char** bodyOut) {
  const MacroTextParts parts = ParseMacroDescription(text, n);
  const bool withBom = parts.hadBom != 0;
  if (descOut != nullptr) {
    // When memory runs out the out text is left as it was, so a caller has to set it to null
    // beforehand to notice.
    if (char* desc = copyPart(text + parts.descStart, parts.descLength, withBom)) *descOut = desc;
  }
  if (bodyOut != nullptr) {
    if (char* body = copyPart(text + parts.bodyStart, parts.bodyLength, withBom)) *bodyOut = body;
  }
}

namespace {

constexpr char kDescriptionLine[] = "' Description: ";

bool startsWithMark(std::string_view part) {
  return part.size() >= kByteOrderMarkLength &&
         part.compare(0, kByteOrderMarkLength, kByteOrderMark) == 0;
}

void appendPart(std::string_view part, bool utf8, bool convert, std::string* out) {
  if (utf8) {
    out->append(part.substr(kByteOrderMarkLength));
  } else if (convert && !part.empty()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
    const char16_t* table = BuiltInCodePageTable(kCodePageKindAnsi);
    const std::size_t at = out->size();
    // The first call, with no output, gives the size to grow by; the second writes the bytes and
    // its result sets the final length.
    out->resize(at + AnsiToUtf8(nullptr, bytes, part.size(), table));
    out->resize(at + AnsiToUtf8(reinterpret_cast<std::uint8_t*>(out->data() + at), bytes,
                                part.size(), table));
  } else {
    out->append(part);
  }
}

}  // namespace

bool ComposeMacroText(std::string_view description, std::string_view body, std::string* out) {
  const bool descriptionUtf8 = startsWithMark(description);
  const bool bodyUtf8 = startsWithMark(body);
  const bool anyUtf8 = descriptionUtf8 || bodyUtf8;
  // A description that is only a mark counts as empty and gets no line.
  const std::size_t descriptionLength =
      descriptionUtf8 ? description.size() - kByteOrderMarkLength : description.size();
  out->clear();
  try {
    // Converted characters can take more bytes than reserved; the string then grows, and running
    // out of memory there lands in the same catch.
    out->reserve(body.size() + description.size() + sizeof kDescriptionLine + 2 +
                 kByteOrderMarkLength);
    if (anyUtf8) out->append(kByteOrderMark, kByteOrderMarkLength);
    if (descriptionLength != 0) {
      out->append(kDescriptionLine);
      appendPart(description, descriptionUtf8, anyUtf8, out);
      out->append("\r\n");
    }
    appendPart(body, bodyUtf8, anyUtf8, out);
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace norvane
