/*
 * Connects the frame to its toolbar, menus, status line, dialogs and recent list by forwarding
 * each request to the code that does the work. What is added here is mainly the choice of
 * arguments: the active window is asked for its mode and its own sets, and standard sets fill in
 * when it has none. Menu rebuilding and the drawing of menu entries both rest on that mode. The
 * one state kept here is whether the toolbar's tooltips exist, shared by showing the toolbar and
 * destroying the tooltips.
 */
#include "Client/Program/Source/frame/FrameParts.h"

#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/WorkspaceSaveRestore.h"
#include "Client/Program/Source/frame/customise/CommandMenuText.h"
#include "Client/Program/Source/frame/customise/CustomiseDialog.h"
#include "Client/Program/Source/frame/customise/KeystrokeEditor.h"
#include "Client/Program/Source/frame/menus/MenuHelp.h"
#include "Client/Program/Source/frame/opendialog/OpenDialog.h"
#include "Client/Program/Source/frame/options/HelpPointDialog.h"
#include "Client/Program/Source/frame/options/InformationDialogs.h"
#include "Client/Program/Source/frame/options/OptionsSheet.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/frame/toolbar/SpecialMenu.h"
#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/toolbar/ToolbarTooltips.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/ui/Help.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// A recent path longer than this is cut (the frame cuts it further).
constexpr std::size_t kRecentPathBytes = 1024;
// The toolbar has one or two rows, each with its more button.
constexpr int kMoreButtonRows = 2;

// The record window's mode (message 1050 wParam 5), 4 without one.
int windowMode(WindowHandle activeChild) {
  if (activeChild == 0) return kSetModeNoDatabase;
  // A window that does not know the query answers 0, which is treated like having no window at
  // all.
  const auto mode = static_cast<int>(SendMessage(activeChild, kRecordFrameQuery, 5, 0));
  return mode != 0 ? mode : kSetModeNoDatabase;
}

// The window's own set (its format's, message 1050 wParam 2 or 6), else
// the top static set of its mode.
ToolbarSet* windowSet(WindowHandle activeChild, int mode, bool macroMenu) {
  // Asks the window first, with wParam 6 for the macro menu and 2 for the toolbar. The answer is a
  // pointer carried in the message result, and 0 means the window has no set of its own.
  if (activeChild != 0) {
    auto* own = reinterpret_cast<ToolbarSet*>(
        SendMessage(activeChild, kRecordFrameQuery, macroMenu ? 6 : 2, 0));
    if (own != nullptr) return own;
  }
  ToolbarSetChain* chain = StandardToolbarSets(mode, macroMenu);
  // Can be null when the mode has no standard chain, and rebuildMenus passes that on unchanged.
  return chain != nullptr ? &chain->workspace : nullptr;
}

// True from the first showing of the toolbar until destroyToolbarTooltips, so repeated showings do
// not create the tooltips twice.
bool g_tooltipsMade = false;

}  // namespace

int FrameParts::toolbarHeight() {
  called("Toolbar::height");
  // The setting is read on every call, so a change to it counts the next time the height is asked
  // for.
  return GetToolbarShown() != 0 ? FrameToolbarHeight() : 0;
}

void FrameParts::toolbarShown(bool shown) {
  called("Toolbar::show");
  const WindowHandle frame = Startup().frameWindow;
  // Before the frame window exists nothing is done, and the tooltips stay unmade for a later
  // showing.
  if (frame == 0) return;
  // Hiding the toolbar does not create tooltips, so a toolbar that is never shown never has them.
  if (shown && !g_tooltipsMade) {
    CreateToolbarTooltips();
    g_tooltipsMade = true;
  }
  SetupFrameToolbar(frame, shown);
}

void FrameParts::toolbarPostUpdate(int what) {
  called("Toolbar::postUpdate");
  FrameToolbar().postUpdate(what);
}

WindowHandle FrameParts::toolbarButton(std::uint32_t command) {
  called("Toolbar::button");
  // The range is tested on the full 32-bit command before the cast. Cut to 16 bits first, 65541
  // would become 5 and could find another command's button.
  return command < kItemSubmenuEnd
             ? FrameToolbar().buttonOfCommand(static_cast<std::uint16_t>(command))
             : 0;
}

std::vector<WindowHandle> FrameParts::toolbarMoreButtons() {
  called("Toolbar::moreButtons");
  std::vector<WindowHandle> more;
  const WindowHandle toolbar = FrameToolbar().window();
  // The button of a row has the id kMoreButtonId plus the row, here 0 or 1. A row without a button
  // is skipped, so the result holds between none and two windows, and none when there is no
  // toolbar.
  for (int row = 0; toolbar != 0 && row < kMoreButtonRows; ++row)
    if (const WindowHandle button = GetDlgItem(toolbar, kMoreButtonId + row); button != 0)
      more.push_back(button);
  return more;
}

void FrameParts::destroyToolbarTooltips() {
  called("DestroyToolbarTooltips");
  DestroyToolbarTooltips();
  // Cleared so that the next showing of the toolbar makes the tooltips anew.
  g_tooltipsMade = false;
}

// Returns true only when a menu entry was measured or drawn. Items of other controls, a null
// structure and other messages give false, which leaves them to the caller.
bool FrameParts::menuEntryMessage(std::uint32_t message, LParam lParam, WindowHandle activeChild) {
  if (message == kMsgMeasureItem) {
    auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
    if (measure == nullptr || measure->controlType != kOdtMenu) return false;
    MeasureMenuItem(measure, windowMode(activeChild));
    return true;
  }
  if (message == kMsgDrawItem) {
    auto* draw = reinterpret_cast<DrawItemInfo*>(lParam);
    if (draw == nullptr || draw->controlType != kOdtMenu) return false;
    // Uses the same mode lookup as the measuring, so an entry is drawn for the mode it was sized
    // for as long as the active window stays the same.
    DrawMenuItem(draw, windowMode(activeChild));
    return true;
  }
  return false;
}

// Works out the mode once and uses it for both sets, so that toolbar and Special menu match. With
// no active window both come from the standard sets of the "no database" mode.
void FrameParts::rebuildMenus(WindowHandle frame, WindowHandle activeChild, MenuHandle windowMenu) {
  called("RebuildFrameMenus");
  const int mode = windowMode(activeChild);
  SetCurrentToolbarSet(windowSet(activeChild, mode, false), nullptr);
  // Without a frame there is no menu bar to pass, so the Special menu gets a null bar.
  SetSpecialMenu(windowSet(activeChild, mode, true), frame != 0 ? GetMenu(frame) : nullptr,
                 windowMenu);
  // Windows does not repaint a menu bar when its menus change, so the redraw has to follow the
  // Special menu's update.
  if (frame != 0) DrawMenuBar(frame);
}

WindowHandle FrameParts::createStatusWindow(WindowHandle frame, int height) {
  called("StatusWindow::create");
  // The frame's band is there from the start; the frame hides it while no
  // record window uses it.
  const WindowHandle status = CreateStatusWindow(frame, height);
  // Shown without being activated, so creating the status window does not take the focus.
  if (status != 0) ShowWindow(status, kSwShowNa);
  return status;
}

WindowHandle FrameParts::createMenuHelpLine(WindowHandle frame, int height) {
  called("MenuHelpLine::create");
  // Shown only while a menu is open.
  const WindowHandle line = CreateMenuHelpLine(frame, height);
  if (line != 0) {
    ShowWindow(line, kSwShowNa);
    // Leaves the finished line hidden, to be shown when a menu opens.
    ShowWindow(line, kSwHide);
  }
  return line;
}

std::string FrameParts::recentUnopened(int n) {
  called("RecentList::nthUnopened");
  // Zeroed beforehand, so the result is an empty string when the list writes nothing for this n.
  char path[kRecentPathBytes] = {};
  RecentFiles().nthUnopened(n, path, sizeof path);
  return path;
}

void FrameParts::openDialog(WindowHandle frame, int kind) {
  called("OpenDialog::run");
  (void)OpenDialog::run(frame, kind);
}

void FrameParts::editKeyboardShortcuts() {
  called("EditKeyboardShortcuts");
  EditKeyboardShortcuts(nullptr);
}

void FrameParts::customiseToolbar() {
  called("CustomiseToolbar");
  // The null set and kContextNoDatabase select the frame's own toolbar rather than that of an open
  // database. The Special menu's dialog below is called the same way.
  CustomiseToolbar(nullptr, kContextNoDatabase);
}

void FrameParts::customiseSpecialMenu() {
  called("CustomiseSpecialMenu");
  CustomiseSpecialMenu(nullptr, kContextNoDatabase);
}

void FrameParts::showOptions(WindowHandle frame) {
  called("ShowOptions");
  (void)ShowOptions(frame);
}

void FrameParts::showAbout(WindowHandle frame) {
  called("ShowAbout");
  (void)ShowAboutBox(frame);
}

void FrameParts::showHelpPointDialog(WindowHandle frame) {
  called("ShowHelpPointDialog");
  (void)ShowHelpPointDialog(frame);
}

void FrameParts::showHelpPointsPage(int number) {
  called("ShowHelpPointsPage");
  // Tested while still signed, because -1 would turn into 4294967295 in the cast. Zero and
  // negative numbers open nothing.
  if (number > 0) ShowHelpPoint(static_cast<std::uint32_t>(number));
}

void FrameParts::saveOnExit() {
  called("SaveOnExit");
  SaveOnExit();
}

void FrameParts::releaseServer(IRServer* server, ServerCallbackNode* link, const char* traceName) {
  called("IRServer::unlinkAndRelease");
  // Gives up the caller's reference, so the server pointer must not be used through it afterwards.
  // Both ways an open request can end, run or dropped, come through here.
  IRServer::unlinkAndRelease(server, link, traceName);
}

}  // namespace norvane
