#pragma once
// The canvas: the child window of a designer window that shows the layout
// objects of the editor record it keeps in its window data, at the
// editor's zoom, with the animated outline of the printable area, and that
// scrolls by its bars, the wheel and to keep things in view. Its scroll-bar
// and extent updates are posted once however often they are asked for.
// Commands (its own menu's and the ones it sends itself) go to the
// installed command handler of the designer; by default they are kept for
// tests to read.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane::designer {

struct FormatEditor;

inline constexpr char kCanvasClassName[] = "FEDFormat";

// The canvas's private messages.
inline constexpr uint32_t kCanvasUpdateScrollBars = 1025;
inline constexpr uint32_t kCanvasUpdateExtent = 1026;
inline constexpr uint32_t kCanvasFollowCaret = 1027;
inline constexpr uint32_t kCanvasFontSetChanged = 1028;   // lParam: FontSet*
inline constexpr uint32_t kCanvasPlaceField = 1029;       // lParam: FEDField* or 0
inline constexpr uint32_t kCanvasForgetMenuPoint = 1122;  // wParam -1
inline constexpr uint32_t kCanvasCloseQuery = 17;

// Commands the canvas sends or posts.
inline constexpr uint32_t kCommandDelete = 1105;
inline constexpr uint32_t kCommandItemProperties = 1156;
inline constexpr uint32_t kCommandZoomOut = 1189;
inline constexpr uint32_t kCommandZoomIn = 1190;
inline constexpr uint32_t kCommandSaveAndClose = 1320;

// Bits of FormatEditor::canvasFlags.
inline constexpr uint32_t kCanvasScrollBarsPosted = 0x01;
inline constexpr uint32_t kCanvasExtentPosted = 0x02;
inline constexpr uint32_t kCanvasCaretPosted = 0x04;
inline constexpr uint32_t kCanvasHorizontalDisabled = 0x08;
inline constexpr uint32_t kCanvasVerticalDisabled = 0x10;
inline constexpr uint32_t kCanvasShowPrintableArea = 0x20;
inline constexpr uint32_t kCanvasComputingPrintableArea = 0x40;
inline constexpr uint32_t kCanvasFontSetWasChanged = 0x80;
// Placing: the mouse's points are held inside the client area.
inline constexpr uint32_t kCanvasPointConfined = 0x100;
// The drag's XOR feedback is on the canvas's image.
inline constexpr uint32_t kCanvasFeedbackShown = 0x200;

// Timer of the printable-area outline, every 50 ms.
inline constexpr uint32_t kCanvasOutlineTimer = 1234;

// What the canvas leaves to the designer window and its commands.
class CanvasHost {
 public:
  virtual ~CanvasHost() = default;
  // A command of the canvas (WM_COMMAND's parameters); its result.
  virtual LResult command(FormatEditor* editor, WindowHandle canvas, WParam wParam,
                          LParam lParam) = 0;
  // The state of a command of the context menu (0x8000 enabled).
  virtual uint32_t commandState(FormatEditor* editor, uint32_t command) = 0;
  // The printable size in cells for the editor's print specification;
  // false when it has none to give.
  virtual bool printableSize(FormatEditor* editor, int32_t* columns, int32_t* rows) = 0;
  // The format's changes are thrown away (the window is destroyed next).
  virtual void discard(FormatEditor* editor) = 0;
  // The mouse mode in progress ends without effect.
  virtual void cancelMouseMode(FormatEditor* editor) = 0;
  // Placing a field begins, with a prepared field or none.
  virtual void placeField(FormatEditor* editor, FEDObject* field) = 0;
  // The mouse mode in progress ends as a button release would end it.
  virtual void finishMouseMode(FormatEditor* editor) = 0;
  // The keyboard moves (or with resize sizes) the selection by cells.
  virtual void nudge(FormatEditor* editor, int32_t columns, int32_t rows, bool resize) = 0;
  // The text edited in place is taken and the editing ends; false when the
  // text is refused and the editing goes on.
  virtual bool endInPlaceEditing(FormatEditor* editor) = 0;
  // The canvas is being destroyed.
  virtual void canvasDestroyed(FormatEditor* editor) = 0;
};

// Until the designer installs its own: every command is recorded (posted
// ones when they run), every menu command is enabled, there is no
// printable size, and the rest does nothing.
class RecordingCanvasHost : public CanvasHost {
 public:
  struct Command {
    uint32_t id;
    LParam lParam;
  };
  LResult command(FormatEditor*, WindowHandle, WParam wParam, LParam lParam) override;
  uint32_t commandState(FormatEditor*, uint32_t) override { return 0x8000; }
  bool printableSize(FormatEditor*, int32_t*, int32_t*) override { return false; }
  void discard(FormatEditor*) override { ++discards; }
  void cancelMouseMode(FormatEditor*) override { ++cancels; }
  void placeField(FormatEditor*, FEDObject* field) override { placed.push_back(field); }
  void finishMouseMode(FormatEditor*) override { ++finishes; }
  void nudge(FormatEditor*, int32_t columns, int32_t rows, bool resize) override {
    nudges.push_back({columns, rows, resize});
  }
  bool endInPlaceEditing(FormatEditor*) override {
    ++endedEditing;
    return true;
  }
  void canvasDestroyed(FormatEditor*) override { ++destroyed; }

  struct Nudge {
    int32_t columns;
    int32_t rows;
    bool resize;
    bool operator==(const Nudge&) const = default;
  };
  std::vector<Command> commands;
  std::vector<FEDObject*> placed;
  std::vector<Nudge> nudges;
  int discards = 0;
  int cancels = 0;
  int finishes = 0;
  int endedEditing = 0;
  int destroyed = 0;
  LResult commandResult = 0;
};
// Returns the previous host; null restores the default recording one.
CanvasHost* InstallCanvasHost(CanvasHost* host);
CanvasHost* CurrentCanvasHost();

// 1 when the class is registered (or was already), else 0.
int RegisterCanvasClass();
// A hidden child of designer of zero size, its window stored in the
// editor; 0 on failure.
WindowHandle CreateCanvasWindow(WindowHandle designer, FormatEditor* editor);
LResult CanvasWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Each posts its message unless it is posted already.
void PostCanvasScrollBarUpdate(FormatEditor* editor);
void PostCanvasExtentUpdate(FormatEditor* editor);

// The bars from the extent and the visible size (message 1025).
void UpdateCanvasScrollBars(FormatEditor* editor);
// The visible size, the extent over the page and the live objects, and the
// origin clamped into it (message 1026).
void UpdateCanvasExtent(FormatEditor* editor);
// Moves the origin (scrolling the canvas and its rulers); the clamped form
// keeps it within the extent and does nothing for a zero move.
void ScrollCanvasTo(FormatEditor* editor, int32_t column, int32_t row);
void ScrollCanvasBy(FormatEditor* editor, int32_t columns, int32_t rows);
// Scrolls the least that brings the cells into view, the top-left corner
// before the bottom-right.
void KeepCellsInView(FormatEditor* editor, const CellRect& cells);

// The zoom steps: 50, 66, 100, 150 and 200 per cent.
int32_t ZoomedOut(int32_t zoom);
int32_t ZoomedIn(int32_t zoom);
// Sets the zoom and recomputes cells and fonts for it.
void SetCanvasZoom(FormatEditor* editor, int32_t zoom);

// The whole picture of the canvas over paint: background, objects and
// their handles, the printable-area outline when shown.
void PaintCanvas(FormatEditor* editor, DcHandle dc, const Rect& paint);
// The outline of the printable area in its phase (0-7).
void DrawPrintableOutline(FormatEditor* editor, DcHandle dc, int phase);
// The phase of a tick count; the timer redraws a canvas's outline when it
// moved since that canvas drew it.
int OutlinePhase(uint32_t tickCount);
void AdvancePrintableOutline(FormatEditor* editor, uint32_t tickCount);
// After a font set, printer or print specification change: the old outline
// erased, the size recomputed, the new one drawn.
void RefreshPrintableArea(FormatEditor* editor);

// The wheel's scroll lines per notch (3 unless set; 0 or less gives 3).
void SetCanvasWheelLines(int lines);
// The point of the last context-menu click in canvas pixels; (0, 0) when
// forgotten.
Point LastCanvasMenuPoint();
// Tests: the process-wide state of the canvases as at the start.
void ResetCanvasState();

}  // namespace norvane::designer
