/*
 * Checks when nodes are made, reused and handed over, mostly by comparing the node counts with the
 * values read back. The values go in through the setters, and the two counters tell a node that is
 * merely marked free from one that was deleted.
 */
#include "Client/Program/Source/formats/RecordDisplayState.h"

#include <gtest/gtest.h>

#include <utility>

namespace norvane::formats {
namespace {

// Starts from -7 so that a getter that leaves its outputs untouched is not mistaken for one that
// returns zeros.
std::pair<int, int> scrollOf(RecordDisplayState& state, int field) {
  std::int32_t h = -7, v = -7;
  state.getFieldScroll(field, &h, &v);
  return {h, v};
}

// A node first appears with the pair 5, -9, and the value 2 then joins it, so the count stays at
// 1. Setting the scroll back to zeros leaves that value alone.
TEST(RecordDisplayState, ZeroValuesMakeNoNodeAndAFieldWithoutANodeReadsAsZeros) {
  RecordDisplayState state;
  EXPECT_EQ(state.setFieldScroll(3, 0, 0), 0);
  EXPECT_EQ(state.setFieldValue(3, 0), 0);
  EXPECT_EQ(state.nodesInUse(), 0);
  EXPECT_EQ(scrollOf(state, 3), std::make_pair(0, 0));
  EXPECT_FALSE(state.getFieldValue(3).has_value());
  EXPECT_FALSE(state.hasFieldScroll(3));

  EXPECT_EQ(state.setFieldScroll(3, 5, -9), 1);
  EXPECT_EQ(state.setFieldValue(3, 2), 1) << "the same node holds both";
  EXPECT_EQ(state.nodesInUse(), 1);
  EXPECT_EQ(scrollOf(state, 3), std::make_pair(5, -9));
  EXPECT_EQ(state.getFieldValue(3), 2);
  // Zeros stored on a node that exists are stored, and no longer count as
  // a scroll offset.
  EXPECT_EQ(state.setFieldScroll(3, 0, 0), 1);
  EXPECT_FALSE(state.hasFieldScroll(3));
  EXPECT_EQ(state.getFieldValue(3), 2);
}

TEST(RecordDisplayState, FreedNodesCarryNothingOverAndAreReusedBeforeNewOnes) {
  RecordDisplayState state;
  for (int field : {1, 2, 3}) ASSERT_EQ(state.setFieldScroll(field, field, 10 * field), 1);
  // Three fields take the embedded node and two allocated ones.
  ASSERT_EQ(state.nodeCount(), 3);
  state.freeAll();
  for (int field : {1, 2, 3}) {
    EXPECT_EQ(scrollOf(state, field), std::make_pair(0, 0)) << "field " << field;
    EXPECT_FALSE(state.getFieldValue(field).has_value());
  }
  // Fields 9 and 8 go into the first two of the three free nodes, which leaves one free and the
  // total at 3.
  ASSERT_EQ(state.setFieldValue(9, 4), 1);
  ASSERT_EQ(state.setFieldScroll(8, 1, 1), 1);
  EXPECT_EQ(state.nodeCount(), 3) << "free nodes are taken first";
  EXPECT_EQ(state.nodesInUse(), 2);
  EXPECT_EQ(scrollOf(state, 9), std::make_pair(0, 0)) << "a reused node starts cleared";
  state.clear();
  EXPECT_EQ(state.nodeCount(), 1) << "only the embedded node stays";
  EXPECT_EQ(state.nodesInUse(), 0);
}

TEST(RecordDisplayState, AMovedStateTakesItsNodesAlong) {
  RecordDisplayState source;
  ASSERT_EQ(source.setFieldScroll(1, 4, 4), 1);
  ASSERT_EQ(source.setFieldScroll(2, 6, 6), 1);
  RecordDisplayState moved(std::move(source));
  EXPECT_EQ(scrollOf(moved, 2), std::make_pair(6, 6));
  // Reading the source after the move is intended: it has to remain a usable state with only its
  // embedded node, marked free.
  EXPECT_EQ(source.nodeCount(), 1);
  EXPECT_EQ(source.nodesInUse(), 0);
  RecordDisplayState assigned;
  ASSERT_EQ(assigned.setFieldScroll(5, 1, 1), 1);
  // The target held field 5 before; that value must go, not mix with the nodes taken over.
  assigned = std::move(moved);
  EXPECT_EQ(scrollOf(assigned, 1), std::make_pair(4, 4));
  EXPECT_EQ(scrollOf(assigned, 5), std::make_pair(0, 0));
}

}  // namespace
}  // namespace norvane::formats
