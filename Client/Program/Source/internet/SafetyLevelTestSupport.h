#pragma once
// Tests only: the scripting seam answering one safety level for the
// calling macro.

#include "Client/Program/Source/seams/ScriptingServices.h"

namespace norvane::testing {

class SafetyLevelScripting : public ScriptingServices {
 public:
  explicit SafetyLevelScripting(int level) : level_(level) {}
  int currentMacroSafetyLevel() override { return level_; }

 private:
  int level_;
};

}  // namespace norvane::testing
