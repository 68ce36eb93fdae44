#pragma once
// The lists that validators check values against: where a list's text
// comes from (the validator's own data, a text file read again when it
// changes, a named list of the format file, or the index of a field of
// another database), how a value is matched against it in text, number
// or date mode, and the ranges of the length and count rules.
//
// List text is a sequence of items separated by ASCII white space. An item
// "@name" (or "@\"a name\"") names another database and is never matched;
// it turns a final not-found into 29, the other database deciding. In text
// mode "item=description" compares only "item". Items with ':' are ranges
// (low:high, either side open), with '?', '*' or '+' patterns.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/formats/ValidatorDefinition.h"

namespace norvane {
class FolderWatch;
class TermRules;
}  // namespace norvane

namespace norvane::windows {

// Comparison modes of a list.
inline constexpr int kListModeText = 0;
inline constexpr int kListModeNumber = 1;
inline constexpr int kListModeDate = 2;

// Options of list validators read here.
inline constexpr std::uint16_t kListExact = 0x02;
inline constexpr std::uint16_t kDateDayOptions = 0x60;
inline constexpr std::uint16_t kDateDayOptional = 0x20;
inline constexpr std::uint16_t kDateNoDay = 0x40;

// Answers about terms in the index of a field of a database, for lists
// that name one (the field's name, a blank, the database; "." the window's
// own). The frame's database commands answer; a look-up not answered yet
// counts as passing.
class ValidationLookups {
 public:
  static constexpr int kFound = 1;
  static constexpr int kNotFound = 0;
  static constexpr int kPending = -1;
  static constexpr int kUnavailable = -2;
  virtual ~ValidationLookups() = default;
  virtual int termInIndex(std::string_view database, std::string_view field,
                          std::u16string_view term, std::int32_t excludedRecord) = 0;
  // Whether every look-up asked of the database has been answered.
  virtual bool answered(std::string_view database) = 0;
};

// What matching needs besides the list: the database's term rules for
// folding, the format file's named lists and the look-ups of other
// databases (each may be null).
struct ListContext {
  TermRules* rules = nullptr;
  const std::vector<NamedList>* namedLists = nullptr;
  ValidationLookups* lookups = nullptr;
  std::int32_t excludedRecord = -1;
};

// One link of a list validator's chain and the file it watches.
class ValidationList {
 public:
  explicit ValidationList(const ValidatorDefinition* definition);
  ~ValidationList();
  ValidationList(const ValidationList&) = delete;
  ValidationList& operator=(const ValidationList&) = delete;

  const ValidatorDefinition* definition() const { return definition_; }
  // The list's text: 0, or 5 when its file or named list cannot be had
  // (a file that has gone answers 5 until it is back).
  int text(const ListContext& context, std::u16string* out);
  // 1 found, 29 another database decides or has not answered, else the
  // code of the failure.
  int match(const ListContext& context, std::u16string_view value, int valueClass);
  // The database a field list names ("" for other sources).
  std::string databaseName() const;

 private:
  int matchInDatabase(const ListContext& context, std::u16string_view value);

  const ValidatorDefinition* definition_;
  FolderWatch* watch_ = nullptr;
};

// The plain items of list text (no ranges, patterns, database names or
// items in braces; a leading byte-order mark dropped) with their
// descriptions ("item=description"); their count.
int EnumerateListItems(
    std::u16string_view list,
    const std::function<void(std::u16string_view value, std::u16string_view description)>& each);

// The comparison mode of a list validator for a value of that class.
int ListModeOf(int kind, int valueClass);

// Matches a value against list text: 1 found, else the failure's code.
int MatchListText(std::u16string_view list, std::u16string_view value, int mode,
                  std::uint16_t options, TermRules* rules);

// The value looked up in each list of the chain in turn: the first 1, else
// the last list's code.
int MatchValidationValue(const std::vector<ValidationList*>& chain, const ListContext& context,
                         std::u16string_view value, int valueClass);

// Range checks of the number, length, count and term-length rules.
inline constexpr int kRangeNumber = 1;
inline constexpr int kRangeLength = 6;
inline constexpr int kRangeCount = 7;
inline constexpr int kRangeTermLength = 10;

// What placeholders in ranges and default texts stand for; %NAME% names
// outside the safe set are left as written unless the format is
// completely trusted.
struct PlaceholderContext {
  std::string shortUserName;
  std::string longUserName;
  std::string machineName;
  bool trusted = false;
  // Today as the date formatter takes it; year 0 asks the clock.
  std::int16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
};
// Braces placeholders ("{*Date picture}", "{*Id}", "{*LongID}"; others
// dropped, an unclosed '{' kept) then environment variables.
std::string ExpandValidationText(std::string_view text, const PlaceholderContext& context);
// The environment variables a text from a format that is not completely
// trusted may name.
bool IsSafeEnvironmentName(std::string_view name);

// 1 when the measured value lies in the range text (several ranges for
// lengths), 29 when it does not but a database is named, else 18, 19, 20
// or 24 by kind.
int CheckNumericSpec(std::string_view range, double value, int kind,
                     const PlaceholderContext& context);

}  // namespace norvane::windows
