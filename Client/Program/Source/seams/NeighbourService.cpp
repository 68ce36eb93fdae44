/*
 * Drops one reference, and the last release deletes the object, which must therefore live on the
 * heap.
 */
#include "Client/Program/Source/seams/NeighbourService.h"

namespace norvane {

int CountedNeighbour::release() {
  if (--references_ > 0) return 0;
  delete this;
  return 1;
}

}  // namespace norvane
