/*
 * Formats dates and times after a picture, a sample showing how 4 July 1976 would be written.
 * PictureCompiler turns the picture into a string of tokens, and formatTokens walks these with a
 * DateTimeValue, replacing the sample's numbers and names by the value's own. The public functions
 * first bring packed, system, file or automation times into a DateTimeValue and then share
 * FormatDateA or FormatDateW. The A functions convert the picture from Windows-1252 to UTF-16 and
 * the result back, so both widths use the same compiler and formatter.
 */
#include "Client/Program/Source/services/dates/DateFormat.h"

#include <unicode/uchar.h>

#include <array>
#include <string_view>

#include "Client/Program/Source/services/dates/DateNames.h"
#include "Client/Program/Source/services/drawing/DrawingResources.h"
#include "Platform/ui/Fonts.h"

namespace norvane {
namespace {

// Token kinds (a unit's bits 1-3) and flags.
constexpr char16_t kTokenEnd = 0x00;
// The next unit is the character itself. This kind and kTokenLocale differ only in bit 0, so
// formatTokens compares the two as whole units before it masks the others.
constexpr char16_t kTokenLiteral = 0x02;
constexpr char16_t kTokenLocale = 0x03;
// A selector carries a Component or NameKind in bits 4 and up; the number or name token after it
// says how to write it. The day is 4 * 16 + 4 = 0x44.
constexpr char16_t kTokenSelector = 0x04;
constexpr char16_t kTokenNumber = 0x06;
constexpr char16_t kTokenName = 0x08;
// Without a padding flag a number below 10 gets a leading zero.
constexpr char16_t kNumberBlankPad = 0x10;
constexpr char16_t kNumberNoPad = 0x20;
constexpr char16_t kNumberUnitsOnly = 0x40;
// Name tokens use bit 0 and bit 7 for the case, which leaves bits 4 to 6 for the length at which
// the name is cut.
constexpr char16_t kNameCapital = 0x01;
constexpr char16_t kNameUpper = 0x80;

// Components selected for number tokens.
enum Component : int {
  kCentury = 1,
  kYearOfCentury,
  kMonth,
  kDay,
  kWeekday,
  kHour24,
  kHour12,
  kHalfOfDay,
  kMinute,
  kSecond,
  kHundredths,
};
// Name kinds selected for name tokens.
enum NameKind : int {
  kWeekdayName = 1,
  kRomanMonth,
  kMonthName,
  kAmPm,
  kAmPmDotted,
  kOrdinal,
  kShortWeekdayName,
  kShortMonthName,
  kPolishGenitive,
};

// Each of these is the first id of a consecutive run, indexed from 0: July is 10128 + 6 = 10134.
// The ordinals run over 31 days, up to 10190.
constexpr std::uint32_t kStringSunday = 10112;
constexpr std::uint32_t kStringJanuary = 10128;
constexpr std::uint32_t kStringRomanOne = 10144;
constexpr std::uint32_t kStringFirstOrdinal = 10160;
constexpr int kSunday = 1;

struct LetterKeyword {
  std::u16string_view text;
  // How many leading letters also count as the keyword. The same number becomes the cut of the
  // written name, so "Jul" makes March come out as "Mar".
  std::size_t abbreviation;  // 0: none
  int kind;
};

// English keywords in the order they are tried; the weekday and month ones
// give way to a foreign language's own names.
constexpr LetterKeyword kSundayKeyword{u"SUNDAY", 3, kWeekdayName};
constexpr LetterKeyword kRomanKeyword{u"VII", 0, kRomanMonth};
constexpr LetterKeyword kJulyKeyword{u"JULY", 3, kMonthName};
constexpr LetterKeyword kAmKeyword{u"AM", 2, kAmPm};
// The abbreviation equals the whole text, so the name is cut to three units. In "a.m." the last
// point is then left as a literal, and cutting "p.m." to "p.m" keeps it from being written twice.
constexpr LetterKeyword kDottedAmKeyword{u"A.M", 3, kAmPmDotted};
constexpr LetterKeyword kOrdinalKeyword{u"TH", 2, kOrdinal};
constexpr LetterKeyword kPolishKeyword{u"LIPCA", 0, kPolishGenitive};

struct NumberKeyword {
  std::u16string_view text;
  int component;
  char16_t flags;
  int secondComponent;  // the four-digit year writes two components
};

// For each part the sample digits also choose the padding: on the first of a month "04" writes 01,
// "44" writes the filler and 1, and "4" writes 1 alone. numberKeyword compares a whole run of
// digits, so at most one row fits.
constexpr std::array<NumberKeyword, 22> kNumberKeywords{{
    {u"1976", kCentury, 0, kYearOfCentury},
    {u"76", kYearOfCentury, 0, 0},
    {u"04", kDay, 0, 0},
    {u"44", kDay, kNumberBlankPad, 0},
    {u"4", kDay, kNumberNoPad, 0},
    {u"07", kMonth, 0, 0},
    {u"77", kMonth, kNumberBlankPad, 0},
    {u"7", kMonth, kNumberNoPad, 0},
    {u"01", kHour24, 0, 0},
    {u"11", kHour24, kNumberBlankPad, 0},
    {u"1", kHour24, kNumberNoPad, 0},
    {u"09", kHour12, 0, 0},
    {u"99", kHour12, kNumberBlankPad, 0},
    {u"9", kHour12, kNumberNoPad, 0},
    {u"02", kMinute, 0, 0},
    {u"22", kMinute, kNumberBlankPad, 0},
    {u"2", kMinute, kNumberNoPad, 0},
    {u"03", kSecond, 0, 0},
    {u"33", kSecond, kNumberBlankPad, 0},
    {u"3", kSecond, kNumberNoPad, 0},
    {u"56", kHundredths, 0, 0},
    {u"5", kHundredths, kNumberUnitsOnly, 0},
}};

// The forms used after a day number, indexed by month - 1. They are written in place of "lipca",
// whatever language is selected.
constexpr std::array<std::u16string_view, 12> kPolishGenitiveMonths{
    u"stycznia", u"lutego",   u"marca",         u"kwietnia",          u"maja",      u"czerwca",
    u"lipca",    u"sierpnia", u"wrze\u015Bnia", u"pa\u017Adziernika", u"listopada", u"grudnia"};

bool isLetter(char16_t c, bool ansiBuild) {
  if (ansiBuild) return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  // Only characters with case count here, so a keyword may stand directly beside a letter of a
  // script without case.
  return u_isupper(c) || u_istitle(c) || u_islower(c);
}
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLower(char16_t c) { return u_islower(c) != 0; }
char16_t upper(char16_t c) { return static_cast<char16_t>(u_toupper(c)); }

std::u16string programString(std::uint32_t id) {
  char16_t buffer[64];
  const int length = LoadStringW(DrawingResourceModule(), id, buffer, 64);
  // A string that cannot be loaded has length 0 and gives an empty result.
  return std::u16string(buffer, static_cast<std::size_t>(length));
}

// Compiles one picture; the state of a compilation is the language of the
// names matched so far.
class PictureCompiler {
 public:
  PictureCompiler(std::u16string_view picture, bool ansiBuild)
      : picture_(picture), ansi_(ansiBuild) {}

  std::u16string compile() {
    while (at_ < picture_.size()) {
      const char16_t c = picture_[at_];
      // A keyword must start its run of letters or digits, so the "am" in "team" stays literal.
      // "th" in "4th" qualifies, because a digit comes before it.
      const bool afterLetter = at_ > 0 && isLetter(picture_[at_ - 1], ansi_);
      const bool afterDigit = at_ > 0 && isDigit(picture_[at_ - 1]);
      if (c == u'<' && languageNumber()) continue;
      if (isLetter(c, ansi_) && !afterLetter && nameKeyword()) continue;
      if (isDigit(c) && !afterDigit && numberKeyword()) continue;
      // Digits that form no keyword end up here one by one: 19760704 is copied unchanged, since
      // after its first digit afterDigit blocks the rest.
      out_.push_back(kTokenLiteral);
      out_.push_back(c);
      ++at_;
    }
    return out_;
  }

 private:
  // "<digits>": a nonzero number becomes the language of the names.
  bool languageNumber() {
    std::size_t end = at_ + 1;
    std::uint32_t number = 0;
    // Reading stops once the number passes 0xFFFF, long before it could overflow. Returning false
    // leaves the "<" to be written as a literal.
    while (end < picture_.size() && isDigit(picture_[end]) && number < 0x10000) {
      number = number * 10 + (picture_[end] - u'0');
      ++end;
    }
    if (end >= picture_.size() || picture_[end] != u'>' || number > 0xFFFF) return false;
    if (number != 0) {
      out_.push_back(kTokenLocale);
      // Four units hold one hexadecimal digit each, highest first, as '0' plus its value: 1031 is
      // 0x0407 and becomes "0407". formatTokens reverses this with the same offset.
      for (int shift = 12; shift >= 0; shift -= 4)
        out_.push_back(static_cast<char16_t>(u'0' + ((number >> shift) & 15)));
      // From here on nameKeyword looks for the names of this language. "<0>" is consumed too but
      // changes nothing.
      language_ = number;
    }
    at_ = end + 1;
    return true;
  }

  bool english() const { return (language_ & kPrimaryLanguageMask) == kEnglishLanguage; }

  void emitName(int kind, char16_t caseFlags, std::size_t cut) {
    // "Jul" gives the selector 3 * 16 + 4 = 0x34 and the name token 0x08 | 0x01 | (3 << 4) = 0x39.
    out_.push_back(static_cast<char16_t>(kind * 16 + kTokenSelector));
    out_.push_back(static_cast<char16_t>(kTokenName | caseFlags | ((cut & 7) << 4)));
  }

  // An English keyword, whole or exactly its abbreviation, not followed by
  // a letter.
  bool englishKeyword(const LetterKeyword& keyword) {
    const std::u16string_view rest = picture_.substr(at_);
    auto spells = [&](std::size_t length) {
      if (length == 0 || rest.size() < length) return false;
      for (std::size_t i = 0; i < length; ++i) {
        if (upper(rest[i]) != keyword.text[i]) return false;
      }
      // "Sund" is refused: it is not the whole word, and after "Sun" another letter follows.
      return length == rest.size() || !isLetter(rest[length], ansi_);
    };
    std::size_t length = 0;
    if (spells(keyword.text.size())) {
      length = keyword.text.size();
    } else if (keyword.abbreviation != 0 && spells(keyword.abbreviation)) {
      length = keyword.abbreviation;
    } else {
      return false;
    }
    // The case of the sample decides the case of the result: "july" is lower, "July" capital,
    // "JULY" upper. For "A.M" the third unit is looked at, because the second is a point.
    char16_t caseFlags = kNameCapital;
    if (isLower(rest[0])) {
      caseFlags = 0;
    } else if (rest.size() > 1 && !isLower(rest[1]) && isLetter(rest[1], ansi_)) {
      caseFlags = kNameUpper;
    } else if (rest.size() > 2 && rest[1] == u'.' && isLetter(rest[2], ansi_) &&
               !isLower(rest[2])) {
      caseFlags = kNameUpper;
    }
    emitName(keyword.kind, caseFlags, length == keyword.abbreviation ? length : 0);
    at_ += length;
    return true;
  }

  // A foreign name of Sunday or July, full or short, not followed by a letter.
  bool localeKeyword(DateNameKind full, DateNameKind brief, int index, int fullKind,
                     int briefKind) {
    const std::u16string_view rest = picture_.substr(at_);
    // The full name is tried first. The short one has a kind of its own, so the formatter looks up
    // the language's short name instead of cutting the full one.
    const std::pair<DateNameKind, int> tries[2] = {{full, fullKind}, {brief, briefKind}};
    for (const auto& [kind, nameKind] : tries) {
      std::u16string name;
      if (!LocaleDateName(language_, kind, index, &name)) continue;
      // The length counts units of the picture, since at_ moves on by it. Zero means no match.
      const std::size_t length = MatchNameIgnoringCaseAndMarks(language_, rest, name);
      if (length == 0 || (length < rest.size() && u_isalpha(rest[length]))) continue;
      char16_t caseFlags = kNameUpper;
      if (isLower(rest[0])) {
        caseFlags = 0;
      } else if (rest.size() > 1 && isLower(rest[1])) {
        caseFlags = kNameCapital;
      }
      emitName(nameKind, caseFlags, 0);
      at_ += length;
      return true;
    }
    return false;
  }

  bool nameKeyword() {
    if (english()) {
      if (englishKeyword(kSundayKeyword)) return true;
    } else if (localeKeyword(DateNameKind::kWeekday, DateNameKind::kShortWeekday, kSunday,
                             kWeekdayName, kShortWeekdayName)) {
      return true;
    }
    // Roman months and am/pm are recognised in any language, while the English ordinal needs an
    // English picture. The Polish keyword is left out of ANSI pictures.
    if (englishKeyword(kRomanKeyword)) return true;
    if (english()) {
      if (englishKeyword(kJulyKeyword)) return true;
    } else if (localeKeyword(DateNameKind::kMonth, DateNameKind::kShortMonth, kJuly, kMonthName,
                             kShortMonthName)) {
      return true;
    }
    if (englishKeyword(kAmKeyword) || englishKeyword(kDottedAmKeyword)) return true;
    if (english() && englishKeyword(kOrdinalKeyword)) return true;
    return !ansi_ && englishKeyword(kPolishKeyword);
  }

  bool numberKeyword() {
    const std::u16string_view rest = picture_.substr(at_);
    for (const NumberKeyword& keyword : kNumberKeywords) {
      const std::size_t length = keyword.text.size();
      if (rest.substr(0, length) != keyword.text) continue;
      // A digit after the match means that the run is longer than the keyword, so "7" does not
      // match the start of "76".
      if (length < rest.size() && isDigit(rest[length])) continue;
      out_.push_back(static_cast<char16_t>(keyword.component * 16 + kTokenSelector));
      out_.push_back(static_cast<char16_t>(kTokenNumber | keyword.flags));
      if (keyword.secondComponent != 0) {
        out_.push_back(static_cast<char16_t>(keyword.secondComponent * 16 + kTokenSelector));
        out_.push_back(kTokenNumber);
      }
      at_ += length;
      return true;
    }
    return false;
  }

  std::u16string_view picture_;
  bool ansi_;
  std::size_t at_ = 0;
  // Must agree with the language formatTokens starts with, because no locale token is written
  // until the picture names a language.
  std::uint32_t language_ = kEnglishLanguage;
  std::u16string out_;
};

int componentValue(const DateTimeValue& value, int component) {
  switch (component) {
    case kCentury:
      return value.year / 100;
    case kYearOfCentury:
      return value.year % 100;
    case kMonth:
      return value.month;
    case kDay:
      return value.day;
    case kWeekday:
      return WeekdayOfDate(value);
    case kHour24:
      return value.hour;
    case kHour12:
      // Midnight and noon are both 12; 13 becomes 1.
      return value.hour % 12 == 0 ? 12 : value.hour % 12;
    case kHalfOfDay:
      return value.hour < 12 ? 1 : 2;
    case kMinute:
      return value.minute;
    case kSecond:
      return value.second;
    case kHundredths:
      // The fraction is in nanoseconds and is rounded to the nearest hundredth: 567 ms is
      // (567000000 + 5000000) / 10000000 = 57.
      return static_cast<int>((value.fraction + 5000000ull) / 10000000ull);
    default:
      return 0;
  }
}

void applyCase(std::u16string* name, char16_t flags) {
  // Lowered first, so the picture's case wins over the case in which the name is stored.
  for (char16_t& c : *name) c = static_cast<char16_t>(u_tolower(c));
  if ((flags & kNameUpper) != 0) {
    for (char16_t& c : *name) c = upper(c);
  } else if ((flags & kNameCapital) != 0 && !name->empty()) {
    (*name)[0] = upper((*name)[0]);
  }
}

// A weekday or month name of the language, else the English string.
std::u16string calendarName(std::uint32_t language, int kind, const DateTimeValue& value) {
  const bool weekday = kind == kWeekdayName || kind == kShortWeekdayName;
  const bool brief = kind == kShortWeekdayName || kind == kShortMonthName;
  const int index = weekday ? WeekdayOfDate(value) : value.month;
  // A value holding only a time has month 0, and its month name is empty.
  if (index < 1 || index > (weekday ? 7 : 12)) return std::u16string();
  std::u16string name;
  const DateNameKind nameKind = weekday
                                    ? (brief ? DateNameKind::kShortWeekday : DateNameKind::kWeekday)
                                    : (brief ? DateNameKind::kShortMonth : DateNameKind::kMonth);
  if (LocaleDateName(language, nameKind, index, &name)) return name;
  name = programString((weekday ? kStringSunday : kStringJanuary) +
                       static_cast<std::uint32_t>(index - 1));
  // The program's strings are full names, so a short one is made from the first three letters:
  // "Sunday" gives "Sun".
  if (brief && name.size() > 3) name.resize(3);
  return name;
}

std::u16string nameText(std::uint32_t language, int kind, char16_t token,
                        const DateTimeValue& value) {
  std::u16string name;
  switch (kind) {
    case kWeekdayName:
    case kMonthName:
    case kShortWeekdayName:
    case kShortMonthName:
      name = calendarName(language, kind, value);
      applyCase(&name, token);
      break;
    case kRomanMonth:
      if (value.month >= 1 && value.month <= 12)
        name = programString(kStringRomanOne + value.month - 1u);
      break;
    case kAmPm:
      // applyCase is not called for am/pm, Roman months and ordinals, so they keep the case they
      // are stored in.
      name = value.hour < 12 ? u"am" : u"pm";
      break;
    case kAmPmDotted:
      name = value.hour < 12 ? u"a.m." : u"p.m.";
      break;
    case kOrdinal:
      // The range check keeps the id inside the run of ordinals; day 0 gives no text.
      if (value.day >= 1 && value.day <= 31)
        name = programString(kStringFirstOrdinal + value.day - 1u);
      break;
    case kPolishGenitive:
      if (value.month >= 1 && value.month <= 12) name = kPolishGenitiveMonths[value.month - 1u];
      applyCase(&name, token);
      break;
    default:
      break;
  }
  // Cut after the case has been applied. The token 0x39 of "Jul" gives 3, and 0 leaves the name
  // whole.
  const std::size_t cut = (token >> 4) & 7;
  if (cut != 0 && name.size() > cut) name.resize(cut);
  return name;
}

// Walks the tokens and hands every character to put.
template <typename Put>
void formatTokens(std::u16string_view tokens, char16_t filler, const DateTimeValue& value,
                  Put put) {
  std::uint32_t language = kEnglishLanguage;
  // A selector stays in force until the next one, and the number and name tokens read it from
  // here.
  int selected = 0;
  for (std::size_t i = 0; i < tokens.size() && tokens[i] != kTokenEnd; ++i) {
    const char16_t token = tokens[i];
    if (token == kTokenLiteral) {
      if (++i >= tokens.size()) break;
      // Spaces of the picture take the filler too, not just the padding of numbers.
      put(tokens[i] == u' ' ? filler : tokens[i]);
    } else if (token == kTokenLocale) {
      // A locale token without its four digits ends the output instead of reading past the tokens.
      if (i + 4 >= tokens.size()) break;
      language = 0;
      for (int k = 1; k <= 4; ++k) language = language * 16 + ((tokens[i + k] - u'0') & 15u);
      i += 4;
    } else if ((token & 0x0E) == kTokenSelector) {
      selected = token >> 4;
    } else if ((token & 0x0E) == kTokenNumber) {
      int number = componentValue(value, selected);
      // Years can be negative; the sign is dropped, so -44 is written as 0044 by "1976".
      if (number < 0) number = -number;
      if ((token & kNumberUnitsOnly) != 0) {
        put(static_cast<char16_t>(u'0' + number % 10));
        continue;
      }
      // Month 7 is written as 07 by "07", as filler and 7 by "77", and as 7 by "7". From 10 on the
      // padding flags make no difference.
      if (number >= 10) {
        put(static_cast<char16_t>(u'0' + number / 10 % 10));
      } else if ((token & kNumberBlankPad) != 0) {
        put(filler);
      } else if ((token & kNumberNoPad) == 0) {
        put(u'0');
      }
      put(static_cast<char16_t>(u'0' + number % 10));
    } else if ((token & 0x0E) == kTokenName) {
      for (char16_t c : nameText(language, selected, token, value)) put(c);
    }
  }
}

std::u16string formatWide(std::u16string_view picture, char16_t filler, const DateTimeValue& value,
                          bool ansiBuild) {
  std::u16string out;
  if (picture.empty()) return out;
  formatTokens(CompileDatePicture(picture, ansiBuild), filler, value,
               [&out](char16_t c) { out.push_back(c); });
  return out;
}

template <typename Char>
std::size_t writeStrided(const std::basic_string<Char>& text, Char* output, std::size_t stride) {
  if (output != nullptr) {
    // The stride counts characters, not bytes, and 0 acts as 1. Units between the written ones
    // stay untouched and no terminator is added, so a caller needs room for (length - 1) * stride
    // + 1 characters.
    for (std::size_t i = 0; i < text.size(); ++i) output[i * (stride == 0 ? 1 : stride)] = text[i];
  }
  // The length is returned even without an output, so callers can measure first and allocate
  // afterwards.
  return text.size();
}

std::string formatAnsi(const char* picture, char filler, const DateTimeValue& value) {
  if (picture == nullptr || *picture == '\0') return std::string();
  // The filler goes through the same conversion as the picture; passing a length of 1 lets even a
  // zero character through.
  const std::u16string wide =
      formatWide(Windows1252ToUtf16(picture), Windows1252ToUtf16(std::string_view(&filler, 1))[0],
                 value, true);
  return Utf16ToWindows1252(wide);
}

std::u16string formatWideText(const char16_t* picture, char16_t filler,
                              const DateTimeValue& value) {
  return picture == nullptr ? std::u16string() : formatWide(picture, filler, value, false);
}

}  // namespace

// The date holds the year in its high word, then month and day in a byte each; the time holds
// hour, minute, second and hundredths. 0x07B80704 with 0x01020338 is 4 July 1976, 01:02:03.56.
DateTimeValue DateValueFromPacked(std::uint32_t date, std::uint32_t time) {
  const std::uint32_t hundredths = time & 0xFF;
  return DateTimeValue{static_cast<std::int16_t>(date >> 16),
                       static_cast<std::uint16_t>((date >> 8) & 0xFF),
                       static_cast<std::uint16_t>(date & 0xFF),
                       static_cast<std::uint16_t>(time >> 24),
                       static_cast<std::uint16_t>((time >> 16) & 0xFF),
                       static_cast<std::uint16_t>((time >> 8) & 0xFF),
                       hundredths * 10000000u};
}

DateTimeValue DateValueFromDate(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  return DateTimeValue{static_cast<std::int16_t>(year), month, day, 0, 0, 0, 0};
}

// The date stays zero, so "04" writes 00 and month names come out empty.
DateTimeValue DateValueFromTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second) {
  return DateTimeValue{0, 0, 0, hour, minute, second, 0};
}

// The weekday stored in SYSTEMTIME is not taken over; WeekdayOfDate works it out from the date.
// Milliseconds become nanoseconds.
DateTimeValue DateValueFromSystemTime(const SYSTEMTIME& time) {
  return DateTimeValue{static_cast<std::int16_t>(time.wYear),
                       time.wMonth,
                       time.wDay,
                       time.wHour,
                       time.wMinute,
                       time.wSecond,
                       time.wMilliseconds * 1000000u};
}

DateTimeValue DateValueFromFileTime(const FILETIME& time) {
  SYSTEMTIME system{};
  // The fields are taken as they come, in UTC, without a shift to local time. A failed conversion
  // gives an all-zero value.
  if (FileTimeToSystemTime(&time, &system) == 0) return DateTimeValue{};
  return DateValueFromSystemTime(system);
}

bool DateValueFromVariant(DATE date, DateTimeValue* value) {
  SYSTEMTIME system{};
  if (VariantTimeToSystemTime(date, &system) == 0) {
    *value = DateTimeValue{};
    // The value has been cleared, so a caller that ignores the result still finds defined fields.
    return false;
  }
  *value = DateValueFromSystemTime(system);
  return true;
}

// Returns 1 for Sunday to 7 for Saturday. Adding 11 keeps the sum positive for days before 1970:
// day -1 gives 10 % 7 + 1 = 4, a Wednesday. 4 July 1976 is day 2376 with remainder 3, and 14 % 7 +
// 1 = 1.
int WeekdayOfDate(const DateTimeValue& value) {
  // A value without a date counts as the first of January.
  const unsigned month = value.month >= 1 && value.month <= 12 ? value.month : 1;
  const unsigned day = value.day >= 1 ? value.day : 1;
  const std::int64_t days = DaysFromCivil(value.year, month, day);
  // Day 0, 1 January 1970, was a Thursday (5).
  return static_cast<int>(((days % 7) + 11) % 7) + 1;
}

std::u16string CompileDatePicture(std::u16string_view picture, bool ansiBuild) {
  // A compiler keeps its position and output as members, so each picture gets a new one.
  return PictureCompiler(picture, ansiBuild).compile();
}

std::size_t FormatDateA(char* output, std::size_t stride, char filler, const char* picture,
                        const DateTimeValue& value) {
  return writeStrided(formatAnsi(picture, filler, value), output, stride);
}

std::size_t FormatDateW(char16_t* output, std::size_t stride, char16_t filler,
                        const char16_t* picture, const DateTimeValue& value) {
  return writeStrided(formatWideText(picture, filler, value), output, stride);
}

const char* FormatDateToStringA(std::size_t stride, char filler, const char* picture,
                                const DateTimeValue& value) {
  // One buffer serves all callers of this function: the returned pointer holds its text only until
  // the next call, so copy it if it is needed longer.
  static std::string result;
  // Formatted into a separate string before result changes, so the picture may itself point into
  // the previous result.
  const std::string text = formatAnsi(picture, filler, value);
  if (stride <= 1) {
    result = text;
  } else {
    // The gaps are zero characters, so "ab" with stride 2 becomes a, 0, b, 0. A reader must step
    // by the stride, as the first zero does not end the text.
    result.assign(text.size() * stride, '\0');
    writeStrided(text, result.data(), stride);
  }
  return result.c_str();
}

const char16_t* FormatDateToStringW(std::size_t stride, char16_t filler, const char16_t* picture,
                                    const DateTimeValue& value) {
  // Separate from the buffer of FormatDateToStringA, so a call of one leaves the other's text
  // alone.
  static std::u16string result;
  const std::u16string text = formatWideText(picture, filler, value);
  if (stride <= 1) {
    result = text;
  } else {
    result.assign(text.size() * stride, u'\0');
    writeStrided(text, result.data(), stride);
  }
  return result.c_str();
}

std::size_t FormatPackedDateA(char* output, std::size_t stride, char filler, const char* picture,
                              std::uint32_t date, std::uint32_t time) {
  return FormatDateA(output, stride, filler, picture, DateValueFromPacked(date, time));
}
std::size_t FormatPackedDateW(char16_t* output, std::size_t stride, char16_t filler,
                              const char16_t* picture, std::uint32_t date, std::uint32_t time) {
  return FormatDateW(output, stride, filler, picture, DateValueFromPacked(date, time));
}
std::size_t FormatDateWordsA(char* output, std::size_t stride, char filler, const char* picture,
                             std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  // The time is midnight, which "01" writes as 00 and "09" as 12.
  return FormatDateA(output, stride, filler, picture, DateValueFromDate(year, month, day));
}
std::size_t FormatDateWordsW(char16_t* output, std::size_t stride, char16_t filler,
                             const char16_t* picture, std::uint16_t year, std::uint16_t month,
                             std::uint16_t day) {
  return FormatDateW(output, stride, filler, picture, DateValueFromDate(year, month, day));
}
std::size_t FormatTimeWordsA(char* output, std::size_t stride, char filler, const char* picture,
                             std::uint16_t hour, std::uint16_t minute, std::uint16_t second) {
  // With "09.02am", 13:05 gives "01.05pm".
  return FormatDateA(output, stride, filler, picture, DateValueFromTime(hour, minute, second));
}
std::size_t FormatTimeWordsW(char16_t* output, std::size_t stride, char16_t filler,
                             const char16_t* picture, std::uint16_t hour, std::uint16_t minute,
                             std::uint16_t second) {
  return FormatDateW(output, stride, filler, picture, DateValueFromTime(hour, minute, second));
}
std::size_t FormatFileTimeA(char* output, std::size_t stride, char filler, const char* picture,
                            const FILETIME& time) {
  return FormatDateA(output, stride, filler, picture, DateValueFromFileTime(time));
}
std::size_t FormatFileTimeW(char16_t* output, std::size_t stride, char16_t filler,
                            const char16_t* picture, const FILETIME& time) {
  return FormatDateW(output, stride, filler, picture, DateValueFromFileTime(time));
}
std::size_t FormatSystemTimeA(char* output, std::size_t stride, char filler, const char* picture,
                              const SYSTEMTIME& time) {
  return FormatDateA(output, stride, filler, picture, DateValueFromSystemTime(time));
}
std::size_t FormatSystemTimeW(char16_t* output, std::size_t stride, char16_t filler,
                              const char16_t* picture, const SYSTEMTIME& time) {
  return FormatDateW(output, stride, filler, picture, DateValueFromSystemTime(time));
}
std::size_t FormatVariantDateA(char* output, std::size_t stride, char filler, const char* picture,
                               DATE date) {
  DateTimeValue value{};
  // A date that cannot be converted returns 0 and leaves the output untouched, just as an empty
  // picture does.
  return DateValueFromVariant(date, &value) ? FormatDateA(output, stride, filler, picture, value)
                                            : 0;
}
std::size_t FormatVariantDateW(char16_t* output, std::size_t stride, char16_t filler,
                               const char16_t* picture, DATE date) {
  DateTimeValue value{};
  return DateValueFromVariant(date, &value) ? FormatDateW(output, stride, filler, picture, value)
                                            : 0;
}

}  // namespace norvane
