/*
 * Runs the colour dialog modally over the caller's template, with its state in a Running on
 * ChooseColor's stack that g_running points to while the dialog is up. Messages arrive in
 * colorDialogProc, which offers them to the caller's hook and then hands presses and typing to
 * command and painting to drawItem. Picking a cell or typing in a box changes run.current, which
 * reaches the record's result only on OK. Custom colours are written straight into the caller's
 * table instead, so they stay there after Cancel.
 */
#include "Platform/ui/ColorDialog.h"

#include <algorithm>
#include <string>

#include "Platform/core/Window.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr ColorRef kBasic[kBasicColorCount] = {
    Rgb(255, 128, 128), Rgb(255, 255, 128), Rgb(128, 255, 128), Rgb(0, 255, 128),
    Rgb(128, 255, 255), Rgb(0, 128, 255),   Rgb(255, 128, 192), Rgb(255, 128, 255),
    Rgb(255, 0, 0),     Rgb(255, 255, 0),   Rgb(128, 255, 0),   Rgb(0, 255, 64),
    Rgb(0, 255, 255),   Rgb(0, 128, 192),   Rgb(128, 128, 192), Rgb(255, 0, 255),
    Rgb(128, 64, 64),   Rgb(255, 128, 64),  Rgb(0, 255, 0),     Rgb(0, 128, 128),
    Rgb(0, 64, 128),    Rgb(128, 128, 255), Rgb(128, 0, 64),    Rgb(255, 0, 128),
    Rgb(128, 0, 0),     Rgb(255, 128, 0),   Rgb(0, 128, 0),     Rgb(0, 128, 64),
    Rgb(0, 0, 255),     Rgb(0, 0, 160),     Rgb(128, 0, 128),   Rgb(128, 0, 255),
    Rgb(64, 0, 0),      Rgb(128, 64, 0),    Rgb(0, 64, 0),      Rgb(0, 64, 64),
    Rgb(0, 0, 128),     Rgb(0, 0, 64),      Rgb(64, 0, 64),     Rgb(64, 0, 128),
    Rgb(0, 0, 0),       Rgb(128, 128, 0),   Rgb(128, 128, 64),  Rgb(128, 128, 128),
    Rgb(64, 128, 128),  Rgb(192, 192, 192), Rgb(64, 0, 64),     Rgb(255, 255, 255)};

constexpr int kColumns = 8;

// State of one running dialog. basicCell is -1 while no basic cell is marked; customCell is always
// a valid index into the custom colours, because addCustom writes to that place without a check.
struct Running {
  ChooseColorRecord* record = nullptr;
  WindowHandle dialog = 0;
  ColorRef current = 0;
  int basicCell = -1;
  int customCell = 0;
  bool full = false;
  bool settingBoxes = false;
};
Running* g_running = nullptr;
uint32_t g_lastError = 0;

const int kFullControls[] = {kColorRed, kColorGreen, kColorBlue, kColorCurrent, kColorAdd};

void showFullPart(Running& run, bool full) {
  run.full = full;
  for (int id : kFullControls) {
    if (WindowHandle control = GetDlgItem(run.dialog, id))
      ShowWindow(control, full ? kSwShow : kSwHide);
  }
  if (WindowHandle mix = GetDlgItem(run.dialog, kColorMix)) EnableWindow(mix, !full);
}

void showCurrent(Running& run) {
  // Writing a box can bring a kEnChange back into command, which reads all three boxes. Without
  // the guard, going from black to Rgb(10, 20, 30) would make Rgb(10, 0, 0) the current colour as
  // soon as the red box was filled.
  run.settingBoxes = true;
  const int channels[] = {RedOf(run.current), GreenOf(run.current), BlueOf(run.current)};
  const int boxes[] = {kColorRed, kColorGreen, kColorBlue};
  for (int i = 0; i < 3; ++i) {
    const std::string digits = std::to_string(channels[i]);
    const std::u16string text(digits.begin(), digits.end());
    SetDlgItemText(run.dialog, boxes[i], text);
  }
  run.settingBoxes = false;
  // Both grids are redrawn along with the current colour, because a selection or an added colour
  // may have moved the mark or changed a cell.
  for (int id : {kColorCurrent, kColorBox1, kColorCustom1}) {
    if (WindowHandle control = GetDlgItem(run.dialog, id)) InvalidateRect(control, nullptr, true);
  }
}

// Takes the leading digits and stops at the first other character, so "12a" gives 12 and an empty
// box 0. The cap is applied after each digit, which keeps long input from overflowing: "300" runs
// 3, 30, 255.
int channelOfBox(WindowHandle dialog, int id) {
  const std::u16string text = GetDlgItemText(dialog, id);
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    value = std::min(value * 10 + (c - u'0'), 255);
  }
  return value;
}

// Cells of a grid control: rows of kColumns over its client area.
Rect cellRect(WindowHandle control, int cells, int cell) {
  Rect client;
  GetClientRect(control, &client);
  // Rounded up so that a part-filled last row still counts: 48 cells give (48 + 7) / 8 = 6 rows,
  // 16 cells give 2.
  const int rows = (cells + kColumns - 1) / kColumns;
  // Whole pixels only: a control 205 wide gets cells of 25, and the 5 pixels left over at the
  // right belong to no cell. The height is divided the same way.
  const int w = client.width() / kColumns;
  const int h = client.height() / rows;
  const int col = cell % kColumns;
  const int row = cell / kColumns;
  return Rect{col * w, row * h, col * w + w, row * h + h};
}

// Places the cells with cellRect, as cellUnderPointer does, so that a click picks the cell seen
// there. The colour is drawn two pixels inside its cell, which leaves room for the focus rectangle
// around the selected one; selected -1 marks none.
void paintGrid(const DrawItemInfo& info, const ColorRef* colours, int cells, int selected) {
  const auto dc = static_cast<DcHandle>(info.dc);
  FillRect(dc, info.area, GetSysColorBrush(kColorBtnFace));
  for (int i = 0; i < cells; ++i) {
    Rect cell = cellRect(info.item, cells, i);
    Rect frame{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2};
    if (i == selected) {
      DrawFocusRect(dc, Rect{cell.left, cell.top, cell.right, cell.bottom});
    }
    const ScopedGdiObject brush(CreateSolidBrush(colours[i]));
    FillRect(dc, frame, brush.get());
    FrameRect(dc, frame, GetStockObject(kBlackBrush));
  }
}

// The cell must already be in range for its grid; the callers check that. A custom cell picked
// without a caller's table moves the mark but leaves the colour alone. Picking a basic cell keeps
// customCell, so the next added colour still goes where it would have gone.
void selectCell(Running& run, bool custom, int cell) {
  if (custom) {
    run.customCell = cell;
    if (run.record->customColors != nullptr) run.current = run.record->customColors[cell];
    run.basicCell = -1;
  } else {
    run.basicCell = cell;
    run.current = kBasic[cell];
  }
  showCurrent(run);
}

// A command brings only the control and a code, no position, so the pointer is asked for and
// mapped from the screen (window 0) to the control. Gives -1 on the leftover pixels outside the
// cells.
int cellUnderPointer(WindowHandle control, int cells) {
  Point p = GetCursorPos();
  MapWindowPoints(0, control, &p, 1);
  for (int i = 0; i < cells; ++i) {
    Rect r = cellRect(control, cells, i);
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return i;
  }
  return -1;
}

void addCustom(Running& run) {
  if (run.record->customColors == nullptr) return;
  run.record->customColors[run.customCell] = run.current;
  // Moves on so that the next colour added does not overwrite this one; after the last cell it
  // starts over, (15 + 1) % 16 = 0.
  run.customCell = (run.customCell + 1) % kCustomColorCount;
  showCurrent(run);
}

void initDialog(Running& run) {
  const uint32_t flags = run.record->flags;
  if ((flags & kCcRgbInit) != 0) {
    // Keeps the three colour bytes; anything set above them would spoil the comparison with the
    // table.
    run.current = run.record->result & 0xFFFFFF;
    // The first match is the one marked: Rgb(64, 0, 64) stands at cells 38 and 46, and 38 is
    // taken. A colour that is not in the table marks no cell.
    const ColorRef* found = std::find(kBasic, kBasic + kBasicColorCount, run.current);
    run.basicCell = found == kBasic + kBasicColorCount ? -1 : static_cast<int>(found - kBasic);
  }
  if ((flags & kCcShowHelp) == 0) {
    if (WindowHandle help = GetDlgItem(run.dialog, kColorHelp)) ShowWindow(help, kSwHide);
  }
  if ((flags & kCcPreventFullOpen) != 0) {
    if (WindowHandle mix = GetDlgItem(run.dialog, kColorMix)) EnableWindow(mix, false);
  }
  showFullPart(run, (flags & kCcFullOpen) != 0 && (flags & kCcPreventFullOpen) == 0);
  showCurrent(run);
}

intptr_t command(Running& run, int id, uint32_t code) {
  switch (id) {
    case kIdOk:
      run.record->result = run.current;
      // Replaces the exact colour just stored with the nearest one the screen can show.
      if ((run.record->flags & kCcSolidColor) != 0) {
        const ScopedWindowDc screen(0);
        run.record->result = GetNearestColor(screen.get(), run.current);
      }
      EndDialog(run.dialog, 1);
      return 1;
    case kIdCancel:
      EndDialog(run.dialog, 0);
      return 1;
    case kColorMix:
      showFullPart(run, true);
      return 1;
    case kColorAdd:
      addCustom(run);
      return 1;
    case kColorBox1:
    case kColorCustom1: {
      const bool custom = id == kColorCustom1;
      const int cell = cellUnderPointer(GetDlgItem(run.dialog, id),
                                        custom ? kCustomColorCount : kBasicColorCount);
      if (cell >= 0) selectCell(run, custom, cell);
      return 1;
    }
    case kColorRed:
    case kColorGreen:
    case kColorBlue:
      // Only the user's own typing counts here. The boxes are not written back through
      // showCurrent, since that would change the text while it is being typed, turning "300" into
      // "255" for instance.
      if (code == kEnChange && !run.settingBoxes) {
        run.current =
            Rgb(channelOfBox(run.dialog, kColorRed), channelOfBox(run.dialog, kColorGreen),
                channelOfBox(run.dialog, kColorBlue));
        run.basicCell = -1;
        if (WindowHandle box = GetDlgItem(run.dialog, kColorCurrent))
          InvalidateRect(box, nullptr, true);
      }
      return 1;
    default:
      return 0;
  }
}

void drawItem(Running& run, const DrawItemInfo& info) {
  const auto dc = static_cast<DcHandle>(info.dc);
  if (info.controlId == kColorBox1) {
    paintGrid(info, kBasic, kBasicColorCount, run.basicCell);
  } else if (info.controlId == kColorCustom1) {
    // Stands in when the caller gave no table: the cells show white, and addCustom stores nothing.
    ColorRef none[kCustomColorCount];
    std::fill(none, none + kCustomColorCount, Rgb(255, 255, 255));
    paintGrid(info, run.record->customColors != nullptr ? run.record->customColors : none,
              kCustomColorCount, run.customCell);
  } else if (info.controlId == kColorCurrent) {
    const ScopedGdiObject brush(CreateSolidBrush(run.current));
    FillRect(dc, info.area, brush.get());
    FrameRect(dc, info.area, GetStockObject(kBlackBrush));
  }
}

intptr_t colorDialogProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  Running* run = g_running;
  if (run == nullptr) return 0;
  if (message == kMsgInitDialog) {
    run->dialog = dialog;
    // Done before the hook is called, so the hook finds the controls already filled and can change
    // them.
    initDialog(*run);
  }
  ChooseColorRecord& record = *run->record;
  if ((record.flags & kCcEnableHook) != 0 && record.hook != nullptr) {
    const LParam hookParam = message == kMsgInitDialog ? reinterpret_cast<LParam>(&record) : lParam;
    // A nonzero answer keeps the message from command and drawItem; given to an OK press, it
    // leaves the dialog open. The answer to kMsgInitDialog makes no difference here.
    if (record.hook(dialog, message, wParam, hookParam) != 0 && message != kMsgInitDialog) return 1;
  }
  switch (message) {
    case kMsgInitDialog:
      return 1;
    case kMsgCommand:
      return command(*run, static_cast<int>(LowWord(wParam)), HighWord(wParam));
    case kMsgDrawItem:
      drawItem(*run, *reinterpret_cast<const DrawItemInfo*>(lParam));
      return 1;
    default:
      return 0;
  }
}

}  // namespace

const ColorRef* BasicColors() { return kBasic; }

bool ChooseColor(ChooseColorRecord* record) {
  g_lastError = 0;
  if (record == nullptr || record->structSize != kChooseColorSize) {
    g_lastError = 0x0001;  // the structure size is wrong
    return false;
  }
  if ((record->flags & kCcEnableTemplateHandle) == 0 || record->templateHandle == nullptr) {
    g_lastError = kCdErrNoTemplate;
    return false;
  }
  Running run;
  run.record = record;
  // Another colour dialog may be opened while this one runs, from the hook for example. Putting
  // the outer state back afterwards lets the outer dialog's messages find their own Running again.
  Running* outer = g_running;
  g_running = &run;
  const intptr_t result =
      DialogBoxFromTemplate(*record->templateHandle, record->owner, colorDialogProc, 0);
  g_running = outer;
  if (result < 0) g_lastError = kCdErrInitialization;
  return result == 1;
}

uint32_t ColorDialogExtendedError() { return g_lastError; }

WindowHandle RunningColorDialog() { return g_running == nullptr ? 0 : g_running->dialog; }

bool ColorDialogPress(int button) {
  if (g_running == nullptr || g_running->dialog == 0) return false;
  // OK and Cancel work even where the template has no such control; any other button must exist.
  if (button != kIdOk && button != kIdCancel && GetDlgItem(g_running->dialog, button) == 0)
    return false;
  // Takes the way of a real click, through the hook and command, so the dialog may have been told
  // to end by the time this returns.
  SendMessage(g_running->dialog, kMsgCommand, MakeWParam(static_cast<uint32_t>(button), kBnClicked),
              static_cast<LParam>(GetDlgItem(g_running->dialog, button)));
  return true;
}

bool ColorDialogSelectCell(bool custom, int cell) {
  if (g_running == nullptr || g_running->dialog == 0) return false;
  if (cell < 0 || cell >= (custom ? kCustomColorCount : kBasicColorCount)) return false;
  // Goes past the pointer lookup and the hook, which is why the range is checked here.
  selectCell(*g_running, custom, cell);
  return true;
}

}  // namespace norvane
