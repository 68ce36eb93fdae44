#pragma once
// Tests only: a canvas of 20 x 10 cells of 8 x 16 pixels in a designer
// stand-in, with the designer's own command handler, and the mouse and
// keys sent to it.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Client/Program/Source/designer/CanvasEditing.h"
#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/DesignerCommands.h"
#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer::test {

inline LResult CanvasTestDesignerProc(WindowHandle window, uint32_t message, WParam wParam,
                                      LParam lParam) {
  return DefMDIChildProc(window, message, wParam, lParam);
}

// A designer stand-in of className (an MDI child of client) with a shown
// canvas of 160 x 160 pixels on editor; 0 when either cannot be made.
inline WindowHandle MakeTestCanvas(WindowHandle client, const char* className, FormatEditor* editor,
                                   WindowHandle* designer) {
  MdiCreateStruct create{};
  create.className = className;
  create.title = "Designer";
  create.cx = 600;
  create.cy = 400;
  *designer = static_cast<WindowHandle>(
      SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  if (*designer == 0) return 0;
  const WindowHandle canvas = CreateCanvasWindow(*designer, editor);
  if (canvas == 0) return 0;
  MoveWindow(canvas, 0, 0, 160, 160, false);
  ShowWindow(canvas, kSwShow);
  return canvas;
}

// The designer's own parts without the property sheets, which would wait
// for a user: a placed object is taken as placed, a sheet changes nothing.
class NoSheetParts : public DesignerParts {
 public:
  bool editPlacedObject(FormatEditor*, FEDObject*) override { return true; }
  bool editObjectProperties(FormatEditor*, FEDObject*) override { return false; }
};

// A canvas of 20 x 10 cells of 8 x 16 pixels in a designer stand-in, with
// the designer's own command handler.
class CanvasEditingTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    InstallDesignerParts(&noSheets_);
    ResetCanvasState();
    previousHost_ = InstallCanvasHost(&DesignerCommandHost());
    RegisterClassOnce(WindowClass{"EditingTestDesigner", CanvasTestDesignerProc, 1});
    frame_ = ui_test::MakeMdiTestFrame();
    canvas_ = MakeTestCanvas(frame_.client, "EditingTestDesigner", &editor_, &designer_);
    ASSERT_NE(canvas_, 0u);
    editor_.pageRight = 60;
    editor_.pageBottom = 40;
    pump();
    SendMessage(canvas_, kCanvasUpdateExtent, 0, 0);
  }
  void TearDown() override {
    InstallDesignerParts(nullptr);
    if (IsWindow(canvas_)) DestroyWindow(canvas_);
    DestroyWindow(frame_.frame);
    InstallCanvasHost(previousHost_);
    NoteKeyState(0x10, false);
  }
  void pump() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }
  static LParam at(int x, int y) {
    return static_cast<LParam>(MakeWParam(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
  }
  // The centre of a cell, in canvas pixels.
  static LParam cell(int column, int row) {
    return at(column * kCellWidth + kCellWidth / 2, row * kCellHeight + kCellHeight / 2);
  }
  void press(LParam point, uint32_t keys = 0) {
    SendMessage(canvas_, kMsgLButtonDown, keys, point);
  }
  void drag(LParam point) { SendMessage(canvas_, kMsgMouseMove, 0, point); }
  void release(LParam point) { SendMessage(canvas_, kMsgLButtonUp, 0, point); }
  void click(LParam point, uint32_t keys = 0) {
    press(point, keys);
    release(point);
  }
  void key(WParam code, int repeat = 1) { SendMessage(canvas_, kMsgKeyDown, code, repeat); }
  void command(uint32_t id) { SendMessage(canvas_, kMsgCommand, id, 0); }
  FEDObject* selected(int kind, CellRect cells) {
    FEDObject* o = place(kind, cells);
    SetObjectSelected(canvas_, &editor_, o, true);
    return o;
  }
  // The steps on the undo stack that recorded more than their selection.
  int undoSteps() const {
    std::set<int32_t> steps;
    for (const UndoRecord* r = editor_.undoHistory; r != nullptr; r = r->next)
      if (!r->isSelectionRecord()) steps.insert(r->step);
    return static_cast<int>(steps.size());
  }
  static LParam centreOf(const Rect& r) {
    return at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  std::vector<ColorRef> pixels() {
    std::vector<ColorRef> all;
    const DcHandle dc = GetDC(canvas_);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x) all.push_back(GetPixel(dc, x, y));
    ReleaseDC(canvas_, dc);
    return all;
  }
  void paintNow() {
    InvalidateRect(canvas_, nullptr, true);
    UpdateWindow(canvas_);
  }

  uitest::LibraryStrings strings_;
  NoSheetParts noSheets_;
  CanvasHost* previousHost_ = nullptr;
  ui_test::MdiTestFrame frame_;
  WindowHandle designer_ = 0;
  WindowHandle canvas_ = 0;
};

}  // namespace norvane::designer::test
