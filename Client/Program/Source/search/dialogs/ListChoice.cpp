/*
 * Turns the marks on list entries into a search: one condition for each marked entry and a postfix
 * program that pushes and joins them. Entries are first sorted into wanted and excluded, the space
 * for the steps is reserved from those counts, and then conditions and steps are written side by
 * side. The step count worked out beforehand has to match what the two loops write.
 */
#include "Client/Program/Source/search/dialogs/ListChoice.h"

#include <cstring>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::selection {

namespace {

// Term mode of the list's keys: a key is one term, never a range.
constexpr std::uint32_t kListKeyMode = kParseNoRanges;

// The condition is written after the term has been accepted, so a refused key leaves it as it was.
// Both ends of the key range are copied at their full fixed size.
int BuildEntryCondition(TermRules* rules, int field, const std::u16string& key,
                        SearchCondition* condition) {
  TermRange range;
  const int code = rules->termToKeyRange(0, 0, 0, key.data(), key.size(), &range, kListKeyMode);
  if (code != 0) return code;
  condition->flags = range.flags;
  condition->field = static_cast<std::int16_t>(field);
  std::memcpy(condition->low(), range.lowKey, kConditionKeySize);
  std::memcpy(condition->high(), range.highKey, kConditionKeySize);
  return 0;
}

}  // namespace

// Adding 2 modulo 3 is one step back: neutral 1 goes to 2 without Shift and to 3 % 3 = 0 with it.
int NextListChoiceState(int state, bool shiftHeld) { return (state + (shiftHeld ? 2 : 1)) % 3; }

int BuildListChoiceSpec(SearchSpec* spec, TermRules* rules, int field,
                        const std::vector<ListChoiceEntry>& entries, bool matchAll) {
  std::vector<const ListChoiceEntry*> wanted;
  std::vector<const ListChoiceEntry*> excluded;
  for (const ListChoiceEntry& entry : entries) {
    if (entry.state == kListEntryWanted) wanted.push_back(&entry);
    if (entry.state == kListEntryExcluded) excluded.push_back(&entry);
  }
  const std::size_t conditions = wanted.size() + excluded.size();
  if (conditions == 0) return 1;
  // Every entry is pushed and all but the first joined; without a wanted
  // entry all records come first and are joined too.
  const std::size_t steps = wanted.empty() ? 1 + 2 * excluded.size() : 2 * conditions - 1;
  if (!SearchSpec::reserve(spec, static_cast<std::int32_t>(steps),
                           static_cast<std::int32_t>(conditions))) {
    return 255;
  }
  std::int32_t condition = 0;
  std::int32_t step = 0;
  // Condition -1 stands for all records, giving the first AndNot something to subtract from.
  if (wanted.empty()) spec->program[step++] = {SearchOp::Push, -1, 0};
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const int code =
        BuildEntryCondition(rules, field, wanted[i]->key, &spec->conditions[condition]);
    if (code != 0) return code;
    spec->program[step++] = {SearchOp::Push, condition++, 0};
    if (i > 0) spec->program[step++] = {matchAll ? SearchOp::And : SearchOp::Or, 0, 0};
  }
  // Exclusions follow all the wanted entries, so each is taken from the joined result. Placed
  // earlier, an Or after it could bring excluded records back.
  for (const ListChoiceEntry* entry : excluded) {
    const int code = BuildEntryCondition(rules, field, entry->key, &spec->conditions[condition]);
    if (code != 0) return code;
    spec->program[step++] = {SearchOp::Push, condition++, 0};
    spec->program[step++] = {SearchOp::AndNot, 0, 0};
  }
  return 0;
}

}  // namespace norvane::selection
