/*
 * Builds messages with the real builders, parses them back, then damages single fields or cuts the
 * end to see the parsers refuse them. The select tests share one two-term command whose byte
 * positions are worked out from the layout constants. A change to the wire layout therefore has to
 * be followed in the offsets used here.
 */
#include "Engine/service/shared/SearchMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/service/shared/Message.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// A command with both variable parts: two terms and three nodes in postfix order. Term 1 has a
// negative option and two texts, so sign extension and both text lengths are exercised.
SelectCommand TwoTermSelect() {
  SelectCommand c;
  c.conversation = 9;
  c.database = 6;
  c.hb2 = 7;
  c.selectFlags = kSelectLimit200;
  SelectTerm red;
  red.field = 1;
  red.first = "red";
  SelectTerm car;
  car.field = 2;
  car.flags = kTermUpperBound;
  car.option1 = -4;
  car.first = "car";
  car.second = "cas";
  c.terms = {red, car};
  SelectionNode left, right, op;
  left.termIndex = 0;
  right.termIndex = 1;
  op.kind = kNodeAnd;
  c.nodes = {left, right, op};
  return c;
}

TEST(SearchMessages, SelectRoundTripsWithItsNodesAndTerms) {
  const std::vector<uint8_t> m = BuildSelectCommand(TwoTermSelect());
  SelectCommand parsed;
  ASSERT_EQ(ParseSelectCommand(m.data(), m.size(), &parsed), kStatusOk);
  EXPECT_EQ(parsed.conversation, 9u);
  EXPECT_EQ(parsed.hb2, 7u);
  EXPECT_EQ(parsed.selectFlags, kSelectLimit200);
  ASSERT_EQ(parsed.terms.size(), 2u);
  EXPECT_EQ(parsed.terms[1].first, "car");
  EXPECT_EQ(parsed.terms[1].second, "cas");
  EXPECT_EQ(parsed.terms[1].option1, -4);
  ASSERT_EQ(parsed.nodes.size(), 3u);
  // The links are not sent; the parser's validation sets them. The operator at index 2 takes node
  // 1 as its right child and node 0 as its left.
  EXPECT_EQ(parsed.nodes[2].left, 0u);
  EXPECT_EQ(parsed.nodes[2].right, 1u);
  // Single-term mode ignores whatever follows term 0.
  std::vector<uint8_t> single = m;
  // Offset 40 holds the select flags. Reusing parsed also shows that the parser clears the terms
  // and nodes of the call before.
  putLe16(single.data() + 40, kSelectSingleTerm);
  ASSERT_EQ(ParseSelectCommand(single.data(), single.size(), &parsed), kStatusOk);
  EXPECT_EQ(parsed.terms.size(), 1u);
  EXPECT_TRUE(parsed.nodes.empty());
}

// Every count and length the client states is bounded by the bytes that
// follow it; none is trusted to size an allocation.
TEST(SearchMessages, SelectCountsAndLengthsBeyondTheMessageAreRefusedWith34) {
  const std::vector<uint8_t> good = BuildSelectCommand(TwoTermSelect());
  // The second text of term 0 is empty, so the counts start at 54 + 3 = 57, the nodes at 65 and
  // term 1 at 95.
  const size_t counts = kSelectFixedLength + 3;  // after "red"
  const size_t firstNode = counts + 8;
  const size_t firstTerm = firstNode + 3 * kSelectNodeSize;
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
    int width;
  } const cases[] = {
      {"length A past the end", 46, 0xFFFFFFF0u, 4},
      {"length B past the end", 50, 1000, 4},
      {"node count past the end", counts, 0xFFFFFFFFu, 4},
      {"node count zero", counts, 0, 4},
      {"term count past the end", counts + 4, 0x10000000u, 4},
      {"term count zero", counts + 4, 0, 4},
      {"kind 4", firstNode + 2 * kSelectNodeSize, 4, 2},
      {"term index past the terms", firstNode + 2, 2, 4},
      {"phrase count past the terms", firstNode + 6, 3, 4},
      {"second leaf turned into an operator", firstNode + kSelectNodeSize, kNodeOr, 2},
      {"text of term 1 past the end", firstTerm + 14, 0xFFFF, 2},
  };
  // Each case changes one field of a fresh copy, so a refusal comes from that field alone. Turning
  // the second leaf into an operator keeps all sizes right but leaves two operators short of a
  // child. Offset 14 in term 1 is its first text length, after flags, field and options.
  for (const Case& c : cases) {
    std::vector<uint8_t> m = good;
    if (c.width == 4)
      putLe32(m.data() + c.offset, c.value);
    else
      putLe16(m.data() + c.offset, static_cast<uint16_t>(c.value));
    SelectCommand parsed;
    EXPECT_EQ(ParseSelectCommand(m.data(), m.size(), &parsed), kStatusDamagedFormat) << c.name;
  }
  // Cut anywhere inside the node list or the terms.
  for (size_t size = counts + 1; size < good.size(); ++size) {
    SelectCommand parsed;
    EXPECT_EQ(ParseSelectCommand(good.data(), size, &parsed), kStatusDamagedFormat) << size;
  }
}

TEST(SearchMessages, SearchTextsEndWithAZeroByte) {
  SearchCommand c;
  c.conversation = 8;
  c.mode = 1;
  c.database = 6;
  c.hbm = 7;
  c.field = -1;
  c.flags = kSearchExpression;
  // The parser hands the expression back as plain text; it does not read it.
  c.texts = {"=1=1&", "red", "car"};
  c.utf8 = true;
  std::vector<uint8_t> m = BuildSearchCommand(c);
  SearchCommand parsed;
  ASSERT_EQ(ParseSearchCommand(m.data(), m.size(), &parsed), kStatusOk);
  EXPECT_EQ(parsed.texts, c.texts);
  EXPECT_EQ(parsed.field, -1);
  EXPECT_TRUE(parsed.utf8);
  // Overwrites the zero that closes "car", leaving the last text open.
  m.back() = 'x';
  EXPECT_EQ(ParseSearchCommand(m.data(), m.size(), &parsed), kStatusBadRequest);
  // A message that ends where the texts would begin has no zero byte.
  EXPECT_EQ(ParseSearchCommand(m.data(), kSearchTextsOffset, &parsed), kStatusBadRequest);
}

TEST(SearchMessages, PreviewItemCarriesItsTextAndLengths) {
  const std::vector<uint8_t> m = BuildPreviewItem({8, 3, 1, "car"}, false);
  EXPECT_EQ(getLe32(m.data() + 14), 3u + 8u);
  const std::optional<PreviewItem> item = ParsePreviewItem(m);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->conversation, 8u);
  EXPECT_EQ(item->value, 3u);
  EXPECT_EQ(item->kind, 1u);
  EXPECT_EQ(item->text, "car");
  // One byte less and the stated length of 3 no longer fits, so nothing is returned.
  std::vector<uint8_t> cut(m.begin(), m.end() - 1);
  EXPECT_FALSE(ParsePreviewItem(cut));
}

}  // namespace
}  // namespace norvane::wire
