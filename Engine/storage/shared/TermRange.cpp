// Search terms to TermRange records.
#include "Engine/storage/shared/TermKeys.h"

#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

#include <cstring>
#include <string>

namespace norvane {

namespace {

// The parts of a search term after the ':' split.
struct TermParts {
  // An empty part stands for an open end, so a term without a colon leaves high empty.
  std::u32string low;
  std::u32string high;
  // Set by a ':' in the term, and also by the From and UpTo options, which make a range without
  // one.
  bool range = false;
  // Set for a number ending in '*'; low and high then hold the same text, star included.
  bool prefix = false;
};

// The text key of part into key (64 bytes and a NUL); *length receives its
// length. Returns a status.
int textKey(TermRules& rules, const std::u32string& part, bool excludeMarks, bool strict,
            uint8_t* key, size_t* length) {
  *length = 0;
  // An empty part skips key making and gives a key of length 0 with status Ok, so callers must
  // handle an open end themselves.
  if (!part.empty()) {
    const uint8_t* bytes = nullptr;
    const int made = rules.makeKey(&bytes, part.data(), part.size(), strict);
    if (made < 0) return kTermRangeNoKey;
    // Goes in as the room in key and comes back as the number of bytes kept.
    size_t size = kMaxTermKeyBytes;
    const int error = FilterFieldText(key, &size, bytes, size_t(made), excludeMarks, strict);
    if (error != 0) return error;
    *length = size;
  }
  key[*length] = 0;
  return kTermRangeOk;
}

// Each bound is made on its own, and an empty one becomes the lowest or highest key. Only first
// bytes or 64-byte fills are written for those, so the zero bytes after them come from
// ClearTermRange, which must have run before.
int numberKeys(const TermParts& parts, bool strict, TermRange* record) {
  if (record->selector2 != 0) return kTermRangeNumberSelector;
  if (parts.low.empty()) {
    record->lowKey[0] = kNumberKeyFirst;
  } else if (NormaliseNumber(record->lowKey, sizeof record->lowKey, parts.low.data(),
                             parts.low.size(), strict,
                             parts.prefix ? kNumberKeyLow : kNumberKeyPlain) == 0) {
    return kTermRangeBadNumber;
  }
  if (parts.high.empty()) {
    // A single number also gets this filled high key; the missing kTermRangeRange flag is what
    // tells it from an open range.
    std::memset(record->highKey, kKeyFill, kMaxTermKeyBytes);
  } else if (NormaliseNumber(record->highKey, sizeof record->highKey, parts.high.data(),
                             parts.high.size(), strict,
                             parts.prefix ? kNumberKeyHigh : kNumberKeyPlain) == 0) {
    return kTermRangeBadNumber;
  }
  return kTermRangeOk;
}

// Makes both text keys, low first, and stops at the first status that is not Ok.
int textKeys(TermRules& rules, const TermParts& parts, uint32_t options, TermRange* record) {
  if (record->selector2 != 0 && parts.range) return kTermRangeTextSelector;
  const bool strict = (options & kTermStrict) != 0;
  // Wildcards cannot serve as bounds, so in a range they are dropped, or refused when strict; a
  // second selector or kTermNoRanges has the same effect.
  const bool excludeMarks = parts.range || record->selector2 != 0 || (options & kTermNoRanges);
  size_t length = 0;
  int status = textKey(rules, parts.low, excludeMarks, strict, record->lowKey, &length);
  if (status != kTermRangeOk) return status;
  if (parts.high.empty()) {
    record->highKey[0] = kTextKeyHigh;
    length = 1;
  } else {
    status = textKey(rules, parts.high, excludeMarks, strict, record->highKey, &length);
    if (status != kTermRangeOk) return status;
  }
  // Every key that begins with the high key lies in the range.
  std::memset(record->highKey + length, kKeyFill, kMaxTermKeyBytes - length);
  // The fill has overwritten the NUL that textKey set. With a high key of 3 bytes, bytes 3 to 63
  // are filled and byte 64 ends the key.
  record->highKey[kMaxTermKeyBytes] = 0;
  return kTermRangeOk;
}

// Splits the term, decides between number and text, applies the range options and then makes the
// keys. The record must be cleared with its selectors already set, since the key makers read
// selector2 and flags are only added.
int fillRange(TermRules& rules, const std::u32string& text, TermRange* record, uint32_t options) {
  const bool strict = (options & kTermStrict) != 0;
  TermParts parts;
  parts.low = text;
  // With kTermNoRanges a ':' stays an ordinary part of the term.
  const size_t colon = (options & kTermNoRanges) ? std::u32string::npos : text.find(U':');
  if (colon != std::u32string::npos) {
    const size_t second = text.find(U':', colon + 1);
    // When not strict, text from the second colon on is ignored: "ab:cd:e" has colons at 2 and 5,
    // so low is "ab" and high the 2 characters "cd".
    if (second != std::u32string::npos && strict) return kTermRangeSecondColon;
    parts.range = true;
    parts.low = text.substr(0, colon);
    parts.high = text.substr(
        colon + 1, second == std::u32string::npos ? std::u32string::npos : second - colon - 1);
  }
  const auto isNumber = [&rules](const std::u32string& part) {
    return rules.isNumberTerm(part.data(), part.size(), false) != 0;
  };
  bool number = false;
  if (options & kTermIsNumber) {
    number = true;
  } else if (options & kTermIsText) {
    number = false;
  } else if (parts.range) {
    // An empty end does not speak against a number: ":5" and even ":" count as numbers, while
    // "5:abc" is text.
    number =
        (parts.low.empty() || isNumber(parts.low)) && (parts.high.empty() || isNumber(parts.high));
  } else {
    number = parts.low.empty() ? (options & kTermEmptyIsNumber) != 0 : isNumber(parts.low);
  }
  // A refused kind leaves before flags or keys are written, so the record holds only its
  // selectors.
  if (number && (options & kTermRefuseNumbers)) return kTermRangeEmpty;
  if (!number && (options & kTermRefuseText)) return kTermRangeEmpty;
  if (number) record->flags |= kTermRangeNumber;

  if (!parts.range) {
    // These options apply only to a term without its own colon, and From wins when both are set.
    // Setting range here also makes textKeys exclude wildcards and refuse a second selector.
    if (options & kTermRangeFrom) {
      parts.range = true;
    } else if (options & kTermRangeUpTo) {
      // high is still empty here, so the swap moves the term to the upper end and leaves the lower
      // end open.
      parts.high.swap(parts.low);
      parts.range = true;
    } else if (number && (options & kTermNumberPrefix) && !parts.low.empty() &&
               parts.low.back() == U'*') {
      parts.high = parts.low;
      parts.prefix = true;
    }
  }
  if (parts.range || parts.prefix) record->flags |= kTermRangeRange;

  const int status =
      number ? numberKeys(parts, strict, record) : textKeys(rules, parts, options, record);
  if (status != kTermRangeOk) return status;
  // An empty term still gets its open-ended keys, but the status tells the caller that nothing was
  // asked for.
  return text.empty() ? kTermRangeEmpty : kTermRangeOk;
}

}  // namespace

size_t TermRangeKeyLength(const uint8_t key[kMaxTermKeyBytes + 1]) {
  // The bound matters for a key that uses all 64 bytes, as the search for a NUL then stops there.
  return strnlen(reinterpret_cast<const char*>(key), kMaxTermKeyBytes);
}

void ClearTermRange(uint16_t fieldSelector, uint32_t flags, TermRange* record) {
  std::memset(record, 0, sizeof *record);
  record->flags = flags;
  record->fieldSelector = fieldSelector;
}

// Copies key bytes while dropping or refusing marks. *outSize is the room on entry and the bytes
// written on return, also when an error ends the loop early.
int FilterFieldText(uint8_t* out, size_t* outSize, const uint8_t* bytes, size_t count,
                    bool excludeMarks, bool strict) {
  const size_t room = *outSize;
  size_t written = 0;
  int result = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b < kKeyFirstCharacter) {
      const bool wildcard = b == kKeyAnyOne || b == kKeyAnyRun;
      if (wildcard && excludeMarks) {
        if (strict) {
          result = kTermRangeMarkExcluded;
          break;
        }
        continue;
      }
      // Split marks are dropped even in strict mode, so this test must come before the one that
      // refuses other low bytes.
      if (b == kKeySplitMark) continue;
      if (!wildcard) {
        if (strict) {
          result = kTermRangeNoKey;
          break;
        }
        continue;
      }
    }
    // Tested only when a byte is about to be written, so a key that fills the room exactly, or is
    // followed only by dropped marks, is not too long.
    if (written == room) {
      if (strict) {
        result = kTermRangeKeyTooLong;
      } else if (IsSecondaryKeyByte(b) && written > 0) {
        --written;  // the primary of a character that does not fit
      }
      break;
    }
    out[written++] = b;
  }
  *outSize = written;
  return result;
}

int TermRules::termToKeyRange(uint16_t fieldSelector, int16_t selector2, int16_t selector3,
                              const char16_t* text, size_t count, TermRange* record,
                              uint32_t options) {
  // Clears the whole record, so the selectors can only be set afterwards.
  ClearTermRange(fieldSelector, 0, record);
  record->selector2 = selector2;
  record->selector3 = selector3;
  const char32_t* characters = nullptr;
  const size_t n = Utf16ToUtf32(&characters, text, &count);
  // The per-thread result of the conversion is copied: key making reuses nothing of it.
  return fillRange(*this, std::u32string(characters != nullptr ? characters : U"", n), record,
                   options);
}

int TermRules::termToKeyRange(uint16_t fieldSelector, int16_t selector2, int16_t selector3,
                              const uint8_t* bytes, size_t length, int kind, TermRange* record,
                              uint32_t options) {
  ClearTermRange(fieldSelector, 0, record);
  record->selector2 = selector2;
  record->selector3 = selector3;
  const char32_t* characters = nullptr;
  // Only this conversion differs from the UTF-16 form; both meet in fillRange with code points.
  const size_t n = BytesToCodePoints(&characters, bytes, &length, kind);
  return fillRange(*this, std::u32string(characters != nullptr ? characters : U"", n), record,
                   options);
}

}  // namespace norvane
