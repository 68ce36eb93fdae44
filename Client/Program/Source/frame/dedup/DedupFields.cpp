/*
 * Translates between packed field entries and their text form. Reading splits the text at commas
 * and takes each piece through name, match letters and numbers in that order, and a piece with
 * anything left over fails the whole text. Writing produces one fixed form, so different spellings
 * of the same entry come out alike.
 */
#include "Client/Program/Source/frame/dedup/DedupFields.h"

#include <string_view>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/services/text/AnsiText.h"

namespace norvane {
namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number from *at, kept modulo 128; false when there is none.
bool ReadModulo128(std::string_view text, std::size_t* at, std::uint32_t* value) {
  // On failure neither the position nor the value is changed, so the caller's 0 stands.
  if (*at >= text.size() || !IsDecimalDigit(text[*at])) return false;
  std::uint32_t number = 0;
  while (*at < text.size() && IsDecimalDigit(text[*at])) {
    // Reducing at every digit keeps the number below 1280, so a long run of digits cannot
    // overflow. For "130" it goes 1, 13, then 130 % 128 = 2.
    number = (number * 10 + static_cast<std::uint32_t>(text[*at] - '0')) % 128;
    ++*at;
  }
  *value = number;
  return true;
}

// One piece "name" or "name=rest"; false when it is not one.
bool ParseDedupEntry(std::string_view piece, FormatFile* formatFile, std::uint32_t* entry) {
  // Without '=' this is npos, and the name below is then the whole piece.
  const std::size_t equals = piece.find('=');
  const std::string name(piece.substr(0, equals));
  const std::uint16_t field = formatFile->findField(name.c_str());
  if (field == kNoSuchField || field == kEmptyFieldName) return false;
  std::uint32_t result = field & kDedupFieldMask;
  if (equals == std::string_view::npos) {
    *entry = result;
    return true;
  }
  const std::string_view rest = piece.substr(equals + 1);
  std::size_t at = 0;
  // Letters may come in any order and repeat. The first other character, a lower-case letter
  // included, ends the loop.
  for (; at < rest.size(); ++at) {
    if (rest[at] == 'A') {
      result |= kDedupMatchAccents;
    } else if (rest[at] == 'C') {
      result |= kDedupMatchCase;
    } else if (rest[at] == 'P') {
      result |= kDedupMatchPunctuation;
    } else {
      break;
    }
  }
  std::uint32_t m = 0;
  std::uint32_t n = 0;
  // The first number counts as N until a '+' shows that it was M: "2+1" reads n = 2, moves it to m
  // and then reads n = 1, while "5" leaves m at 0.
  if (ReadModulo128(rest, &at, &n) && at < rest.size() && rest[at] == '+') {
    ++at;
    m = n;
    n = 0;
    // "M+" alone is the text form of a fuzziness without N.
    (void)ReadModulo128(rest, &at, &n);
  }
  // Refuses whatever was not consumed, such as the "A" in "2A" or the second plus in "1+2+3".
  if (at != rest.size()) return false;
  *entry = WithDedupFuzziness(result, m, n);
  return true;
}

}  // namespace

std::string DedupFieldsText(const std::vector<std::uint32_t>& entries, FormatFile* formatFile) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t entry = entries[i];
    if (i != 0) text.push_back(',');
    const char* name = formatFile != nullptr
                           ? formatFile->getFieldName(static_cast<int>(entry & kDedupFieldMask))
                           : nullptr;
    if (name != nullptr) text.append(name);
    const std::uint32_t m = DedupFuzzinessM(entry);
    const std::uint32_t n = DedupFuzzinessN(entry);
    // A field with default settings is written as its name alone, without '='.
    if ((entry & kDedupMatchFlags) == 0 && m == 0 && n == 0) continue;
    text.push_back('=');
    if ((entry & kDedupMatchCase) != 0) text.push_back('C');
    if ((entry & kDedupMatchAccents) != 0) text.push_back('A');
    if ((entry & kDedupMatchPunctuation) != 0) text.push_back('P');
    // The plus is written even when N is 0, since "2" alone would read back as N = 2.
    if (m != 0) text.append(std::to_string(m)).push_back('+');
    if (n != 0) text.append(std::to_string(n));
  }
  return text;
}

HRESULT ParseDedupFields(const char16_t* text, FormatFile* formatFile,
                         std::vector<std::uint32_t>* entries) {
  if (text == nullptr || *text == u'\0' || formatFile == nullptr || entries == nullptr) {
    return E_INVALIDARG;
  }
  const std::string ansi = Utf16ToAnsiText(text);
  // Collected apart from the caller's vector, so a bad piece late in the text leaves that vector
  // as it was.
  std::vector<std::uint32_t> parsed;
  std::string_view rest(ansi);
  for (;;) {
    const std::size_t comma = rest.find(',');
    std::uint32_t entry = 0;
    if (!ParseDedupEntry(rest.substr(0, comma), formatFile, &entry)) return E_INVALIDARG;
    parsed.push_back(entry);
    // The piece after the last comma is parsed too, so a trailing comma leaves an empty piece to
    // be judged.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  *entries = std::move(parsed);
  return S_OK;
}

}  // namespace norvane
