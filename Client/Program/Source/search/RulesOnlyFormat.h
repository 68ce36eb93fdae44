#pragma once
// A format that knows only a rule set and its server's protocol level:
// what reading a search text needs, for tools and tests that load no
// formats. The rule set stays the caller's.

#include "Client/Program/Source/seams/FormatObjects.h"

namespace norvane::selection {

class RulesOnlyFormat final : public Format {
 public:
  explicit RulesOnlyFormat(TermRules* rules, int protocolLevel = 19)
      : rules_(rules), protocolLevel_(protocolLevel) {}
  const TermRules* termRules() override { return rules_; }
  int serverProtocolLevel() override { return protocolLevel_; }

 private:
  TermRules* rules_;
  int protocolLevel_;
};

}  // namespace norvane::selection
