#pragma once
// For tests: holds one use of a rule set for the length of a scope.

#include "Engine/storage/shared/TermRules.h"

namespace norvane {

struct RuleSetUse {
  explicit RuleSetUse(TermRules* r) : rules(r) {}
  ~RuleSetUse() {
    if (rules != nullptr) rules->release();
  }
  RuleSetUse(const RuleSetUse&) = delete;
  RuleSetUse& operator=(const RuleSetUse&) = delete;
  TermRules* operator->() const { return rules; }
  TermRules* rules;
};

}  // namespace norvane
