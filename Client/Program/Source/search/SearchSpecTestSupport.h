/*
 * Builds specs without the parser, so that tests can compare the parser's result with one made
 * independently or store programs it would not produce. Fill turns members into conditions and
 * copies the steps in, while Parse and TextOf go through the real reader and writer. Rules gives
 * them all the same rule set, so their keys can be compared byte for byte.
 */
#pragma once
// Tests: specs made from terms and steps given directly, and the rule set
// they are made with.

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::search_test {

// The built-in rule set every database without rules of its own has.
inline TermRules* Rules() {
  // Created on the first call and then shared by every later one.
  static TermRules* rules = TermRules::builtIn(3);
  return rules;
}

// A member of a spec: a term through the term builder, or a gap.
struct Member {
  std::u16string term;
  // MakeCondition takes any value of 0 or more as a gap and then ignores term.
  int gapLeast = -1;  // a gap when not -1
  int gapMost = 0;
};

inline SearchCondition MakeCondition(const Member& member) {
  SearchCondition condition;
  if (member.gapLeast >= 0) {
    // A gap of exactly one word has no range flag. Bounds 0 and 3 set it and store "0" as the low
    // key and "3" as the high key.
    condition.flags =
        kConditionGap | (member.gapLeast == 1 && member.gapMost == 1 ? 0 : kConditionRange);
    // Bounds are kept as NUL-terminated decimal text, the form toText reads them in.
    std::strcpy(reinterpret_cast<char*>(condition.low()), std::to_string(member.gapLeast).c_str());
    std::strcpy(reinterpret_cast<char*>(condition.high()), std::to_string(member.gapMost).c_str());
    return condition;
  }
  TermRange range;
  Rules()->termToKeyRange(0, 0, 0, member.term.data(), member.term.size(), &range,
                          kParseNumberPrefix);
  condition.flags = range.flags;
  // Both keys are copied at full size, since SameConditions also compares the bytes behind the
  // text.
  std::memcpy(condition.low(), range.lowKey, kConditionKeySize);
  std::memcpy(condition.high(), range.highKey, kConditionKeySize);
  return condition;
}

// The arrays must be reserved before they are filled. Steps are not checked, which lets tests
// store programs that are later refused.
inline void Fill(SearchSpec* spec, const std::vector<Member>& members,
                 const std::vector<SearchStep>& steps) {
  SearchSpec::reserve(spec, static_cast<int32_t>(steps.size()),
                      static_cast<int32_t>(members.size()));
  for (size_t i = 0; i < members.size(); ++i) spec->conditions[i] = MakeCondition(members[i]);
  for (size_t i = 0; i < steps.size(); ++i) spec->program[i] = steps[i];
}

inline std::vector<SearchStep> Steps(const SearchSpec& spec) {
  return std::vector<SearchStep>(spec.program, spec.program + spec.stepCount);
}

inline bool SameSteps(const std::vector<SearchStep>& a, const std::vector<SearchStep>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].op != b[i].op || a[i].a != b[i].a || a[i].b != b[i].b) return false;
  }
  return true;
}

// Compares keyArea as a whole, including the header bytes in front of the keys, but leaves steps
// and spec-wide fields to the caller.
inline bool SameConditions(const SearchSpec& a, const SearchSpec& b) {
  if (a.conditionCount != b.conditionCount) return false;
  for (int32_t i = 0; i < a.conditionCount; ++i) {
    const SearchCondition& x = a.conditions[i];
    const SearchCondition& y = b.conditions[i];
    if (x.flags != y.flags || x.field != y.field || x.fuzziness != y.fuzziness ||
        x.fuzzSkip != y.fuzzSkip || std::memcmp(x.keyArea, y.keyArea, sizeof x.keyArea) != 0) {
      return false;
    }
  }
  return true;
}

// Only ASCII is kept: each other UTF-16 unit becomes one question mark, so a surrogate pair gives
// two.
inline std::string Utf8(const char16_t* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += static_cast<char>(text[i] < 0x80 ? text[i] : '?');
  return out;
}

// A refused program gives an empty string, because toText then reports length 0.
inline std::string TextOf(const SearchSpec& spec) {
  size_t length = 0;
  const char16_t* text = SearchSpec::toText(spec, Rules(), &length);
  return Utf8(text, length);
}

inline int Parse(SearchSpec* spec, const std::u16string& text, uint32_t mode) {
  return SearchSpec::parseText(spec, Rules(), text.data(), text.size(), mode, 0);
}

}  // namespace norvane::search_test
