#pragma once
// The notice that a database's profile changed, as the profile command
// gives it: the record windows drop the database's cached records and
// redraw. The default tells no window.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/seams/NeighbourService.h"

namespace norvane {

namespace selection {
class LFCB;
}  // namespace selection

class ProfileChangeServices : public NeighbourService {
 public:
  virtual void notify(selection::LFCB* database) {
    (void)database;
    called("ProfileChangeServices::notify");
  }
};

inline ProfileChangeServices& ProfileChanges() { return Neighbour<ProfileChangeServices>(); }

}  // namespace norvane
