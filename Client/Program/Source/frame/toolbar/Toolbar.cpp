/*
 * Runs a toolbar window whose owner-drawn child buttons mirror the shown commands of an item list
 * that it points to but does not own. A button's control id is its position among the button
 * items, so layout, drawing and clicks must count items by the same rule, IsButtonItem(). layout()
 * places the buttons in one or two rows and hides those that do not fit behind a more button,
 * whose popup offers them. A click ends as a command posted to the parent, or as a list index
 * posted to a notify window. State changes arrive through postUpdate(), which gathers requests
 * into one posted message per group that runUpdate() then handles.
 */
#include "Client/Program/Source/frame/toolbar/Toolbar.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Client/Program/Source/frame/toolbar/SpecialMenu.h"
#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/toolbar/ToolbarTooltips.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr TimerId kAnimationTimer = 1;
constexpr std::uint32_t kAnimationIntervalMs = 25;
// animationTick() uses the index in this array for animating_ as well, so both must keep the same
// length and order.
constexpr std::uint16_t kAnimatedCommands[3] = {kCommandCheckErrors, kCommandPauseMacro,
                                                kCommandStartRecording};
// The window word of a record window that marks it as one.
constexpr int kRecordMarkOffset = 4;
constexpr std::uint16_t kRecordMark = 1;
constexpr int kMoreTextChars = 50;
// Keeps the toolbar's own background painting off its buttons.
constexpr std::uint32_t kWsClipChildrenStyle = 0x02000000;
// The check bit of a command state: the record window's latched states.
constexpr std::uint32_t kStateCheckedBit = 0x2000;
// Posted by a button on a left-button release: the focus goes back.
constexpr std::uint32_t kMsgReturnFocus = kMsgUser + 74;

bool unavailable(std::uint32_t state) { return (state & kCommandUnavailable) != 0; }

bool isNewLine(const ToolbarItem& item) { return item.command() == kItemNewLine; }
// These two commands get no button even when their items are shown. Loops that count buttons must
// leave them out, or the control ids shift.
bool isSkipped(const ToolbarItem& item) {
  return item.command() == kCommandValidate || item.command() == kCommandSelectInvalid;
}

// Null before kMsgNcCreate has bound the object and again after kMsgDestroy or the destructor has
// unbound it.
Toolbar* boundToolbar(WindowHandle window) {
  return reinterpret_cast<Toolbar*>(GetWindowData(window, 0));
}

}  // namespace

// Command values from kItemSubmenuEnd up stand for list structure, not for commands, and get no
// button.
bool IsButtonItem(const ToolbarItem& item) {
  return item.shown && item.command() < kItemSubmenuEnd && !isSkipped(item);
}

// Goes up to the top-level window first, since the MDI client is looked for from there. Gives 0
// without a parent or an MDI client.
WindowHandle ToolbarActiveChild(WindowHandle toolbarParent) {
  if (toolbarParent == 0) return 0;
  const WindowHandle top = GetTopLevel(toolbarParent);
  const WindowHandle client = FindMdiClient(top != 0 ? top : toolbarParent);
  return client != 0 ? static_cast<WindowHandle>(SendMessage(client, kMsgMdiGetActive, 0, 0)) : 0;
}

bool IsRecordWindow(WindowHandle window) {
  return window != 0 && GetWindowWord(window, kRecordMarkOffset) == kRecordMark;
}

// The frame flag has to be set before setSize(), which derives the offsets from it.
Toolbar::Toolbar(bool frameFlag) : frameFlag_(frameFlag) { setSize(1); }

Toolbar::~Toolbar() {
  if (window_ != 0 && IsWindow(window_)) {
    // Unbinds first, so that the messages sent while the window is destroyed go to DefWindowProc
    // and not to an object that is going away.
    SetWindowData(window_, 0, 0);
    DestroyWindow(window_);
  }
}

// Computes the metrics that the other methods build on; it moves nothing itself, so an existing
// window needs a layout() afterwards. With a base height of 16 and a border of 1, factor 1 gives
// buttons 24 high and factor 2 gives 40. The frame toolbar's offsets push its left and top border
// just outside the parent's client area.
void Toolbar::setSize(int factor) {
  factor_ = factor;
  int baseY = 0;
  DialogBaseUnits(DialogTemplate{}, &baseX_, &baseY);
  buttonHeight_ = factor * baseY + 8 * GetSystemMetrics(kSmCyBorder);
  leftMargin_ = GetSystemMetrics(kSmCxFrame) - 2 * GetSystemMetrics(kSmCxBorder);
  topMargin_ = GetSystemMetrics(kSmCyFrame) - 2 * GetSystemMetrics(kSmCyBorder);
  xOffset_ = frameFlag_ ? -GetSystemMetrics(kSmCxBorder) : 0;
  yOffset_ = frameFlag_ ? -GetSystemMetrics(kSmCyBorder) : 0;
  screenWidth_ = GetSystemMetrics(kSmCxScreen);
}

int Toolbar::buttonWidth(int imageWidth) const {
  // Multiplies before dividing, so little is lost to rounding. An image width of 16 with base
  // width 8 and border 1 gives 24 at factor 1 and 40 at factor 2.
  return factor_ * baseX_ * imageWidth / 8 + 8 * GetSystemMetrics(kSmCxBorder);
}

// Two is the limit: layout() also breaks just at the first shown new-line item, so further ones
// must not add height.
int Toolbar::rows() const {
  if (list_ == nullptr) return 1;
  for (const ToolbarItem& item : list_->items()) {
    if (item.shown && isNewLine(item)) return 2;
  }
  return 1;
}

// The height seen inside the parent. With frame 4, border 1, buttons of 24 and the frame toolbar's
// offset of -1, one row gives 4 - 1 + 27 - 1 = 29 and two rows give 56. The window itself is made
// height() - yOffset_ high, here 30, because its top border lies above the parent's client area.
int Toolbar::height() const {
  const int frameY = GetSystemMetrics(kSmCyFrame);
  const int borderY = GetSystemMetrics(kSmCyBorder);
  return frameY + yOffset_ + rows() * (buttonHeight_ + frameY - borderY) - borderY;
}

// Turns a control id back into its item. Null for an id past the list's buttons, which happens for
// spare buttons left from a longer list.
const ToolbarItem* Toolbar::buttonItem(int c) const {
  if (list_ == nullptr || c < 0) return nullptr;
  int k = 0;
  for (const ToolbarItem& item : list_->items()) {
    if (!IsButtonItem(item)) continue;
    if (k++ == c) return &item;
  }
  return nullptr;
}

// The reverse of buttonItem(): k has to advance for button items alone to equal the control id. A
// command that stands in the list twice gives its first button.
WindowHandle Toolbar::buttonOfCommand(std::uint16_t command) const {
  if (window_ == 0 || list_ == nullptr) return 0;
  int k = 0;
  for (const ToolbarItem& item : list_->items()) {
    if (!IsButtonItem(item)) continue;
    if (item.command() == command) return GetDlgItem(window_, k);
    ++k;
  }
  return 0;
}

// Searches hidden items too. 0 means there is no item with the key.
std::uint16_t Toolbar::commandOfKey(std::int32_t key) const {
  if (list_ == nullptr) return 0;
  for (const ToolbarItem& item : list_->items()) {
    if (item.key == key) return item.command();
  }
  return 0;
}

bool Toolbar::create() {
  if (window_ != 0) return true;
  if (!GetClassWindowProc(kToolbarClass)) {
    WindowClass windowClass;
    windowClass.name = kToolbarClass;
    windowClass.proc = &Toolbar::windowProc;
    windowClass.extraBytes = 4;
    windowClass.cursor = GetArrowCursor();
    windowClass.background = GetSysColorBrush(kColorBtnFace);
    RegisterClassOnce(windowClass);
  }
  // The last argument reaches windowProc() as createParam. It sets window_ during kMsgNcCreate,
  // before kMsgCreate starts the timer on it, so the result here serves just as the success test.
  const WindowHandle window =
      CreateWindowEx(0, kToolbarClass, "", kWsChild | kWsVisible | kWsClipChildrenStyle | kWsBorder,
                     xOffset_, yOffset_, screenWidth_ - xOffset_, height() - yOffset_, parent_,
                     static_cast<uintptr_t>(-1), this);
  return window != 0;
}

void Toolbar::show(bool flag) {
  if (!flag) {
    if (window_ != 0) ShowWindow(window_, kSwHide);
    return;
  }
  if (!create()) return;
  // A hidden toolbar may have missed size or list changes, so the buttons are placed before it
  // appears.
  layout();
  ShowWindow(window_, kSwShowNa);
}

void Toolbar::setList(const ToolbarItemList* list, std::int32_t generation) {
  // The same list object can change its contents in place; the generation tells that apart from a
  // repeated call. The list may be set before the window exists, as layout() then returns at once.
  if (list == list_ && generation == generation_) return;
  list_ = list;
  generation_ = generation;
  layout();
}

void Toolbar::fitToParent() {
  if (window_ == 0 || parent_ == 0) return;
  Rect client;
  GetClientRect(parent_, &client);
  int left = client.left, top = client.top, width = client.width();
  // Widens the window by a border on both sides: a client width of 800 with border 1 gives left -1
  // and width 802.
  if (frameFlag_) {
    left -= GetSystemMetrics(kSmCxBorder);
    top -= GetSystemMetrics(kSmCyBorder);
    width += 2 * GetSystemMetrics(kSmCxBorder);
  }
  MoveWindow(window_, left, top, width, height() - yOffset_, false);
}

// Groups are 0 to 4. Nothing is posted when the group is already on its way, or when group 0 is,
// since that one runs the others too. A failed post leaves the flag at 0, so the next call tries
// again. The result is nonzero while an update is pending.
int Toolbar::postUpdate(int group) {
  if (group < 0 || group > 4) return 0;
  if (pending_[group] != 0) return pending_[group];
  if (pending_[0] != 0) return pending_[0];
  if (window_ == 0) return 0;
  pending_[group] = PostMessage(window_, kMsgUser, static_cast<WParam>(group), 0) == kPlatformOk;
  return pending_[group];
}

bool Toolbar::peekButtonMessage(Msg* message, bool remove) {
  if (window_ == 0) return false;
  const unsigned flags = remove ? kPeekRemove : kPeekNoRemove;
  const WindowHandle buttons[] = {GetDlgItem(window_, kMoreButtonId),
                                  buttonOfCommand(kCommandStopPlaying),
                                  buttonOfCommand(kCommandPauseMacro)};
  for (WindowHandle button : buttons) {
    // The test for 0 matters: PeekMessage without a window would take messages of other windows of
    // the thread as well.
    if (button != 0 && PeekMessage(message, button, 0, 0, flags)) return true;
  }
  return false;
}

// Works in three steps: it makes the number of buttons fit the list, walks the items to place
// them, then adjusts the window's height. Buttons are kept once created; surplus ones are parked
// off screen and used again when the list grows. Without a list an empty one is walked, which
// parks them all.
void Toolbar::layout() {
  if (window_ == 0) return;
  Rect client;
  GetClientRect(window_, &client);
  const int width = client.width();
  const int borderX = GetSystemMetrics(kSmCxBorder);
  const int scrollX = GetSystemMetrics(kSmCxVScroll);
  const int offScreen = -GetSystemMetrics(kSmCxScreen);
  static const std::vector<ToolbarItem> none;
  const std::vector<ToolbarItem>& items = list_ != nullptr ? list_->items() : none;
  int n = 0;
  for (const ToolbarItem& item : items) n += IsButtonItem(item) ? 1 : 0;

  for (int id = buttonsCreated_; id < n; ++id) {
    const WindowHandle button =
        CreateWindowEx(0, "Button", "", kWsChild | kWsVisible | kBsOwnerDraw, offScreen, 0,
                       buttonWidth(kItemImageSide), buttonHeight_, window_, id, nullptr);
    if (button == 0) continue;
    // Registers the button once, at creation; later layouts reuse it.
    AddButtonTool(button);
  }
  for (int id = n; id < buttonsCreated_; ++id) {
    const WindowHandle button = GetDlgItem(window_, id);
    if (button != 0)
      MoveWindow(button, offScreen, 0, buttonWidth(kItemImageSide), buttonHeight_, false);
  }
  buttonsCreated_ = std::max(buttonsCreated_, n);

  // A more button may be left from an earlier, narrower layout, so a row that ends without
  // overflow has to hide its own.
  const auto hideMore = [this](int row) {
    const WindowHandle more = GetDlgItem(window_, kMoreButtonId + row);
    if (more != 0) ShowWindow(more, kSwHide);
  };
  int x = leftMargin_, y = topMargin_, k = 0, row = 0;
  bool overflow = false, gapPending = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ToolbarItem& item = items[i];
    if (!item.shown || isSkipped(item)) continue;
    // Just the first new-line item starts a row, because y has left topMargin_ after it. A later
    // one is treated like a separator and leaves a gap.
    if (isNewLine(item) && y == topMargin_) {
      if (!overflow) hideMore(row);
      y = topMargin_ + buttonHeight_ + GetSystemMetrics(kSmCyFrame) - GetSystemMetrics(kSmCyBorder);
      x = leftMargin_;
      ++row;
      overflow = false;
      gapPending = false;
      continue;
    }
    if (IsButtonItem(item)) {
      const int w = buttonWidth(ItemImageWidth(&item));
      const WindowHandle button = GetDlgItem(window_, k);
      if (button != 0) MoveWindow(button, x, y, w, buttonHeight_, false);
      if (!overflow) {
        // Room for the more button is kept when something other than a separator still follows in
        // this row; the last button may use the full width. With width 200, more button 16, x 170
        // and w 24, the right edge is 194: it fits as the last button, but overflows the limit of
        // 184 when another follows.
        const ToolbarItem* next = nullptr;
        for (std::size_t j = i + 1; j < items.size() && next == nullptr; ++j) {
          if (items[j].shown && items[j].command() != kItemSeparator) next = &items[j];
        }
        const int limit = next != nullptr && !isNewLine(*next) ? width - scrollX : width;
        if (limit < x + w) {
          overflow = true;
          WindowHandle more = GetDlgItem(window_, kMoreButtonId + row);
          if (more == 0) {
            more = CreateWindowEx(0, "Button", "", kWsChild | kBsOwnerDraw, width - scrollX, y,
                                  scrollX, buttonHeight_, window_,
                                  static_cast<uintptr_t>(kMoreButtonId + row), nullptr);
            if (more != 0) AddButtonTool(more);
          }
          if (more != 0) {
            // The more button carries the position of the first hidden button as its window text.
            // chooseFromMore() reads it back, so the text is data and is not drawn.
            SetWindowText(more, std::to_string(k));
            MoveWindow(more, width - scrollX, y, scrollX, buttonHeight_, false);
            ShowWindow(more, kSwShowNa);
          }
        }
      }
      // After the first overflow the remaining buttons of the row stay hidden, even a narrower one
      // that would fit, so the popup holds an unbroken run.
      if (button != 0) ShowWindow(button, overflow ? kSwHide : kSwShowNa);
      ++k;
      // Neighbours overlap by one border width: a button of 24 with border 1 moves x on by 23.
      x += w - borderX;
      gapPending = false;
      continue;
    }
    // Several separators in a row leave one gap; the next button or the next row allows a new one.
    if (!gapPending) {
      x += buttonWidth(ItemImageWidth(&item));
      gapPending = true;
    }
  }
  if (!overflow) hideMore(row);

  // The number of rows may have changed, so the height is set anew while place and width stay. If
  // this comes back as kMsgSize, the nested layout asks for the same size again.
  Rect placed;
  GetChildRect(window_, &placed);
  MoveWindow(window_, placed.left, placed.top, placed.width(), height() - yOffset_, false);
  RedrawWindow(window_, nullptr, kRdwInvalidate | kRdwErase);
}

// Shows the hidden buttons of one row as a popup and returns the chosen button position, or -1 for
// no choice, no list or no menu.
int Toolbar::chooseFromMore(int controlId) {
  const WindowHandle more = GetDlgItem(window_, controlId);
  std::u16string text = GetWindowText(more);
  if (text.size() > kMoreTextChars) text.resize(kMoreTextChars);
  const int first = std::atoi(std::string(text.begin(), text.end()).c_str());
  if (list_ == nullptr) return -1;
  const MenuHandle popup = CreatePopupMenu();
  if (popup == nullptr) return -1;
  const WindowHandle active = ToolbarActiveChild(parent_);
  int k = 0;
  bool anyCommand = false;
  for (const ToolbarItem& item : list_->items()) {
    if (!item.shown || isSkipped(item)) continue;
    if (IsButtonItem(item)) {
      const int index = k++;
      if (index < first) continue;
      const bool greyed = unavailable(RecordWindows().getCommandState(item.command(), active));
      // The id is position + 1, because TrackPopupMenu returns 0 when nothing is chosen. Button 7
      // gets id 8 and comes back as 7 at the end.
      AppendOwnerDrawnItem(popup, &item, static_cast<std::uint32_t>(index + 1), greyed);
      anyCommand = true;
      continue;
    }
    // Separators and new lines ahead of the first hidden button belong to the visible part or to
    // the row above. After it, a new line ends the popup, since the next row has its own more
    // button.
    if (k <= first) continue;
    if (isNewLine(item)) break;
    if (item.command() == kItemSeparator && anyCommand) AppendMenuW(popup, kMfSeparator, 0, u"");
  }
  Rect rect;
  GetWindowRect(more, &rect);
  // With window_ as the owner, the entries are measured and drawn through handle(), which tells
  // them from buttons by controlType.
  const int chosen = TrackPopupMenu(popup, kTpmReturnCmd, rect.right, rect.top, window_);
  DestroyMenu(popup);
  return chosen > 0 ? chosen - 1 : -1;
}

void Toolbar::click(int controlId) {
  int c = controlId;
  if (c >= kMoreButtonId) {
    c = chooseFromMore(c);
    if (c < 0) return;
  }
  const ToolbarItem* item = buttonItem(c);
  if (item == nullptr) return;
  // With a notify window the click just reports the item and runs no command. The index counts the
  // whole list, separators and hidden items included: in 500, separator, 501 the second button
  // reports 2, not 1.
  if (notifyWindow_ != 0) {
    const auto index = static_cast<WParam>(item - list_->items().data());
    PostLocalMessage(notifyWindow_, notifyMessage_, index, 0);
    return;
  }
  std::uint16_t command = item->command();
  // The high bit of GetKeyState means the key is down: with Ctrl held, the undo-search button
  // clears the selections instead.
  if (command == kCommandUndoSearch && (GetKeyState(kVkControl) & 0x8000) != 0)
    command = kCommandClearSelections;
  // The state is asked again at the click, because the enabled look of a button is refreshed by
  // posted updates and may lag behind.
  if (unavailable(RecordWindows().getCommandState(command, ToolbarActiveChild(parent_)))) {
    MessageBeep(0);
    return;
  }
  PostLocalMessage(parent_, kMsgCommand, command, 0);
}

void Toolbar::redrawCommand(std::uint16_t command) {
  const WindowHandle button = buttonOfCommand(command);
  if (button != 0) InvalidateRect(button, nullptr, false);
}

// Group 0 does everything and calls group 1, which calls 2, 3 and 4. The pending flags are cleared
// before the work, so a request made meanwhile posts a new message instead of being lost.
void Toolbar::runUpdate(int group) {
  switch (group) {
    case 0: {
      std::fill(std::begin(pending_), std::end(pending_), 0);
      const WindowHandle active = ToolbarActiveChild(parent_);
      for (int c = 0; c < buttonsCreated_; ++c) {
        const ToolbarItem* item = buttonItem(c);
        const WindowHandle button = GetDlgItem(window_, c);
        if (item == nullptr || button == 0) continue;
        EnableWindow(button,
                     !unavailable(RecordWindows().getCommandState(item->command(), active)));
      }
      // The recording state can change the button's latched look while its enabled state stays the
      // same, so it is redrawn in any case.
      redrawCommand(kCommandStartRecording);
      runUpdate(1);
      return;
    }
    case 1: {
      pending_[1] = 0;
      const bool tagged = latchedOn(kCommandTag, ToolbarActiveChild(parent_));
      // drawButton() stores the tag state it last drew; comparing with it avoids redrawing an
      // unchanged button.
      if (static_cast<int>(tagged) != lastTagState_) redrawCommand(kCommandTag);
      runUpdate(2);
      runUpdate(3);
      runUpdate(4);
      return;
    }
    case 2:
      pending_[2] = 0;
      redrawCommand(kCommandSequence);
      return;
    case 3:
      pending_[3] = 0;
      redrawCommand(kCommandExtraText);
      redrawCommand(kCommandSplitScreen);
      return;
    case 4:
      pending_[4] = 0;
      redrawCommand(kCommandDubiousSpellings);
      redrawCommand(kCommandCheckSpelling);
      return;
    default:
      return;
  }
}

// Tells whether a button is drawn pressed in although nobody holds it down. Without an active
// record window nothing is latched, not even a running recording.
bool Toolbar::latchedOn(std::uint16_t command, WindowHandle activeChild) {
  if (!IsRecordWindow(activeChild)) return false;
  switch (command) {
    case kCommandStartRecording:
      return TheMacroRecorder().state() != kRecorderIdle;
    case kCommandPauseMacro:
      return Scripting().macroPaused(nullptr);
    case kCommandSequence: {
      PerWindow* data = GetPerWindow(activeChild);
      return data != nullptr && data->currentSequence() != nullptr;
    }
    case kCommandExtraText:
    case kCommandSplitScreen:
    case kCommandTag:
    case kCommandDubiousSpellings:
      // The record window reports these states as the command's check.
      return (RecordWindows().getCommandState(command, activeChild) & kStateCheckedBit) != 0;
    default:
      return false;
  }
}

void Toolbar::drawMoreButton(DrawItemInfo* info) {
  const auto dc = static_cast<DcHandle>(info->dc);
  FillRect(dc, info->area, GetSysColorBrush(kColorBtnFace));
  const int saved = SaveDC(dc);
  SelectObject(dc, GetLibraryBoldFont());
  SetTextColor(dc, GetSysColor(kColorBtnText));
  SetBkMode(dc, kTransparent);
  Rect area = info->area;
  DrawText(dc, u"\u00BB", &area, kDtRight | kDtTop | kDtSingleLine | kDtNoPrefix);
  RestoreDC(dc, saved);
}

void Toolbar::drawButton(DrawItemInfo* info) {
  if (info->controlId >= static_cast<std::uint32_t>(kMoreButtonId)) {
    drawMoreButton(info);
    return;
  }
  const ToolbarItem* item = buttonItem(static_cast<int>(info->controlId));
  const auto dc = static_cast<DcHandle>(info->dc);
  // Spare buttons have no item and are filled black; layout() keeps them off screen.
  if (item == nullptr) {
    PatBlt(dc, info->area.left, info->area.top, info->area.width(), info->area.height(),
           kBlackness);
    return;
  }
  const bool on = latchedOn(item->command(), ToolbarActiveChild(parent_));
  if (item->command() == kCommandTag) lastTagState_ = on ? 1 : 0;
  // A latched button is drawn in its selected state. The select action is removed so that it is
  // not treated as a change of selection, and focus is cleared below for all buttons, as the
  // toolbar shows none.
  if (on) {
    info->itemAction &= ~kOdaSelect;
    info->itemState |= kOdsSelected;
  }
  info->itemAction &= ~kOdaFocus;
  info->itemState &= ~kOdsFocus;
  if (DrawButtonFrame3D(info, false) != 0) {
    const Rect& face = info->area;
    DrawItemImage(item, dc, face.left, face.top, face.right, face.bottom,
                  (info->itemState & kOdsDisabled) != 0);
  }
}

void Toolbar::animationTick() {
  const std::uint32_t tick = GetTickCount();
  for (int i = 0; i < 3; ++i) {
    const std::uint16_t command = kAnimatedCommands[i];
    // The colour depends on the command and the tick here, so a bare item with the command is
    // enough and the list need not be searched.
    ToolbarItem probe;
    probe.setCommand(command);
    ColorRef colour = 0;
    const bool animates = ItemAnimationColour(probe, tick, &colour);
    if (animates) {
      redrawCommand(command);
      animating_[i] = true;
    } else if (animating_[i]) {
      animating_[i] = false;
      redrawCommand(command);
    }
  }
}

// Reached once windowProc() has bound the object. Draw and measure messages come both from the
// buttons and from the more popup's entries, so both cases look at controlType first.
LResult Toolbar::handle(std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgCreate:
      SetTimer(window_, kAnimationTimer, kAnimationIntervalMs);
      return 0;
    case kMsgSize:
      layout();
      return 0;
    case kMsgDrawItem: {
      auto* info = reinterpret_cast<DrawItemInfo*>(lParam);
      if (info->controlType == kOdtMenu) {
        DrawMenuItem(info, 0);
      } else {
        drawButton(info);
      }
      return 1;
    }
    case kMsgMeasureItem: {
      auto* info = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (info->controlType == kOdtMenu) {
        MeasureMenuItem(info, 0);
      } else {
        info->width = buttonWidth(ItemImageWidth(buttonItem(static_cast<int>(info->controlId))));
        info->height = buttonHeight_;
      }
      return 1;
    }
    case kMsgNotify:
      return OnToolbarNotify(this, reinterpret_cast<NotifyHeader*>(lParam));
    case kMsgCommand:
      click(static_cast<int>(LowWord(wParam)));
      return 0;
    case kMsgTimer:
      if (wParam == kAnimationTimer) animationTick();
      return 0;
    case kMsgUser:
      runUpdate(static_cast<int>(wParam));
      return 0;
    case kMsgReturnFocus:
      if (parent_ != 0) SetFocus(parent_);
      return 0;
    case kMsgToolbarHelpWindow:
      ShowHelpForButton(this, static_cast<WindowHandle>(wParam), lParam != 0);
      return 0;
    default:
      // Mouse messages are passed on to the tooltips and still get the default handling.
      if (IsRelayedMouseMessage(message)) RelayToolbarMouse(window_, message, wParam, lParam);
      return DefWindowProc(window_, message, wParam, lParam);
  }
}

LResult Toolbar::windowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  // This message carries the object pointer from create(). Messages that arrive before the binding
  // get the default handling.
  if (message == kMsgNcCreate) {
    const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
    auto* toolbar = static_cast<Toolbar*>(info->createParam);
    SetWindowData(window, 0, reinterpret_cast<intptr_t>(toolbar));
    if (toolbar != nullptr) toolbar->window_ = window;
    return DefWindowProc(window, message, wParam, lParam);
  }
  Toolbar* toolbar = boundToolbar(window);
  if (toolbar == nullptr) return DefWindowProc(window, message, wParam, lParam);
  // The child buttons go with the window, so their count returns to 0 and a later show() can build
  // everything again. The Toolbar object itself lives on.
  if (message == kMsgDestroy) {
    SetWindowData(window, 0, 0);
    toolbar->window_ = 0;
    toolbar->buttonsCreated_ = 0;
    return DefWindowProc(window, message, wParam, lParam);
  }
  return toolbar->handle(message, wParam, lParam);
}

Toolbar& FrameToolbar() {
  static Toolbar toolbar(true);
  return toolbar;
}

void SetCurrentToolbarSet(ToolbarSet* set, Toolbar* toolbar) {
  if (set == nullptr) return;
  // Resolving comes before effectiveList() is read. The toolbar keeps a pointer to that list, so
  // the set must outlive its use there.
  set->resolve();
  if (toolbar == nullptr) {
    // A null toolbar means the frame's: the set also becomes the current toolbar set, while the
    // current macro-menu set is passed back unchanged.
    SetCurrentToolbarSets(set, CurrentMacroMenuSet());
    toolbar = &FrameToolbar();
  }
  const ToolbarItemList& list = set->effectiveList();
  toolbar->setList(&list, set->generation());
  // setList() does nothing for an unchanged list, but the button states may be stale all the same,
  // so an update is requested regardless.
  toolbar->postUpdate(0);
}

namespace {
int frameSizeFactor() { return GetLargeButtons() != 0 ? 2 : 1; }
}  // namespace

void SetupFrameToolbar(WindowHandle frame, bool show) {
  Toolbar& toolbar = FrameToolbar();
  // Size and parent must be set before show(), which may create the window from them.
  // fitToParent() comes last because it needs the window; it does nothing if the toolbar was never
  // created.
  toolbar.setSize(frameSizeFactor());
  toolbar.setParent(frame);
  toolbar.show(show);
  toolbar.fitToParent();
}

int FrameToolbarHeight() {
  Toolbar& toolbar = FrameToolbar();
  // Reads the button size setting afresh, so the height is right even before the window is set up.
  // An existing window is not laid out again here.
  toolbar.setSize(frameSizeFactor());
  return toolbar.height();
}

}  // namespace norvane
