#pragma once
// For tests: the key bytes of a term under a rule set.

#include "Engine/storage/shared/RuleSetUse.h"
#include "Engine/storage/shared/TermRules.h"

#include <string>
#include <vector>

namespace norvane {

using KeyBytes = std::vector<uint8_t>;

// The term's key without strict mode (characters without a key left out).
inline KeyBytes KeyOfTerm(TermRules* rules, const std::u32string& term) {
  const uint8_t* key = nullptr;
  const int length = rules->makeKey(&key, term.data(), term.size(), false);
  return KeyBytes(key, key + (length > 0 ? length : 0));
}

}  // namespace norvane
