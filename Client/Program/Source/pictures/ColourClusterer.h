#pragma once
// Grouping the colours of a histogram into clusters: principal-axis
// splitting into the wanted number of clusters, then single entries moved
// between clusters while that raises the sum of the clusters' energies
// (|sum|^2 / count), which lowers the squared error. Integer arithmetic
// throughout, so that every machine builds the same palette.
//
// The histogram (ColourHistogram.h) derives from this and supplies its
// entries; the clusterer keeps one cluster number per entry in the
// histogram's assignment array.
//
// One object, one thread.

#include <cstddef>
#include <cstdint>

namespace norvane {

inline constexpr int kMostClusters = 256;

class ColourClusterer {
 public:
  ColourClusterer(const ColourClusterer&) = delete;
  ColourClusterer& operator=(const ColourClusterer&) = delete;

  // The next entry after index `after` (-1 to start) with a nonzero count,
  // or -1: its count, its sums (count x component / 8 for red, green and
  // blue, or as the histogram weighs them) and its cluster.
  virtual int nextUsed(int after, std::uint32_t* count, std::uint32_t sums[3], int* group) = 0;
  // The same over the entries of one cluster.
  virtual int nextUsedInGroup(int after, std::uint32_t* count, std::uint32_t sums[3],
                              int group) = 0;
  virtual int entryCount() const = 0;

  // Builds clusterCount clusters and their colours into palette: 1, or 0
  // (the palette as it was) unless 2 <= clusterCount <= 256. Entries
  // start in cluster 0 and are split (splitFirst; the callers always ask
  // for it) or keep the clusters the histogram gave them.
  int cluster(bool splitFirst);

  std::uint8_t palette[kMostClusters][3] = {};  // red, green, blue
  int clusterCount = 0;

 protected:
  // assignment: one cluster number a entry, entryCount() bytes, the
  // histogram's.
  explicit ColourClusterer(std::uint8_t* assignment) : assignment_(assignment) {}
  ~ColourClusterer() = default;
  std::uint8_t* assignment_;

 private:
  // Sums in 64 bits: a cluster of a saturated true-colour histogram sums
  // more than 32 bits hold.
  struct Cluster {
    std::uint64_t count = 0;
    std::uint64_t sums[3] = {};
    std::uint64_t energy = 0;
    // The splitting phase.
    std::uint64_t variance = 0;
    std::uint8_t mean[3] = {};
    std::int8_t axis[3] = {};
  };

  void split();
  // Mean, variance and axis of cluster k from its entries; variance 0
  // when it has none.
  void computeStatistics(int k);
  void recountClusters();
  int refinementPass();
  void moveEntry(int entry, std::uint32_t count, const std::uint32_t sums[3], int from, int to);

  Cluster clusters_[kMostClusters];
  std::uint8_t changed_[kMostClusters] = {};
  std::uint8_t previous_[kMostClusters] = {};
  std::uint64_t entryEnergy_ = 0;
  std::uint64_t clusterEnergy_ = 0;
};

// (s0^2 + s1^2 + s2^2) >> 3, divided by count; 0 for count 0.
std::uint64_t ClusterEnergy(const std::uint64_t sums[3], std::uint64_t count);

}  // namespace norvane
