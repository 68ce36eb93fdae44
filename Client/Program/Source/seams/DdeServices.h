#pragma once
// The record windows' DDE conversations as the frame uses them. The
// default holds no conversation.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/seams/NeighbourService.h"

namespace norvane {

class DdeServices : public NeighbourService {
 public:
  // The session's end waits for the conversations to finish.
  virtual void waitForConversations() { called("DdeServices::waitForConversations"); }
};

inline DdeServices& Dde() { return Neighbour<DdeServices>(); }

}  // namespace norvane
