/*
 * Checks the trees that expressions, raw node arrays and plain term lists produce, and the inputs
 * that must be refused. Small trees are compared as text through Shape and Root, which follow the
 * links set by validation; the very deep tree is checked only at its root.
 */
#include "Engine/service/shared/SelectionExpression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane::wire {
namespace {

// The tree as text: leaves as "t<index>" (or "t<index>+<count>" for a
// phrase, "*" without a term), operators as "(left op right)".
std::string Shape(const std::vector<SelectionNode>& nodes, uint32_t i) {
  const SelectionNode& n = nodes[i];
  if (n.kind == kNodeLeaf) {
    if (n.termIndex == kNodeNoTerm) return "*";
    std::string s = "t" + std::to_string(n.termIndex);
    if (n.phraseCount >= 2) s += "+" + std::to_string(n.phraseCount);
    return s;
  }
  const char* op = n.kind == kNodeAnd ? " & " : n.kind == kNodeOr ? " | " : " ~ ";
  return "(" + Shape(nodes, n.left) + op + Shape(nodes, n.right) + ")";
}

// The root is the last node of the postfix array, so the array must not be empty.
std::string Root(const std::vector<SelectionNode>& nodes) {
  return Shape(nodes, static_cast<uint32_t>(nodes.size() - 1));
}

TEST(SearchExpression, ReadsPostfixIntoTheTreeTheCommandsEvaluate) {
  struct Case {
    const char* expression;
    uint32_t terms;
    const char* tree;
  } const cases[] = {
      {"=1", 1, "t0"},
      {"=1=1&", 2, "(t0 & t1)"},
      {"=1=1~", 2, "(t0 ~ t1)"},
      {"=1=1=1|&", 3, "(t0 & (t1 | t2))"},
      {"=1=1&=1|", 3, "((t0 & t1) | t2)"},
      {"=3=1~", 4, "(t0+3 ~ t3)"},
      {"=0=|", 2, "(t0 | t1)"},  // counts below 2 cover one term
  };
  // Comparing the text checks grouping and operand order together, and order matters for "~". In
  // "=3=1~" the phrase takes terms 0 to 2, so the next leaf starts at term 3.
  for (const Case& c : cases) {
    std::vector<SelectionNode> nodes;
    ASSERT_EQ(ReadSearchExpression(c.expression, c.terms, &nodes), kStatusOk) << c.expression;
    EXPECT_EQ(Root(nodes), c.tree) << c.expression;
  }
}

TEST(SearchExpression, MalformedTooLongAndUnreducibleExpressionsAreRefusedWith34) {
  struct Case {
    const char* name;
    std::string expression;
    uint32_t terms;
  } const cases[] = {
      {"empty", "", 1},
      {"unknown character", "=1 =1&", 2},
      {"letter", "=1a", 1},
      {"operator without operands", "&", 1},
      {"one operand short", "=1&", 2},
      {"two roots", "=1=1", 2},
      {"count past the terms", "=3", 2},
      {"second leaf past the terms", "=1=1&", 1},
      {"more nodes than slots", "=1=1&&&", 2},
      {"endless digits", "=" + std::string(5000, '9'), 3},
      {"digits that would wrap", "=4294967297", 3},
      {"no terms at all", "=1", 0},
  };
  // The cases stop at different stages. "=1=1&&&" over two terms fails at its fourth node, since
  // only 3 are allowed. "=4294967297" would come out as 1 in 32-bit arithmetic but exceeds the
  // term count while its digits are read. "=1=1" reads without trouble and is refused by the
  // validation as two roots.
  for (const Case& c : cases) {
    std::vector<SelectionNode> nodes;
    EXPECT_EQ(ReadSearchExpression(c.expression, c.terms, &nodes), kStatusDamagedFormat) << c.name;
  }
}

TEST(SearchExpression, DeepTreesAreReadAndWalkedWithoutRecursion) {
  // 100,000 leaves then as many operators less one: a right-leaning tree
  // as deep as it is long.
  const uint32_t terms = 100000;
  std::string expression;
  for (uint32_t t = 0; t < terms; ++t) expression += "=1";
  expression += std::string(terms - 1, '&');
  std::vector<SelectionNode> nodes;
  ASSERT_EQ(ReadSearchExpression(expression, terms, &nodes), kStatusOk);
  // The root's right child is the operator before it, and its left child is filled last of all, by
  // node 0. With three leaves the nodes are 0 to 4: node 4 takes 3, node 3 takes 2 and 1, and node
  // 4 then takes 0. Shape is avoided here because it recurses once per level.
  EXPECT_EQ(nodes.back().left, 0u);
  EXPECT_EQ(nodes.back().right, nodes.size() - 2);
  // One operator too many is more nodes than slots.
  EXPECT_EQ(ReadSearchExpression(expression + "&", terms, &nodes), kStatusDamagedFormat);
}

TEST(SelectionNodes, TheValidatorChecksKindsTermsAndTheShapeOfTheTree) {
  auto leaf = [](uint32_t term, uint32_t count = 1) {
    SelectionNode n;
    n.termIndex = term;
    n.phraseCount = count;
    return n;
  };
  // Takes a raw number, not the enum, so kinds outside the enum can be tried.
  auto op = [](uint16_t kind) {
    SelectionNode n;
    n.kind = kind;
    return n;
  };
  struct Case {
    const char* name;
    std::vector<SelectionNode> nodes;
    uint32_t terms;
    Status expected;
  } const cases[] = {
      {"and of two", {leaf(0), leaf(1), op(kNodeAnd)}, 2, kStatusOk},
      {"leaf without term", {leaf(kNodeNoTerm), leaf(0), op(kNodeAndNot)}, 1, kStatusOk},
      {"phrase up to the last term", {leaf(0, 3)}, 3, kStatusOk},
      {"kind 4", {leaf(0), leaf(1), op(4)}, 2, kStatusDamagedFormat},
      {"kind 0xFFFF", {op(0xFFFF)}, 1, kStatusDamagedFormat},
      {"term index past the terms", {leaf(2)}, 2, kStatusDamagedFormat},
      {"phrase past the terms", {leaf(1, 2)}, 2, kStatusDamagedFormat},
      {"phrase count that wraps", {leaf(1, 0xFFFFFFFF)}, 2, kStatusDamagedFormat},
      {"two roots", {leaf(0), leaf(1)}, 2, kStatusDamagedFormat},
      {"operator with one child", {leaf(0), op(kNodeOr)}, 1, kStatusDamagedFormat},
      {"operators only", {op(kNodeAnd), op(kNodeAnd), op(kNodeAnd)}, 1, kStatusDamagedFormat},
      {"nothing", {}, 1, kStatusDamagedFormat},
  };
  for (const Case& c : cases) {
    // The validator writes links into the nodes, so it gets a copy of the constant case.
    std::vector<SelectionNode> nodes = c.nodes;
    EXPECT_EQ(ValidateSelectionNodes(&nodes, c.terms), c.expected) << c.name;
  }
}

TEST(SelectionNodes, TermsCombinedWithoutAnExpressionFormOneTree) {
  std::vector<SelectionNode> nodes;
  ASSERT_EQ(CombineTerms(3, true, &nodes), kStatusOk);
  EXPECT_EQ(Root(nodes), "(t0 & (t1 & t2))");
  // A single term needs no operator, so its leaf is the root, whichever way allAnd is set. The
  // vector still holds the nodes of the first call, which CombineTerms must clear.
  ASSERT_EQ(CombineTerms(1, false, &nodes), kStatusOk);
  EXPECT_EQ(Root(nodes), "t0");
}

}  // namespace
}  // namespace norvane::wire
