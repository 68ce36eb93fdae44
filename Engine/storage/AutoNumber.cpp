/*
 * Gives out the next automatic number of a field. The stored item holds the number to give next,
 * so NextAutoNumber hands it out and stores its successor. When nothing is stored, or the word
 * index already has the stored value, it takes a high value from the index and raises that
 * instead. IncrementNumberText does the raising in both places, on text and not on an integer, so
 * prefixes and leading zeros survive. A number or successor past kMaxAutoNumberText characters
 * ends the call with TooLong.
 */
#include "Engine/storage/AutoNumber.h"

#include <cstring>

#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/NumberKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNumberText(TermRules* rules, const std::string& text, int charset) {
  size_t length = text.size();
  const char32_t* characters = nullptr;
  const size_t count = BytesToCodePoints(&characters, reinterpret_cast<const uint8_t*>(text.data()),
                                         &length, charset);
  return count != 0 && characters != nullptr && rules->isNumberTerm(characters, count, false) != 0;
}

// The text of a term key of the field (no field mark); false when it does
// not fit 64 characters.
bool TermText(TermRules* rules, const uint8_t* key, uint32_t keyLength, int charset,
              std::string* text) {
  // Two bytes above the limit leave room for a result one character too long, which the test on n
  // then turns down.
  char buffer[kMaxAutoNumberText + 2];
  const size_t n = TermKeyToText(buffer, sizeof buffer, kNoField, key, static_cast<int>(keyLength),
                                 rules, charset);
  if (n > kMaxAutoNumberText) return false;
  text->assign(buffer, n);
  return true;
}

Status TooLong(uint16_t field) {
  EngineLogPrintf(
      1, 0, "NextAutoNumber(%u): the next number of the field would pass %u characters; none given",
      static_cast<unsigned>(field), static_cast<unsigned>(kMaxAutoNumberText));
  return kStatusItemTooLong;
}

}  // namespace

// Raises the digits at the end of the text, from the last one leftwards: "A-199" becomes "A-200",
// "A09" becomes "A10". Text without digits at its end gets a 1, so "abc" becomes "abc1", and null
// or empty input gives "1". The work is done on a copy, so in and out may be the same buffer; on
// failure out is left empty.
bool IncrementNumberText(char* out, size_t outSize, const char* in) {
  if (out == nullptr || outSize == 0) return false;
  char work[kMaxAutoNumberText + 2];
  // Looks at no more than one character past the limit, which is enough to tell that the text is
  // too long.
  const size_t length = in == nullptr ? 0 : strnlen(in, kMaxAutoNumberText + 1);
  if (length > kMaxAutoNumberText) {
    out[0] = '\0';
    return false;
  }
  if (length != 0) std::memcpy(work, in, length);
  size_t end = length;
  size_t i = length;
  bool carried = true;
  while (i > 0 && IsDigit(work[i - 1])) {
    --i;
    if (work[i] != '9') {
      ++work[i];
      carried = false;
      break;
    }
    work[i] = '0';
  }
  if (carried) {
    // All trailing digits were 9 (or there were none): a 1 goes where the
    // first of them stood and the zeros move up by one.
    if (length + 1 > kMaxAutoNumberText) {
      out[0] = '\0';
      return false;
    }
    // For "99" the loop leaves "00" with i at 0; the zeros move up and the 1 goes in front, giving
    // "100". The length test above keeps this within work.
    std::memmove(work + i + 1, work + i, length - i);
    work[i] = '1';
    end = length + 1;
  }
  if (end + 1 > outSize) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, work, end);
  out[end] = '\0';
  return true;
}

// A failed read gives the same empty text as a field with no stored number, and NextAutoNumber
// then turns to the index.
std::string ReadAutoNumber(NamedItemStore& items, uint16_t field) {
  std::string value;
  if (items.readNamedItem(kAutoNumberSection, std::to_string(field), &value) != kStatusOk)
    return std::string();
  const size_t nul = value.find('\0');
  if (nul != std::string::npos) value.resize(nul);
  return value;
}

Status WriteAutoNumber(NamedItemStore& items, uint16_t field, const std::string& text) {
  return items.writeNamedItem(kAutoNumberSection, std::to_string(field), text);
}

// Clears out first, so a return before the last step leaves it empty. With "41" stored and not in
// the index, it gives "41" and stores "42".
Status NextAutoNumber(TermRules* rules, WordIndexFile& index, NamedItemStore& items, uint16_t field,
                      int charset, std::string* out) {
  out->clear();
  if (rules == nullptr) return kStatusObjectMissing;
  std::string s = ReadAutoNumber(items, field);
  // WriteAutoNumber sets no limit on length, so a stored value can be too long and is tested
  // before use.
  if (s.size() > kMaxAutoNumberText) return TooLong(field);

  bool inUse = false;
  if (!s.empty()) {
    const std::string key = FirstTermKey(rules, s, charset);
    inUse =
        !key.empty() && FieldTermExists(index, field, reinterpret_cast<const uint8_t*>(key.data()),
                                        static_cast<uint32_t>(key.size())) == kStatusOk;
  }
  if (s.empty() || inUse) {
    uint8_t found[kMaxTermKeyBytes];
    uint32_t foundLength = 0;
    bool searched = false;
    std::string next;
    if (!s.empty() && !IsNumberText(rules, s, charset)) {
      // The highest value with the same beginning: the greatest key below
      // the beginning followed by "9" with its last key byte raised.
      std::string base = s;
      while (!base.empty() && IsDigit(base.back())) base.pop_back();
      // For "INV-007" the base becomes "INV-9", and its raised key is the upper limit of the
      // search, so values that begin with "INV-" and a digit are meant to fall below it.
      base.push_back('9');
      std::string limit = FirstTermKey(rules, base, charset);
      // A last byte of 0xFF would wrap to 0 when raised and put the limit below the values sought;
      // such a key is left to the search over the whole field.
      if (!limit.empty() && static_cast<uint8_t>(limit.back()) != 0xFF) {
        limit.back() = static_cast<char>(static_cast<uint8_t>(limit.back()) + 1);
        searched = true;
        if (GreatestTermBelow(index, field, reinterpret_cast<const uint8_t*>(limit.data()),
                              static_cast<uint32_t>(limit.size()), found, sizeof found,
                              &foundLength) == kStatusOk &&
            !TermText(rules, found, foundLength, charset, &next)) {
          return TooLong(field);
        }
      }
    }
    // Null with length 0 sets no upper limit, so this finds the field's greatest term. If its
    // first byte is below kNumberKeyFirst it is not taken as a number; next stays empty and the
    // count starts at "1".
    if (!searched) {
      if (GreatestTermBelow(index, field, nullptr, 0, found, sizeof found, &foundLength) ==
              kStatusOk &&
          foundLength != 0 && found[0] >= kNumberKeyFirst &&
          !TermText(rules, found, foundLength, charset, &next)) {
        return TooLong(field);
      }
    }
    char raised[kMaxAutoNumberText + 1];
    if (!IncrementNumberText(raised, sizeof raised, next.c_str())) return TooLong(field);
    s = raised;
  }
  if (s.empty()) s = "1";
  // The successor is made before the number is handed out, so a number whose successor would not
  // fit is not given: 64 nines end in TooLong.
  char successor[kMaxAutoNumberText + 1];
  if (!IncrementNumberText(successor, sizeof successor, s.c_str())) return TooLong(field);
  *out = s;
  // The number is already in out at this point, so a failed write returns its status with out
  // filled; the caller must go by the status, since the stored value may not have moved on.
  return WriteAutoNumber(items, field, successor);
}

}  // namespace norvane
