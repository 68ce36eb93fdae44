#pragma once
// For tests: DoDragDrop's drags run by the test in the window system's
// place. REQUIRES: the UI thread.

#include <QtCore/qnamespace.h>

class QDrag;

namespace norvane {

// Runs the drag as QDrag::exec does and answers as it does (IgnoreAction
// too when the drag was deleted before its end); null puts exec back.
using DragExecutor = Qt::DropAction (*)(QDrag* drag, Qt::DropActions actions);
void InstallDragExecutor(DragExecutor executor);

}  // namespace norvane
