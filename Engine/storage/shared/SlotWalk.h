#pragma once
// The ordered walk over a block file's record slots: calls a visitor for
// every slot from a start upwards, in ascending order, whose table sector
// exists. Table sectors are read straight from the file with the file's
// dirty cached sectors laid over them (ReadSectorsThrough), so the walk
// sees unsaved changes without filling the page cache.
//
// Table pointers that cannot name table space (see PlausibleTableRun) are
// skipped, as are octets, ranges and groups that lie wholly below the
// start, which are passed over without being read.
//
// The walk can be resumed: a visitor that stops it leaves the next slot as
// the new start, and the next run() goes on from there. Other commands may
// change the table between runs.
//
// REQUIRES: the engine's window thread (see BlockFile.h).

#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

class SlotWalk {
 public:
  // 1 to go on, 0 to stop.
  using Visitor = std::function<int(uint32_t slot, uint8_t offsetByte, uint32_t sector)>;

  SlotWalk(BlockFile& file, Visitor visitor, uint32_t start);

  // Visits slots from start(). 0 when the walk reached the end or the
  // visitor stopped it; 18 bad header; read failures are passed on (the
  // start then stays where the failed read would have gone on).
  Status run();

  // The first slot the next run visits.
  uint32_t start() const { return start_; }
  // The last run ended because the visitor said stop.
  bool stopped() const { return stopped_; }
  // A run reached the end of the table; further runs visit nothing.
  bool finished() const { return finished_; }

 private:
  enum class Step { kGoOn, kStop };

  Status walkOctet(uint32_t octet, const uint32_t roots[8], Step* step);
  Status walkRange(uint32_t range, uint32_t root, Step* step);
  Status walkGroup(uint32_t range, uint32_t group, uint32_t first, Step* step);
  bool whollyBelowStart(uint64_t lastSlot) const { return lastSlot < start_; }

  BlockFile& file_;
  Visitor visitor_;
  uint32_t start_;
  bool stopped_ = false;
  bool finished_ = false;
  uint64_t slotLimit_ = 0;  // the highest slot number of the file's width
  std::vector<uint8_t> buffer_;
};

}  // namespace norvane
