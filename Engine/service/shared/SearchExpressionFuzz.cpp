// Fuzz target: the readers of search expressions and selection node lists
// take any bytes without a fault, never run without end, and whatever they
// accept is one tree: every node is reached exactly once from the root and
// every operator has two children.
//
// The first byte chooses the reader: 0 a search expression over the term
// count in the next two bytes; 1 a C_BITMAP_SELECT message; 2 a
// C_BITMAP_SEARCH message whose expression is then read over its terms.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Engine/service/shared/SearchMessages.h"
#include "Engine/service/shared/SelectionExpression.h"

namespace {

using namespace norvane;
using namespace norvane::wire;

void CheckTree(const std::vector<SelectionNode>& nodes, uint32_t termCount) {
  std::vector<bool> seen(nodes.size(), false);
  std::vector<uint32_t> pending{static_cast<uint32_t>(nodes.size() - 1)};
  size_t visited = 0;
  while (!pending.empty()) {
    const uint32_t i = pending.back();
    pending.pop_back();
    if (i >= nodes.size() || seen[i]) std::abort();
    seen[i] = true;
    ++visited;
    const SelectionNode& node = nodes[i];
    if (node.kind == kNodeLeaf) {
      if (node.termIndex != kNodeNoTerm &&
          uint64_t{node.termIndex} + LeafTermCount(node) > termCount)
        std::abort();
      continue;
    }
    if (node.kind > kNodeAndNot || node.left == kNodeNoChild || node.right == kNodeNoChild)
      std::abort();
    pending.push_back(node.left);
    pending.push_back(node.right);
  }
  if (visited != nodes.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t reader = data[0] % 3;
  ++data;
  --size;
  std::vector<SelectionNode> nodes;
  if (reader == 0) {
    if (size < 2) return 0;
    const uint32_t terms = static_cast<uint32_t>(data[0] | (data[1] << 8));
    const std::string_view expression(reinterpret_cast<const char*>(data + 2), size - 2);
    if (ReadSearchExpression(expression, terms, &nodes) == kStatusOk) CheckTree(nodes, terms);
  } else if (reader == 1) {
    SelectCommand select;
    if (ParseSelectCommand(data, size, &select) == kStatusOk && !select.nodes.empty()) {
      CheckTree(select.nodes, static_cast<uint32_t>(select.terms.size()));
    }
  } else {
    SearchCommand search;
    if (ParseSearchCommand(data, size, &search) != kStatusOk || search.texts.size() < 2) return 0;
    const uint32_t terms = static_cast<uint32_t>(search.texts.size() - 1);
    if (ReadSearchExpression(search.texts.front(), terms, &nodes) == kStatusOk)
      CheckTree(nodes, terms);
  }
  return 0;
}
