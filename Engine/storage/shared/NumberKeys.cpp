#include "Engine/storage/shared/NumberKeys.h"

#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstring>

namespace norvane {

namespace {

constexpr size_t kMaxWorkingDigits = 67;
constexpr size_t kMaxIntegerDigits = 63;
constexpr uint8_t kPositiveBit = 0x40;
constexpr uint8_t kZeroPair = 0x22;
constexpr uint8_t kNegativeEnd = 0x12;
constexpr char kWildcardDigit = '*';
constexpr char32_t kFirstOtherDigit = 0x0660;

int digitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return int(c - U'0');
  if (c < kFirstOtherDigit) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

// A run of characters that are all digits, as the text holds it.
struct DigitRun {
  const char32_t* characters = nullptr;
  size_t size = 0;
};

// The digits a number term stands for, with the position of its decimal
// point: 25/12/1999 is "19991225" with the point after 4 digits. Held in
// place and read from the term's own characters: every number of every
// saved record is read here.
class NumberText {
 public:
  bool read(const char32_t* c, size_t count, bool strict, int mode);

  const char* digits() const { return digits_; }
  size_t digitCount() const { return count_; }
  size_t point() const { return point_; }
  bool negative() const { return negative_; }

 private:
  enum class Separator { kEnd, kPoint, kSlash, kDash, kOther };

  bool append(const char32_t* run, size_t size) {
    if (count_ + size > kMaxWorkingDigits) return false;
    // A run holds digits only: an ASCII digit is its own character.
    for (size_t i = 0; i < size; ++i) {
      const char32_t c = run[i];
      digits_[count_++] = c <= U'9' ? char(c) : char('0' + digitValue(c));
    }
    return true;
  }
  bool append(DigitRun run) { return append(run.characters, run.size); }
  bool appendDigit(char digit) {
    if (count_ + 1 > kMaxWorkingDigits) return false;
    digits_[count_++] = digit;
    return true;
  }
  // A group of exactly two digits: none gives 00, one digit d gives 0d,
  // more keep their last two (refused in strict mode).
  bool appendTwo(DigitRun run, bool strict) {
    if (run.size > 2 && strict) return false;
    if (run.size >= 2) return append(run.characters + run.size - 2, 2);
    if (count_ + 2 > kMaxWorkingDigits) return false;
    // One zero or two, stored one by one rather than by a call.
    digits_[count_++] = '0';
    if (run.size == 0) digits_[count_++] = '0';
    return append(run);
  }
  bool completeDate(DigitRun year, bool strict);

  char digits_[kMaxWorkingDigits];
  size_t count_ = 0;
  size_t point_ = 0;
  bool pointSet_ = false;
  bool twoDigitRuns_ = false;
  bool negative_ = false;
  bool wildcard_ = false;
  int slashes_ = 0;
  int dashes_ = 0;
  DigitRun dayGroup_;
  DigitRun monthGroup_;
};

bool NumberText::completeDate(DigitRun year, bool strict) {
  const bool hasDay = slashes_ + dashes_ >= 2;
  // With one separator its group is the month: 12/1999 is 1999.12.
  if (!hasDay && slashes_ == 1) monthGroup_ = dayGroup_;
  if (!hasDay) dayGroup_ = DigitRun{};
  if (!append(year)) return false;
  point_ = count_;
  pointSet_ = true;
  if (!appendTwo(monthGroup_, strict)) return false;
  if (wildcard_ && !hasDay) return true;
  return appendTwo(dayGroup_, strict);
}

bool NumberText::read(const char32_t* c, size_t count, bool strict, int mode) {
  size_t at = 0;
  if (count > 0 && c[0] == U'+') {
    at = 1;
  } else if (count > 0 && c[0] == U'-') {
    at = 1;
    negative_ = true;
    // The low end of a negative range is the high end of its digits.
    if (mode == kNumberKeyLow) {
      mode = kNumberKeyHigh;
    } else if (mode == kNumberKeyHigh) {
      mode = kNumberKeyLow;
    }
  }
  size_t end = count;
  if (mode != kNumberKeyPlain && end > at && c[end - 1] == U'*') {
    --end;
    wildcard_ = true;
  }
  for (;;) {
    DigitRun run{c + at, 0};
    while (at < end && digitValue(c[at]) >= 0) ++at;
    run.size = static_cast<size_t>(c + at - run.characters);
    Separator separator = Separator::kEnd;
    if (at < end) {
      const char32_t s = c[at++];
      separator = s == U'.'   ? Separator::kPoint
                  : s == U'/' ? Separator::kSlash
                  : s == U'-' ? Separator::kDash
                              : Separator::kOther;
    }
    if (separator == Separator::kDash && at == end) {  // a final minus
      negative_ = true;
      separator = Separator::kEnd;
    }
    if (separator == Separator::kSlash && (pointSet_ || slashes_ >= 2))
      separator = Separator::kOther;
    if (separator == Separator::kDash && (pointSet_ || dashes_ >= 2)) separator = Separator::kOther;
    switch (separator) {
      case Separator::kSlash:
        (slashes_ == 0 ? dayGroup_ : monthGroup_) = run;
        ++slashes_;
        break;
      case Separator::kDash:
        (dashes_ == 0 ? monthGroup_ : dayGroup_) = run;
        ++dashes_;
        break;
      case Separator::kOther:
        if (strict || !append(run)) return false;
        break;
      case Separator::kEnd:
      case Separator::kPoint:
        if (!pointSet_ && slashes_ + dashes_ > 0) {
          if (!completeDate(run, strict)) return false;
        } else if (!pointSet_) {
          if (!append(run)) return false;
          point_ = count_;
          pointSet_ = true;
        } else if (separator == Separator::kEnd && !twoDigitRuns_) {
          if (!append(run)) return false;
        } else {
          // 1.2.3 reads as 1.0203: the runs after a second point are pairs.
          twoDigitRuns_ = true;
          if (!appendTwo(run, strict)) return false;
        }
        break;
    }
    if (separator == Separator::kEnd) break;
  }
  if (wildcard_) {
    if (!appendDigit(mode == kNumberKeyHigh ? kWildcardDigit : '0')) return false;
    if (!appendDigit('0')) return false;
  }
  return true;
}

uint8_t nibble(char digit) { return digit == kWildcardDigit ? 12 : uint8_t(digit - '0' + 2); }

}  // namespace

bool IsNumberDigit(char32_t c) { return digitValue(c) >= 0; }

size_t NormaliseNumber(uint8_t* out, size_t outSize, const char32_t* characters, size_t count,
                       bool strict, int mode) {
  if (out == nullptr || (characters == nullptr && count > 0)) return 0;
  NumberText text;
  if (!text.read(characters, count, strict, mode)) return 0;
  const char* digits = text.digits();
  const size_t digitCount = text.digitCount();
  size_t start = 0;
  while (start < text.point() && digits[start] == '0') ++start;
  const size_t integerDigits = text.point() - start;
  if (integerDigits > kMaxIntegerDigits) return 0;

  uint8_t key[kMaxTermKeyBytes + 2];
  size_t length = 0;
  key[length++] = uint8_t(kPositiveBit + integerDigits);
  for (size_t i = start; i < digitCount; i += 2) {
    const uint8_t low = i + 1 < digitCount ? nibble(digits[i + 1]) : nibble('0');
    key[length++] = uint8_t((nibble(digits[i]) << 4) | low);
  }
  while (length > 1 && key[length - 1] == kZeroPair) --length;
  // A number without significant digits is zero, whatever its sign.
  if (text.negative() && length > 1) {
    if ((key[length - 1] & 0x0F) == 2) {
      key[length - 1] = uint8_t(key[length - 1] - 1);
    } else {
      key[length++] = kNegativeEnd;
    }
    for (size_t i = 0; i < length; ++i) key[i] = uint8_t(~key[i]);
  }
  key[0] |= kNumberKeyFirst;
  if (length + 1 > outSize) return 0;
  std::memcpy(out, key, length);
  out[length] = 0;
  return length;
}

double NumberTermValue(const char32_t* characters, size_t count) {
  if (characters == nullptr) return 0.0;
  NumberText text;
  if (!text.read(characters, count, false, kNumberKeyPlain)) return 0.0;
  // Exact in 64 bits up to 19 digits; longer texts are summed as doubles
  // rather than wrapped.
  const char* digits = text.digits();
  const size_t digitCount = text.digitCount();
  uint64_t whole = 0;
  double value = 0.0;
  const bool fits = digitCount <= 19;
  for (size_t i = 0; i < digitCount; ++i) {
    const char d = digits[i];
    if (fits) {
      whole = whole * 10 + uint64_t(d - '0');
    } else {
      value = value * 10.0 + double(d - '0');
    }
  }
  if (fits) value = double(whole);
  value /= std::pow(10.0, double(digitCount - text.point()));
  return text.negative() ? -value : value;
}

namespace {

uint16_t numberCodeOf(TermRules& rules, char32_t c) {
  if (c >= 0x10000 && rules.hasPairs()) {
    const uint16_t code = rules.pairCode(c, 0);
    if (code != kCodeUnknown) return code;
  }
  return rules.computeCode(c);
}

using NumberClass = TermRules::NumberClass;

// Passed over in numbers: ignorable characters, and currency symbols the
// rules leave as delimiters ($12).
bool ignorableInNumbers(char32_t c, uint16_t code) {
  return code == kCodeIgnorable ||
         (code == kCodeDelimiter && u_charType(static_cast<UChar32>(c)) == U_CURRENCY_SYMBOL);
}

// What a character is to the number test that checks the whole term.
NumberClass wholeTermClass(TermRules& rules, char32_t c) {
  if (IsNumberDigit(c)) return NumberClass::kDigit;
  if (c == U'-' || c == U'.' || c == U'/' || c == U',') return NumberClass::kPassed;
  const uint16_t code = numberCodeOf(rules, c);
  if (ignorableInNumbers(c, code)) return NumberClass::kPassed;
  return (code & 0x8000) != 0 ? NumberClass::kPassedAfterDigit : NumberClass::kNoNumber;
}

// What it is to the test of the first character that is not passed over.
NumberClass firstCharacterClass(TermRules& rules, char32_t c) {
  if (c == U'-' || c == U'+' || IsNumberDigit(c)) return NumberClass::kDigit;
  return ignorableInNumbers(c, numberCodeOf(rules, c)) ? NumberClass::kPassed
                                                       : NumberClass::kNoNumber;
}

}  // namespace

int TermRules::isNumberTerm(const char32_t* characters, size_t count, bool force) {
  if (noNumbers() && !force) return 0;
  if (characters == nullptr || count == 0) return 0;
  return numberWordOf(
      [this, characters](size_t i, bool whole) {
        return whole ? wholeTermClass(*this, characters[i])
                     : firstCharacterClass(*this, characters[i]);
      },
      count);
}

void TermRules::numberClasses(char32_t c, NumberClass* first, NumberClass* whole) {
  *first = firstCharacterClass(*this, c);
  *whole = wholeTermClass(*this, c);
}

int IsNumberText(TermRules* rules, const char16_t* text, size_t count) {
  if (rules == nullptr) return 0;
  const char32_t* characters = nullptr;
  const size_t n = Utf16ToUtf32(&characters, text, &count);
  return rules->isNumberTerm(characters, n, false);
}

}  // namespace norvane
