/*
 * Runs the browse-mode commands of a record window. RecordWindowCommand takes the id from the
 * message and tries its own cases first, then the answers of window picking, the commands of other
 * parts and the window list, and returns false when none of them matches. Work that another part
 * may replace goes through g_commandParts, which points to built-in defaults unless
 * InstallRecordWindowCommandParts has set others. Tag commands change the data file shared by the
 * windows on one database, so they end by refreshing those windows together. OpenNewWindow builds
 * a copy of a window, and WindowCommandDone reports how an asynchronous command ended.
 */
#include "Client/Program/Source/windows/RecordWindowCommands.h"

#include <string>

#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/frame/customise/CommandMenuText.h"
#include "Client/Program/Source/frame/customise/CustomiseDialog.h"
#include "Client/Program/Source/frame/customise/KeystrokeEditor.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/dialogs/KeepDialogs.h"
#include "Client/Program/Source/search/dialogs/TagRest.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/CommandState.h"
#include "Client/Program/Source/windows/FormatDesignCommands.h"
#include "Client/Program/Source/windows/GoToRecordDialog.h"
#include "Client/Program/Source/windows/PaneLayout.h"
#include "Client/Program/Source/windows/PurgeDeletedFields.h"
#include "Client/Program/Source/windows/RecordClipboard.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Client/Program/Source/windows/SelectionLevel.h"
#include "Client/Program/Source/windows/WindowListCommands.h"
#include "Platform/com/Bstr.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kRecordWindowStyle = 0x56CF0000;
// Negative like every failure HRESULT, so WindowCommandDone has to exclude it by value or a cancel
// would be shown as an error.
constexpr HRESULT kCancelledByUser = static_cast<HRESULT>(0x80041206);
constexpr WParam kExtraTextOnly = 1;
constexpr WParam kExtraTextSplit = 2;
constexpr std::uint32_t kTraceMenuCommandMask = 0x20000000;

RecordWindowCommandParts g_defaultCommandParts;
// Never null: it starts at the defaults, and installing null goes back to them, so callers use it
// without a test.
RecordWindowCommandParts* g_commandParts = &g_defaultCommandParts;

void recordStatement(const char* text) { TheMacroRecorder().recordStatement(text); }

// The windows on the window's database, this one first.
std::vector<PerWindow*> windowsOnDatabase(PerWindow* window) {
  // The window itself goes in unchecked, while the others need a live window handle and the same
  // database pointer. The result holds plain pointers, so use it at once and don't store it.
  std::vector<PerWindow*> found{window};
  for (PerWindow* p = PerWindow::first(); p != nullptr; p = p->nextPerWindow()) {
    if (p != window && p->window != 0 && p->database == window->database) found.push_back(p);
  }
  return found;
}

// The tags of every window on the database are shown again.
void showTagsEverywhere(PerWindow* window, std::int32_t record) {
  // Without this test a window with no database would match every other window that has none
  // either.
  if (window->database == nullptr) return;
  for (PerWindow* p : windowsOnDatabase(window)) {
    PerWindow::noteTagsChanged(p, record);
    RequestUpdate(p, kUpdateRefillPage);
  }
}

// Tags or untags the current record in the colour.
void toggleTag(PerWindow* window, int colour) {
  ROpenDataFile* file = window->database != nullptr ? window->database->conversation : nullptr;
  // A negative number means there is no current record. It has to be ruled out before the cast to
  // unsigned below, where -1 would turn into a very large record number.
  const std::int32_t record = PerWindow::getCurrentRecordNumber(window);
  if (file == nullptr || record < 0) return;
  file->tagCursor(selection::ClientLocalDataFile(), colour);
  ROpenDataFile::TagChange change;
  change.record = static_cast<std::uint32_t>(record);
  change.addWhenAbsent = true;
  change.colour = colour;
  // The windows are refreshed only when the file accepted the change, so a failed tag leaves the
  // display as it was.
  if (ROpenDataFile::setTag(file, change) == kStatusOk) showTagsEverywhere(window, record);
}

// Undo last move: back to the record current before the last move, which
// then becomes the record to undo to; one that left the selection is
// forgotten.
void undoLastMove(PerWindow* window) {
  // Step browsing ends even when there turns out to be no move to undo.
  EndStepBrowseMode(window);
  if (window->undoMoveRecord == -1) return;
  // Read before the move, since afterwards the current record is the target. At record 12 with 5
  // stored, the window goes to 5 and stores 12, so running the command again returns to 12.
  const std::int32_t current = PerWindow::getCurrentRecordNumber(window);
  if (SendMessage(window->window, kRecordGoTo, kGoToRecordNumber, window->undoMoveRecord) != 0) {
    window->undoMoveRecord = current;
    return;
  }
  // -1 means nothing to undo. Clearing it stops the next undo from trying the same missing record
  // and showing the message again.
  window->undoMoveRecord = -1;
  g_commandParts->ask(window->window, kTextRecordNotFound, kTextBrowseUndoCaption,
                      kMbOk | kMbIconHand);
}

// F3 once opened the extra text: asked first, then posted as that command.
void askF3(PerWindow* window) {
  if (!IsCommandEnabledIn(window, kCommandF3)) return;
  if (g_commandParts->ask(window->window, kTextF3Question, kTextF3Caption, kMbOkCancel) != kIdOk)
    return;
  // A negative key state means the key is down. Shift is read after the question is answered, so
  // it counts only if it is held at that point, not when F3 was pressed.
  const std::uint32_t command = GetKeyState(kVkShift) < 0 ? kCommandSplitWindow : kCommandExtraText;
  PostLocalMessage(window->window, kMsgCommand, command, 0);
}

// The answers of window picking (920 + the link-query kind), whose query
// record holds what the picked window gave.
void picked(PerWindow* window, std::uint32_t id, const LinkQuery* answer) {
  // A missing answer or a nonzero status changes nothing, but the caller still treats the command
  // as handled.
  if (answer == nullptr || answer->status != 0) return;
  // The caller passes only 921 to 929, so the difference is 1 to 9; 923, for example, is kind 3,
  // go to record. Kinds without a case are ignored.
  switch (id - 920) {
    case 1:
      SendMessage(window->window, kRecordChangeFormat, static_cast<WParam>(answer->value2),
                  static_cast<LParam>(2));
      return;
    case 2:
      EndStepBrowseMode(window);
      SendToRingWindows(window->window, 2, 0, kRecordLevelChanged, 0,
                        static_cast<LParam>(answer->value2));
      History().followActive(window->window);
      return;
    case 3:
      EndStepBrowseMode(window);
      GoToRecordOrTell(window, static_cast<std::int32_t>(answer->value1), kTextGoToRecordCaption);
      return;
    case 6:
      // The answer carries a pointer in an integer field here, unlike the numbers and handles of
      // the other kinds.
      window->takeOwnFontSet(reinterpret_cast<FontSet*>(answer->value1));
      return;
    case 8:
    case 9: {
      PerWindow* other = PerWindow::fromWindow(static_cast<WindowHandle>(answer->value2));
      // The picked handle may belong to something other than a record window, and a window can't
      // be linked to itself.
      if (other == nullptr || other == window) return;
      if (id == 928) {
        LinkSameSelection(window, other);
      } else {
        LinkSameBrowsePosition(window, other);
      }
      return;
    }
    default:
      return;
  }
}

// The toolbar or Special menu of one mode as the window has it: its
// format's set, else the program's. The window's format file and layout
// levels are the format designer's to change, which stores them with the
// format; here the levels of this computer and the workspace are edited.
void CustomiseWindowSet(PerWindow* window, std::uint32_t id) {
  // Two yes/no answers taken from the id select one of four sets. 40101, for example, is both a
  // macro menu and editing, which gives kEditingMacroMenu and, in the fallback below, the
  // kSetModeEditing chain.
  const bool macroMenu = id == kCommandSpecialMenuViewing || id == kCommandSpecialMenuEditing;
  const bool editing = id == kCommandToolbarEditing || id == kCommandSpecialMenuEditing;
  const ToolbarSetKind kind =
      macroMenu ? (editing ? ToolbarSetKind::kEditingMacroMenu : ToolbarSetKind::kViewingMacroMenu)
                : (editing ? ToolbarSetKind::kEditingToolbar : ToolbarSetKind::kViewingToolbar);
  ToolbarSet* set = window->format != nullptr ? window->format->toolbarSet(kind) : nullptr;
  if (set == nullptr) {
    ToolbarSetChain* chain =
        StandardToolbarSets(editing ? kSetModeEditing : kSetModeViewing, macroMenu);
    set = chain != nullptr ? &chain->workspace : nullptr;
  }
  (void)CustomiseSet(set, window->formatFile, editing ? kContextEditing : kContextViewing,
                     macroMenu);
}

// RecordWindowCommand asks this only after its own switch, so an id with a case there does not get
// this far. A command added to runForeignCommand must be accepted here as well, or it never
// arrives from the menu. An id accepted here counts as handled even if the installed parts do
// nothing with it.
bool isForeign(std::uint32_t id) {
  switch (id) {
    case 107:
    case 127:
    case 157:
    case 526:
    case 732:
    case 736:
    case 761:
    case 851:
    case 853:
    case 854:
    case 855:
    case 1318:
    case 885:
    case 887:
    case 1196:
    case 1197:
    case 5001:
    case 5002:
    case 40084:
    case 40090:
    case 40091:
    case 40100:
    case 40101:
      return true;
    default:
      return id >= 941 && id <= 949;
  }
}

// Takes over the BSTR and frees it, so the caller must not use it again. Null gives an empty text,
// and SysFreeString accepts null. The stored length is used, so a null character inside the string
// does not cut it short.
std::u16string bstrText(BSTR text) {
  std::u16string out = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"";
  SysFreeString(text);
  return out;
}

}  // namespace

void RecordWindowCommandParts::tagRest(PerWindow* window, std::uint32_t id) {
  bool on = false;
  int colour = 0;
  // The id is decoded into on or off and a colour; an id that TagRestCommand does not know leaves
  // the selection alone.
  if (selection::TagRestCommand(id, &on, &colour))
    selection::TagRestOfSelection(window->window, window, on, colour);
}

void RecordWindowCommandParts::setSelectionLevel(PerWindow* window, int level) {
  (void)SetSelectionLevel(window, level, false);
}

bool RecordWindowCommandParts::copyRecord(PerWindow* window) {
  return CopyCurrentRecord(window) != 0;
}

int RecordWindowCommandParts::ask(WindowHandle owner, std::uint32_t text, std::uint32_t caption,
                                  std::uint32_t style) {
  // The temporary strings live until the end of the full expression, so both pointers stay valid
  // while the box is open. Splitting this up would need named strings.
  return ShowInstalledMessageBox(owner, 0, LoadUiText(text).c_str(), LoadUiText(caption).c_str(),
                                 style);
}

RecordWindowCommandParts& TheRecordWindowCommandParts() { return *g_commandParts; }

void RecordWindowCommandParts::runForeignCommand(PerWindow* window, std::uint32_t id) {
  switch (id) {
    case kCommandKeyboard:
      EditKeyboardShortcuts(nullptr);
      return;
    case kCommandToolbarViewing:
    case kCommandToolbarEditing:
    case kCommandSpecialMenuViewing:
    case kCommandSpecialMenuEditing:
      CustomiseWindowSet(window, id);
      return;
    case kCommandNewFormat:
    case kCommandEditFormat:
    case kCommandDeleteFormat:
    case kCommandUndoFormatDeletion:
    case kCommandDuplicateFormat:
      RunFormatCommand(window, id);
      return;
    case kCommandPurgeDeletedFields:
    case kCommandAdjustIndexing:
      RunMaintenanceCommand(window, id);
      return;
    default:
      return;
  }
}

// The parts are not owned: they must outlive their installation, and the caller should put the
// returned pointer back before destroying them. That pointer may be the defaults, which can be
// installed again like any other.
RecordWindowCommandParts* InstallRecordWindowCommandParts(RecordWindowCommandParts* parts) {
  RecordWindowCommandParts* previous = g_commandParts;
  g_commandParts = parts != nullptr ? parts : &g_defaultCommandParts;
  return previous;
}

bool RecordWindowCommand(PerWindow* window, WParam wParam, LParam lParam) {
  // Only the low word is the id, so whatever the sender puts in the high word has no effect on the
  // choice.
  const std::uint32_t id = LowWord(wParam);
  switch (id) {
    case kCommandExtraText:
      SendMessage(window->window, kRecordExtraText, kExtraTextOnly, 0);
      return true;
    case kCommandSplitWindow:
      SendMessage(window->window, kRecordExtraText, kExtraTextSplit, 0);
      return true;
    case kCommandCancel:
      // With no command running there is nothing to cancel, yet the message still counts as
      // handled.
      if (Command* running = window->runningCommand(); running != nullptr) running->cancel();
      return true;
    case kCommandF3:
      askF3(window);
      return true;
    case kCommandNewWindow:
    case kCommandNewWindowToo:
      OpenNewWindow(window, nullptr);
      return true;
    case kCommandPrinterSettings:
      TraceLog(0, kTraceMenuCommandMask, "File > Printer Settings");
      window->processPrinterSettings();
      TraceLog(0, kTraceMenuCommandMask, "End of menu command.");
      return true;
    case 410:
      window->updateFlags |= kUpdateManualUpdateDue;
      window->relationalUpdatePending = true;
      return true;
    case 411:
      // The bit means that automatic updating is off. The first use sets it and asks for no
      // update; the next clears it and marks one as pending, so that changes made in between are
      // caught up.
      window->updateFlags ^= kUpdateAutomaticOff;
      if ((window->updateFlags & kUpdateAutomaticOff) == 0) window->relationalUpdatePending = true;
      return true;
    case 414:
      window->viewFlags ^= kViewHighlightMatches;
      // The statement records the state after the toggle, so a replayed macro sets the same value
      // instead of toggling again.
      recordStatement((window->viewFlags & kViewHighlightMatches) != 0 ? "HighlightMatches=True"
                                                                       : "HighlightMatches=False");
      if (!window->inEditMode()) window->invalidateHighlights();
      return true;
    case kCommandUndoMove:
    case kCommandUndoMoveToo:
      undoLastMove(window);
      return true;
    case 731:
      recordStatement("SelectionLevel=0");
      g_commandParts->setSelectionLevel(window, 0);
      return true;
    case 732:
      History().show(true);
      return true;
    case 733:
      recordStatement("UndoOneSelectionLevel");
      g_commandParts->setSelectionLevel(window, -1);
      return true;
    case kCommandTagBlack:
      toggleTag(window,
                GetKeyState(kVkShift) < 0 ? ROpenDataFile::kTagRed : ROpenDataFile::kTagBlack);
      return true;
    case kCommandTagRed:
      toggleTag(window, ROpenDataFile::kTagRed);
      return true;
    case 757: {
      // Shift is read once so that the tag colour and the command sent after it agree: red with
      // 1761, black with 1711. The second command is sent even when there was no record to tag.
      const bool red = GetKeyState(kVkShift) < 0;
      toggleTag(window, red ? ROpenDataFile::kTagRed : ROpenDataFile::kTagBlack);
      SendMessage(window->window, kMsgCommand, red ? 1761 : 1711, 0);
      return true;
    }
    case 752:
    case 753:
    case 40064:
    case 40065:
      g_commandParts->tagRest(window, id);
      // Record 0 is passed, here and in the cases below, because the change is not tied to one
      // record as it is in toggleTag.
      showTagsEverywhere(window, 0);
      return true;
    case 735:
    case 771:
      (void)selection::RunKeepDialog(window->window, window);
      return true;
    case 772:
      (void)selection::RunClearKeptDialog(window->window, window);
      return true;
    case 754:
    case 40066: {
      ROpenDataFile* file = window->database != nullptr ? window->database->conversation : nullptr;
      if (file == nullptr) return true;
      (void)file->clearTags(id == 754 ? ROpenDataFile::kTagBlack : ROpenDataFile::kTagRed);
      recordStatement(id == 754 ? "Database.ClearTagged 0" : "Database.ClearTagged 1");
      showTagsEverywhere(window, 0);
      return true;
    }
    case 40071: {
      ROpenDataFile* file = window->database != nullptr ? window->database->conversation : nullptr;
      if (file == nullptr) return true;
      // Exchanges the two whole sets of tags, so running the command twice restores the first
      // state.
      std::swap(file->tags[ROpenDataFile::kTagBlack], file->tags[ROpenDataFile::kTagRed]);
      showTagsEverywhere(window, 0);
      return true;
    }
    case 805:
      if (!g_commandParts->copyRecord(window)) {
        g_commandParts->ask(window->window, kTextCopyRecordFailed, kTextCopyRecordCaption,
                            kMbOk | kMbIconHand);
      }
      return true;
    case 1708:
      EndStepBrowseMode(window);
      return true;
    case kCommandGoToRecord:
      TheBrowseModeParts().goToRecord(window);
      return true;
    case 40062:
      recordStatement("RemoveDeletedRecords");
      g_commandParts->removeDeletedRecords(window);
      return true;
    default:
      break;
  }
  if (id >= kCommandPickedFirst && id <= kCommandPickedLast) {
    // lParam is used as a pointer during this call, so the sender's query record must stay alive
    // until the call returns. Null is handled in picked.
    picked(window, id, reinterpret_cast<const LinkQuery*>(lParam));
    return true;
  }
  if (isForeign(id)) {
    g_commandParts->runForeignCommand(window, id);
    return true;
  }
  if (IsWindowListCommand(id)) {
    RunWindowListCommand(id, window);
    return true;
  }
  return false;
}

// Makes the copy in steps: duplicate the level, copy the window's data, create the MDI child
// around that data, then finish and place it. If the data cannot be copied, the level copy is
// released and 0 returned; if only the window fails, the common releases at the end still run.
WindowHandle OpenNewWindow(PerWindow* source, const Rect* where) {
  const WindowHandle from = source->window;
  const bool minimised = WindowHasStyle(from, kWsMinimize);
  if (!minimised && WindowHasStyle(from, kWsMaximize)) {
    // While an MDI child is maximised, a newly activated one is maximised too, so the source is
    // restored first. Calling DefMDIChildProc directly keeps this out of the record window's own
    // procedure. The source is not maximised again here.
    DefMDIChildProc(from, kMsgSysCommand, kScRestore, 0);
  }
  if (minimised) where = nullptr;
  Level* levelCopy =
      source->currentLevel != nullptr ? Level::duplicate(source->currentLevel) : nullptr;
  PerWindow* copy = PerWindow::createCopy(*source);
  if (copy == nullptr) {
    if (levelCopy != nullptr) Level::release(levelCopy);
    return 0;
  }
  copy->browsePosition = source->browsePosition;
  if (levelCopy != nullptr) selection::SetCurrentLevel(copy, levelCopy);
  // Marks the copy as unfinished while its window is created. If a command of the window fails in
  // that time, WindowCommandDone closes the window after showing the error.
  copy->viewFlags |= kViewNotInitialised;
  MdiCreateStruct create;
  create.className = kRecordWindowClassName;
  create.title = "";
  create.x = where != nullptr ? where->left : kCwUseDefault;
  create.y = where != nullptr ? where->top : kCwUseDefault;
  create.cx = where != nullptr ? where->width() : kCwUseDefault;
  create.cy = where != nullptr ? where->height() : kCwUseDefault;
  create.style = kRecordWindowStyle;
  create.lParam = reinterpret_cast<LParam>(copy);
  // The parent of a record window is the MDI client, which creates the child. The message must be
  // sent, not posted, because create lives on this stack frame; it carries the copy to the new
  // window in lParam.
  const auto made = static_cast<WindowHandle>(
      SendMessage(GetParent(from), kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  if (made != 0) {
    RetitleLike(made, from);
    // Cleared before the opening message, so a command failing from then on no longer closes the
    // window.
    copy->viewFlags &= ~kViewNotInitialised;
    SendMessage(made, kRecordOpeningDone, 0, 0);
    g_commandParts->placeRelative(made, from);
    copy->placementAction = kPlacementNone;
    // A given rectangle skips this complete layout.
    if (where == nullptr) LayoutPanes(copy, kLayoutComplete);
  }
  // Drops this function's hold on the copy whether or not a window was made, so the copy must not
  // be used below this line.
  copy->release();
  if (levelCopy != nullptr) Level::release(levelCopy);
  return made;
}

void ShowCommandError(WindowHandle owner, Command* command, HRESULT status) {
  (void)status;
  BSTR sourceText = nullptr;
  command->source(&sourceText);
  // A source "A" and a description "B" give "A - B"; if either is empty, the other stands without
  // the dash. The blank line and the error text follow in any case.
  std::u16string text = bstrText(sourceText);
  SharedText* description = command->description();
  const std::u16string described = description != nullptr ? description->text() : u"";
  // Released only after its text has been copied into described.
  if (description != nullptr) description->release();
  if (!text.empty() && !described.empty()) text += u" - ";
  text += described;
  BSTR errorText = nullptr;
  const std::uint32_t help = command->errorText(&errorText);
  text += u"\r\n\r\n";
  text += bstrText(errorText);
  ShowInstalledMessageBoxW(owner, help, text.c_str(), nullptr, kMbOk | kMbIconHand);
}

void WindowCommandDone(PerWindow* window, Command* command) {
  if (command != nullptr) {
    const HRESULT status = command->status();
    // A pending command has not ended yet, so nothing is reported or refreshed.
    if (status == COMMAND_PENDING) return;
    if (status < 0 && status != kCancelledByUser) {
      ShowCommandError(window->window, command, status);
      if ((window->viewFlags & kViewNotInitialised) != 0) {
        SendMessage(window->window, kMsgClose, 0, 0);
      }
    }
  }
  // Reached after success, failure, cancel and a null command alike. It refreshes the last active
  // window, which need not be the one passed in, and that one may just have been told to close.
  if (PerWindow* active = PerWindow::lastActive(); active != nullptr) active->refresh();
}

}  // namespace norvane::windows
