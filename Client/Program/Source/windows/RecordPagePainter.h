#pragma once
// The record display every record window uses unless another is
// installed: the page refilled from the selection, the current field
// brought up to date, the front pane painted with the page of record slots
// and the back pane with the current record's extra text.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/windows/RecordDisplay.h"

namespace norvane::windows {

class RecordPagePainter final : public RecordDisplay {
 public:
  void fillPage(PerWindow* window) override;
  void updateCurrentField(PerWindow* window) override;
  bool paintFront(PerWindow* window, DcHandle dc, bool paintMessage) override;
  bool paintBack(PerWindow* window, DcHandle dc, bool force) override;
};

}  // namespace norvane::windows
