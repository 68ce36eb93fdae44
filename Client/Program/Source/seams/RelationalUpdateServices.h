#pragma once
// The relational update (record windows whose selection follows another
// window brought up to date) as the idle work and the record windows run
// it. The default has nothing pending.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/seams/NeighbourService.h"

namespace norvane {

class RelationalUpdateServices : public NeighbourService {
 public:
  // Runs the update when one is pending.
  virtual void runPending() { called("RelationalUpdateServices::runPending"); }
};

inline RelationalUpdateServices& RelationalUpdates() {
  return Neighbour<RelationalUpdateServices>();
}

}  // namespace norvane
