#pragma once
// The search of a field shown with a list control: the user marks list
// entries as wanted or excluded, and the marks become one condition per
// marked entry with a program that joins them.
//
// REQUIRES: the UI thread (the term rules' buffers).

#include <cstdint>
#include <string>
#include <vector>

namespace norvane {
class SearchSpec;
class TermRules;
}  // namespace norvane

namespace norvane::selection {

inline constexpr int kListEntryExcluded = 0;
inline constexpr int kListEntryNeutral = 1;
inline constexpr int kListEntryWanted = 2;

// A click moves neutral to wanted to excluded and round; Shift goes the
// other way.
int NextListChoiceState(int state, bool shiftHeld);

struct ListChoiceEntry {
  int state = kListEntryNeutral;
  std::u16string key;  // the list control's key of the entry
};

// Fills spec with one condition of the field per wanted or excluded entry
// (wanted ones first) and the program: each wanted entry pushed and, from
// the second on, joined by And with matchAll, else by Or; then each
// excluded one pushed and joined by AndNot; without a wanted entry the
// program starts with all records. Returns the term builder's code of the
// first entry it refuses (spec then unusable), or 0; 255 when memory runs
// out; 1 when no entry is marked.
int BuildListChoiceSpec(SearchSpec* spec, TermRules* rules, int field,
                        const std::vector<ListChoiceEntry>& entries, bool matchAll);

}  // namespace norvane::selection
