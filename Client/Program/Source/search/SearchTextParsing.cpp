// Search texts into SearchSpecs: the words and kept-terms texts (terms,
// ranges, phrases with gaps, the operators +, - and parentheses), the
// record-position text and the field-data text.
//
// A words text is read in two passes. The first cuts it into terms and
// operators, turns each term into a condition through the rule set's term
// builder and collects infix items (Push, And, AndNot, the parentheses).
// The second orders the items into the postfix program with an operator
// stack, inserting the operator that two terms side by side imply.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/search/SearchBinding.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextNormalisation.h"
#include "Platform/core/IniFile.h"

namespace norvane {

namespace {

constexpr uint32_t kParseKindBits =
    kParseNumbers | kParseWords | kParseSkipNumbers | kParseSkipWords;
constexpr size_t kNoPhrase = static_cast<size_t>(-1);
// The field-data text of an 8-bit database: 64 bytes and the NUL.
constexpr size_t kAnsiDataTextSize = kConditionKeySize;

bool isOperator(SearchOp op) {
  return op == SearchOp::And || op == SearchOp::Or || op == SearchOp::AndNot;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A gap inside a phrase: "*" one word, ".", ".." and "..." any number,
// ".." and digits up to that many. False for any other term.
bool makeGap(std::u16string_view term, SearchCondition* gap) {
  const char* least = "0";
  char most[16] = "0";
  if (term == u"*") {
    gap->flags = kConditionGap;
    least = "1";
    std::strcpy(most, "1");
  } else if (term == u"." || term == u".." || term == u"...") {
    gap->flags = kConditionGap | kConditionRange;
  } else if (term.size() > 2 && term.substr(0, 2) == u"..") {
    int64_t words = 0;
    for (const char16_t c : term.substr(2)) {
      if (!isDigit(c)) return false;
      // Beyond the largest count every count is the same: no limit.
      if (words < kLastPositionOfSet) words = words * 10 + (c - u'0');
    }
    if (words > kLastPositionOfSet) words = kLastPositionOfSet;
    gap->flags = kConditionGap | kConditionRange;
    std::snprintf(most, sizeof most, "%d", static_cast<int>(words));
  } else {
    return false;
  }
  std::strcpy(reinterpret_cast<char*>(gap->low()), least);
  std::strcpy(reinterpret_cast<char*>(gap->high()), most);
  return true;
}

// True when the term holds a wildcard; a final '*' is a number prefix
// rather than a wildcard when numberPrefix is set.
bool holdsWildcard(std::u16string_view term, bool numberPrefix) {
  if (numberPrefix && !term.empty() && term.back() == u'*') term.remove_suffix(1);
  return term.find_first_of(u"*?") != std::u16string_view::npos;
}

// The term builder's condition for term with the field, fuzziness and
// fuzz skip of model; returns the builder's code.
int buildCondition(TermRules* rules, const SearchCondition& model, std::u16string_view term,
                   uint32_t options, SearchCondition* condition) {
  TermRange range;
  const int code = rules->termToKeyRange(
      static_cast<uint16_t>(model.field), static_cast<int16_t>(model.fuzziness),
      static_cast<int16_t>(model.fuzzSkip), term.data(), term.size(), &range, options);
  condition->flags = range.flags;
  condition->field = model.field;
  condition->fuzziness = model.fuzziness;
  condition->fuzzSkip = model.fuzzSkip;
  std::memcpy(condition->low(), range.lowKey, kConditionKeySize);
  std::memcpy(condition->high(), range.highKey, kConditionKeySize);
  return code;
}

// Collects the conditions and infix items of one text.
class TermCollector {
 public:
  TermCollector(TermRules* rules, const SearchCondition& model, uint32_t mode, uint32_t extraFlags)
      : rules_(rules), model_(model), mode_(mode), extraFlags_(extraFlags) {}

  int read(std::u16string_view text) {
    const bool oldServer = (mode_ & kParseOldServer) != 0;
    size_t i = 0;
    while (i < text.size()) {
      const size_t start = i;
      while (i < text.size() && !endsTerm(text, start, i, oldServer)) ++i;
      if (i > start) {
        const int code = addTerm(text.substr(start, i - start));
        if (code != kParseOk) return code;
      }
      if (i < text.size()) addDelimiter(text[i++]);
    }
    return kParseOk;
  }

  void addItem(SearchOp op) { items.push_back({op, 0, 0}); }

  std::vector<SearchStep> items;
  std::vector<SearchCondition> conditions;

 private:
  bool endsTerm(std::u16string_view text, size_t start, size_t i, bool oldServer) const {
    const char16_t c = text[i];
    if (c == u' ') return true;
    if (oldServer) return false;
    if (c == u'"') return true;
    if (inQuotes_) return false;
    if (c == u'+' || c == u'(' || c == u')') return true;
    // So a-b and -5 are terms, while a -b and - 5 use the operator.
    return c == u'-' && i == start && (i + 1 == text.size() || !isDigit(text[i + 1]));
  }

  void addDelimiter(char16_t c) {
    switch (c) {
      case u'"':
        inQuotes_ = !inQuotes_;
        phraseItem_ = kNoPhrase;
        break;
      case u'+':
        addItem(SearchOp::And);
        break;
      case u'-':
        addItem(SearchOp::AndNot);
        break;
      case u'(':
        addItem(SearchOp::OpenGroup);
        break;
      case u')':
        addItem(SearchOp::CloseGroup);
        break;
      default:
        break;
    }
  }

  int addTerm(std::u16string_view term) {
    if (!inQuotes_ || phraseItem_ == kNoPhrase) {
      if ((mode_ & kParseOldServer) != 0 && !conditions.empty()) return kParseBadCharacter;
      items.push_back({SearchOp::Push, static_cast<int32_t>(conditions.size()), 0});
      if (inQuotes_) phraseItem_ = items.size() - 1;
    }
    SearchCondition condition;
    if (inQuotes_ && makeGap(term, &condition)) {
      condition.field = model_.field;
      condition.fuzziness = model_.fuzziness;
      condition.fuzzSkip = model_.fuzzSkip;
    } else {
      const int code = buildTerm(term, &condition);
      if (code != kParseOk) return code;
    }
    condition.flags |= extraFlags_;
    conditions.push_back(condition);
    if (inQuotes_) ++items[phraseItem_].b;
    return kParseOk;
  }

  int buildTerm(std::u16string_view term, SearchCondition* condition) const {
    uint32_t options = mode_;
    if ((mode_ & kParseKindBits) == 0 && holdsWildcard(term, (mode_ & kParseNumberPrefix) != 0)) {
      options |= kParseWords;
    }
    return buildCondition(rules_, model_, term, options, condition);
  }

  TermRules* rules_;
  const SearchCondition& model_;
  uint32_t mode_;
  uint32_t extraFlags_;
  bool inQuotes_ = false;
  size_t phraseItem_ = kNoPhrase;
};

// Orders infix items into a postfix program.
class ProgramOrder {
 public:
  explicit ProgramOrder(bool allTerms) : allTerms_(allTerms) {}

  int order(const std::vector<SearchStep>& items) {
    for (const SearchStep& item : items) {
      // Two operands side by side: the operator between them is implied.
      if (BindingOf(item.op).left > kOperandBinding && topIsOperand()) {
        place({allTerms_ && openGroups_ == 0 ? SearchOp::And : SearchOp::Or, 0, 0});
      }
      const int code = place(item);
      if (code != kParseOk) return code;
    }
    finish();
    return kParseOk;
  }

  std::vector<SearchStep> program;

 private:
  struct Entry {
    SearchStep step;
    bool group;  // a closed group: an operand that leaves no step
  };

  int rightOf(const Entry& entry) const {
    return entry.group ? BindingOf(SearchOp::CloseGroup).right : BindingOf(entry.step.op).right;
  }
  bool topIsOperand() const { return !stack_.empty() && rightOf(stack_.back()) > kOperandBinding; }
  bool topIs(SearchOp op) const {
    return !stack_.empty() && !stack_.back().group && stack_.back().step.op == op;
  }

  int place(const SearchStep& item) {
    if (isOperator(item.op)) {
      if (stack_.empty() || topIs(SearchOp::OpenGroup)) {
        // An operator with nothing on its left works on every record.
        stack_.push_back({{SearchOp::Push, -1, 0}, false});
      } else if (!stack_.back().group && isOperator(stack_.back().step.op)) {
        return kParseSyntax;
      }
    }
    const int left = BindingOf(item.op).left;
    while (!stack_.empty() && rightOf(stack_.back()) > left) moveTop();
    if (item.op == SearchOp::CloseGroup) {
      if (!topIs(SearchOp::OpenGroup)) return kParseSyntax;
      stack_.back().group = true;
      --openGroups_;
      return kParseOk;
    }
    stack_.push_back({item, false});
    if (item.op == SearchOp::OpenGroup) ++openGroups_;
    return kParseOk;
  }

  void moveTop() {
    if (!stack_.back().group) program.push_back(stack_.back().step);
    stack_.pop_back();
  }

  // A trailing operator and an unclosed parenthesis are ignored: only as
  // many operators are kept as the operands can take, the lowest ones.
  void finish() {
    while (topIsOperand()) moveTop();
    int64_t operands = 0;
    for (const SearchStep& step : program) operands += step.op == SearchOp::Push ? 1 : 0;
    const int64_t moved = static_cast<int64_t>(program.size()) - operands;
    const size_t room = static_cast<size_t>(std::max<int64_t>(operands - 1 - moved, 0));
    std::vector<SearchStep> operators;
    for (size_t i = stack_.size(); i-- > 0;) {
      if (isOperator(stack_[i].step.op) && !stack_[i].group) operators.push_back(stack_[i].step);
    }
    const size_t dropped = operators.size() > room ? operators.size() - room : 0;
    program.insert(program.end(), operators.begin() + static_cast<std::ptrdiff_t>(dropped),
                   operators.end());
    stack_.clear();
  }

  bool allTerms_;
  int openGroups_ = 0;
  std::vector<Entry> stack_;
};

// The spec for a text that made no condition: condition 0 from the term
// builder's empty term, and its Push.
int setEmptyTerm(SearchSpec* spec, TermRules* rules, const SearchCondition& model, uint32_t mode,
                 uint32_t extraFlags) {
  if (!SearchSpec::reserve(spec, 1, 1)) return kParseTooComplex;
  SearchCondition condition;
  buildCondition(rules, model, std::u16string_view(), mode, &condition);
  condition.flags |= extraFlags;
  spec->conditions[0] = condition;
  spec->program[0] = SearchStep();
  return kParseEmpty;
}

// The caller's text; null is the empty text whatever the length says.
std::u16string_view wideText(const char16_t* text, size_t length) {
  return text != nullptr ? std::u16string_view(text, length) : std::u16string_view();
}

size_t wideLength(const char16_t* text) {
  return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

// Mode bits that every words or kept search takes from its format.
uint32_t formatMode(Format* format, bool allTerms) {
  uint32_t mode = allTerms ? kParseAllTerms : 0;
  if (format->serverProtocolLevel() <= kOldServerProtocolLevel) mode |= kParseOldServer;
  return mode;
}

// The format's rule set. Its character map fills in while keys are made,
// so the builder needs it writable.
TermRules* rulesOf(Format* format) {
  return format != nullptr ? const_cast<TermRules*>(format->termRules()) : nullptr;
}

bool g_asteriskRead = false;
int g_asterisk = 1;

}  // namespace

int GetAsteriskSetting() {
  if (!g_asteriskRead) {
    g_asterisk = ReadIniInt("Test", "Asterisk", 1, GetPrivateIniPath());
    g_asteriskRead = true;
  }
  return g_asterisk;
}

void ForgetAsteriskSetting() { g_asteriskRead = false; }

int SearchSpec::parseText(SearchSpec* spec, TermRules* rules, const char16_t* text, size_t length,
                          uint32_t mode, uint32_t extraFlags) {
  const SearchCondition model = spec->conditions[0];
  try {
    TermCollector collector(rules, model, mode, extraFlags);
    const int code = collector.read(wideText(text, length));
    if (code != kParseOk) return code;
    if (collector.conditions.empty()) return setEmptyTerm(spec, rules, model, mode, extraFlags);

    ProgramOrder order((mode & kParseAllTerms) != 0);
    const int ordered = order.order(collector.items);
    if (ordered != kParseOk) return ordered;
    const auto conditions = static_cast<int32_t>(collector.conditions.size());
    if (!reserve(spec, static_cast<int32_t>(order.program.size()), conditions)) {
      return kParseTooComplex;
    }
    std::copy(collector.conditions.begin(), collector.conditions.end(), spec->conditions);
    std::copy(order.program.begin(), order.program.end(), spec->program);
  } catch (const std::bad_alloc&) {
    return kParseTooComplex;
  }
  // The order above always makes one tree; a spec that would not pass the
  // engine's check is never kept.
  std::vector<wire::SelectionNode> nodes;
  if (!programNodes(*spec, &nodes)) {
    assign(spec, nullptr);
    return kParseSyntax;
  }
  return kParseOk;
}

int SearchSpec::parseWordsText(Format* format, const char16_t* text, SearchSpec* spec,
                               bool allTerms, bool emptyIsNumber) {
  TermRules* rules = rulesOf(format);
  if (rules == nullptr) return kParseEmpty;
  const uint32_t flags = spec->conditions[0].flags;
  uint32_t mode = kParseStrict | formatMode(format, allTerms);
  if ((flags & kConditionAllNumbers) != 0) mode |= kParseNumbers;
  if ((flags & kConditionAllWords) != 0) mode |= kParseWords;
  if (emptyIsNumber) mode |= kParseEmptyIsNumber;
  if (GetAsteriskSetting() != 0) mode |= kParseNumberPrefix;
  return parseText(spec, rules, text, wideLength(text), mode, flags & kConditionUnique);
}

int SearchSpec::parseKeptText(Format* format, const char16_t* text, SearchSpec* spec,
                              bool allTerms) {
  TermRules* rules = rulesOf(format);
  if (rules == nullptr) return kParseEmpty;
  const uint32_t mode = kParseStrict | kParseWords | formatMode(format, allTerms);
  return parseText(spec, rules, text, wideLength(text), mode,
                   spec->conditions[0].flags & kConditionKeptKinds);
}

int SearchSpec::parsePositions(const char16_t* text, size_t length, SearchSpec* spec) {
  SearchCondition& first = spec->conditions[0];
  first.flags &= ~kConditionRange;
  std::memset(first.keyArea, 0, sizeof first.keyArea);
  const std::u16string_view whole = wideText(text, length);
  if (whole.empty()) return kParseEmpty;
  const size_t colon = whole.find(u':');
  if (colon != std::u16string_view::npos && whole.find(u':', colon + 1) != whole.npos) {
    return kParseTooManyColons;
  }
  // Decimal digits only; an empty part takes its default.
  const auto number = [](std::u16string_view part, int32_t empty, int32_t* out) {
    if (part.empty()) {
      *out = empty;
      return true;
    }
    int64_t value = 0;
    for (const char16_t c : part) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - u'0');
      if (value > kLastPositionOfSet) return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
  };
  int32_t firstPosition = 1;
  int32_t lastPosition = kLastPositionOfSet;
  if (!number(whole.substr(0, colon), 1, &firstPosition)) return kParseBadNumber;
  if (colon == std::u16string_view::npos) {
    lastPosition = firstPosition;
  } else {
    if (!number(whole.substr(colon + 1), kLastPositionOfSet, &lastPosition)) {
      return kParseBadNumber;
    }
    first.flags |= kConditionRange;
  }
  spec->firstPosition = firstPosition;
  spec->lastPosition = lastPosition;
  return kParseOk;
}

int SearchSpec::setDataText(bool databaseStoresUnicode, const char16_t* text, size_t length,
                            SearchSpec* spec) {
  SearchCondition& first = spec->conditions[0];
  std::memset(first.keyArea, 0, sizeof first.keyArea);
  const std::u16string_view given = wideText(text, length);
  const char16_t* composed = nullptr;
  const size_t composedLength =
      ComposeText(&composed, given.empty() ? u"" : given.data(), given.size());
  std::u16string units(composed != nullptr ? composed : u"", composedLength);
  unsigned options = kNormaliseWildcards;
  if ((first.flags & kConditionMatchPunctuation) == 0) options |= kNormaliseDropPunctuation;
  if ((first.flags & kConditionMatchCase) == 0) options |= kNormaliseUpperCase;
  if ((first.flags & kConditionMatchAccents) == 0) options |= kNormaliseDecompose;
  const char16_t* normalised = nullptr;
  const size_t count = NormaliseText(&normalised, units.data(), units.size(), options);
  if (count == 0 || normalised == nullptr) return kParseEmpty;

  // The text starts at the lower key and may use the rest of the key area.
  uint8_t* out = first.low();
  if (databaseStoresUnicode) {
    first.flags |= kConditionUnicodeText;
    const int32_t bytes =
        WideToText(normalised, static_cast<int64_t>(count), reinterpret_cast<char*>(out),
                   static_cast<int32_t>(kConditionDataTextSize - 1));
    if (bytes <= 0) return kParseEmpty;
    out[bytes] = 0;
  } else {
    first.flags &= ~kConditionUnicodeText;
    if (count > kAnsiDataTextSize - 1) return kParseEmpty;
    WideToWindows1252(normalised, out, static_cast<int64_t>(count));
    out[count] = 0;
  }
  return kParseOk;
}

}  // namespace norvane
