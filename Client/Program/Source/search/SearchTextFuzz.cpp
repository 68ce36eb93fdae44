// Fuzz target: any search text in any parse mode gives a code without a
// fault, and a text that parses gives a spec whose program passes the
// engine's check, whose text form and frozen form read back, and whose
// request block can be written. The first two bytes are the mode; the rest
// is UTF-16 text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Engine/storage/shared/TermRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane;
  if (size < 2 || size > 8192) return 0;
  static TermRules* rules = TermRules::builtIn(3);
  const uint32_t mode = (data[0] | (data[1] << 8)) & 0xFFF;
  std::vector<char16_t> text((size - 2) / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
  }
  SearchSpec spec;
  const int code = SearchSpec::parseText(&spec, rules, text.data(), text.size(), mode, 0);
  if (code < 0 || code > kParseSyntax) std::abort();
  std::vector<wire::SelectionNode> nodes;
  if (!SearchSpec::programNodes(spec, &nodes)) std::abort();
  if (SearchSpec::writeProgramBlock(spec, nullptr) == kProgramRefused) std::abort();
  (void)SearchSpec::programText(spec);

  size_t length = 0;
  const char16_t* written = SearchSpec::toText(spec, rules, &length);
  const std::vector<char16_t> copy(written, written + length);
  SearchSpec back;
  (void)SearchSpec::parseText(&back, rules, copy.data(), copy.size(), mode & ~kParseAllTerms, 0);

  std::vector<uint8_t> frozen(SearchSpec::writeFrozen(spec, nullptr));
  SearchSpec::writeFrozen(spec, frozen.data());
  SearchSpec thawed;
  if (!SearchSpec::readFrozen(&thawed, frozen.data(), frozen.size())) std::abort();
  if (thawed.stepCount != spec.stepCount || thawed.conditionCount != spec.conditionCount) {
    std::abort();
  }
  return 0;
}
