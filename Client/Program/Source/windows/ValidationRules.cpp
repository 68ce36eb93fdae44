/*
 * Implements the rules that check or change one field of a record: lists, term lengths, counts,
 * default text, date layout, case and the group that applies a grid of rules to each term.
 * CreateValidationRule picks the class from the definition's kind, and CreateTermCheckGroup fills
 * the grid with such rules. A check walks the words of the shared field entry, turns each into a
 * classed term and hands it to checkTerm, where 1 means passed and 0 stops the walk. Rules reach
 * lookups, placeholders and the host window through the shared context and mostly pass when these
 * are absent. recordOutcome then turns the answer into the state that is shown.
 */
#include "Client/Program/Source/windows/ValidationRules.h"

#include <new>
#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/windows/ValidationChecks.h"
#include "Client/Program/Source/windows/ValidationTerms.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

// Each kind of rule reads the option word in its own way, so equal bits are no clash: 0x02 is
// strict reading for a term rule but kTypeUnchanged for default text, and 0x40 both disallows and
// counts numbers. Test a bit only in a rule of its own kind.
constexpr std::uint16_t kStrictTerms = 0x02;
constexpr std::uint16_t kIndexOthers = 0x04;    // "Unindex": index the terms not listed
constexpr std::uint16_t kUnindexOthers = 0x08;  // "Index": unindex the terms not listed
constexpr std::uint16_t kDisallowNumbers = 0x40;
constexpr std::uint16_t kDisallowDates = 0x80;
constexpr std::uint16_t kOvertypeEntered = 0x01;  // default text
constexpr std::uint16_t kTypeUnchanged = 0x02;    // default text
constexpr std::uint16_t kMustFitVisibly = 0x01;   // length of field
constexpr std::uint16_t kTermMustExist = 0x01;    // unique term
constexpr std::uint16_t kCountWords = 0x20;
constexpr std::uint16_t kCountNumbers = 0x40;
constexpr std::uint16_t kCountDates = 0x80;
constexpr char16_t kGroupTitle[] = u"Check individual terms";

// Calls each(term) for every word of the entry's field until it answers
// false; false when it did.
template <typename Each>
bool forEachTerm(FieldValidationEntry* entry, TermRules* rules, Each each) {
  FieldWordBuffer& words = entry->words;
  words.resetPosition();
  // The walk reuses this one string, and term.text is a view into it. A callback must copy the
  // text if it wants to keep it beyond its own call.
  std::u16string text;
  while (words.nextWord()) {
    ValidationTerm term;
    // A word that cannot be read ends the walk just as the end of the field does, so the result is
    // still true.
    if (!ReadValidationTerm(words, rules, &term, &text)) break;
    if (!each(term)) return false;
  }
  return true;
}

TermRules* rulesOf(const ValidationContext* context) {
  return context != nullptr ? context->lists.rules : nullptr;
}

int recordTextKind(const FieldValidationEntry* entry) {
  return entry->words.unicode() ? kRecordTextUtf8 : kRecordTextAnsi;
}

// The range text of a definition's data.
std::string rangeOf(const ValidatorDefinition& definition) {
  // Stored data may count its terminating NUL, which would otherwise become part of the last
  // bound, so trailing NULs are cut off.
  std::string range(reinterpret_cast<const char*>(definition.data()), definition.dataLength());
  while (!range.empty() && range.back() == 0) range.pop_back();
  return range;
}

bool isBlank(std::string_view text) {
  // An empty text is blank too, since there is nothing to find in it.
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The packed text of the entry's field without its leading separator (the
// field's start) and, when asked, without trailing separators.
std::string_view fieldBytes(const FieldWordBuffer& words, bool withoutTrailing) {
  // The result is a view into the word buffer and holds only until the words change. For a
  // separator, "red" and another separator, the length is 5 and lead is 1; trimming brings the
  // length to 4 and leaves "red". A field with just one separator gives an empty view, because
  // trimming stops at lead.
  const std::uint8_t* data = words.data();
  std::int32_t length = words.length();
  std::int32_t lead = length > 0 && IsSeparatorChar(data[0]) ? 1 : 0;
  while (withoutTrailing && length > lead && IsSeparatorChar(data[length - 1])) --length;
  return std::string_view(reinterpret_cast<const char*>(data) + lead,
                          static_cast<std::size_t>(length - lead));
}

// A length as the rules measure it: UTF-16 units of UTF-8 text, else bytes.
std::size_t measuredLength(std::string_view bytes, int kind) {
  // A euro sign takes three bytes in UTF-8 but counts as 1, while a character beyond U+FFFF takes
  // four bytes and counts as 2.
  if (kind != kRecordTextUtf8) return bytes.size();
  const char16_t* units = nullptr;
  std::size_t length = bytes.size();
  ByteBuffer buffer;
  return BytesToUtf16(&units, reinterpret_cast<const std::uint8_t*>(bytes.data()), &length,
                      kRecordTextUtf8, &buffer);
}

// The entry's words replaced by the code points, after the separator that
// starts the field when it has one (so the words keep their index state).
void replaceFieldText(FieldValidationEntry* entry, std::u32string points) {
  FieldWordBuffer& words = entry->words;
  // The separator is read and put into points before setFromCodePoints replaces the buffer it
  // comes from.
  if (words.length() > 0 && IsSeparatorChar(words.data()[0])) {
    points.insert(points.begin(), static_cast<char32_t>(words.data()[0]));
  }
  words.setFromCodePoints(points.data(), static_cast<std::int32_t>(points.size()));
}

std::u32string codePointsOf(std::string_view bytes, int kind) {
  const char32_t* points = nullptr;
  std::size_t length = bytes.size();
  const std::size_t count = BytesToCodePoints(
      &points, reinterpret_cast<const std::uint8_t*>(bytes.data()), &length, kind);
  // The code points are copied into a string of their own, so callers may change the field's words
  // while they hold the result. A failed conversion gives an empty string.
  return points != nullptr ? std::u32string(points, count) : std::u32string();
}

// Kinds 0 to 4: a list, and the rule of the next link of the chain.
class DataSourceRule final : public ValidationRule {
 public:
  DataSourceRule(ValidatorDefinition* definition, FieldValidationEntry* entry)
      : ValidationRule(definition, entry), list_(definition) {}
  // Each link owns the next one, so deleting the first rule frees the whole chain, even one that
  // was only partly built.
  ~DataSourceRule() override { delete next_; }
  // Builds one rule for each linked definition by recursion. False means an allocation failed
  // somewhere down the chain; the links made so far stay attached, and the caller must delete the
  // first rule.
  bool makeChain() {
    const ValidatorDefinition* link = definition_->next();
    if (link == nullptr) return true;
    next_ = new (std::nothrow) DataSourceRule(const_cast<ValidatorDefinition*>(link), entry_);
    return next_ != nullptr && next_->makeChain();
  }

  // With a null sink this only asks whether there is anything to pick and stops at the first list
  // that has an item. With a sink it goes through all links and returns the total. A list whose
  // text cannot be had is skipped.
  int enumPicklist(const PicklistSink* sink) override {
    int count = 0;
    ValidationContext* shared = context();
    for (DataSourceRule* rule = this; rule != nullptr; rule = rule->next_) {
      std::u16string text;
      if (shared == nullptr || rule->list_.text(shared->lists, &text) != 0) continue;
      count += EnumerateListItems(text, sink != nullptr ? *sink : PicklistSink());
      if (sink == nullptr && count > 0) return 1;
    }
    return sink == nullptr ? (count > 0 ? 1 : 0) : count;
  }
  int usesOtherDatabase() override {
    for (DataSourceRule* rule = this; rule != nullptr; rule = rule->next_) {
      if (rule->definition_->listSource() == kListDatabaseField) return 1;
    }
    return 0;
  }
  // Only links that name a database can hold things up. Without lookups there is no answer to wait
  // for, so such a link counts as ready.
  int lookupsReady() override {
    ValidationContext* shared = context();
    for (DataSourceRule* rule = this; rule != nullptr; rule = rule->next_) {
      const std::string database = rule->list_.databaseName();
      if (database.empty()) continue;
      if (shared == nullptr || shared->lists.lookups == nullptr) continue;
      if (!shared->lists.lookups->answered(database)) return 0;
    }
    return 1;
  }

  int checkTerm(const ValidationTerm& term) override {
    // The strict test comes before the list, because the lists read numbers leniently. The list
    // "15" takes "1,5", but "1,5" is no strict number, so with this option it fails here.
    if (kind() == kValidateNumbers && (definition_->options() & kStrictTerms) != 0 &&
        (ClassifyTerm(rulesOf(context()), term.text, true) & kTermNumber) == 0) {
      return 0;
    }
    return MatchPasses(lookUp(term)) ? 1 : 0;
  }

  // Outside a group (the validator always groups them) a list rule checks
  // the terms of its class in its scope; the index rules set index marks.
  int check() override {
    if (kind() == kValidateIndex || kind() == kValidateUnindex) {
      setIndexMarks();
      return 1;
    }
    if (entry_ == nullptr) return 1;
    const int wanted = kind() == kValidateWords     ? kTermWord
                       : kind() == kValidateNumbers ? kTermNumber
                                                    : kTermDate;
    // A term outside the scope or of another class passes unseen. A number rule scoped to indexed
    // terms, for example, ignores words and numbers marked as not indexed. The first term that
    // fails ends the walk.
    return forEachTerm(entry_, rulesOf(context()),
                       [&](const ValidationTerm& term) {
                         return !inScope(term.termClass) || (term.termClass & wanted) == 0 ||
                                checkTerm(term) != 0;
                       })
               ? 1
               : 0;
  }

 private:
  int lookUp(const ValidationTerm& term) {
    ValidationContext* shared = context();
    if (shared == nullptr) return kMatchSourceUnavailable;
    // The chain starts at this link and keeps its order, which matters because the answer is the
    // first list that takes the value, or else the code of the last one.
    std::vector<ValidationList*> chain;
    for (DataSourceRule* rule = this; rule != nullptr; rule = rule->next_) {
      chain.push_back(&rule->list_);
    }
    return MatchValidationValue(chain, shared->lists, term.text, term.termClass);
  }
  bool inScope(int termClass) const {
    // Any scope other than these two takes every term, including those that carry no index mark.
    const std::uint16_t scope = definition_->options() & kScopeMask;
    if (scope == kScopeIndexed) return (termClass & kTermIndexed) != 0;
    if (scope == kScopeUnindexed) return (termClass & kTermNotIndexed) != 0;
    return true;
  }
  // "Index" marks listed terms that are not indexed as indexed (and, with
  // option 8, the others as not indexed); "Unindex" the other way round.
  void setIndexMarks() {
    if (entry_ == nullptr) return;
    const bool indexing = kind() == kValidateIndex;
    const bool allTerms =
        (definition_->options() & (indexing ? kUnindexOthers : kIndexOthers)) != 0;
    FieldWordBuffer& words = entry_->words;
    forEachTerm(entry_, rulesOf(context()), [&](const ValidationTerm& term) {
      const bool indexed = (term.termClass & kTermIndexed) != 0;
      // A term with neither mark has no state to change, so it is left alone.
      if ((term.termClass & (kTermIndexed | kTermNotIndexed)) == 0) return true;
      // Unless the other terms are handled as well, a term already in the state this rule sets
      // cannot change, and the lookup is saved.
      if (!allTerms && indexed == indexing) return true;
      const bool listed = MatchPasses(lookUp(term));
      bool wantIndexed = indexed;
      // For "Index" with option 8, a listed term becomes indexed and an unlisted one not indexed;
      // for "Unindex" with option 4 the two are swapped. Without those options an unlisted term
      // keeps its mark.
      if (listed) {
        wantIndexed = indexing;
      } else if (allTerms) {
        wantIndexed = !indexing;
      }
      // toggleIndex flips the current word of the walk, so it may be called only when the state
      // really differs.
      if (wantIndexed != indexed) words.toggleIndex();
      return true;
    });
  }

  ValidationList list_;
  DataSourceRule* next_ = nullptr;
};

// Kind 10: each term's length in the definition's ranges.
class TermLengthRule final : public ValidationRule {
 public:
  using ValidationRule::ValidationRule;
  int checkTerm(const ValidationTerm& term) override {
    ValidationContext* shared = context();
    if (shared == nullptr) return 1;
    // The size is in UTF-16 units and leaves out the index mark, which ReadValidationTerm has
    // already removed. With the ranges "1:5 10:20" a term of 12 units passes and one of 7 fails.
    return MatchPasses(CheckNumericSpec(rangeOf(*definition_),
                                        static_cast<double>(term.text.size()), kRangeTermLength,
                                        shared->placeholders))
               ? 1
               : 0;
  }
};

// Kind 15: terms of the named classes fail.
class DisallowTypesRule final : public ValidationRule {
 public:
  using ValidationRule::ValidationRule;
  int checkTerm(const ValidationTerm& term) override {
    const std::uint16_t options = definition_->options();
    // Without strict reading every term that arrives here fails, so the choice of terms lies with
    // the caller, such as the group's grid. With it, "12kg" passes although it was classed as a
    // number leniently, because it is no strict number.
    if ((options & kStrictTerms) == 0) return 0;
    const int strict = ClassifyTerm(rulesOf(context()), term.text, true);
    if ((strict & kTermNumber) != 0 && (options & kDisallowNumbers) != 0) return 0;
    if ((strict & kTermDate) != 0 && (options & kDisallowDates) != 0) return 0;
    return 1;
  }
};

// Kind 9: the existence of each term in the index of the same field of the
// window's own database, the record being edited not counting.
class UniqueTermRule final : public ValidationRule {
 public:
  using ValidationRule::ValidationRule;
  int dependsOnDatabase() override { return 1; }
  int lookupsReady() override {
    // Without lookups the rule is ready at once, in line with checkTerm, which then passes the
    // term.
    ValidationLookups* lookups = context() != nullptr ? context()->lists.lookups : nullptr;
    return lookups == nullptr || lookups->answered(ownDatabase()) ? 1 : 0;
  }
  int checkTerm(const ValidationTerm& term) override {
    ValidationContext* shared = context();
    ValidationLookups* lookups = shared != nullptr ? shared->lists.lookups : nullptr;
    FormatFile* file = entry_ != nullptr ? entry_->words.formatFile() : nullptr;
    const char* name = file != nullptr ? file->getFieldName(field_) : nullptr;
    // Without a database to ask the term passes.
    if (lookups == nullptr || name == nullptr || *name == 0) return 1;
    // The excluded record is handed on so that the record being edited does not find its own term.
    const int found =
        lookups->termInIndex(ownDatabase(), name, term.text, shared->lists.excludedRecord);
    // A database that cannot be asked must not block the field, but one that has still to answer
    // fails the term for now. Callers can ask lookupsReady first to tell this from a real failure.
    if (found == ValidationLookups::kUnavailable) return 1;
    if (found == ValidationLookups::kPending) return 0;
    const bool mustExist = (definition_->options() & kTermMustExist) != 0;
    // With kTermMustExist a found term passes and a missing one fails; without it the outcome is
    // reversed, which makes the term unique.
    return (found == ValidationLookups::kFound) == mustExist ? 1 : 0;
  }

 private:
  static std::string_view ownDatabase() { return "."; }
};

// Kind 5: the expanded default text typed into the field.
class DefaultTextRule final : public ValidationRule {
 public:
  using ValidationRule::ValidationRule;
  int check() override {
    const std::uint16_t options = definition_->options();
    // Unless kTypeUnchanged is set, the text is typed only after the field was visited or marked
    // for checking. Both flags are then cleared, so a repeated check does not type it again.
    if ((flags_ & (kRuleVisited | kRuleNeedsCheck)) == 0 && (options & kTypeUnchanged) == 0) {
      return 1;
    }
    flags_ &= ~(kRuleVisited | kRuleNeedsCheck);
    ValidationContext* shared = context();
    if (entry_ == nullptr || shared == nullptr) return 1;
    // Without kOvertypeEntered the default goes only into a field that is empty and was not
    // changed in this record, so a field the user has emptied stays empty.
    if ((options & kOvertypeEntered) == 0 &&
        (entry_->changedInRecord || !fieldBytes(entry_->words, false).empty())) {
      return 1;
    }
    // Stored text: UTF-8 behind its mark, else Windows-1252.
    const std::string stored = rangeOf(*definition_);
    const char16_t* wide = nullptr;
    std::size_t storedLength = stored.size();
    ByteBuffer wideBuffer;
    // The text goes through UTF-16 to UTF-8 so that placeholders are expanded in a single
    // encoding, whichever one it was stored in. If the conversion fails, an empty text is
    // expanded.
    const std::size_t units =
        BytesToUtf16(&wide, reinterpret_cast<const std::uint8_t*>(stored.data()), &storedLength,
                     kRecordTextAnsi, &wideBuffer);
    const std::uint8_t* utf8 = nullptr;
    ByteBuffer buffer;
    const std::size_t length =
        wide != nullptr ? ConvertFromUtf16(&utf8, wide, units, kRecordTextUtf8, &buffer) : 0;
    const std::string expanded = ExpandValidationText(
        utf8 != nullptr ? std::string_view(reinterpret_cast<const char*>(utf8), length)
                        : std::string_view(),
        shared->placeholders);
    replaceFieldText(entry_, codePointsOf(expanded, kRecordTextUtf8));
    // The other rules judged the old text and have to run again. This rule leaves itself out, as
    // marking itself would make it type the text once more.
    for (ValidationRule* rule : entry_->rules) {
      if (rule != this) rule->markDirty();
    }
    return 1;
  }
};

// Kind 6: the text fits the field visibly, or its length lies in a range.
class FieldLengthRule final : public ValidationRule {
 public:
  using ValidationRule::ValidationRule;
  int checkWhileTyping() override { return 1; }
  int check() override {
    ValidationContext* shared = context();
    if (entry_ == nullptr || shared == nullptr) return 1;
    // Separators after the last term do not count towards the length, so a trailing space cannot
    // make the field too long.
    const std::string_view text = fieldBytes(entry_->words, true);
    if ((definition_->options() & kMustFitVisibly) != 0) {
      // This option decides alone and the range is not read. The host gets the end of the text in
      // bytes, not in the units measured below; without a host the text counts as fitting.
      return shared->host == nullptr ||
                     shared->host->textEndFits(field_, static_cast<std::int32_t>(text.size()))
                 ? 1
                 : 0;
    }
    const std::string range = rangeOf(*definition_);
    // A blank range sets no limit, so it has to pass before CheckNumericSpec sees it.
    if (isBlank(range)) return 1;
    const double length = static_cast<double>(measuredLength(text, recordTextKind(entry_)));
    return MatchPasses(CheckNumericSpec(range, length, kRangeLength, shared->placeholders)) ? 1 : 0;
  }
};

// Kind 7: the number of terms of the named classes lies in the range.
class CountTermsRule final : public ValidationRule {
 public:
  using ValidationRule::ValidationRule;
  int checkWhileTyping() override { return 1; }
  int check() override {
    ValidationContext* shared = context();
    if (entry_ == nullptr || shared == nullptr) return 1;
    const std::uint16_t options = definition_->options();
    const std::uint16_t scope = options & kScopeMask;
    int count = 0;
    forEachTerm(entry_, rulesOf(shared), [&](const ValidationTerm& term) {
      int termClass = term.termClass;
      // Strict reading replaces only the word, number and date bits. The index bits come from the
      // first reading, because term.text no longer has the mark they were taken from. An indexed
      // "1,5" keeps its index bit but loses its number bit, so it is not counted.
      if ((options & kStrictTerms) != 0) {
        termClass = (ClassifyTerm(rulesOf(shared), term.text, true) &
                     (kTermWord | kTermNumber | kTermDate)) |
                    (term.termClass & (kTermIndexed | kTermNotIndexed));
      }
      if (scope == kScopeIndexed && (termClass & kTermIndexed) == 0) return true;
      if (scope == kScopeUnindexed && (termClass & kTermNotIndexed) == 0) return true;
      // The conditions are joined, so a term counts once even if more than one of its classes is
      // asked for.
      if (((termClass & kTermWord) != 0 && (options & kCountWords) != 0) ||
          ((termClass & kTermNumber) != 0 && (options & kCountNumbers) != 0) ||
          ((termClass & kTermDate) != 0 && (options & kCountDates) != 0)) {
        ++count;
      }
      return true;
    });
    // A field without matching terms is still checked, with a count of 0, so a range such as "1:"
    // makes at least one term necessary.
    return MatchPasses(CheckNumericSpec(rangeOf(*definition_), static_cast<double>(count),
                                        kRangeCount, shared->placeholders))
               ? 1
               : 0;
  }
};

// Kind 8: every date term written again in the chosen layout.
class ReformatDateRule final : public ValidationRule {
 public:
  using ValidationRule::ValidationRule;
  int check() override {
    if (entry_ == nullptr) return 1;
    const std::uint8_t* data = definition_->data();
    // The number is stored in two bytes, low byte first: the bytes 0xD0 and 0x07 give 208 + 7 *
    // 256 = 2000. With less data it is 0.
    const int century = definition_->dataLength() >= 2 && data != nullptr
                            ? data[0] | (static_cast<int>(data[1]) << 8)
                            : 0;
    const int kind = recordTextKind(entry_);
    forEachTerm(entry_, rulesOf(context()), [&](const ValidationTerm& term) {
      std::u16string written;
      // A term that is no date, or that ReformatDateTerm cannot rewrite, stays as it was typed;
      // the rule itself passes in every case.
      if ((term.termClass & kTermDate) == 0 ||
          !ReformatDateTerm(term.text, definition_->options(), century, &written)) {
        return true;
      }
      const std::uint8_t* bytes = nullptr;
      ByteBuffer buffer;
      // The word has to go back in the encoding of the field, so the UTF-16 result is converted to
      // the field's own kind first.
      ConvertFromUtf16(&bytes, written.data(), written.size(), kind, &buffer);
      if (bytes != nullptr) entry_->words.replaceWord(reinterpret_cast<const char*>(bytes));
      return true;
    });
    return 1;
  }
};

// Kind 11: the case of the field's words.
class ChangeCaseRule final : public ValidationRule {
 public:
  using ValidationRule::ValidationRule;
  int check() override {
    if (entry_ == nullptr) return 1;
    const int kind = recordTextKind(entry_);
    // Trailing separators are kept here, since the whole text is written back and they would be
    // lost otherwise. The code points are a copy, so replacing the words does not disturb them.
    std::u32string points = codePointsOf(fieldBytes(entry_->words, false), kind);
    if (ChangeTextCase(&points, definition_->options())) replaceFieldText(entry_, points);
    return 1;
  }
};

// Kinds 12 to 14 do nothing while validating.
class PlainRule final : public ValidationRule {
 public:
  using ValidationRule::ValidationRule;
};

// Kind 16.
class TermCheckGroup final : public ValidationRule {
 public:
  // The group has no definition of its own. The base class then takes the field from the entry,
  // and whatever it would read from a definition, such as the kind or the title, is overridden
  // below.
  explicit TermCheckGroup(FieldValidationEntry* entry) : ValidationRule(nullptr, entry) {}
  ~TermCheckGroup() override {
    for (auto& row : members_) {
      for (ValidationRule* member : row) delete member;
    }
  }
  // The rows stand for words, numbers, dates and twice for terms of any class; the columns for not
  // indexed, indexed and either. An empty cell is null, and the group owns the rules in the
  // others.
  ValidationRule* members_[kTermGroupRows][kTermGroupColumns] = {};

  void select() override { ValidationRule::select(); }
  int enumPicklist(const PicklistSink* sink) override {
    int count = 0;
    for (auto& row : members_) {
      for (ValidationRule* member : row) {
        if (member == nullptr) continue;
        const int found = member->enumPicklist(sink);
        if (sink == nullptr && found > 0) return 1;
        count += found;
      }
    }
    return count;
  }
  int dependsOnDatabase() override {
    return any([](ValidationRule* member) { return member->dependsOnDatabase() != 0; });
  }
  // After a failure the group speaks for the member that failed, so the title and the long text
  // name the actual reason; otherwise its general title is used.
  std::u16string title() override {
    ValidationRule* member = failingMember();
    return member != nullptr ? member->title() : shortText();
  }
  std::u16string shortText() override { return kGroupTitle; }
  std::u16string longText() override {
    ValidationRule* member = failingMember();
    return member != nullptr ? member->longText() : std::u16string();
  }
  // A failing member decides; else the group may be overridden when every
  // member may.
  int overridable() override {
    ValidationRule* member = failingMember();
    if (member != nullptr) return member->overridable();
    return any([](ValidationRule* m) { return m->overridable() == 0; }) ? 0 : 1;
  }
  // The base class lists only rules with a checking definition, which the group lacks, so it has
  // to say so itself.
  int listed() override { return 1; }
  void setOverride(bool on) override {
    int members = 0;
    int overridden = 0;
    for (auto& row : members_) {
      for (ValidationRule* member : row) {
        if (member == nullptr) continue;
        member->setOverride(on);
        ++members;
        // A member may refuse the override, so its state is read back. If two of three accept, the
        // group becomes kOverrideSome. The test for none comes first, so a group without members
        // counts as not overridden.
        if (member->getOverride() == kOverridden) ++overridden;
      }
    }
    override_ = overridden == 0         ? kOverrideNone
                : overridden == members ? kOverridden
                                        : kOverrideSome;
  }
  int kind() const override { return kTermCheckGroupKind; }
  int check() override {
    if (entry_ == nullptr) return 1;
    // The previous failure is forgotten before the walk; otherwise a field that has been corrected
    // would still show the old member's title.
    setFailingMember(-1, -1);
    return forEachTerm(entry_, rulesOf(context()),
                       [this](const ValidationTerm& term) { return checkTerm(term) != 0; })
               ? 1
               : 0;
  }
  int usesOtherDatabase() override {
    return any([](ValidationRule* member) { return member->usesOtherDatabase() != 0; });
  }
  void startLookups() override {
    each([](ValidationRule* member) { member->startLookups(); });
  }
  void stopLookups() override {
    each([](ValidationRule* member) { member->stopLookups(); });
  }
  int lookupsReady() override {
    // Questions about all members are put as a negated any, so a group without members is ready,
    // and one member that still waits holds up the whole group.
    return any([](ValidationRule* member) { return member->lookupsReady() == 0; }) ? 0 : 1;
  }
  int checkTerm(const ValidationTerm& term) override {
    const bool rows[kTermGroupRows] = {(term.termClass & kTermWord) != 0,
                                       (term.termClass & kTermNumber) != 0,
                                       (term.termClass & kTermDate) != 0, true, true};
    const bool columns[kTermGroupColumns] = {(term.termClass & kTermNotIndexed) != 0,
                                             (term.termClass & kTermIndexed) != 0, true};
    // Cells are tried row by row and the first failure is the one reported. For an indexed number
    // these are rows 1, 3 and 4, each with columns 1 and 2, so a rule for numbers speaks before
    // one for any class.
    for (int r = 0; r < kTermGroupRows; ++r) {
      if (!rows[r]) continue;
      for (int c = 0; c < kTermGroupColumns; ++c) {
        ValidationRule* member = members_[r][c];
        if (!columns[c] || member == nullptr) continue;
        if (skipOverridden_ && member->getOverride() == kOverridden) continue;
        if (member->checkTerm(term) == 0) {
          setFailingMember(r, c);
          return 0;
        }
      }
    }
    return 1;
  }
  void reset(bool dirty) override {
    ValidationRule::reset(dirty);
    // The members keep their own state, so they are reset with the same flag as the group.
    each([dirty](ValidationRule* member) { member->reset(dirty); });
  }

 private:
  ValidationRule* failingMember() const {
    // Negative positions mean that no member has failed. checkTerm stores a position only for a
    // cell that holds a rule.
    if (failingRow_ < 0 || failingColumn_ < 0) return nullptr;
    return members_[failingRow_][failingColumn_];
  }
  template <typename Test>
  int any(Test test) const {
    for (auto& row : members_) {
      for (ValidationRule* member : row) {
        if (member != nullptr && test(member)) return 1;
      }
    }
    return 0;
  }
  template <typename Do>
  void each(Do action) {
    for (auto& row : members_) {
      for (ValidationRule* member : row) {
        if (member != nullptr) action(member);
      }
    }
  }

  bool skipOverridden_ = false;
};

}  // namespace

bool ReadValidationTerm(FieldWordBuffer& words, TermRules* rules, ValidationTerm* term,
                        std::u16string* text) {
  // The word is converted up to its NUL before restoreCut is called and is not used afterwards;
  // from then on only the copy in text counts.
  const char* word = words.wordWithSeparator();
  if (word == nullptr) return false;
  std::size_t length = std::char_traits<char>::length(word);
  const char16_t* wide = nullptr;
  ByteBuffer buffer;
  const std::size_t units =
      BytesToUtf16(&wide, reinterpret_cast<const std::uint8_t*>(word), &length,
                   words.unicode() ? kRecordTextUtf8 : kRecordTextAnsi, &buffer);
  words.restoreCut();
  text->assign(wide != nullptr ? wide : u"", wide != nullptr ? units : 0);
  // term->text points into the caller's string, which must therefore outlive the term and stay
  // unchanged while the term is in use.
  std::u16string_view view(*text);
  // The class is taken while the mark is still there, because the mark supplies the index bits.
  // Character 2 followed by "word" is classed as an indexed word, and its text then becomes
  // "word".
  term->termClass = ClassifyTerm(rules, view, false);
  if (!view.empty() && view[0] >= 2 && view[0] <= 7) view.remove_prefix(1);
  term->text = view;
  return true;
}

void ValidationHost::beep(std::uint32_t kind) { MessageBeep(kind); }

FieldValidationEntry::~FieldValidationEntry() {
  // The entry owns its rules, so no one else may delete a rule that is in this list.
  for (ValidationRule* rule : rules) delete rule;
}

ValidationRule::ValidationRule(ValidatorDefinition* definition, FieldValidationEntry* entry)
    : entry_(entry), definition_(definition) {
  if (definition_ != nullptr) {
    // The rule holds its own reference until its destructor, so the creator may release the
    // definition while the rule is still in use.
    definition_->addRef();
    field_ = definition_->field();
  } else if (entry_ != nullptr) {
    field_ = entry_->field;
  }
}

ValidationRule::~ValidationRule() {
  if (definition_ != nullptr) definition_->release();
}

void ValidationRule::select() {
  ValidationContext* shared = context();
  if (shared != nullptr && shared->host != nullptr) shared->host->selectField(field_, 0);
}

std::intptr_t ValidationRule::dialogMessage(std::uintptr_t, std::uint32_t, std::uintptr_t,
                                            std::intptr_t) {
  return 0;
}

std::u16string ValidationRule::shortText() {
  return definition_ != nullptr ? definition_->title() : std::u16string();
}

std::u16string ValidationRule::longText() {
  return definition_ != nullptr ? std::u16string(definition_->describe()) : std::u16string();
}

int ValidationRule::overridable() {
  // A rule without a definition may be overridden, since nothing forbids it.
  return definition_ == nullptr || (definition_->options() & kValidatorNoOverride) == 0 ? 1 : 0;
}

int ValidationRule::listed() { return definition_ != nullptr && definition_->isCheck() ? 1 : 0; }

int ValidationRule::kind() const { return definition_ != nullptr ? definition_->kind() : -1; }

void ValidationRule::reset(bool dirty) {
  // A rule that has not been checked yet counts as passed. The flags are assigned and not merged,
  // so the visited and checked marks are lost as well.
  result_ = kRulePassed;
  failingRow_ = -1;
  failingColumn_ = -1;
  flags_ = dirty ? kRuleNeedsCheck : 0;
}

void ValidationRule::recordOutcome(int passed) {
  if (passed != 0) {
    result_ = kRulePassed;
    failingRow_ = -1;
    failingColumn_ = -1;
  } else {
    // A failure that may be overridden is only a warning. The failing position is left in place
    // here, because the group needs it to find the member whose texts and override setting apply.
    result_ = overridable() != 0 ? kRuleWarning : kRuleError;
  }
  // The visited mark survives, as only the need for a check is settled. The host redraws last,
  // when the result and flags are already final.
  flags_ = (flags_ | kRuleChecked) & ~kRuleNeedsCheck;
  ValidationContext* shared = context();
  if (shared != nullptr && shared->host != nullptr) shared->host->redrawRule(this);
}

// The caller owns the new rule. Null stands for a missing or unknown definition as well as for
// failed memory, so callers cannot tell these apart.
ValidationRule* CreateValidationRule(ValidatorDefinition* definition, FieldValidationEntry* entry) {
  if (definition == nullptr || !definition->known()) return nullptr;
  switch (definition->kind()) {
    case kValidateWords:
    case kValidateNumbers:
    case kValidateDates:
    case kValidateIndex:
    case kValidateUnindex: {
      auto* rule = new (std::nothrow) DataSourceRule(definition, entry);
      // A chain with a missing link would check against too few lists, so the whole rule is given
      // up.
      if (rule != nullptr && !rule->makeChain()) {
        delete rule;
        return nullptr;
      }
      return rule;
    }
    case kValidateUniqueTerm:
      return new (std::nothrow) UniqueTermRule(definition, entry);
    case kValidateDefaultEntry:
      return new (std::nothrow) DefaultTextRule(definition, entry);
    case kValidateFieldLength:
      return new (std::nothrow) FieldLengthRule(definition, entry);
    case kValidateCountTerms:
      return new (std::nothrow) CountTermsRule(definition, entry);
    case kValidateReformatDate:
      return new (std::nothrow) ReformatDateRule(definition, entry);
    case kValidateChangeCase:
      return new (std::nothrow) ChangeCaseRule(definition, entry);
    case kValidateTermLength:
      return new (std::nothrow) TermLengthRule(definition, entry);
    case kValidateDisallowTypes:
      return new (std::nothrow) DisallowTypesRule(definition, entry);
    default:
      // Known kinds without a case of their own still get a rule object, so null keeps its meaning
      // of failure.
      return new (std::nothrow) PlainRule(definition, entry);
  }
}

ValidationRule* CreateTermCheckGroup(
    ValidatorDefinition* const (&grid)[kTermGroupRows][kTermGroupColumns],
    FieldValidationEntry* entry) {
  auto* group = new (std::nothrow) TermCheckGroup(entry);
  if (group == nullptr) return nullptr;
  for (int r = 0; r < kTermGroupRows; ++r) {
    for (int c = 0; c < kTermGroupColumns; ++c) {
      // An empty cell is normal and stays null, but a definition that yields no rule fails the
      // whole group. Deleting the group also frees the members made so far, as the unfilled cells
      // are null from the start.
      if (grid[r][c] == nullptr) continue;
      group->members_[r][c] = CreateValidationRule(grid[r][c], entry);
      if (group->members_[r][c] == nullptr) {
        delete group;
        return nullptr;
      }
    }
  }
  return group;
}

ValidationRule* TermGroupMember(ValidationRule* group, int row, int column) {
  // The kind is checked before the cast below, which is valid only for a group. Null also comes
  // back for an empty cell, and a returned rule still belongs to the group.
  if (group == nullptr || group->kind() != kTermCheckGroupKind || row < 0 ||
      row >= kTermGroupRows || column < 0 || column >= kTermGroupColumns) {
    return nullptr;
  }
  return static_cast<TermCheckGroup*>(group)->members_[row][column];
}

}  // namespace norvane::windows
