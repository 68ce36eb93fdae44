#pragma once
// For the tests of styled text: field text held in memory as cells, with
// attributes set over ranges.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatServices.h"

namespace norvane::formats_test {

class CellText final : public ::norvane::TextGenerator {
 public:
  explicit CellText(const std::string& text) {
    for (char c : text) {
      cells_.push_back(static_cast<uint8_t>(c));
      cells_.push_back(0);
    }
  }
  // Cells [from, to) get attribute.
  CellText& style(int from, int to, uint8_t attribute) {
    for (int i = from; i < to && 2 * i + 1 < static_cast<int>(cells_.size()); ++i) {
      cells_[2 * i + 1] = attribute;
    }
    return *this;
  }
  int size() const { return static_cast<int>(cells_.size() / 2); }
  int readText(int offset, std::uint8_t* cells, int max) override {
    if (offset < 0 || offset >= size() || max <= 0) return 0;
    const int n = std::min(max, size() - offset);
    std::memcpy(cells, cells_.data() + 2 * offset, static_cast<size_t>(2 * n));
    return n;
  }

 private:
  std::vector<uint8_t> cells_;
};

}  // namespace norvane::formats_test
