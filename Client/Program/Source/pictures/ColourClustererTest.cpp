/*
 * Runs the clusterer through an IndexedColourHistogram with a handful of chosen colours and checks
 * palettes, cluster numbers and the energy formula. Fill loads colours and counts, a test sets
 * clusterCount, and cluster() is called directly, not through buildPalette, which copies the
 * colours without clustering when there are few enough of them. With cluster(false) the starting
 * groups come from initialGroups, so refinement is seen on its own.
 */
#include "Client/Program/Source/pictures/ColourClusterer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "Client/Program/Source/pictures/ColourHistogram.h"

namespace norvane {
namespace {

struct Entry {
  std::uint8_t red, green, blue;
  std::uint32_t count;
};

// An indexed histogram of the given entries, in order.
void Fill(IndexedColourHistogram* histogram, const std::vector<Entry>& entries) {
  // Room for 256 entries, so a test must not list more than that.
  std::uint8_t colours[256][3] = {};
  std::uint32_t counts[256] = {};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    colours[i][0] = entries[i].red, colours[i][1] = entries[i].green,
    colours[i][2] = entries[i].blue;
    counts[i] = entries[i].count;
  }
  histogram->setEntryColours(colours, static_cast<int>(entries.size()));
  histogram->setCounts(counts, static_cast<int>(entries.size()));
}

TEST(ColourClusterer, ClusterCountsOutsideTwoTo256ChangeNothing) {
  IndexedColourHistogram histogram;
  Fill(&histogram, {{10, 20, 30, 8}, {200, 100, 0, 8}, {0, 0, 255, 8}});
  // No colour used here contains 0x5A, so an untouched palette can be told from one written with
  // zeros.
  std::memset(histogram.palette, 0x5A, sizeof histogram.palette);
  for (int k : {0, 1, 257}) {
    histogram.clusterCount = k;
    EXPECT_EQ(histogram.cluster(true), 0) << k;
    EXPECT_EQ(histogram.palette[0][0], 0x5A) << k;
    EXPECT_EQ(histogram.palette[255][2], 0x5A) << k;
  }
}

// Counts of 8 keep the colours exact through count x component / 8.
TEST(ColourClusterer, FewerColoursThanClustersStopSplittingAndLeaveTheRestBlack) {
  IndexedColourHistogram histogram;
  Fill(&histogram, {{10, 20, 30, 8}, {200, 100, 0, 16}, {0, 0, 255, 8}});
  std::memset(histogram.palette, 0x5A, sizeof histogram.palette);
  histogram.clusterCount = 8;
  ASSERT_EQ(histogram.cluster(true), 1);
  // A set, because cluster numbers follow the order of splitting, not that of the entries.
  std::set<std::vector<int>> built;
  for (int k = 0; k < 8; ++k) {
    const std::vector<int> colour(histogram.palette[k], histogram.palette[k] + 3);
    // Three clusters of one colour each have variance 0, which ends the splitting; clusters 3 to 7
    // stay empty and are written black over the 0x5A.
    if (k >= 3) {
      EXPECT_EQ(colour, (std::vector<int>{0, 0, 0})) << k;
    } else {
      built.insert(colour);
    }
  }
  EXPECT_EQ(built, (std::set<std::vector<int>>{{10, 20, 30}, {200, 100, 0}, {0, 0, 255}}));
  std::set<int> groups = {histogram.group(0), histogram.group(1), histogram.group(2)};
  EXPECT_EQ(groups, (std::set<int>{0, 1, 2}));
}

// The first split parts the dark pair from the light one; their variances
// are equal, and the later cluster (the light pair) is split next.
TEST(ColourClusterer, OfTwoEqualClustersTheLaterNumberedIsSplitFirst) {
  IndexedColourHistogram histogram;
  // Reds 0 and 64 lie 32 either side of their mean, and so do 128 and 192: the variance is 2 * 8 *
  // 32 * 32 = 16384 for both pairs.
  Fill(&histogram, {{0, 0, 0, 8}, {64, 0, 0, 8}, {128, 255, 255, 8}, {192, 255, 255, 8}});
  histogram.clusterCount = 3;
  ASSERT_EQ(histogram.cluster(true), 1);
  EXPECT_EQ(histogram.group(0), histogram.group(1));
  EXPECT_NE(histogram.group(2), histogram.group(3));
  EXPECT_NE(histogram.group(0), histogram.group(2));
}

TEST(ColourClusterer, ARefinementStartingFromTheBestPartitionMovesNothing) {
  IndexedColourHistogram histogram;
  Fill(&histogram, {{0, 8, 0, 8}, {248, 240, 248, 8}, {16, 0, 8, 16}, {240, 248, 232, 8}});
  histogram.initialGroups(2);  // dark entries 0 and 2 in cluster 0, light ones in 1
  histogram.clusterCount = 2;
  ASSERT_EQ(histogram.cluster(false), 1);
  EXPECT_EQ(histogram.group(0), 0);
  EXPECT_EQ(histogram.group(2), 0);
  EXPECT_EQ(histogram.group(1), 1);
  EXPECT_EQ(histogram.group(3), 1);
  // Entry 2 weighs twice as much as entry 0; 256 / 24 is floored to 10.
  EXPECT_EQ(histogram.palette[0][0], (0 * 8 + 16 * 16) / 24);
  EXPECT_EQ(histogram.palette[1][2], (248 + 232) / 2);
}

// Energies are floored, so two entries of one colour can gain more by
// joining than the lone one loses by leaving; the lone entry stays.
TEST(ColourClusterer, AnEntryNeverLeavesAClusterItAloneFills) {
  bool found = false;
  for (int red = 1; red < 256 && !found; ++red) {
    for (std::uint32_t n0 = 1; n0 < 40 && !found; ++n0) {
      for (std::uint32_t n1 = 1; n1 < 40 && !found; ++n1) {
        // The same floored division as in the histogram's nextUsed, so these are the energies the
        // refinement sees.
        const std::uint64_t s0[3] = {red * n0 / 8, 0, 0};
        const std::uint64_t s1[3] = {red * n1 / 8, 0, 0};
        const std::uint64_t both[3] = {s0[0] + s1[0], 0, 0};
        const std::int64_t loss = static_cast<std::int64_t>(ClusterEnergy(s0, n0));
        const std::int64_t gain = static_cast<std::int64_t>(ClusterEnergy(both, n0 + n1)) -
                                  static_cast<std::int64_t>(ClusterEnergy(s1, n1));
        // For instance red 8 with counts 1 and 7: the sums 1 and 7 have energy 0 each, joined they
        // have (64 >> 3) / 8 = 1, a gain of 1 against a loss of 0.
        if (gain <= loss) continue;
        found = true;
        IndexedColourHistogram histogram;
        Fill(&histogram, {{static_cast<std::uint8_t>(red), 0, 0, n0},
                          {static_cast<std::uint8_t>(red), 0, 0, n1}});
        histogram.initialGroups(2);
        histogram.clusterCount = 2;
        ASSERT_EQ(histogram.cluster(false), 1);
        EXPECT_EQ(histogram.group(0), 0) << red << " " << n0 << " " << n1;
        EXPECT_EQ(histogram.group(1), 1);
      }
    }
  }
  // If no case were found, the loops would pass having checked nothing.
  ASSERT_TRUE(found) << "no colour whose floored energies favour a move";
}

TEST(ColourClusterer, EnergyIsTheSquaredSumOverEightByCountIn128Bits) {
  const std::uint64_t small[3] = {10, 20, 30};
  // 100 + 400 + 900 = 1400 is shifted to 175 and divided to 43; both steps round down.
  EXPECT_EQ(ClusterEnergy(small, 4), (1400u >> 3) / 4);
  EXPECT_EQ(ClusterEnergy(small, 0), 0u);
  // A saturated true-colour cluster: sums near 2^36 square past 64 bits.
  const std::uint64_t large[3] = {std::uint64_t{1} << 36, 0, 0};
  // 2^72 >> 3 is 2^69, and divided by 2^31 that leaves 2^38.
  EXPECT_EQ(ClusterEnergy(large, std::uint64_t{1} << 31), std::uint64_t{1} << 38);
}

}  // namespace
}  // namespace norvane
