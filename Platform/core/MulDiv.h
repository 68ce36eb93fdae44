#pragma once
// value x numerator / denominator in 64 bits, rounded half away from zero,
// as scaling between units (points, dialog units, inches) expects; -1 for
// a denominator of 0.

#include <cstdint>

namespace norvane {

inline int MulDiv(int value, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const std::uint64_t p =
      product < 0 ? static_cast<std::uint64_t>(-product) : static_cast<std::uint64_t>(product);
  const std::uint64_t d = denominator < 0
                              ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(denominator))
                              : static_cast<std::uint64_t>(denominator);
  const std::int64_t q = static_cast<std::int64_t>((p + d / 2) / d);
  return static_cast<int>(negative ? -q : q);
}

}  // namespace norvane
