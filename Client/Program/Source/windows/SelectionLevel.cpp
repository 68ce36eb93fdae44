/*
 * Takes a record window down its stack of selection levels, one parent at a time. Each step may
 * first ask the user, and then sends the parent level to the window's ring. The loop reads the
 * current level afresh on each pass, so it relies on that message having moved the window to the
 * parent. The history window is told once, after the last step.
 */
#include "Client/Program/Source/windows/SelectionLevel.h"

#include <algorithm>

#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/HistoryWindow.h"
#include "Client/Program/Source/windows/RecordWindowCommands.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {

namespace {

// A conversation that carries this flag is not asked anything more.
constexpr std::uint32_t kConversationQuiet = 0x800;

// Only the level's newest history entry is looked at. Without a history, a database or a
// conversation there is no live link to lose, so no question follows.
bool UndoBreaksLiveLink(PerWindow* window) {
  const selection::Level* level = window->currentLevel;
  const selection::HistoryEntry* newest = level != nullptr ? level->history : nullptr;
  if (newest == nullptr || !selection::HistoryEntry::readsOtherWindow(newest->spec) ||
      (newest->spec.options & kRelationRecalculate) == 0) {
    return false;
  }
  const LFCB* database = window->database;
  return database != nullptr && database->conversation != nullptr &&
         (database->conversation->flags() & kConversationQuiet) == 0;
}

// True means the undo may go on, whether or not a question was shown.
bool ConfirmUndo(PerWindow* window) {
  if (GetUserInterfaceSetting(kConfirmRelationalUndoSetting) == 0) return true;
  // A macro that undoes levels is not stopped by a question it cannot answer.
  if (Scripting().currentMacroContext() != nullptr) return true;
  if (!UndoBreaksLiveLink(window)) return true;
  HelpContextScope help(kHelpRelationalUndo);
  return TheRecordWindowCommandParts().ask(window->window, kTextRelationalUndo,
                                           kTextRelationalUndoCaption,
                                           kMbOkCancel | kMbIconExclamation | kMbHelp) == kIdOk;
}

}  // namespace

HRESULT SetSelectionLevel(PerWindow* window, int level, bool noConfirm) {
  if (window == nullptr || window->currentLevel == nullptr) return E_FAIL;
  const int current = window->currentLevel->number;
  if (level > current) return E_INVALIDARG;
  if (level == current) return S_OK;
  // From level 5, -2 gives 3 and -9 gives 0.
  const int wanted = level < 0 ? std::max(0, current + level) : level;
  EndStepBrowseMode(window);
  while (window->currentLevel != nullptr && window->currentLevel->parent != nullptr &&
         window->currentLevel->parent->number >= wanted) {
    if (!noConfirm && !ConfirmUndo(window)) break;
    selection::Level* parent = window->currentLevel->parent;
    // Going from 5 to 3, level 4 loses its remembered record, while level 3, where the window is
    // to stop, keeps its own.
    if (parent->number != wanted) parent->rememberedRecord = -1;
    SendToRingWindows(window->window, 2, 0, kRecordLevelChanged, 1,
                      reinterpret_cast<LParam>(parent));
  }
  HistoryWindow& history = HistoryWindow::instance();
  // Also reached after a refused question, because earlier passes may already have undone levels.
  if (history.shownWindow() == window->window) history.historyChanged(window->window);
  return S_OK;
}

}  // namespace norvane::windows
