/*
 * Picks single items out of a resource string and writes numbers into the integer conversions of a
 * text by its own scan, so a text with unexpected conversions cannot read arguments that are not
 * there.
 */
#include "Client/Program/Source/frame/status/StatusText.h"

#include <vector>

#include "Client/Program/Source/services/commands/ResourceTexts.h"

namespace norvane {
namespace {

constexpr int kTextListUnits = 512;

bool isConversionFlag(char16_t c) {
  return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0' || (c >= u'1' && c <= u'9');
}

}  // namespace

// The loader leaves the parts one after another, divided by nulls, so item n starts after n nulls.
std::u16string TextListItem(std::uint32_t stringId, int item) {
  if (item < 0) return {};
  std::vector<char16_t> buffer(kTextListUnits, u'\0');
  const int parts = LoadStringPartsW(stringId, buffer.data(), kTextListUnits);
  if (item >= parts) return {};
  std::size_t at = 0;
  for (int skipped = 0; skipped < item; ++skipped) {
    while (at < buffer.size() && buffer[at] != u'\0') ++at;
    ++at;
  }
  if (at >= buffer.size()) return {};
  std::size_t end = at;
  while (end < buffer.size() && buffer[end] != u'\0') ++end;
  return std::u16string(buffer.data() + at, end - at);
}

// Flags and width are skipped without effect: "%05u of %u" with 7 and 12 gives "7 of 12".
std::u16string FillNumbers(std::u16string_view text, std::initializer_list<std::int64_t> numbers) {
  std::u16string out;
  auto next = numbers.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && isConversionFlag(text[j])) ++j;
    if (j < text.size() && text[j] == u'l') ++j;
    if (j < text.size() && (text[j] == u'u' || text[j] == u'd' || text[j] == u'i')) {
      if (next != numbers.end()) {
        for (char c : std::to_string(*next)) out += static_cast<char16_t>(c);
        ++next;
      }
      i = j;
      continue;
    }
    // Only the '%' is copied here; the loop then goes on with the character after it, so "%s"
    // comes out whole.
    out += text[i];
  }
  return out;
}

}  // namespace norvane
