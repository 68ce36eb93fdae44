/*
 * Turns the terms of a request into what the term search and the mask selection read. Texts are
 * brought into the database's character kind, then become either a gap with numeric limits, an
 * index key or key range, or a mask that stays text. SearchTerm carries the outcome from one
 * function to the next; nothing is kept between calls. StorageTermOf comes last, since it copies
 * the keys and limits the others have filled in.
 */
#include "Engine/service/proxy/SelectionTerms.h"

#include <cstdlib>

#include "Engine/service/shared/SearchMessages.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Engine/storage/shared/TextNormalisation.h"

namespace norvane::engine {

bool SearchTerm::isMask() const { return (flags & wire::kTermMask) != 0; }
bool SearchTerm::isGap() const { return (flags & wire::kTermRange) != 0; }

std::string CutTermText(std::string_view text) {
  if (text.size() <= kTermTextLimit) return std::string(text);
  const bool leadByte = (static_cast<uint8_t>(text[kTermTextLimit]) & 0x80) != 0;
  return std::string(text.substr(0, leadByte ? kTermTextLimit - 1 : kTermTextLimit));
}

// An upper bound that ends in 0xFF is filled with 0xFF up to the limit, so that it sorts after
// longer keys with the same prefix: "ab" plus one 0xFF becomes "ab" plus 0xFF to the end. Other
// texts, the empty one included, come back unchanged.
std::string PadUpperBound(std::string text) {
  if (!text.empty() && static_cast<uint8_t>(text.back()) == 0xFF && text.size() < kTermTextLimit) {
    text.resize(kTermTextLimit, '\xFF');
  }
  return text;
}

namespace {

// The decimal number at the start of a text; 0 when there is none. Values
// beyond the range are held at its top.
int32_t LeadingNumber(std::string_view text) {
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the value is below the bound before the next multiplication and
    // a long run of digits cannot overflow.
    if (value >= kTermUnbounded) return kTermUnbounded;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

// A term that is no gap counts as exactly one. For a gap, "2" alone gives 2 to 2, and "2" with the
// upper bound "5" gives 2 to 5.
void SetTermNumbers(SearchTerm* term) {
  if (!term->isGap()) {
    term->low = term->high = 1;
    return;
  }
  term->low = LeadingNumber(term->first);
  term->high = (term->flags & wire::kTermUpperBound) != 0 ? LeadingNumber(term->second) : term->low;
  // An upper limit of 0 means no limit, so a gap whose text is "0" or has no leading digit runs
  // from 0 to kTermUnbounded.
  if (term->high == 0) term->high = kTermUnbounded;
}

// Reads "*" as exactly one, one to three dots as any number, and "..5" as 0 to 5; on any other
// text the term is left untouched. SetTermNumbers must not run on the term afterwards: it finds no
// digit at the start of "..5" and would widen the limits to 0 and unbounded.
bool ReadGapText(std::string_view text, SearchTerm* term) {
  if (text == "*") {
    term->low = term->high = 1;
  } else if (text == "." || text == ".." || text == "...") {
    term->low = 0;
    term->high = kTermUnbounded;
  } else if (text.size() > 2 && text.substr(0, 2) == ".." &&
             text.find_first_not_of("0123456789", 2) == std::string_view::npos) {
    term->low = 0;
    term->high = LeadingNumber(text.substr(2));
  } else {
    return false;
  }
  term->flags |= wire::kTermRange;
  term->first = std::string(text);
  return true;
}

norvane::SearchTerm StorageTermOf(const SearchTerm& term) {
  norvane::SearchTerm out;
  out.flags = term.flags;
  out.field = term.field;
  out.option1 = term.option1;
  out.option2 = term.option2;
  out.low = term.low;
  out.high = term.high;
  // An upper bound padded with 0xFF is a key prefix already.
  const std::string& first = term.isMask() ? term.first : term.key;
  SetSearchText(out.firstText, first.data(), static_cast<uint32_t>(first.size()));
  const std::string& second = term.isMask() ? term.second : term.secondKey;
  SetSearchText(out.secondText, second.data(), static_cast<uint32_t>(second.size()));
  return out;
}

std::string TermKeyOf(TermRules* rules, const std::string& text, int kind) {
  if (rules == nullptr || text.empty()) return std::string();
  return FirstTermKey(rules, text, kind);
}

// False means there is no usable key: no rules, empty text, a refused conversion or an empty low
// key. In the last case the term may already have been changed.
bool SetSearchKeys(TermRules* rules, const std::string& text, int kind, SearchTerm* term) {
  if (rules == nullptr || text.empty()) return false;
  TermRange range;
  if (rules->termToKeyRange(0, 0, 0, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                            kind, &range, 0) != kTermRangeOk) {
    return false;
  }
  term->key.assign(reinterpret_cast<const char*>(range.lowKey), TermRangeKeyLength(range.lowKey));
  // Only a text that covers a range of keys gets a second key; the flag tells later readers to use
  // it.
  if ((range.flags & kTermRangeRange) != 0) {
    term->flags |= wire::kTermUpperBound;
    term->secondKey.assign(reinterpret_cast<const char*>(range.highKey),
                           TermRangeKeyLength(range.highKey));
  }
  return !term->key.empty();
}

std::string TextInDatabaseKind(std::string_view text, bool utf8, int kind) {
  const int from = utf8 ? 0 : 3;
  // The bytes already fit, as 3 and 4 share one encoding. Otherwise the text goes through UTF-16:
  // in UTF-8, C3 A9 becomes the single byte E9 for kind 3 or 4.
  if (from == kind || (from == 3 && kind == 4)) return std::string(text);
  const char16_t* units = nullptr;
  size_t length = text.size();
  const size_t count =
      BytesToUtf16(&units, reinterpret_cast<const uint8_t*>(text.data()), &length, from, nullptr);
  if (units == nullptr || count == 0) return std::string();
  const uint8_t* bytes = nullptr;
  // Kinds 3 and 4 are both Windows-1252.
  const size_t n = ConvertFromUtf16(&bytes, units, count, kind == 4 ? 3 : kind, nullptr);
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), n) : std::string();
}

// Has no shortcut for equal kinds, unlike TextInDatabaseKind, because composing and normalising
// must happen even when the encoding stays the same. Failure of any stage gives an empty string.
std::string MaskTextInDatabaseKind(std::string_view text, bool utf8, int kind) {
  const char16_t* units = nullptr;
  size_t length = text.size();
  const size_t count = BytesToUtf16(&units, reinterpret_cast<const uint8_t*>(text.data()), &length,
                                    utf8 ? 0 : 3, nullptr);
  if (units == nullptr) return std::string();
  const char16_t* composed = nullptr;
  const size_t composedCount = ComposeText(&composed, units, count);
  if (composed == nullptr) return std::string();
  // Only what no comparison can use (format characters, unassigned code
  // points) is dropped here; the mask selection applies the comparison
  // options itself.
  std::u16string kept(composed, composedCount);
  const char16_t* normalised = nullptr;
  const size_t normalisedCount = NormaliseText(&normalised, kept.data(), kept.size(), 0);
  if (normalised == nullptr) return std::string();
  const uint8_t* bytes = nullptr;
  const size_t n =
      ConvertFromUtf16(&bytes, normalised, normalisedCount, kind == 4 ? 3 : kind, nullptr);
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), n) : std::string();
}

}  // namespace norvane::engine
