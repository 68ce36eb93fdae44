/*
 * Runs the frame's status strip: one child window that paints the level or edit-state boxes and
 * two icons itself, and hosts the browse tool, the image tool, an owner-drawn field button, a
 * progress strip and a progress control. State arrives either as messages, handled in
 * statusMessage, or through the listener, which asks the active record window; both store or
 * forward values and invalidate what changed. UpdateStatusTools decides which tools are visible,
 * then layoutStatus places them from that visibility. Everything shares the single TheStatusWindow
 * state, so one status window can exist at a time. Presses on painted areas go to the frame.
 */
#include "Client/Program/Source/frame/status/StatusWindow.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/frame/ActiveWindowQueries.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/frame/status/ProgressControl.h"
#include "Client/Program/Source/frame/status/StatusText.h"
#include "Client/Program/Source/frame/status/StatusTools.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/StatusProgress.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/Tooltips.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kStatusClassName = "NorvaneStatusWindow";
constexpr std::uint32_t kStatusClipSiblings = 0x04000000;
constexpr std::uint32_t kStatusClipChildren = 0x02000000;
constexpr std::uint32_t kEditTexts = 6254;
constexpr std::uint32_t kFieldModeTexts = 6255;
constexpr std::uint32_t kInsertTexts = 6256;
constexpr std::uint32_t kOneTagged = 6214;
constexpr std::uint32_t kBlackTagged = 6215;
constexpr std::uint32_t kBothTagged = 6216;
// The first of a run of ids: the link's security level is added to it, so the level must not be
// negative.
constexpr std::uint32_t kLinkTips = 4497;
constexpr std::uint32_t kRebuildTip = 4502;
constexpr std::uint32_t kUploadTip = 4503;
constexpr std::uint32_t kProblemTip = 4504;
constexpr std::uint32_t kStatusWinIniChange = 0x001A;
// The button presses, releases and double clicks from the left to the middle button. The mouse
// move, 512, lies just below the range and is tested separately.
constexpr std::uint32_t kStatusPressFirst = 513;
constexpr std::uint32_t kStatusPressLast = 521;
// The icon strip is a grid of 6 by 5 equal cells. Column 0 holds the link icons, the other columns
// the state icons.
constexpr int kStripColumns = 6;
constexpr int kStripRows = 5;
// An attribute word must have both bits set, 0x480 together, for its field to bring up the image
// tool; one alone is not enough.
constexpr std::uint16_t kPictureFlag = 0x80;
constexpr std::uint16_t kPictureKindFlag = 0x400;

// True only when the whole area was painted. paintStatus relies on this before it records an icon
// as shown.
bool covers(const Rect& painted, const Rect& area) {
  return painted.left <= area.left && painted.top <= area.top && painted.right >= area.right &&
         painted.bottom >= area.bottom;
}

// The right and bottom edges are outside, so touching areas share no point, and an empty rectangle
// contains none. Areas that have no size yet therefore cannot be hit.
bool inside(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// At least 1, so that the gaps computed from it do not vanish. It measures the font selected in
// the DC, which the caller must select first.
int averageWidthOf(DcHandle dc) {
  TextMetrics metrics;
  GetTextMetrics(dc, &metrics);
  return std::max(metrics.aveCharWidth, 1);
}

int widthOf(DcHandle dc, std::u16string_view text) {
  Size size;
  GetTextExtentPoint32(dc, text, &size);
  return size.cx;
}

// The layout sizes a box by its widest text, so the box keeps its place and width when its state
// changes.
int widestItem(DcHandle dc, std::uint32_t list, int items) {
  int widest = 0;
  for (int i = 0; i < items; ++i) widest = std::max(widest, widthOf(dc, TextListItem(list, i)));
  return widest;
}

void fillStatusFace(DcHandle dc, const Rect& area) {
  if (area.right > area.left && area.bottom > area.top)
    FillRect(dc, area, GetSysColorBrush(kColorBtnFace));
}

// Made at the first call from the library's normal font and kept for the life of the process.
// Callers select it and must not delete it.
GdiHandle boldStatusFont() {
  static GdiHandle bold = [] {
    LogFont font;
    GetObject(GetLibraryNormalFont(), sizeof font, &font);
    font.weight = kFwBold;
    return CreateFontIndirect(font);
  }();
  return bold;
}

// A child made before its parent is first shown would be shown with it:
// it is hidden explicitly.
void keepHidden(WindowHandle window) {
  if (window == 0) return;
  ShowWindow(window, kSwShowNa);
  ShowWindow(window, kSwHide);
}

// A lowered tool is moved down by a full screen height: the parent's client area clips it away,
// yet it still counts as visible. That matters because layoutStatus gives the image tool room
// according to IsWindowVisible. Negative sizes become 0.
void moveTool(WindowHandle tool, const Rect& area, bool lowered) {
  if (tool == 0) return;
  const int drop = lowered ? GetSystemMetrics(kSmCyScreen) : 0;
  MoveWindow(tool, area.left, area.top + drop, std::max(area.width(), 0),
             std::max(area.height(), 0), true);
}

// The tool answers with its height in the high word and its width in the low word: 20 high and 150
// wide arrives as 20 * 65536 + 150, and 150 is returned. Without a tool the width is 0.
int preferredWidth(WindowHandle tool) {
  return tool != 0 ? static_cast<int>(LowWord(
                         static_cast<uintptr_t>(SendMessage(tool, kToolPreferredSize, 0, 0))))
                   : 0;
}

// One cell of the icon strip stretched into the area; false without the
// strip.
bool drawStripCell(DcHandle dc, const Rect& area, int column, int row, bool transparent) {
  const GdiHandle strip = GetUiBitmap126();
  const Size size = BitmapSize(strip);
  // A bitmap smaller than the grid would give cells of size 0, so it is refused and the caller
  // paints the plain face instead.
  if (strip == 0 || size.cx < kStripColumns || size.cy < kStripRows) return false;
  // A strip of 96 by 80 has cells of 16 by 16, and column 2, row 3 then starts at 32, 48. Any
  // remainder of the division is ignored.
  const Size cell{size.cx / kStripColumns, size.cy / kStripRows};
  const Point origin{cell.cx * column, cell.cy * row};
  // A transparent cell keeps its own size and is centred; whatever is already in the area shows
  // through, so the caller must have filled it. The other path stretches the cell over the whole
  // area.
  if (transparent) {
    const int x = area.left + (area.width() - cell.cx) / 2;
    const int y = area.top + (area.height() - cell.cy) / 2;
    DrawBitmapTransparent(dc, x, y, strip, &cell, &origin);
    return true;
  }
  const DcHandle source = CreateCompatibleDC(dc);
  const GdiHandle old = SelectObject(source, strip);
  StretchBlt(dc, area.left, area.top, area.width(), area.height(), source, origin.x, origin.y,
             cell.cx, cell.cy, kSrcCopy);
  // The old bitmap goes back before the DC is deleted, so that the strip is no longer selected
  // anywhere and can be used by the next call.
  SelectObject(source, old);
  DeleteDC(source);
  return true;
}

void drawBoxedText(DcHandle dc, const Rect& box, const std::u16string& text, int indent) {
  DrawSunkenFrame(dc, box);
  Rect area{box.left + indent, box.top, box.right, box.bottom};
  DrawText(dc, text, &area, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
}

// Gives an empty text for a missing file, for a number outside 0 to 0x3FFF and for a field without
// the wanted text, so callers need to test only for emptiness.
std::u16string fieldText(const FormatFile* constFile, int field, bool description) {
  auto* file = const_cast<FormatFile*>(constFile);
  if (file == nullptr || field < 0 || field > 0x3FFF) return {};
  const char* text = description ? file->getFieldDescription(field) : file->getFieldName(field);
  return text != nullptr ? Utf8ToUtf16(text) : std::u16string();
}

// The field's name in bold and its description after it, from x.
int drawFieldItem(DcHandle dc, const Rect& area, const FormatFile* file, int field) {
  const std::u16string name = fieldText(file, field, false);
  if (name.empty()) return area.left;
  const GdiHandle old = SelectObject(dc, boldStatusFont());
  Rect first = area;
  DrawText(dc, name, &first, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
  // Measured while the bold font is still selected, since the name was drawn with it; the space
  // before the description is measured after the normal font is back.
  const int nameWidth = widthOf(dc, name);
  SelectObject(dc, old);
  const std::u16string description = fieldText(file, field, true);
  if (!description.empty()) {
    Rect second{area.left + nameWidth + widthOf(dc, u" "), area.top, area.right, area.bottom};
    DrawText(dc, description, &second, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
  }
  // The result is the right end of the name, without the description; it is the left edge of the
  // area when there was no name to draw.
  return area.left + nameWidth;
}

// Defined in the second unnamed namespace below, but called by the public functions between the
// two.
void layoutStatus();
void paintStatus();
void drawFieldButton(const DrawItemInfo* item);
void onStatusTimer();
void placeStrip(const Rect* over);

}  // namespace

// Made at the first call and kept in place. A new or destroyed window assigns a fresh value to it,
// so references held by callers stay valid but their contents start again.
StatusWindowState& TheStatusWindow() {
  static StatusWindowState state;
  return state;
}

StatusWindowListener& TheStatusWindowListener() {
  static StatusWindowListener listener;
  return listener;
}

// Nothing tagged gives an empty text, which drawFieldButton skips. Counts of 1 and 0 give the
// fixed text for one record, 5 and 0 the text with one number, and 0 and 2 the text with both
// numbers, the 0 included.
std::u16string TagCountText(std::int32_t black, std::int32_t red) {
  if (black <= 0 && red <= 0) return {};
  if (red <= 0) {
    if (black == 1) return TextListItem(kOneTagged, 0);
    return FillNumbers(TextListItem(kBlackTagged, 0), {black});
  }
  return FillNumbers(TextListItem(kBothTagged, 0), {black, red});
}

// The invalid flag overrides the edit state with item 3, the last of the four texts that the
// layout measures. The stored state stays untouched and shows again when the flag is cleared.
std::u16string EditStateText() {
  const StatusWindowState& s = TheStatusWindow();
  return TextListItem(kEditTexts, s.invalidFlag ? 3 : static_cast<int>(s.editState));
}

std::u16string FieldModeText() {
  return TextListItem(kFieldModeTexts, static_cast<int>(TheStatusWindow().fieldMode));
}

// onStatusTimer counts the ticks down and repaints when they reach 0. Switching on again during a
// flash restarts the full count; a call that would change nothing causes no repaint.
void FlashFieldButton(bool on) {
  StatusWindowState& s = TheStatusWindow();
  const std::uint32_t ticks = on ? kWrapMarkTicks : 0;
  if (s.flashTicks == ticks) return;
  s.flashTicks = ticks;
  if (s.fieldButton != 0) InvalidateRect(s.fieldButton, nullptr, true);
}

std::u16string InsertStateText() {
  const StatusWindowState& s = TheStatusWindow();
  // Objects and pictures are never overwritten: they read INS unless the
  // field is read-only.
  if (s.fieldMode > 1 && s.insertState != 2) return TextListItem(kInsertTexts, 0);
  // Field mode 2 with insert state 1 therefore shows item 0, while insert state 2 shows item 2 in
  // every field mode.
  return TextListItem(kInsertTexts, static_cast<int>(s.insertState));
}

// Chooses the strip cell for the state icon; column -1 means no icon. The painting and the timer
// both call it with the current tick count, so the timer can compare its result with the cell last
// painted.
IconCell StateIconCell(std::uint32_t ticks) {
  const int maintenance = Automation().activeMaintenanceState();
  int column = 0;
  int rowLimit = 3;
  // A maintenance state of 2 or more takes precedence and selects the column one below it, so 2
  // gives column 1. Otherwise the database status is the column, and a marked database is held at
  // row 0 and does not move.
  if (maintenance <= 1) {
    bool marked = false;
    column = Automation().activeDatabaseStatus(&marked);
    if (marked) rowLimit = 0;
  } else {
    column = maintenance - 1;
  }
  if (column > 0) {
    // Ticks 0 to 4 give the rows 0, 1, 2, 3, 3: the limit holds the last picture for a second tick
    // before the cycle starts again.
    return IconCell{column, std::min(static_cast<int>(ticks % kStripRows), rowLimit)};
  }
  // Without a state to report, a database hint brings up column 5, with row 1 if there is also a
  // help location and row 0 if not.
  if (Automation().activeDatabaseHint().empty()) return IconCell{-1, 0};
  return IconCell{5, Automation().activeHelpLocation().empty() ? 0 : 1};
}

// Called each time the tooltip asks for its text, so it reflects the state at that moment. The
// tool number is the hit area of the icon, and an empty result means there is nothing to tell.
std::u16string StatusTooltipText(int tool) {
  if (tool == kAreaLinkIcon) {
    const int security = Automation().activeWindowLinkSecurity();
    if (security < 0) return {};
    char16_t text[kToolTipBufferSize] = {};
    // Security 2 loads id 4499. The buffer starts zeroed, so it holds an empty text until
    // something is loaded.
    LoadInstalledUiStringW(kLinkTips + static_cast<std::uint32_t>(security), text,
                           kToolTipBufferSize);
    return text;
  }
  if (tool != kAreaStateIcon) return {};
  const int maintenance = Automation().activeMaintenanceState();
  // A maintenance state of 3 counts as kind 2, and 0 falls back to the database status. Kinds 1 to
  // 4 have fixed texts; with another kind the tip is the database hint.
  int kind = maintenance >= 2 ? maintenance - 1 : maintenance;
  if (kind == 0) kind = Automation().activeDatabaseStatus(nullptr);
  std::uint32_t id = 0;
  if (kind == 1) id = kRebuildTip;
  if (kind == 2) id = kUploadTip;
  if (kind == 3 || kind == 4) id = kProblemTip;
  if (id == 0) {
    std::u16string hint = Automation().activeDatabaseHint();
    // One place is left for the terminator that the tooltip's buffer needs.
    if (hint.size() >= kToolTipBufferSize) hint.resize(kToolTipBufferSize - 1);
    return hint;
  }
  char16_t text[kToolTipBufferSize] = {};
  LoadInstalledUiStringW(id, text, kToolTipBufferSize);
  return text;
}

// Only the boxes of the current mode are tested, because layoutStatus leaves the other mode's
// rectangles as they were at their last layout. The icons exist in both modes. The result -1 means
// no area.
int StatusHitTest(int x, int y) {
  const StatusWindowState& s = TheStatusWindow();
  if (inside(s.linkIconRect, x, y)) return kAreaLinkIcon;
  if (inside(s.stateIconRect, x, y)) return kAreaStateIcon;
  if (s.editMode) {
    if (inside(s.editStateRect, x, y)) return kAreaEditState;
    if (inside(s.fieldModeRect, x, y)) return kAreaFieldMode;
    if (inside(s.insertRect, x, y)) return kAreaInsertState;
  } else if (inside(s.levelRect, x, y)) {
    return kAreaLevel;
  }
  return -1;
}

// The image tool is shown or hidden before layoutStatus runs, because the layout reads the tool's
// visibility to decide whether it gets any width. Reversing the two would lay out the state before
// the change.
void UpdateStatusTools() {
  StatusWindowState& s = TheStatusWindow();
  if (s.window == 0) return;
  ImageTool& image = TheImageTool();
  Format* format = Automation().activeWindowFormat();
  bool showImage = false;
  // The image tool needs a format with an editable field. In edit mode the current field decides,
  // by being the picture field or having both picture flags; otherwise it is enough that the
  // record has images.
  if (format != nullptr && format->hasEditableField()) {
    if (s.editMode) {
      FormatFile* file = format->formatFile();
      const int field = s.currentField;
      if (file != nullptr && field != -1) {
        const bool picture = field == file->pictureField();
        // The range is checked before the attributes are read: -1, field 0 and numbers from the
        // field count on are not looked up.
        const bool flagged = field >= 1 && field < file->getFieldCount() &&
                             (file->fieldAttributes(field) & (kPictureFlag | kPictureKindFlag)) ==
                                 (kPictureFlag | kPictureKindFlag);
        showImage = picture || flagged;
      }
    } else {
      showImage = image.count != 0;
    }
  }
  if (image.window != 0) ShowWindow(image.window, showImage ? kSwShowNoActivate : kSwHide);
  if (s.fieldButton != 0) ShowWindow(s.fieldButton, kSwShowNoActivate);
  layoutStatus();
  // The images button is disabled while a macro is recorded and while the status progress runs.
  image.enableButton(TheMacroRecorder().notRecording() != 0 && !StatusProgressRunning());
}

// Pulls the position and level from the active record window and sends them through the status
// window's own messages, so that the browse tool and the level box are updated as for any other
// sender. The scroll bar's visibility comes last, when the tools have their new sizes.
void ShowActiveWindowInStatus() {
  const StatusWindowState& s = TheStatusWindow();
  if (s.window == 0) return;
  PerWindow* active = ActiveRecordWindow();
  SendMessage(s.window, kToolShowPosition, 0, active != nullptr ? active->getBrowsePosition() : -1);
  // Levels are numbered from 0 but shown from 1, which leaves 0 to say that there is no level.
  const Level* level = active != nullptr ? active->getCurrentLevel() : nullptr;
  SendMessage(s.window, kStatusLevel, level != nullptr ? static_cast<WParam>(level->number + 1) : 0,
              0);
  UpdateStatusTools();
  if (s.fieldButton != 0) InvalidateRect(s.fieldButton, nullptr, true);
  TheBrowseTool().updateScrollBarVisibility();
}

// The window that reports the change is ignored: the display follows the active window, so a
// change in another one merely shows the same values again.
void StatusWindowListener::selectionChanged(WindowHandle window) {
  (void)window;
  StatusWindowState& s = TheStatusWindow();
  // The level and the position of the active window's new selection.
  ShowActiveWindowInStatus();
  if (s.fieldButton != 0) InvalidateRect(s.fieldButton, nullptr, true);
  UpdateStatusTools();
  Automation().postFrameMenuUpdate();
}

// Repeats the whole set of notifications after invalidating everything. The window argument is 0
// throughout because these handlers do not use it.
void StatusWindowListener::refresh() {
  StatusWindowState& s = TheStatusWindow();
  if (s.window != 0) InvalidateRect(s.window, nullptr, true);
  if (s.fieldButton != 0) InvalidateRect(s.fieldButton, nullptr, true);
  selectionChanged(0);
  tagsChanged(0);
  recordCount(0);
  commandState();
  databaseState(0);
  UpdateStatusTools();
}

// No erasing is asked for, since paintStatus fills the background itself.
void StatusWindowListener::databaseState(WindowHandle window) {
  (void)window;
  StatusWindowState& s = TheStatusWindow();
  if (s.window != 0) InvalidateRect(s.window, &s.stateIconRect, false);
}

// The tag counts are drawn in the field button, not by the status window, so only the button is
// invalidated.
void StatusWindowListener::tagsChanged(WindowHandle window) {
  (void)window;
  StatusWindowState& s = TheStatusWindow();
  if (s.fieldButton != 0) InvalidateRect(s.fieldButton, nullptr, true);
}

void StatusWindowListener::recordCount(WindowHandle window) {
  (void)window;
  // With the count, the position and level of the active window's
  // selection (updating the scroll bar's visibility).
  ShowActiveWindowInStatus();
}

void StatusWindowListener::commandState() {
  StatusWindowState& s = TheStatusWindow();
  if (s.progress != nullptr) s.progress->show(Automation().runningCommand() != nullptr);
  TheFrameParts().toolbarPostUpdate(0);
}

// Redraws only if the format or field differs from what drawFieldButton last recorded as shown,
// which spares repeated drawing. In edit mode nothing is done here; kStatusCurrentField brings the
// field then.
void StatusWindowListener::currentField(WindowHandle window) {
  (void)window;
  StatusWindowState& s = TheStatusWindow();
  if (s.editMode || s.fieldButton == 0) return;
  Format* format = Automation().activeWindowFormat();
  if (format != s.shownFormat || s.currentField != s.shownField) {
    InvalidateRect(s.fieldButton, nullptr, true);
  }
}

// Registers the class the first time. The window starts with no width and gets its layout through
// the size message. If a required part cannot be made, the create message fails and the result is
// 0, which keepHidden accepts.
WindowHandle CreateStatusWindow(WindowHandle frame, int height) {
  if (!GetClassWindowProc(kStatusClassName)) {
    WindowClass statusClass{kStatusClassName, StatusWindowProc, 1};
    statusClass.background = GetSysColorBrush(kColorBtnFace);
    RegisterClassOnce(statusClass);
  }
  const WindowHandle window = CreateWindowEx(
      0, kStatusClassName, "", kWsChild | kStatusClipSiblings | kStatusClipChildren | kWsBorder, 0,
      0, 0, height, frame, static_cast<uintptr_t>(kStatusWindowId), nullptr);
  // Shown by the frame while record windows use it.
  keepHidden(window);
  return window;
}

namespace {

// Runs inside the create message. False makes the creation fail and the window is destroyed, so
// the destroy handler has to cope with parts that were not made yet. Only the progress strip may
// be missing; the other parts are required.
bool createStatusParts(WindowHandle window, WindowHandle frame) {
  StatusWindowState& s = TheStatusWindow();
  s = StatusWindowState{};
  s.window = window;
  s.frame = frame;
  SetTimer(window, kStatusTimerId, kStatusTickMs);
  // The tools start afresh with each status window.
  BrowseTool& browse = TheBrowseTool() = BrowseTool{};
  ImageTool& image = TheImageTool() = ImageTool{};
  // Set after the reset above, which would otherwise clear it. The tools send what the user does
  // to the frame directly, not through the status window.
  browse.notify = frame;
  image.notify = frame;
  if (CreateToolWindow(&browse, window, kBrowseToolId) == 0) return false;
  ShowWindow(browse.window, kSwShowNoActivate);
  if (CreateToolWindow(&image, window, kImageToolId) == 0) return false;
  s.strip = CreateStatusProgress(window, window);
  if (s.strip != nullptr) keepHidden(s.strip->window());
  s.fieldButton = CreateWindowEx(0, "Button", "", kWsChild | kWsDisabled | kBsOwnerDraw, 0, 0, 0, 0,
                                 window, static_cast<uintptr_t>(kFieldButtonId), nullptr);
  if (s.fieldButton == 0) return false;
  keepHidden(s.fieldButton);
  keepHidden(image.window);
  s.progress = ProgressControl::create(frame, window);
  if (s.progress == nullptr) return false;
  keepHidden(s.progress->window());
  s.tooltip = CreateWindowEx(0, kTooltipClass, "", kWsPopup | kTtsAlwaysTip | kTtsNoPrefix, 0, 0, 0,
                             0, window, 0, nullptr);
  if (s.tooltip == 0) return false;
  SendMessage(s.tooltip, kTtmActivate, 1, 0);
  // The text is left to a callback, so the tooltip asks StatusTooltipText each time. The
  // rectangles are still empty here; placeIconTips sets them at each layout.
  for (int tool : {kAreaLinkIcon, kAreaStateIcon}) {
    ToolInfo info;
    info.window = window;
    info.id = static_cast<uintptr_t>(tool);
    info.text = kTextCallback;
    SendMessage(s.tooltip, kTtmAddTool, 0, reinterpret_cast<LParam>(&info));
  }
  // Registered last, so that no notification arrives through the listener while the parts are
  // still being made.
  Automation().setStatusListener(&TheStatusWindowListener());
  return true;
}

void placeIconTips() {
  const StatusWindowState& s = TheStatusWindow();
  if (s.tooltip == 0) return;
  for (int tool : {kAreaLinkIcon, kAreaStateIcon}) {
    ToolInfo info;
    info.window = s.window;
    info.id = static_cast<uintptr_t>(tool);
    info.rect = tool == kAreaLinkIcon ? s.linkIconRect : s.stateIconRect;
    info.text = kTextCallback;
    // The tools are found by window and id, so each is removed and added again with its new
    // rectangle.
    SendMessage(s.tooltip, kTtmDelTool, 0, reinterpret_cast<LParam>(&info));
    SendMessage(s.tooltip, kTtmAddTool, 0, reinterpret_cast<LParam>(&info));
  }
}

// Works from both ends: the icons are placed from the right edge, the boxes and tools from the
// left, and the field button takes what remains. It uses the tools' current visibility, so a
// change of that must come first.
void layoutStatus() {
  StatusWindowState& s = TheStatusWindow();
  if (s.window == 0) return;
  Rect client;
  GetClientRect(s.window, &client);
  const int cx = GetSystemMetrics(kSmCxBorder);
  const int cy = GetSystemMetrics(kSmCyBorder);
  const int top = GetSystemMetrics(kSmCyFrame) - cy;
  // Never above top, so the height cannot become negative in a very low window. A client height of
  // 22, borders of 1 and a frame of 4 give top 3, bottom 19 and height 16.
  const int bottom = std::max(client.bottom + cy - GetSystemMetrics(kSmCyFrame), top);
  const int height = bottom - top;
  const DcHandle dc = GetDC(s.window);
  const GdiHandle oldFont = SelectObject(dc, GetLibraryNormalFont());
  const int average = averageWidthOf(dc);
  // Both icons are squares as wide as the strip is high. With a client width of 800, an average
  // character of 6 and the height of 16, the link icon spans 783 to 799 and the state icon 761 to
  // 777.
  s.linkIconRect = Rect{client.right - cx - height, top, client.right - cx, bottom};
  s.stateIconRect =
      Rect{s.linkIconRect.left - average - height, top, s.linkIconRect.left - average, bottom};
  // The right limit for everything placed from the left, 754 with the same numbers; the gap
  // between the boxes is then 8.
  const int end = s.stateIconRect.left - average - cx;
  const int gap = 2 * cx + average;
  Rect imageArea{};
  Rect browseArea{};
  BrowseTool& browse = TheBrowseTool();
  ImageTool& image = TheImageTool();
  if (s.editMode) {
    int x = cx;
    s.editStateRect = Rect{x, top, x + widestItem(dc, kEditTexts, 4) + 2 * cx, bottom};
    x = s.editStateRect.right + gap;
    s.fieldModeRect = Rect{x, top, x + widestItem(dc, kFieldModeTexts, 4) + 2 * cx, bottom};
    x = s.fieldModeRect.right + gap;
    s.insertRect = Rect{x, top, x + widestItem(dc, kInsertTexts, 3) + 2 * cx, bottom};
    x = s.insertRect.right + gap;
    // If the boxes already reach past the limit, the area starts and ends near x instead of
    // getting a negative width.
    Rect area1{x - cx, top - cy, std::max(end, x) + cx, bottom + cy};
    const bool imageShown = image.window != 0 && IsWindowVisible(image.window);
    // The image tool gets its preferred width first, at most the whole area, and the field button
    // the rest. A hidden tool takes no room.
    const int imageWidth = imageShown ? std::min(preferredWidth(image.window), area1.width()) : 0;
    imageArea = Rect{area1.left, area1.top, area1.left + imageWidth, area1.bottom};
    s.fieldButtonRect = Rect{imageArea.right, area1.top, area1.right, area1.bottom};
  } else {
    int x = cx;
    // Sized for a three-digit level, so the tools after the box do not shift as the level changes.
    const std::u16string widest = FillNumbers(StatusListText(0), {999});
    s.levelRect = Rect{x, top, x + widthOf(dc, widest) + average / 2 + 2 * cx, bottom};
    x = s.levelRect.right + gap;
    // The inner maximum keeps the upper bound at 0 or more when there is no room left, as clamp
    // requires bounds in order.
    const int browseWidth = std::clamp(preferredWidth(browse.window), 0, std::max(end - x, 0));
    browseArea = Rect{x, top, x + browseWidth, bottom};
    x = browseArea.right;
    const bool imageShown = image.window != 0 && IsWindowVisible(image.window);
    const int imageWidth =
        imageShown ? std::clamp(preferredWidth(image.window), 0, std::max(end - x, 0)) : 0;
    imageArea = Rect{x, top, x + imageWidth, bottom};
    s.fieldButtonRect = Rect{imageArea.right, top, std::max(end, imageArea.right), bottom};
  }
  SelectObject(dc, oldFont);
  ReleaseDC(s.window, dc);
  // The browse tool is hidden in edit mode and browseArea is empty then; moving it would shrink it
  // to nothing. The strip comes after these moves because its usual place is the field button's
  // new rectangle.
  if (!s.editMode) moveTool(browse.window, browseArea, s.toolsLowered);
  moveTool(image.window, imageArea, s.toolsLowered);
  moveTool(s.fieldButton, s.fieldButtonRect, s.toolsLowered);
  placeStrip(nullptr);
  placeIconTips();
  if (s.progress != nullptr) s.progress->layout();
}

// Without a rectangle the strip covers the field button and is lowered together with the tools. A
// given rectangle is widened by the borders and is not lowered.
void placeStrip(const Rect* over) {
  StatusWindowState& s = TheStatusWindow();
  if (s.strip == nullptr || s.strip->window() == 0) return;
  Rect area = s.fieldButtonRect;
  if (over != nullptr) {
    const int cx = GetSystemMetrics(kSmCxBorder);
    const int cy = GetSystemMetrics(kSmCyBorder);
    area = Rect{over->left - cx, over->top - cy, over->right + cx, over->bottom + cy};
    const int most = s.fieldButtonRect.width();
    // Too wide an area is cut at the left and keeps its right edge: 99 to 401 over a button 200
    // wide becomes 201 to 401.
    if (area.width() > most) area.left = area.right - most;
  }
  moveTool(s.strip->window(), area, over == nullptr && s.toolsLowered);
}

void paintStatus() {
  StatusWindowState& s = TheStatusWindow();
  PaintInfo info;
  const DcHandle dc = BeginPaint(s.window, &info);
  // BeginPaint and EndPaint run even while painting is suspended; otherwise the area would stay
  // invalid and paint messages would keep coming. Ending the suspension invalidates the window, so
  // nothing skipped here is lost.
  if (s.paintSuspended) {
    EndPaint(s.window, &info);
    return;
  }
  Rect client;
  GetClientRect(s.window, &client);
  fillStatusFace(dc, client);
  const GdiHandle oldFont = SelectObject(dc, GetLibraryNormalFont());
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(kColorBtnText));
  const int cx = GetSystemMetrics(kSmCxBorder);
  const int average = averageWidthOf(dc);
  if (s.editMode) {
    drawBoxedText(dc, s.editStateRect, EditStateText(), cx);
    drawBoxedText(dc, s.fieldModeRect, FieldModeText(), cx);
    drawBoxedText(dc, s.insertRect, InsertStateText(), cx);
  } else {
    drawBoxedText(dc, s.levelRect, FillNumbers(StatusListText(0), {s.levelNumber}), average / 2);
  }
  // The link's security.
  const int security = Automation().activeWindowLinkSecurity();
  if (security >= 0) fillStatusFace(dc, s.linkIconRect);
  // Row 0 stands for no reported security, and level n uses row n + 1, so level 2 draws row 3.
  // Without the strip the area is left plain.
  if (!drawStripCell(dc, s.linkIconRect, 0, security >= 0 ? security + 1 : 0, false))
    fillStatusFace(dc, s.linkIconRect);
  // Only what the paint covered is on the screen.
  if (covers(info.paint, s.linkIconRect)) {
    s.linkIconShown = true;
    s.shownSecurity = security;
  }
  // The database's state.
  const IconCell cell = StateIconCell(s.tickCount);
  // Column 5 is drawn transparently and needs the face beneath it; the other columns cover the
  // whole area. Column -1 leaves just the face.
  if (cell.column < 0 || cell.column == 5) fillStatusFace(dc, s.stateIconRect);
  if (cell.column >= 0 &&
      !drawStripCell(dc, s.stateIconRect, cell.column, cell.row, cell.column == 5)) {
    fillStatusFace(dc, s.stateIconRect);
  }
  if (covers(info.paint, s.stateIconRect)) {
    s.stateIconShown = true;
    s.shownCell = cell;
  }
  SelectObject(dc, oldFont);
  EndPaint(s.window, &info);
}

void drawFieldButton(const DrawItemInfo* item) {
  StatusWindowState& s = TheStatusWindow();
  // Only full redraws are served. Changes of focus or selection alone do not alter how the button
  // looks.
  if (s.paintSuspended || item->itemAction != kOdaDrawEntire) return;
  const auto dc = static_cast<DcHandle>(item->dc);
  const Rect area = item->area;
  const GdiHandle oldFont = SelectObject(dc, GetLibraryNormalFont());
  SetBkMode(dc, kTransparent);
  const int cx = GetSystemMetrics(kSmCxBorder);
  const int average = averageWidthOf(dc);
  Format* format = Automation().activeWindowFormat();
  FormatFile* file = format != nullptr ? format->formatFile() : nullptr;
  if (!s.editMode) {
    fillStatusFace(dc, area);
    SetTextColor(dc, GetSysColor(kColorBtnText));
    int x = area.left + cx;
    // Draws one box and moves x past it; an empty text takes no room. With borders of 1 and an
    // average of 6, a text 40 wide at x 1 gets a box from 1 to 44 and the next one starts at 52.
    // The box is cut at the button's right edge.
    const auto box = [&](const std::u16string& text) {
      if (text.empty()) return;
      const Rect r{x, area.top, std::min(x + widthOf(dc, text) + 3 * cx, area.right), area.bottom};
      drawBoxedText(dc, r, text, cx + cx / 2 + 1);
      x = r.right + average + 2 * cx;
    };
    std::int32_t black = 0;
    std::int32_t red = 0;
    Automation().activeTagCounts(&black, &red);
    box(TagCountText(black, red));
    if (format != nullptr) {
      // The first call only yields the length, the second fills the buffer, which has one place
      // more for the terminator. A negative length counts as 0.
      const int length = format->getName(nullptr);
      std::string name(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
      format->getName(name.data());
      box(AnsiToUtf16Text(name.c_str()));
    }
    if (s.currentField >= 0 && x < area.right) {
      drawFieldItem(dc, Rect{x, area.top, area.right, area.bottom}, file, s.currentField);
    }
    // Recorded for currentField, which compares against them to decide whether the button must be
    // drawn again.
    s.shownFormat = format;
    s.shownField = s.currentField;
  } else {
    const bool flashing = s.flashTicks != 0;
    GdiHandle back = CreateSolidBrush(GetSysColor(flashing ? kColorHighlight : kColorBtnFace));
    FillRect(dc, area, back);
    // This brush is created for each drawing and must be deleted here, unlike the system brushes
    // used elsewhere.
    DeleteObject(back);
    SetTextColor(dc, GetSysColor(flashing ? kColorHighlightText : kColorBtnText));
    DrawSunkenFrame(dc, area);
    if (s.fieldMarker != 0) {
      // The modified marker: a dotted line three pixels wide, red on black.
      const int left = area.left + average - 3;
      for (int y = area.top + cx; y < area.bottom - cx; ++y) {
        // The colour changes every two rows, counted from the top of the area: with a border of 1,
        // row 1 is red, 2 and 3 black, 4 and 5 red. The three columns end just before the text,
        // which starts a border's width further on.
        const ColorRef colour = ((y - area.top) / 2) % 2 == 0 ? Rgb(255, 0, 0) : Rgb(0, 0, 0);
        for (int dx = 0; dx < 3; ++dx) SetPixel(dc, left + dx, y, colour);
      }
    }
    drawFieldItem(dc, Rect{area.left + average + cx, area.top, area.right, area.bottom}, file,
                  s.currentField);
  }
  SelectObject(dc, oldFont);
}

// The one clock of the window: it advances the animated icon, notices changed icon states without
// being told, and ends the flash of the field button.
void onStatusTimer() {
  StatusWindowState& s = TheStatusWindow();
  ++s.tickCount;
  // The icons are drawn again when what they would show has changed (an
  // animated state changes every tick).
  const IconCell cell = StateIconCell(s.tickCount);
  // The flag is cleared until a paint covers the icon completely, so each further tick asks again
  // if that paint has not happened yet.
  if (!s.stateIconShown || cell.column != s.shownCell.column || cell.row != s.shownCell.row) {
    s.stateIconShown = false;
    InvalidateRect(s.window, &s.stateIconRect, false);
  }
  if (!s.linkIconShown || Automation().activeWindowLinkSecurity() != s.shownSecurity) {
    s.linkIconShown = false;
    InvalidateRect(s.window, &s.linkIconRect, false);
  }
  // The first test keeps a count of 0 from being decremented. A count of 3 repaints once, on the
  // third tick.
  if (s.flashTicks != 0 && --s.flashTicks == 0 && s.fieldButton != 0) {
    InvalidateRect(s.fieldButton, nullptr, true);
  }
}

void invalidate(const Rect& area) {
  const StatusWindowState& s = TheStatusWindow();
  if (s.window != 0) InvalidateRect(s.window, &area, true);
}

// Handles the window's private messages and forwards those meant for a tool unchanged. Most cases
// compare with the stored value first, so repeated messages cause no flicker. For a message it
// does not know, handled becomes false and the window procedure uses the default.
LResult statusMessage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam,
                      bool* handled) {
  StatusWindowState& s = TheStatusWindow();
  *handled = true;
  switch (message) {
    case kToolShowPosition:
    case kToolCancelState:
      return TheBrowseTool().window != 0
                 ? SendMessage(TheBrowseTool().window, message, wParam, lParam)
                 : 0;
    case kToolImagePosition:
    case kToolImageCount:
    case kMsgSysKeyDown: {
      const WindowHandle image = TheImageTool().window;
      // A hidden image tool gets no position or key, but it must still get the count:
      // UpdateStatusTools reads that count to decide whether to show the tool.
      if (image != 0 && (IsWindowVisible(image) || message == kToolImageCount))
        return SendMessage(image, message, wParam, lParam);
      return 0;
    }
    case kStatusLevel:
      if (static_cast<std::uint32_t>(wParam) != s.levelNumber) {
        s.levelNumber = static_cast<std::uint32_t>(wParam);
        invalidate(s.levelRect);
      }
      return 0;
    case kStatusEditMode: {
      // The message carries the edit state plus one, and 0 means that editing is off. The 0 wraps
      // to a huge value here, which paintStatus does not show because it draws the box only in
      // edit mode.
      s.editState = static_cast<std::uint32_t>(wParam) - 1;
      const bool edit = wParam != 0;
      if (edit != s.editMode) {
        // Set before UpdateStatusTools, which chooses both the image tool's visibility and the
        // layout by this mode.
        s.editMode = edit;
        if (s.window != 0) InvalidateRect(s.window, nullptr, true);
        if (s.fieldButton != 0) InvalidateRect(s.fieldButton, nullptr, true);
        if (TheBrowseTool().window != 0)
          ShowWindow(TheBrowseTool().window, edit ? kSwHide : kSwShowNoActivate);
        UpdateStatusTools();
      }
      return 0;
    }
    case kStatusCurrentField: {
      // Read as signed, so 0xFFFF in the low word becomes -1, no field. The high word carries the
      // marker for a modified field.
      const auto field = static_cast<std::int16_t>(LowWord(wParam));
      const auto marker = static_cast<std::uint16_t>(HighWord(wParam));
      if (field != s.currentField || marker != s.fieldMarker) {
        s.currentField = field;
        s.fieldMarker = marker;
        // While painting is suspended the invalidation can be left out, because the end of the
        // suspension redraws the button anyway.
        if (!s.paintSuspended && s.fieldButton != 0) InvalidateRect(s.fieldButton, nullptr, true);
        UpdateStatusTools();
      }
      return 0;
    }
    case kStatusFieldMode: {
      const auto mode = static_cast<std::uint32_t>(wParam);
      if (mode != s.fieldMode) {
        invalidate(s.fieldModeRect);
        // The insert box depends on the field mode only through whether it is above 1: a change
        // from 1 to 2 repaints it, one from 0 to 1 does not.
        if ((mode > 1) != (s.fieldMode > 1)) invalidate(s.insertRect);
        s.fieldMode = mode;
      }
      return 0;
    }
    case kStatusInsertState:
      if (static_cast<std::uint32_t>(wParam) != s.insertState) {
        s.insertState = static_cast<std::uint32_t>(wParam);
        invalidate(s.insertRect);
      }
      return 0;
    case kStatusLowerTools:
      if ((wParam != 0) != s.toolsLowered) {
        s.toolsLowered = wParam != 0;
        layoutStatus();
      }
      return 0;
    case kStatusInvalid:
      if ((wParam != 0) != s.invalidFlag) {
        s.invalidFlag = wParam != 0;
        invalidate(s.editStateRect);
      }
      return 0;
    case kStatusEditState:
      if (static_cast<std::uint32_t>(wParam) - 1 != s.editState) {
        s.editState = static_cast<std::uint32_t>(wParam) - 1;
        invalidate(s.editStateRect);
      }
      return 0;
    case kStatusPlaceStrip:
      // The rectangle is used during the call only, so the message must be sent, not posted. A
      // null pointer puts the strip back over the field button.
      placeStrip(reinterpret_cast<const Rect*>(lParam));
      return 0;
    case kStatusSuspendPaint:
      s.paintSuspended = wParam != 0;
      if (!s.paintSuspended) {
        InvalidateRect(window, nullptr, true);
        if (s.fieldButton != 0) InvalidateRect(s.fieldButton, nullptr, true);
      }
      return 0;
    case kStatusRelayout:
      UpdateStatusTools();
      return 0;
    default:
      break;
  }
  *handled = false;
  return 0;
}

}  // namespace

LResult StatusWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  StatusWindowState& s = TheStatusWindow();
  switch (message) {
    case kMsgCreate: {
      const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
      // A result of -1 makes Windows destroy the window again, and its creation then returns 0.
      return createStatusParts(window, info != nullptr ? info->parent : GetParent(window)) ? 0 : -1;
    }
    case kMsgSize:
      layoutStatus();
      return 0;
    case kMsgMove:
      if (s.progress != nullptr) s.progress->layout();
      return 0;
    case kMsgPaint:
      paintStatus();
      return 0;
    case kMsgEraseBackground:
      if (!s.paintSuspended) {
        Rect client;
        GetClientRect(window, &client);
        fillStatusFace(static_cast<DcHandle>(wParam), client);
      }
      // Reported as erased even while painting is suspended, so that the old picture stays on the
      // screen.
      return 1;
    case kMsgDrawItem: {
      const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (item != nullptr && item->controlType == kOdtButton &&
          item->controlId == static_cast<std::uint32_t>(kFieldButtonId)) {
        drawFieldButton(item);
        return 1;
      }
      return 0;
    }
    case kMsgTimer:
      if (wParam == static_cast<WParam>(kStatusTimerId)) onStatusTimer();
      return 0;
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header != nullptr && header->code == kTtnGetDispInfoW) {
        auto* tip = reinterpret_cast<ToolTipDispInfoW*>(lParam);
        const std::u16string text = StatusTooltipText(static_cast<int>(header->id));
        // Cut to leave room for the terminator. The text is copied into the tooltip's own buffer,
        // because the local string is gone when this returns.
        const std::size_t length = std::min<std::size_t>(text.size(), kToolTipBufferSize - 1);
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), tip->buffer);
        tip->buffer[length] = u'\0';
        tip->text = tip->buffer;
        return 0;
      }
      return 0;
    }
    case kMsgCommand:
      // The Cancel button over the browse tool's bar ends up here, and the frame gets it in the
      // same message as a press in a painted area.
      if (LowWord(wParam) == static_cast<std::uint32_t>(kBrowseCancelId)) {
        SendMessage(s.frame, kFrameAreaPress, kCancelPress, 0);
        return 0;
      }
      return 0;
    case kMsgSetFocus:
      // The status window does not keep the keyboard focus but hands it back to the frame.
      if (s.frame != 0) SetFocus(s.frame);
      return 0;
    case kStatusWinIniChange:
      // The system colours are read at each paint, so a repaint is enough to pick up new ones.
      InvalidateRect(window, nullptr, true);
      return 0;
    case kMsgDestroy:
      // The timer and the listener go first, so neither reaches parts that are being destroyed.
      // Each handle or pointer is cleared after its part is gone, as later messages such as a move
      // still test them.
      KillTimer(window, kStatusTimerId);
      // Removed only if it is still this window's listener; another one set in the meantime stays.
      if (Automation().statusListener() == &TheStatusWindowListener())
        Automation().setStatusListener(nullptr);
      if (s.strip != nullptr) DestroyStatusProgress(s.strip);
      s.strip = nullptr;
      if (s.progress != nullptr) {
        // The object lives in the private heap, so its destructor is called by hand and the memory
        // given back separately; delete would use the wrong heap.
        s.progress->~ProgressControl();
        PrivateHeapFree(s.progress);
      }
      s.progress = nullptr;
      if (s.tooltip != 0) DestroyWindow(s.tooltip);
      s.tooltip = 0;
      return DefWindowProc(window, message, wParam, lParam);
    case kMsgNcDestroy:
      // Cleared only now, at the window's last message, because the children are destroyed after
      // the destroy message and the state is still in use until then.
      s = StatusWindowState{};
      return DefWindowProc(window, message, wParam, lParam);
    default:
      break;
  }
  if (message == kMsgMouseMove || (message >= kStatusPressFirst && message <= kStatusPressLast)) {
    if (s.tooltip != 0) {
      // The tooltip sees no mouse messages of this window by itself; without the relay the icon
      // tips would not appear.
      Msg relayed{window, message, wParam, lParam, GetTickCount(), false};
      SendMessage(s.tooltip, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&relayed));
    }
    if (message != kMsgMouseMove) {
      // The words are read as signed, since a client coordinate can be negative.
      const int x = static_cast<std::int16_t>(LowWord(lParam));
      const int y = static_cast<std::int16_t>(HighWord(lParam));
      const int area = StatusHitTest(x, y);
      if (area > 0 && s.frame != 0) {
        Point point{x, y};
        MapWindowPoints(window, 0, &point, 1);
        // The message is at most 521 and so fits in the lower 12 bits, with the area above them: a
        // press 513 in area 3 gives 513 + 3 * 4096 = 12801. The point is in screen coordinates, as
        // the frame has a different client origin.
        SendMessage(s.frame, kFrameAreaPress, message | static_cast<std::uint32_t>(area) << 12,
                    static_cast<LParam>(MakeWParam(static_cast<std::uint32_t>(point.x),
                                                   static_cast<std::uint32_t>(point.y))));
      }
    }
    return DefWindowProc(window, message, wParam, lParam);
  }
  bool handled = false;
  const LResult result = statusMessage(window, message, wParam, lParam, &handled);
  return handled ? result : DefWindowProc(window, message, wParam, lParam);
}

}  // namespace norvane
