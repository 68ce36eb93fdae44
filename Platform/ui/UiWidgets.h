#pragma once
// The Qt side of the layer's windows, for code that must reach the widget
// (the drawing layer, tests, tools). Everything else goes by handle.

#include "Platform/core/WindowMessages.h"

class QImage;
class QSize;
class QWidget;

namespace norvane {

// The widget of a window of the UI thread; null for none.
QWidget* WidgetOfWindow(WindowHandle window);
// The window a widget (or the nearest of its parents in the same top-level
// widget) stands for; 0 for none.
WindowHandle WindowOfWidget(const QWidget* widget);

namespace ui_internal {
struct UiWindowRecord;
void ResizeBacking(UiWindowRecord& record, const QSize& size);
}  // namespace ui_internal

}  // namespace norvane
