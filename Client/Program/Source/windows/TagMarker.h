#pragma once
// The tag marker in the top-left corner of a record face: two triangles
// that show the record's tags (bit 0 black, bit 1 red; both: the upper
// half black and the lower half red on a white face). The marker is
// XOR-ed onto the face, so the old marker is XOR-ed away and the new one
// in without the face being painted again.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/DeviceContext.h"

namespace norvane::windows {

class TagMarker {
 public:
  // Changes the marker of the box (x, y, width, height) on dc from the tag
  // bits a to b: nothing when a equals b; when both are non-zero the
  // marker of b and then that of a are XOR-ed, else the marker of the one
  // that is not 0. Whether the box is visible on dc; false and nothing
  // drawn when the masks cannot be made.
  static bool draw(DcHandle dc, int width, int height, int x, int y, std::uint32_t a,
                   std::uint32_t b);
  // Gives back the masks, made again at the next draw.
  static void releaseMasks();
};

}  // namespace norvane::windows
