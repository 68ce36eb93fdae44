// Fuzz target: any bytes read as a frozen search specification either
// restore a spec whose program passes the engine's check (so its text form
// and request block can be written, and freezing it again reads back the
// same) or give false and the empty one-condition spec.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Engine/storage/shared/TermRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane;
  if (size > 65536) return 0;
  static TermRules* rules = TermRules::builtIn(3);
  SearchSpec spec;
  if (!SearchSpec::readFrozen(&spec, data, size)) {
    if (spec.stepCount != 1 || spec.conditionCount != 1 || spec.program[0].op != SearchOp::Push ||
        spec.program[0].a != 0 || spec.conditions[0].flags != 0) {
      std::abort();
    }
    return 0;
  }
  if (SearchSpec::writeProgramBlock(spec, nullptr) == kProgramRefused) std::abort();
  const int32_t blockSize = SearchSpec::writeProgramBlock(spec, nullptr);
  std::vector<uint8_t> block(static_cast<size_t>(blockSize));
  if (SearchSpec::writeProgramBlock(spec, block.data()) != blockSize) std::abort();
  (void)SearchSpec::toText(spec, rules, nullptr);
  (void)SearchSpec::programText(spec);

  std::vector<uint8_t> frozen(SearchSpec::writeFrozen(spec, nullptr));
  SearchSpec::writeFrozen(spec, frozen.data());
  SearchSpec again;
  if (!SearchSpec::readFrozen(&again, frozen.data(), frozen.size())) std::abort();
  if (again.stepCount != spec.stepCount || again.conditionCount != spec.conditionCount ||
      std::memcmp(again.program, spec.program, sizeof(SearchStep) * spec.stepCount) != 0) {
    std::abort();
  }
  return 0;
}
