#pragma once
// How tightly each program step binds on its left and on its right, as the
// search-text parser orders operators and as SearchSpec::toText decides
// where parentheses go. Or and AndNot bind more tightly than And; all are
// left-associative.

#include "Client/Program/Source/search/SearchSpec.h"

namespace norvane {

struct BindingStrength {
  int left;
  int right;
};

// An operand (a Push, or a closed group while parsing) binds above this on
// its right.
inline constexpr int kOperandBinding = 8;

inline BindingStrength BindingOf(SearchOp op) {
  switch (op) {
    case SearchOp::Push:
      return {9, 10};
    case SearchOp::And:
      return {2, 3};
    case SearchOp::Or:
    case SearchOp::AndNot:
      return {4, 5};
    case SearchOp::OpenGroup:
      return {9, 0};
    default:
      return {0, 10};
  }
}

// Deeper programs are not written as text: the writer recurses once a
// level.
inline constexpr size_t kMaxTextDepth = 4000;

}  // namespace norvane
