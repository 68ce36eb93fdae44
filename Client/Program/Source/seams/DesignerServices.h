#pragma once
// The format designer as the frame, search, formats and record windows
// reach it: the designer library stands above them all, so they hold this
// interface and never its classes. An operation is added with its first
// caller; until the designer installs its implementation the defaults
// answer.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/seams/NeighbourService.h"

namespace norvane {

class DesignerServices : public NeighbourService {};

inline DesignerServices& Designer() { return Neighbour<DesignerServices>(); }

}  // namespace norvane
