#pragma once
// A record window's link to the status progress, as the idle work
// refreshes it. The default links nothing.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/seams/NeighbourService.h"

namespace norvane {

class PerWindow;

class StatusLinkServices : public NeighbourService {
 public:
  virtual void refresh(PerWindow* window) {
    (void)window;
    called("StatusLinkServices::refresh");
  }
};

inline StatusLinkServices& StatusLinks() { return Neighbour<StatusLinkServices>(); }

}  // namespace norvane
