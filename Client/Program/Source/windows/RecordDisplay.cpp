/*
 * Holds the one process-wide display pointer and runs pending page updates through it, falling
 * back to a built-in painter while the pointer is null.
 */
#include "Client/Program/Source/windows/RecordDisplay.h"

#include <utility>

#include "Client/Program/Source/windows/RecordPagePainter.h"

namespace norvane::windows {
namespace {

RecordDisplay* g_display = nullptr;

}  // namespace

void PrepareForPaint(PerWindow* window) {
  if ((window->updateFlags & kUpdateRefillPage) != 0) {
    window->updateFlags &= ~kUpdateRefillPage;
    TheRecordDisplay().fillPage(window);
  }
  // Tested after the refill, so a field update that fillPage requests runs in this same pass.
  if ((window->updateFlags & kUpdateCurrentField) != 0) {
    window->updateFlags &= ~kUpdateCurrentField;
    TheRecordDisplay().updateCurrentField(window);
  }
}

RecordDisplay& TheRecordDisplay() {
  static RecordPagePainter painter;
  return g_display != nullptr ? *g_display : painter;
}

RecordDisplay* InstallRecordDisplay(RecordDisplay* display) {
  return std::exchange(g_display, display);
}

}  // namespace norvane::windows
