/*
 * Checks values against validator lists and numeric ranges. MatchValidationValue asks each list of
 * a chain in turn; a list fetches its text, picks a comparison mode and lets MatchListText walk
 * the items, except that a field list is answered by an index look-up instead. Numeric rules take
 * a separate path: CheckNumericSpec expands placeholders in the range text and reuses the number
 * matcher of the lists. Between calls a ValidationList keeps only its definition and its file
 * watch, so list text is fetched anew for each match.
 */
#include "Client/Program/Source/windows/ValidationLists.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/SearchTextFolding.h"
#include "Client/Program/Source/services/dates/DateFormat.h"
#include "Client/Program/Source/services/files/FolderWatch.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/windows/FieldWordBuffer.h"
#include "Client/Program/Source/windows/ValidationTerms.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/VariantTime.h"

namespace norvane::windows {
namespace {

constexpr double kUnixEpochAsVariantDate = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

// Stored lists may end in a NUL, which separates like white space.
bool isListSpace(char16_t c) {
  // The range test comes first because std::isspace is defined only for unsigned char values and
  // EOF; a blank such as U+00A0 therefore stays part of a word.
  return c == 0 || (c <= 127 && std::isspace(static_cast<int>(c)) != 0);
}

bool endsWithFil(std::u16string_view name) {
  if (name.size() < 4) return false;
  const std::u16string_view tail = name.substr(name.size() - 4);
  static constexpr char16_t kFil[] = u".fil";
  for (std::size_t i = 0; i < 4; ++i) {
    const char16_t c = tail[i] >= u'A' && tail[i] <= u'Z' ? tail[i] + 32 : tail[i];
    if (c != kFil[i]) return false;
  }
  return true;
}

std::u16string upperFolded(std::u16string_view text) {
  std::u16string out;
  FoldSearchText(&out, text.data(), text.size(), kFoldUpperCase);
  return out;
}

// The items of list text, '@' names recognised.
class ListItems {
 public:
  explicit ListItems(std::u16string_view list) : list_(list) {}
  // The next item; false at the end.
  bool next(std::u16string_view* item) {
    // Each round swallows one '@' name, and the first other item ends the loop. For "@a.fil Title
    // red" the name is a.fil, word drops Title, and the second round returns red.
    while (true) {
      skipSpace();
      if (at_ >= list_.size()) return false;
      if (list_[at_] != u'@') {
        *item = word();
        return true;
      }
      ++at_;
      std::u16string_view name;
      if (at_ < list_.size() && list_[at_] == u'"') {
        const std::size_t close = list_.find(u'"', at_ + 1);
        // An unclosed quote takes the rest of the list as the name.
        const std::size_t end = close == std::u16string_view::npos ? list_.size() : close;
        name = list_.substr(at_ + 1, end - at_ - 1);
        at_ = end == list_.size() ? end : end + 1;
      } else {
        name = word();
      }
      // "@name.fil title": the word after the database goes with it.
      if (endsWithFil(name)) {
        skipSpace();
        word();
      }
      databaseNamed_ = true;
    }
  }
  // Covers only the names passed so far, so it is complete once next has returned false.
  bool databaseNamed() const { return databaseNamed_; }

 private:
  void skipSpace() {
    while (at_ < list_.size() && isListSpace(list_[at_])) ++at_;
  }
  std::u16string_view word() {
    const std::size_t start = at_;
    while (at_ < list_.size() && !isListSpace(list_[at_])) ++at_;
    return list_.substr(start, at_ - start);
  }

  std::u16string_view list_;
  std::size_t at_ = 0;
  bool databaseNamed_ = false;
};

bool isPattern(std::u16string_view item) {
  return item.find_first_of(u"?*+") != std::u16string_view::npos;
}

bool classifiesAsNumberOrDate(TermRules* rules, std::u16string_view text) {
  return (ClassifyTerm(rules, text, false) & (kTermNumber | kTermDate)) != 0;
}

// '?' takes one character, '*' or '+' the rest of the value.
bool patternMatches(std::u16string_view pattern, std::u16string_view value) {
  // A?C takes ABC but not AC, where the value runs out at index 2, nor ABCD, where the loop ends
  // at 3 and the length is 4. AB* takes AB itself, as the star is met before the value's length is
  // tested.
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char16_t p = pattern[i];
    if (p == u'*' || p == u'+') return true;
    if (i >= value.size()) return false;
    if (p != u'?' && p != value[i]) return false;
  }
  return i == value.size();
}

// The value against a bound, a bound that runs out first counting as equal.
int compareWithBound(std::u16string_view value, std::u16string_view bound) {
  // Against the bound C, CHERRY agrees over the one common character and gives 0, so the range A:C
  // takes it. Against the bound CH, the value C is shorter and gives -1.
  const std::size_t common = std::min(value.size(), bound.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (value[i] != bound[i]) return value[i] < bound[i] ? -1 : 1;
  }
  return value.size() < bound.size() ? -1 : 0;
}

// One item in text mode: true when it takes the value; *ranged is set for
// a pattern or range.
bool textItemMatches(std::u16string_view item, std::u16string_view value, bool exact,
                     TermRules* rules, bool* ranged) {
  // A colon wins over pattern characters: A*:C is a range whose low bound holds a literal star.
  const std::size_t colon = item.find(u':');
  *ranged = colon != std::u16string_view::npos || isPattern(item);
  if (!*ranged) {
    if (exact) return item == value;
    if (rules != nullptr)
      return TermsMatch(rules, item.data(), item.size(), value.data(), value.size());
    return upperFolded(item) == upperFolded(value);
  }
  const std::u16string foldedValue = exact ? std::u16string(value) : upperFolded(value);
  if (colon == std::u16string_view::npos) {
    // Patterns and bounds that read as a number or date are refused in text mode rather than
    // compared as letters. *ranged stays set, so MatchListText still counts the item as a range.
    if (classifiesAsNumberOrDate(rules, item)) return false;
    return patternMatches(exact ? std::u16string(item) : upperFolded(item), foldedValue);
  }
  const std::u16string_view low = item.substr(0, colon);
  const std::u16string_view high = item.substr(colon + 1);
  if ((!low.empty() && classifiesAsNumberOrDate(rules, low)) ||
      (!high.empty() && classifiesAsNumberOrDate(rules, high))) {
    return false;
  }
  if (!low.empty() &&
      compareWithBound(foldedValue, exact ? std::u16string(low) : upperFolded(low)) < 0) {
    return false;
  }
  return high.empty() ||
         compareWithBound(foldedValue, exact ? std::u16string(high) : upperFolded(high)) <= 0;
}

bool isStrictNumber(std::u16string_view text) {
  const NumberSyntax syntax = ReadNumberSyntax(text, true);
  return syntax.code == 0 && !syntax.date;
}

// A number against one item: plain n, or low:high with open sides.
bool numberItemMatches(std::u16string_view item, double value, bool* ranged) {
  // Both ends are inside: 3:5 takes 3 and 5, and 3: takes 3 and up. *ranged is set before the
  // bounds are checked, so a range with a bad bound fails but still counts as a range.
  const std::size_t colon = item.find(u':');
  *ranged = colon != std::u16string_view::npos;
  if (!*ranged) return isStrictNumber(item) && NumberOfText(item) == value;
  const std::u16string_view low = item.substr(0, colon);
  const std::u16string_view high = item.substr(colon + 1);
  if ((!low.empty() && !isStrictNumber(low)) || (!high.empty() && !isStrictNumber(high))) {
    return false;
  }
  return (low.empty() || NumberOfText(low) <= value) &&
         (high.empty() || value <= NumberOfText(high));
}

// Year, then month, then day; a day of 0 in the item matches any day.
int compareDates(const ValidationDate& value, const ValidationDate& item) {
  // The first differing part decides. An item of year 2020, month 4 and day 0 equals each day of
  // that April, so as either end of a range it takes in the whole month.
  if (value.year != item.year) return value.year < item.year ? -1 : 1;
  if (value.month != item.month) return value.month < item.month ? -1 : 1;
  if (item.day == 0 || value.day == item.day) return 0;
  return value.day < item.day ? -1 : 1;
}

bool dateItemMatches(std::u16string_view item, const ValidationDate& value, bool* ranged) {
  const std::size_t colon = item.find(u':');
  *ranged = colon != std::u16string_view::npos;
  // Shared by both sides of a range; the low test is finished before the high bound is parsed into
  // it.
  ValidationDate bound;
  if (!*ranged) return ParseValidationDate(item, &bound) == 0 && compareDates(value, bound) == 0;
  const std::u16string_view low = item.substr(0, colon);
  const std::u16string_view high = item.substr(colon + 1);
  if (!low.empty() && (ParseValidationDate(low, &bound) != 0 || compareDates(value, bound) < 0)) {
    return false;
  }
  return high.empty() ||
         (ParseValidationDate(high, &bound) == 0 && compareDates(value, bound) <= 0);
}

// 0 when the value's day suits the options, else 13 or 14.
int checkDayOption(const ValidationDate& value, std::uint16_t options) {
  // Both bits set count like none: the day is required. With 0x40 alone a date of three parts is
  // turned down; with 0x20 alone two or three parts pass.
  const std::uint16_t day = options & kDateDayOptions;
  if (day == kDateNoDay && value.parts == 3) return kMatchDayNotAllowed;
  if ((day == 0 || day == kDateDayOptions) && value.parts == 2) return kMatchDayRequired;
  return 0;
}

std::string toUtf8(std::u16string_view text) {
  const std::uint8_t* bytes = nullptr;
  ByteBuffer buffer;
  const std::size_t length =
      ConvertFromUtf16(&bytes, text.data(), text.size(), kRecordTextUtf8, &buffer);
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), length)
                          : std::string();
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

DateTimeValue today(const PlaceholderContext& context) {
  if (context.year != 0)
    return DateValueFromDate(static_cast<std::uint16_t>(context.year), context.month, context.day);
  // The local offset is added before the division into days, so that the date changes at local and
  // not at UTC midnight.
  const double seconds =
      static_cast<double>(std::time(nullptr)) + LocalTimeZoneOffsetMinutes() * 60.0;
  DateTimeValue value{};
  DateValueFromVariant(seconds / kSecondsPerDay + kUnixEpochAsVariantDate, &value);
  return value;
}

std::string placeholderValue(std::string_view content, const PlaceholderContext& context) {
  // The blank belongs to the six-character prefix, so "*Date" without a picture ends as an empty
  // string. The tests below are prefix tests too and ignore what follows the name.
  if (startsWithIgnoringCase(content, "*Date ")) {
    const std::string picture(content.substr(6));
    const char* date = FormatDateToStringA(1, ' ', picture.c_str(), today(context));
    return date != nullptr ? date : "";
  }
  if (startsWithIgnoringCase(content, "*LongID")) return context.longUserName;
  if (startsWithIgnoringCase(content, "*Id")) {
    return !context.shortUserName.empty() ? context.shortUserName : context.machineName;
  }
  return std::string();
}

bool rangeHolds(std::string_view item, double value) {
  if (item == ":") return true;
  const std::u16string wide(item.begin(), item.end());
  bool ranged = false;
  return numberItemMatches(wide, value, &ranged);
}

// Stops at the first range that holds the value. For a length of 8, "1:3 7:9" fails on the first
// range and is found on the second; as kRangeNumber the same text ends after 1:3. Returns 0 when
// nothing holds and never clears *databaseNamed, so the recursive call can share it.
int checkRanges(std::string_view text, double value, int kind, const PlaceholderContext& context,
                bool* databaseNamed, int depth) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    if (at >= text.size()) break;
    std::size_t end = at;
    while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])) == 0) ++end;
    std::string_view item = text.substr(at, end - at);
    const std::size_t brace = item.find('{');
    // The closing brace is sought in the whole text, not in the item, because a placeholder such
    // as {*Date picture} holds blanks that split it.
    const std::size_t close =
        brace != std::string_view::npos ? text.find('}', at + brace) : std::string_view::npos;
    // Only the outermost call expands, so braces that come out of an expansion are not expanded
    // again and the recursion ends after one level. The item is expanded from its start, which
    // keeps the low bound of 1:{*Id} with the inserted value.
    if (close != std::string_view::npos && depth == 0) {
      const std::string expanded = ExpandValidationText(text.substr(at, close + 1 - at), context);
      if (checkRanges(expanded, value, kind, context, databaseNamed, depth + 1) == kMatchFound) {
        return kMatchFound;
      }
      at = close + 1;
      continue;
    }
    at = end;
    // The item has at least one character, as the scan stopped on a non-blank. Only a name
    // containing .FIL counts as a database here, whereas ListItems counts each '@' item.
    if (item[0] == '@') {
      std::string upper(item);
      std::transform(upper.begin(), upper.end(), upper.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      if (upper.find(".FIL") != std::string::npos) *databaseNamed = true;
      continue;
    }
    if (rangeHolds(item, value)) return kMatchFound;
    // Numbers and counts take one range.
    if (kind == kRangeNumber || kind == kRangeCount) break;
  }
  return 0;
}

}  // namespace

// The definition is borrowed: it is not freed here and must outlive the list.
ValidationList::ValidationList(const ValidatorDefinition* definition) : definition_(definition) {}

ValidationList::~ValidationList() {
  if (watch_ != nullptr) watch_->release();
}

int ValidationList::text(const ListContext& context, std::u16string* out) {
  out->clear();
  switch (definition_->listSource()) {
    case kListInline:
      *out = ValidatorWideData(*definition_);
      return 0;
    case kListFile: {
      const std::string path = toUtf8(TrimmedValidatorData(*definition_));
      if (path.empty()) return kMatchSourceUnavailable;
      // Looked up once and then kept until the destructor releases it; a look-up that gave null is
      // tried again on the next call.
      if (watch_ == nullptr) watch_ = FindOrCreateFolderWatch(path.c_str());
      // The watch keeps the last text it read; a file that has gone is
      // no list until it is back.
      if (watch_ == nullptr || GetFileWriteTime(path.c_str()) == 0) {
        return kMatchSourceUnavailable;
      }
      BSTR text = nullptr;
      if (FAILED(watch_->getText(&text)) || text == nullptr) return kMatchSourceUnavailable;
      // The length comes from the BSTR, so NULs inside the text are kept and later separate items.
      out->assign(text, SysStringLen(text));
      return 0;
    }
    case kListNamed: {
      const NamedList* list =
          context.namedLists != nullptr
              ? FindNamedList(*context.namedLists, NamedListReference(*definition_))
              : nullptr;
      if (list == nullptr) return kMatchSourceUnavailable;
      *out = list->wide;
      return 0;
    }
    default:
      return kMatchSourceUnavailable;
  }
}

std::string ValidationList::databaseName() const {
  if (definition_->listSource() != kListDatabaseField) return std::string();
  const std::u16string data = TrimmedValidatorData(*definition_);
  // The data is a field name, blanks, then the database name up to the end, which may hold blanks
  // itself: "TI  Books 2" gives "Books 2".
  const std::size_t blank = data.find(u' ');
  if (blank == std::u16string::npos) return std::string();
  std::size_t start = blank;
  while (start < data.size() && isListSpace(data[start])) ++start;
  return toUtf8(std::u16string_view(data).substr(start));
}

int ValidationList::matchInDatabase(const ListContext& context, std::u16string_view value) {
  const std::u16string data = TrimmedValidatorData(*definition_);
  const std::size_t blank = data.find(u' ');
  const std::string database = databaseName();
  if (context.lookups == nullptr || blank == std::u16string::npos || database.empty()) {
    return kMatchSourceUnavailable;
  }
  const std::string field = toUtf8(std::u16string_view(data).substr(0, blank));
  // Record numbers of another database say nothing of the edited record.
  const std::int32_t excluded = database == "." ? context.excludedRecord : -1;
  switch (context.lookups->termInIndex(database, field, value, excluded)) {
    case ValidationLookups::kFound:
      return kMatchFound;
    case ValidationLookups::kNotFound:
      return kMatchNotFound;
    // An answer still on its way gets the same code as a list that leaves the decision to another
    // database, so the value is not reported as missing meanwhile.
    case ValidationLookups::kPending:
      return kMatchOtherDatabase;
    default:
      return kMatchSourceUnavailable;
  }
}

int ValidationList::match(const ListContext& context, std::u16string_view value, int valueClass) {
  if (definition_->listSource() == kListDatabaseField) return matchInDatabase(context, value);
  std::u16string list;
  const int status = text(context, &list);
  if (status != 0) return status;
  return MatchListText(list, value, ListModeOf(definition_->kind(), valueClass),
                       definition_->options(), context.rules);
}

int EnumerateListItems(
    std::u16string_view list,
    const std::function<void(std::u16string_view value, std::u16string_view description)>& each) {
  ListItems items(list);
  std::u16string_view item;
  int count = 0;
  while (items.next(&item)) {
    if (!item.empty() && item[0] == u'\uFEFF') item.remove_prefix(1);
    const std::size_t equals = item.find(u'=');
    const std::u16string_view value = item.substr(0, equals);
    if (value.empty() || value.find(u':') != std::u16string_view::npos || isPattern(value) ||
        (value[0] == u'{' && item.find(u'}') != std::u16string_view::npos)) {
      continue;
    }
    ++count;
    // Counted above even without a callback, so an empty function serves to learn the number
    // alone. The views passed on point into list and last no longer than it does.
    if (each) {
      each(value,
           equals != std::u16string_view::npos ? item.substr(equals + 1) : std::u16string_view());
    }
  }
  return count;
}

int ListModeOf(int kind, int valueClass) {
  if (kind == kValidateNumbers) return kListModeNumber;
  if (kind == kValidateDates) return kListModeDate;
  // Index kinds follow the class of the value itself. The number bit is tested first, so a class
  // with both bits is compared as a number.
  if (kind == kValidateIndex || kind == kValidateUnindex) {
    if ((valueClass & kTermNumber) != 0) return kListModeNumber;
    if ((valueClass & kTermDate) != 0) return kListModeDate;
  }
  return kListModeText;
}

int MatchListText(std::u16string_view list, std::u16string_view value, int mode,
                  std::uint16_t options, TermRules* rules) {
  const bool exact = (options & kListExact) != 0;
  // A separator in front is not part of the word and would spoil the comparison with the items.
  if (!value.empty() && value[0] >= 2 && value[0] <= 7) value.remove_prefix(1);
  ValidationDate date;
  double number = 0;
  if (mode == kListModeDate) {
    // Parsed once, ahead of the list: a value that is no date, or whose day the options forbid,
    // ends with its own code whatever the list holds.
    const int parsed = ParseValidationDate(value, &date);
    if (parsed != 0) return parsed;
    const int day = checkDayOption(date, options);
    if (day != 0) return day;
  } else if (mode == kListModeNumber) {
    number = NumberOfText(value);
  }
  ListItems items(list);
  std::u16string_view item;
  bool plainSeen = false;
  bool rangeSeen = false;
  while (items.next(&item)) {
    bool ranged = false;
    bool matched = false;
    if (mode == kListModeText) {
      // The description is cut off before matching, so a ':' or '*' in it cannot turn the item
      // into a range or pattern.
      const std::size_t equals = item.find(u'=');
      if (equals != std::u16string_view::npos) item = item.substr(0, equals);
      if (item.empty()) continue;
      matched = textItemMatches(item, value, exact, rules, &ranged);
    } else if (mode == kListModeNumber) {
      matched = numberItemMatches(item, number, &ranged);
    } else {
      matched = dateItemMatches(item, date, &ranged);
    }
    if (matched) return kMatchFound;
    (ranged ? rangeSeen : plainSeen) = true;
  }
  // Asked only after the whole list has been walked; a match in the loop has already won over the
  // named database.
  if (items.databaseNamed()) return kMatchOtherDatabase;
  // The outside codes are for lists of ranges alone. The number 9 is outside "1:5" but simply not
  // found in "1:5 8", and an empty list also gives not found.
  if (plainSeen || !rangeSeen) return kMatchNotFound;
  return mode == kListModeNumber ? kMatchNumberOutside
         : mode == kListModeDate ? kMatchDateOutside
                                 : kMatchTextOutside;
}

int MatchValidationValue(const std::vector<ValidationList*>& chain, const ListContext& context,
                         std::u16string_view value, int valueClass) {
  // Stays the answer when the chain is empty.
  int code = kMatchSourceUnavailable;
  for (ValidationList* list : chain) {
    code = list->match(context, value, valueClass);
    if (code == kMatchFound) return code;
  }
  return code;
}

bool IsSafeEnvironmentName(std::string_view name) {
  static constexpr std::string_view kSafe[] = {"USER",     "USERNAME",     "LOGNAME",
                                               "HOSTNAME", "COMPUTERNAME", "HOME"};
  // The comparison is exact, case included: USER is in the set, user is not.
  return std::find(std::begin(kSafe), std::end(kSafe), name) != std::end(kSafe);
}

std::string ExpandValidationText(std::string_view text, const PlaceholderContext& context) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // With "a{*Id}b" and the short name ann, a is appended, then ann, and the scan goes on past
    // the brace, giving aannb.
    const std::size_t open = text.find('{', at);
    const std::size_t close =
        open != std::string_view::npos ? text.find('}', open) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    out += placeholderValue(text.substr(open + 1, close - open - 1), context);
    at = close + 1;
  }
  // Environment names are replaced last, over the joined text, so a %NAME% that a placeholder
  // brought in goes through the same step and the same filter.
  return formats::ExpandEnvironmentText(out.c_str(),
                                        context.trusted ? nullptr : IsSafeEnvironmentName);
}

int CheckNumericSpec(std::string_view range, double value, int kind,
                     const PlaceholderContext& context) {
  bool databaseNamed = false;
  // A range that holds wins over a named database, which gets the decision only when none does.
  // Blank range text holds nothing and yields the code of its kind.
  if (checkRanges(range, value, kind, context, &databaseNamed, 0) == kMatchFound) {
    return kMatchFound;
  }
  if (databaseNamed) return kMatchOtherDatabase;
  switch (kind) {
    case kRangeNumber:
      return kMatchNumberOutside;
    case kRangeLength:
      return kMatchLengthOutside;
    case kRangeCount:
      return kMatchCountOutside;
    default:
      return kMatchTermLengthOutside;
  }
}

}  // namespace norvane::windows
