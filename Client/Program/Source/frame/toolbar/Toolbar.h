#pragma once
// The toolbar window (class "qorvToolbar"): one or two rows of owner-drawn
// push buttons, the shown items of a toolbar list, laid across the top of
// its parent. A click posts the button's command to the parent as
// kMsgCommand (or, for the Customise dialog's preview, reports the item's
// index to a notify window); buttons that do not fit in a row are reached
// through the row's "more" button (control id 10000 + row) and its popup.
// Buttons are enabled from the command states of the active record window,
// some are drawn pressed while their command is on, and three animate on a
// 25 ms timer. Button windows are made once and moved off-screen when not
// needed.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

class ToolbarSet;

inline constexpr const char* kToolbarClass = "qorvToolbar";
// The more button of row r has control id kMoreButtonId + r.
inline constexpr int kMoreButtonId = 10000;
// Posted to the toolbar: show (lParam 1) the help window for the button
// whose handle is wParam.
inline constexpr std::uint32_t kMsgToolbarHelpWindow = kMsgUser + 334;  // 1358

// Commands with a part of their own on the toolbar.
inline constexpr std::uint16_t kCommandExtraText = 509;
inline constexpr std::uint16_t kCommandSplitScreen = 510;
inline constexpr std::uint16_t kCommandUndoSearch = 733;
inline constexpr std::uint16_t kCommandClearSelections = 731;
inline constexpr std::uint16_t kCommandTag = 751;
inline constexpr std::uint16_t kCommandValidate = 865;
inline constexpr std::uint16_t kCommandSelectInvalid = 866;
inline constexpr std::uint16_t kCommandStopPlaying = 9012;
inline constexpr std::uint16_t kCommandDubiousSpellings = 40115;
inline constexpr std::uint16_t kCommandCheckSpelling = 40121;

// Whether a shown item gets a button: a command below 0xFFFC other than
// Validate and Select Invalid.
bool IsButtonItem(const ToolbarItem& item);

class Toolbar {
 public:
  // The frame's toolbar has frameFlag true; a preview false.
  explicit Toolbar(bool frameFlag);
  ~Toolbar();
  Toolbar(const Toolbar&) = delete;
  Toolbar& operator=(const Toolbar&) = delete;

  // Stores the factor (1 normal, 2 large buttons) and computes the metrics.
  void setSize(int factor);
  void setParent(WindowHandle parent) { parent_ = parent; }
  // A preview reports clicks to window with message (wParam the item's
  // index in the list).
  void setNotify(WindowHandle window, std::uint32_t message) {
    notifyWindow_ = window;
    notifyMessage_ = message;
  }
  // Creates the window when needed, lays it out and shows it without
  // activation; false hides it.
  void show(bool flag);
  bool create();
  // Lays the list out when it or its generation is not the one shown.
  void setList(const ToolbarItemList* list, std::int32_t generation);
  // Moves the window over the parent's client area at its own height.
  void fitToParent();
  int height() const;
  // Asks for a refresh of one update group (0 to 4): at most one post per
  // group, none while group 0 is pending; the stored flag when one is
  // pending, 0 without a window, else whether the post went.
  int postUpdate(int group);
  // The command of the current list's item with the key; 0 for none.
  std::uint16_t commandOfKey(std::int32_t key) const;
  // PeekMessage for the first more button and the buttons of Stop playing
  // and Pause the macro only.
  bool peekButtonMessage(Msg* message, bool remove);

  WindowHandle window() const { return window_; }
  WindowHandle parent() const { return parent_; }
  int sizeFactor() const { return factor_; }
  // The width of a button whose image is imageWidth pixels wide.
  int buttonWidth(int imageWidth) const;
  int buttonHeight() const { return buttonHeight_; }
  int leftMargin() const { return leftMargin_; }
  int topMargin() const { return topMargin_; }
  // The button item of control id c (counting button items from 0); null
  // for none.
  const ToolbarItem* buttonItem(int c) const;
  // The first button window whose item carries the command; 0 for none.
  WindowHandle buttonOfCommand(std::uint16_t command) const;
  const ToolbarItemList* list() const { return list_; }

  // The window procedure of the class.
  static LResult windowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam);

 private:
  int rows() const;
  void layout();
  void click(int controlId);
  int chooseFromMore(int controlId);
  void runUpdate(int group);
  void redrawCommand(std::uint16_t command);
  void drawButton(DrawItemInfo* info);
  void drawMoreButton(DrawItemInfo* info);
  bool latchedOn(std::uint16_t command, WindowHandle activeChild);
  void animationTick();
  LResult handle(std::uint32_t message, WParam wParam, LParam lParam);

  WindowHandle window_ = 0;
  std::int32_t generation_ = 0;
  bool frameFlag_;
  std::uint32_t notifyMessage_ = 0;
  WindowHandle notifyWindow_ = 0;
  int factor_ = 1;
  int baseX_ = 0;
  int buttonHeight_ = 0;
  int leftMargin_ = 0;
  int topMargin_ = 0;
  int xOffset_ = 0;
  int yOffset_ = 0;
  int screenWidth_ = 0;
  WindowHandle parent_ = 0;
  const ToolbarItemList* list_ = nullptr;
  int buttonsCreated_ = 0;
  int pending_[5] = {};
  int lastTagState_ = -1;
  bool animating_[3] = {};
};

// The frame's toolbar.
Toolbar& FrameToolbar();

// Makes the set current (for the frame's toolbar when toolbar is null,
// also as the registry's current toolbar set), gives the toolbar its
// effective list and asks for a full update. A null set leaves the list.
void SetCurrentToolbarSet(ToolbarSet* set, Toolbar* toolbar);

// The frame's toolbar for the frame window: the metrics from the
// "LargeButtons" setting, shown or hidden and fitted to the frame.
void SetupFrameToolbar(WindowHandle frame, bool show);
// The frame toolbar's height by the same metrics.
int FrameToolbarHeight();

// The active document window of the frame that holds the toolbar (0 for
// none), and whether a window is a record window.
WindowHandle ToolbarActiveChild(WindowHandle toolbarParent);
bool IsRecordWindow(WindowHandle window);

}  // namespace norvane
