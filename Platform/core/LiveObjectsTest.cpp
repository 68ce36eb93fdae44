/*
 * Checks with two kinds of its own that LiveObjectsAbove lists growth since a snapshot and nothing
 * else.
 */
#include "Platform/core/LiveObjects.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

LiveObjectKind testWidgets("TestWidget");
LiveObjectKind testGadgets("TestGadget");

TEST(LiveObjects, NamesOnlyTheKindsThatGrewSinceTheCountsWereTaken) {
  const auto before = LiveObjectCounts();
  EXPECT_EQ(LiveObjectsAbove(before), "");
  testWidgets.add();
  testWidgets.add();
  testGadgets.add();
  // Back at its starting count, so it must not be listed.
  testGadgets.remove();
  EXPECT_EQ(LiveObjectsAbove(before), "TestWidget 2");
  testGadgets.add();
  const std::string both = LiveObjectsAbove(before);
  // Searched in parts because the order of the kinds is not fixed.
  EXPECT_NE(both.find("TestWidget 2"), std::string::npos);
  EXPECT_NE(both.find("TestGadget 1"), std::string::npos);
  EXPECT_NE(both.find(", "), std::string::npos);
  testWidgets.remove();
  testWidgets.remove();
  testGadgets.remove();
  EXPECT_EQ(LiveObjectsAbove(before), "");
}

}  // namespace
}  // namespace norvane
