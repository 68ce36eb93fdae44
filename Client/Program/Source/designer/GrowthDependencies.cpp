/*
 * Works out which edges follow when a block above them grows, by spreading bits until nothing
 * changes. The body objects are first gathered with their edges, then those with nothing above
 * them are marked as hanging from the top. Repeated passes carry each bit on to the edges directly
 * below, using growthScratch as the mark for objects still to be handled. The end of the body is
 * added last, from the finished sets.
 */
#include "Client/Program/Source/designer/GrowthDependencies.h"

#include <algorithm>
#include <new>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"

namespace norvane::designer {
namespace {

// One edge of a body object.
struct Edge {
  int32_t anchor;
  int32_t left, right;              // columns
  int32_t extentTop, extentBottom;  // the rows it spans
  int32_t metRow;                   // where an edge above meets it
  bool bottom;                      // the second edge of a two-edge object
};

struct BodyObject {
  FEDObject* object;
  CellRect rect;  // effective
  bool line;
  bool background;
  FEDMerge* growing;  // its push set, or null
  Edge edges[2];
  int edgeCount;
};

class GrowthComputation {
 public:
  GrowthComputation(FormatEditor* editor, int32_t anchorCount)
      : editor_(editor), end_(anchorCount) {}

  bool run() {
    // Bits 0 to end_ need one place more than there are anchors: with 8 anchors this gives 8 / 8 +
    // 1 = 2 bytes, and bit 8 is the end.
    const size_t bytes = static_cast<size_t>(end_) / 8 + 1;
    editor_->growthMatrix.assign(bytes, 0);
    collectBody(bytes);
    seed();
    // Bits are only ever added and their number is limited, so the loop must come to an end.
    do {
      changed_ = false;
      pass();
    } while (changed_);
    ends();
    return true;
  }

 private:
  void collectBody(size_t bytes) {
    const int32_t top =
        editor_->pageTop + editor_->pageHeadingRows + editor_->continuationHeadingRows;
    const int32_t bottom =
        editor_->pageBottom - editor_->pageFootingRows - editor_->continuationFootingRows;
    lastRow_ = bottom;
    for (FEDObject* o = editor_->objects; o != nullptr; o = o->next) {
      // Only the top row decides, so an object that begins in the body and reaches below it still
      // takes part.
      if (!o->isLive() || o->position.top < top || o->position.top >= bottom) continue;
      BodyObject body{
          o, EffectiveRect(editor_, o), o->kind() == kKindLine, IsBackgroundGraphic(o), nullptr, {},
          0};
      if (o->kind() == kKindMerge) {
        auto* merge = static_cast<FEDMerge*>(o);
        // A block of automatic width counts as grown to its limit.
        if ((merge->mergeFlags & kMergeAutomaticWidth) && merge->workValue > body.rect.left)
          body.rect.right = merge->workValue;
        if (merge->mergeFlags & kMergeAutomaticHeight) {
          merge->pushSet.assign(bytes, 0);
          setBit(&merge->pushSet, o->saveIndex + 1);
          body.growing = merge;
        }
      }
      makeEdges(&body);
      body_.push_back(body);
    }
  }

  // For a box with top 2 and bottom 5, the top edge is met at row 2 and spans down to 3, the
  // bottom edge is met at row 4 and spans down to 5. A background graphic of the same size has its
  // edges at rows 2 and 5, the boundaries themselves.
  static void makeEdges(BodyObject* b) {
    const CellRect& r = b->rect;
    const int32_t k = b->object->saveIndex;
    if (b->line) {
      b->edges[b->edgeCount++] = {k, r.left, r.right, r.top, r.top + 1, r.top, false};
      if (r.bottom - r.top > 1)
        b->edges[b->edgeCount++] = {k + 1, r.left, r.right, r.top, r.bottom, r.bottom - 1, true};
    } else if (b->background) {
      b->edges[b->edgeCount++] = {k, r.left, r.right, r.top, r.top, r.top, false};
      b->edges[b->edgeCount++] = {k + 1, r.left, r.right, r.top, r.bottom, r.bottom, true};
    } else {
      b->edges[b->edgeCount++] = {k, r.left, r.right, r.top, r.bottom, r.top, false};
    }
  }

  // True only when the bit was not set before. Callers mark an object for another visit on that
  // answer, so reporting an old bit as new would keep the passes running forever.
  bool setBit(std::vector<uint8_t>* set, int32_t bit) {
    if (bit < 0 || bit > end_) return false;
    uint8_t& byte = (*set)[static_cast<size_t>(bit) / 8];
    const auto mask = static_cast<uint8_t>(1u << (bit % 8));
    if (byte & mask) return false;
    byte |= mask;
    changed_ = true;
    return true;
  }

  // What holds from moves to to as well: the top's hold and every
  // block's push.
  bool propagate(int32_t from, int32_t to) {
    bool newly = false;
    if (HasAnchorBit(editor_->growthMatrix, from)) newly |= setBit(&editor_->growthMatrix, to);
    for (BodyObject& b : body_) {
      if (b.growing != nullptr && HasAnchorBit(b.growing->pushSet, from))
        newly |= setBit(&b.growing->pushSet, to);
    }
    return newly;
  }

  // Ranges exclude their right and bottom ends, and an empty range counts as free. A box fills
  // only its first and last row: one from 2 to 6 leaves rows 3 and 4 free, so edges inside it can
  // still meet. Background graphics never block.
  bool occupied(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    if (left >= right || top >= bottom) return false;
    for (const BodyObject& b : body_) {
      if (b.background) continue;
      const CellRect& r = b.rect;
      if (r.left >= right || r.right <= left) continue;
      const bool rows = b.line ? (r.top >= top && r.top < bottom) ||
                                     (r.bottom - 1 >= top && r.bottom - 1 < bottom)
                               : r.top < bottom && r.bottom > top;
      if (rows) return true;
    }
    return false;
  }

  void seed() {
    for (BodyObject& b : body_) {
      b.object->growthScratch = 0;
      if (!occupied(b.rect.left, 0, b.rect.right, b.rect.top)) {
        setBit(&editor_->growthMatrix, b.object->saveIndex);
        b.object->growthScratch = 1;
      }
    }
  }

  // S's edge pushes P's edge when the rows between them hold nothing on
  // their common columns.
  bool pushes(const Edge& s, const Edge& p) const {
    // With columns 0 to 10 above and 5 to 20 below, only 5 to 10 are searched. Objects that merely
    // touch side by side share no column and do not push.
    const int32_t left = std::max(s.left, p.left);
    const int32_t right = std::min(s.right, p.right);
    return p.metRow >= s.extentBottom && left < right &&
           !occupied(left, s.extentBottom, right, p.metRow);
  }

  void pass() {
    for (BodyObject& s : body_) {
      if (s.object->growthScratch == 0) continue;
      // Cleared before the edges are handled, so a mark set again during this visit survives for
      // the next pass.
      s.object->growthScratch = 0;
      for (int i = 0; i < s.edgeCount; ++i) {
        const Edge& se = s.edges[i];
        for (BodyObject& p : body_) {
          for (int j = 0; j < p.edgeCount; ++j) push(s, se, p, p.edges[j]);
        }
      }
    }
  }

  void push(const BodyObject& s, const Edge& se, BodyObject& p, const Edge& pe) {
    const bool columnsOverlap = s.rect.left < p.rect.right && s.rect.right > p.rect.left;
    const bool sameBottom = s.rect.bottom == p.rect.bottom;
    // A box's top does not push the bottom of a box that ends on its own
    // last row; their bottoms move together instead.
    const bool bottomsTogether = s.line && p.line && pe.bottom && sameBottom && columnsOverlap;
    if (!(bottomsTogether && !se.bottom) && pushes(se, pe)) {
      // A growing block hands on only its own push. Bits that reached its anchor from above stop
      // there and are not passed to what lies below.
      const bool newly = s.growing != nullptr ? setBit(&s.growing->pushSet, pe.anchor)
                                              : propagate(se.anchor, pe.anchor);
      if (newly) p.object->growthScratch = 1;
    }
    if (bottomsTogether && se.bottom && propagate(se.anchor, pe.anchor))
      p.object->growthScratch = 1;
  }

  void ends() {
    for (BodyObject& b : body_) {
      for (int i = 0; i < b.edgeCount; ++i) {
        const Edge& e = b.edges[i];
        // The same test as between two edges, with the last body row as the target. An edge that
        // already reaches that row counts as free.
        if (occupied(e.left, e.extentBottom, e.right, lastRow_)) continue;
        if (b.growing != nullptr) {
          setBit(&b.growing->pushSet, end_);
        } else {
          propagate(e.anchor, end_);
        }
      }
    }
  }

  FormatEditor* editor_;
  int32_t end_;
  int32_t lastRow_ = 0;
  bool changed_ = false;
  std::vector<BodyObject> body_;
};

}  // namespace

bool HasAnchorBit(const std::vector<uint8_t>& set, int32_t bit) {
  // A bit beyond the set reads as not set, so an empty set holds nothing.
  if (bit < 0 || static_cast<size_t>(bit) / 8 >= set.size()) return false;
  return (set[static_cast<size_t>(bit) / 8] >> (bit % 8)) & 1;
}

CellRect EffectiveRect(const FormatEditor* editor, FEDObject* object) {
  const CellRect occupied = GetOccupiedCells(editor, object);
  const CellRect& cells = object->position;
  // On equal height the object's own cells win; the occupied cells are used only when strictly
  // less tall.
  return occupied.bottom - occupied.top < cells.bottom - cells.top ? occupied : cells;
}

bool ComputeGrowthDependencies(FormatEditor* editor, int32_t anchorCount) {
  if (anchorCount < 0) return false;
  // The sets are vectors that allocate while the computation runs, so running out of memory
  // surfaces here as an exception and becomes a plain false.
  try {
    return GrowthComputation(editor, anchorCount).run();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace norvane::designer
