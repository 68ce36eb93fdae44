#pragma once
// Field texts for the Find tests: cells of a byte string, every cell with
// one attribute, and runs joined with other attributes.

#include "Client/Program/Source/services/text/AttributedText.h"

#include <string_view>
#include <vector>

namespace norvane::find_testing {

inline std::vector<TextCell> Cells(std::string_view bytes, std::uint8_t attribute = 2) {
  std::vector<TextCell> cells;
  for (char byte : bytes) cells.push_back(MakeCell(std::uint8_t(byte), attribute));
  return cells;
}

inline std::vector<TextCell> Join(std::vector<TextCell> first,
                                  const std::vector<TextCell>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace norvane::find_testing
