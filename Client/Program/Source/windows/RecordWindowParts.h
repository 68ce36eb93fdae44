#pragma once
// What browse mode asks of the rest of the record window, answered by the
// parts that exist: the pane layout, the face metrics from the format's
// layout and the window's font set, the page scroll bar, the slot and
// field under the cursor, and the font set of a format's own appearance.
// The status window hears of the position and of a step browse. The
// toolbar, reloading a format, DDE and the pick
// outline keep the seam's defaults until they exist.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/windows/BrowseMode.h"

namespace norvane::windows {

class RecordWindowParts : public BrowseModeParts {
 public:
  void layOutPanes(PerWindow* window, int kind) override;
  void recomputeFaceMetrics(PerWindow* window) override;
  void showPosition(PerWindow* window, std::int32_t position) override;
  void showStepBrowseKind(std::int32_t kind) override;
  void setPageScrollPosition(PerWindow* window, int position) override;
  int slotUnderCursor(PerWindow* window) override;
  int fieldItemUnderCursor(PerWindow* window, int slot) override;
  void setPickOutline(PerWindow* window, int slot, int field) override;
  FontSet* formatFontSet(PerWindow* window, Format* format) override;
  // 1103: 0 takes the records other users added, a record shows one.
  void recordsAdded(PerWindow* window, LParam data) override;
  void removeRecords(PerWindow* window, BMCB* records) override;
  void goToRecord(PerWindow* window) override;
  // 1333: the format of the same name from the window's new format file.
  void loadFormatNamedAs(PerWindow* window, Format* named) override;
  void endDdeConversations(PerWindow* window) override;
};

// The face metrics of the window's format in its font set: faceWidth and
// faceHeight (the layout's cells in pixels), pageHeight (the heading in
// pixels, 0 without one), the layout style and heading lines in
// layoutFlags bits 1-2 and 3-4, lineMetric (the font set's line height)
// and lineHeight (that metric corrected by the screen's pixel shape).
// Without a layout they are all 0, and nothing is laid out.
void RecomputeFaceMetrics(PerWindow* window);

// The field item of the window's face under a screen point in the given
// slot: a field number (1 to 0x3FFF), a merge id, or a value with bit
// 0x8000 when nothing is hit (in the back pane, field 0).
int FieldItemAtPoint(PerWindow* window, int slot, Point screen);

}  // namespace norvane::windows
