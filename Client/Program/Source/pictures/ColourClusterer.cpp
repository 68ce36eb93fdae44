/*
 * Reduces the counted colours that a derived histogram hands out one by one to at most
 * clusterCount groups, and writes a mean colour for each to palette. cluster() runs the steps in
 * order: split() divides cluster 0 again and again, recountClusters() rebuilds counts, sums and
 * energies from the assignment array, and refinementPass() moves single entries until a pass moves
 * none. Splitting leaves behind cluster numbers but no running sums, so refinement cannot start
 * before the recount.
 */
#include "Client/Program/Source/pictures/ColourClusterer.h"

#include <algorithm>
#include <cstdlib>

namespace norvane {
namespace {

__extension__ using Wide = unsigned __int128;

constexpr int kAxisIterations = 100;

// The accumulated second moments of a cluster: (0,0), (1,1), (2,2),
// (0,1), (0,2), (1,2).
struct Moments {
  std::int64_t m[6] = {};
  std::int64_t at(int i, int j) const {
    if (i == j) return m[i];
    if (i > j) std::swap(i, j);
    return m[i == 0 ? (j == 1 ? 3 : 4) : 5];
  }
};

// The principal axis of the moments by power iteration, as three signed
// bytes.
void PrincipalAxis(Moments moments, std::int8_t axis[3]) {
  const auto outside = [&moments] {
    for (std::int64_t value : moments.m) {
      if (value < -32768 || value > 32767) return true;
    }
    return false;
  };
  while (outside()) {
    for (std::int64_t& value : moments.m) value >>= 1;
  }
  std::int64_t v[3] = {1, 1, 1};
  for (int step = 0; step < kAxisIterations; ++step) {
    std::int64_t next[3];
    for (int i = 0; i < 3; ++i) {
      next[i] = 0;
      for (int j = 0; j < 3; ++j) next[i] += (moments.at(i, j) * v[j]) >> 2;
    }
    std::int64_t largest = 0;
    for (std::int64_t value : next) largest = std::max(largest, std::abs(value));
    std::copy(next, next + 3, v);
    // All products are zero, so v and with it the axis become zero. The doubling loop below would
    // not end for a largest of 0.
    if (largest == 0) break;
    // Brings the largest component to 16384 .. 32767, so that the final shift by 8 fits a signed
    // byte and still uses most of its range.
    while (largest < 16384) {
      for (std::int64_t& value : v) value *= 2;
      largest *= 2;
    }
    while (largest > 32767) {
      for (std::int64_t& value : v) value >>= 1;
      largest >>= 1;
    }
  }
  for (int i = 0; i < 3; ++i) axis[i] = static_cast<std::int8_t>(v[i] >> 8);
}

}  // namespace

std::uint64_t ClusterEnergy(const std::uint64_t sums[3], std::uint64_t count) {
  if (count == 0) return 0;
  Wide squares = 0;
  for (int i = 0; i < 3; ++i) squares += static_cast<Wide>(sums[i]) * sums[i];
  return static_cast<std::uint64_t>((squares >> 3) / count);
}

void ColourClusterer::computeStatistics(int k) {
  Cluster& cluster = clusters_[k];
  std::uint64_t n = 0;
  std::uint64_t s[3] = {};
  std::uint32_t count = 0;
  std::uint32_t sums[3];
  for (int e = nextUsedInGroup(-1, &count, sums, k); e >= 0;
       e = nextUsedInGroup(e, &count, sums, k)) {
    n += count;
    for (int i = 0; i < 3; ++i) s[i] += sums[i];
  }
  cluster.variance = 0;
  if (n == 0) return;
  // The sums hold count x component / 8, so 8 * s / n gives the mean back, and n / 2 rounds it: 80
  // and 84 with 8 pixels each sum to 164, and (8 + 1312) / 16 = 82.
  for (int i = 0; i < 3; ++i) cluster.mean[i] = static_cast<std::uint8_t>((n / 2 + 8 * s[i]) / n);
  Moments moments;
  for (int e = nextUsedInGroup(-1, &count, sums, k); e >= 0;
       e = nextUsedInGroup(e, &count, sums, k)) {
    std::int64_t d[3];
    for (int i = 0; i < 3; ++i) {
      // The subtraction is unsigned and wraps below the mean; narrowing to 16 bits brings the
      // negative value back, so 80 against a mean of 100 gives -20.
      d[i] = static_cast<std::int16_t>(8 * std::uint64_t{sums[i]} / count - cluster.mean[i]);
    }
    const std::int64_t c = count;
    moments.m[0] += c * d[0] * d[0];
    moments.m[1] += c * d[1] * d[1];
    moments.m[2] += c * d[2] * d[2];
    moments.m[3] += c * d[0] * d[1];
    moments.m[4] += c * d[0] * d[2];
    moments.m[5] += c * d[1] * d[2];
  }
  // Not divided by the count, so of two clusters with equal spread the one with more pixels is
  // split first.
  cluster.variance = static_cast<std::uint64_t>(moments.m[0]) +
                     static_cast<std::uint64_t>(moments.m[1]) +
                     static_cast<std::uint64_t>(moments.m[2]);
  PrincipalAxis(moments, cluster.axis);
}

void ColourClusterer::split() {
  std::uint32_t count = 0;
  std::uint32_t sums[3];
  int group = 0;
  for (int e = nextUsed(-1, &count, sums, &group); e >= 0; e = nextUsed(e, &count, sums, &group)) {
    assignment_[e] = 0;
  }
  computeStatistics(0);
  for (int n = 1; n < clusterCount;) {
    // The largest variance; of equal ones the later cluster.
    int j = 0;
    for (int k = 1; k < n; ++k) {
      if (clusters_[k].variance >= clusters_[j].variance) j = k;
    }
    Cluster& from = clusters_[j];
    if (from.variance == 0) break;
    // The mean is in units of 0 .. 255 but the projections use sums / count, an eighth of that,
    // hence the division by 8. With axis 100 and mean 200 in one channel the threshold is 2500; a
    // 255 gives 31 * 100 = 3100 and moves.
    const std::int64_t threshold =
        (std::int64_t{from.axis[0]} * from.mean[0] + std::int64_t{from.axis[1]} * from.mean[1] +
         std::int64_t{from.axis[2]} * from.mean[2]) /
        8;
    bool moved = false;
    for (int e = nextUsedInGroup(-1, &count, sums, j); e >= 0;
         e = nextUsedInGroup(e, &count, sums, j)) {
      std::int64_t projection = 0;
      for (int i = 0; i < 3; ++i) projection += std::int64_t{sums[i] / count} * from.axis[i];
      if (projection > threshold) {
        assignment_[e] = static_cast<std::uint8_t>(n);
        moved = true;
      }
    }
    // A zero axis, for one, puts no entry beyond the threshold. Clearing the variance keeps the
    // same cluster from being chosen again without end.
    if (!moved) {
      from.variance = 0;  // try the same n with another cluster
      continue;
    }
    computeStatistics(j);
    computeStatistics(n);
    ++n;
  }
}

void ColourClusterer::recountClusters() {
  for (Cluster& cluster : clusters_) cluster = Cluster{};
  entryEnergy_ = 0;
  std::uint32_t count = 0;
  std::uint32_t sums[3];
  int group = 0;
  for (int e = nextUsed(-1, &count, sums, &group); e >= 0; e = nextUsed(e, &count, sums, &group)) {
    const std::uint64_t own[3] = {sums[0], sums[1], sums[2]};
    entryEnergy_ += ClusterEnergy(own, count);
    Cluster& cluster = clusters_[group];
    cluster.count += count;
    for (int i = 0; i < 3; ++i) cluster.sums[i] += sums[i];
  }
  clusterEnergy_ = 0;
  for (int k = 0; k < clusterCount; ++k) {
    clusters_[k].energy = ClusterEnergy(clusters_[k].sums, clusters_[k].count);
    clusterEnergy_ += clusters_[k].energy;
  }
}

void ColourClusterer::moveEntry(int entry, std::uint32_t count, const std::uint32_t sums[3],
                                int from, int to) {
  Cluster& source = clusters_[from];
  Cluster& target = clusters_[to];
  // The old energies come off before the sums change and the new ones go on after, so
  // clusterEnergy_ stays the total without a recount. The count and sums passed must already be
  // part of the source cluster, or its unsigned fields wrap.
  clusterEnergy_ -= source.energy + target.energy;
  source.count -= count;
  target.count += count;
  for (int i = 0; i < 3; ++i) {
    source.sums[i] -= sums[i];
    target.sums[i] += sums[i];
  }
  source.energy = ClusterEnergy(source.sums, source.count);
  target.energy = ClusterEnergy(target.sums, target.count);
  clusterEnergy_ += source.energy + target.energy;
  assignment_[entry] = static_cast<std::uint8_t>(to);
}

// One walk over the used entries, each going to the cluster where the total energy rises most.
// Only clusters marked in the pass before are compared; the marks set here count for the next
// pass, but the moved sums count at once.
int ColourClusterer::refinementPass() {
  std::copy(changed_, changed_ + kMostClusters, previous_);
  std::fill(changed_, changed_ + kMostClusters, std::uint8_t{0});
  int moves = 0;
  std::uint32_t count = 0;
  std::uint32_t sums[3];
  int c = 0;
  for (int e = nextUsed(-1, &count, sums, &c); e >= 0; e = nextUsed(e, &count, sums, &c)) {
    const Cluster& own = clusters_[c];
    if (previous_[c] == 0 || own.count == count) continue;
    std::uint64_t without[3];
    for (int i = 0; i < 3; ++i) without[i] = own.sums[i] - sums[i];
    const std::int64_t loss = static_cast<std::int64_t>(own.energy) -
                              static_cast<std::int64_t>(ClusterEnergy(without, own.count - count));
    std::int64_t best = loss;
    int target = -1;
    for (int i = 0; i < clusterCount; ++i) {
      if (i == c || previous_[i] == 0) continue;
      const Cluster& other = clusters_[i];
      std::uint64_t with[3];
      for (int k = 0; k < 3; ++k) with[k] = other.sums[k] + sums[k];
      const std::int64_t gain =
          static_cast<std::int64_t>(ClusterEnergy(with, other.count + count)) -
          static_cast<std::int64_t>(other.energy);
      // Starting at the loss and asking for strictly more makes each move raise the total energy,
      // so no partition can recur and the passes in cluster() come to an end.
      if (gain > best) {
        best = gain;
        target = i;
      }
      // Every empty cluster gains alike: the first one stands for them.
      if (other.count == 0) break;
    }
    if (target < 0) continue;
    moveEntry(e, count, sums, c, target);
    changed_[target] = 1;
    changed_[c] = 1;
    ++moves;
  }
  return moves;
}

int ColourClusterer::cluster(bool splitFirst) {
  if (clusterCount < 2 || clusterCount > kMostClusters) return 0;
  if (splitFirst) split();
  recountClusters();
  // Lets the first pass compare all clusters. Marks past clusterCount are already 0, because an
  // earlier run ends with a pass that cleared the whole array and moved nothing.
  std::fill(changed_, changed_ + clusterCount, std::uint8_t{1});
  while (refinementPass() > 0) {
  }
  for (int k = 0; k < clusterCount; ++k) {
    const Cluster& cluster = clusters_[k];
    for (int i = 0; i < 3; ++i) {
      // Rounds down, unlike the mean used for splitting; an empty cluster becomes black instead of
      // dividing by 0.
      palette[k][i] =
          cluster.count == 0 ? 0 : static_cast<std::uint8_t>(8 * cluster.sums[i] / cluster.count);
    }
  }
  return 1;
}

}  // namespace norvane
