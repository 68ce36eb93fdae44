#pragma once
// What the record window asks of the record display (the page of record
// slots and its painting): the window procedures call it, the display code
// installs itself. Until another is installed, the record page painter
// (RecordPagePainter.h) fills and paints the panes.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/ui/DeviceContext.h"

namespace norvane::windows {

class RecordDisplay {
 public:
  virtual ~RecordDisplay() = default;
  // Fills the page's record slots again.
  virtual void fillPage(PerWindow* window) { (void)window; }
  // Brings the current field's display up to date.
  virtual void updateCurrentField(PerWindow* window) { (void)window; }
  // Reads the format's style flags again.
  virtual void readStyleFlags(PerWindow* window) { (void)window; }
  // Paints the page into the front pane / the extra text into the back
  // pane; false when painting failed or stopped early (the request stays
  // due). paintMessage / force: a paint message, whose DC's area is
  // repainted even where nothing changed; otherwise only what changed is.
  virtual bool paintFront(PerWindow* window, DcHandle dc, bool paintMessage) {
    (void)window, (void)dc, (void)paintMessage;
    return true;
  }
  virtual bool paintBack(PerWindow* window, DcHandle dc, bool force) {
    (void)window, (void)dc, (void)force;
    return true;
  }
};

// The steps before painting either pane: the page refilled for 0x100 and
// the current field brought up to date for 0x800, each bit cleared first.
void PrepareForPaint(PerWindow* window);

// The installed display; the record page painter when none is.
RecordDisplay& TheRecordDisplay();
// Installs display (null: the default again); returns the previous one.
RecordDisplay* InstallRecordDisplay(RecordDisplay* display);

}  // namespace norvane::windows
