#include "Platform/ui/Caret.h"

#include <QGuiApplication>
#include <QStyleHints>

#include "Platform/core/Window.h"

namespace norvane {
namespace {

struct Caret {
  WindowHandle owner = 0;
  Point position;
  int width = 0;
  int height = 0;
};

Caret g_caret;

bool live() { return g_caret.owner != 0 && IsWindow(g_caret.owner); }

}  // namespace

bool CreateCaret(WindowHandle window, int width, int height) {
  if (!IsWindow(window)) return false;
  g_caret = Caret{window, Point{}, width, height};
  return true;
}

bool DestroyCaret() {
  const bool had = live();
  g_caret = Caret{};
  return had;
}

bool SetCaretPos(int x, int y) {
  if (!live()) return false;
  g_caret.position = Point{x, y};
  return true;
}

bool GetCaretPos(Point* position) {
  if (!live() || position == nullptr) return false;
  *position = g_caret.position;
  return true;
}

WindowHandle CaretOwner() { return live() ? g_caret.owner : 0; }

unsigned GetCaretBlinkTime() {
  // Qt's flash time is a whole period, shown and hidden.
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  return flash > 0 ? static_cast<unsigned>(flash / 2) : 500;
}

}  // namespace norvane
