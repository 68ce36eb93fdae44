/*
 * Turns a Search menu command into a ready search operation for a record window. The handler
 * forwards to CreateSearchCommand, which checks the window, maps the identifier to verb, kind and
 * field, and prepares the scope in a SearchDialogState. Tag and other-window searches fill the
 * condition themselves; the rest go through the dialog, which writes its answer into the same
 * state. The finished state then feeds the command, and the operation reaches the caller once
 * preparation has succeeded.
 */
#include "Client/Program/Source/search/dialogs/SearchCommandHandler.h"

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/search/dialogs/SearchCommandIds.h"
#include "Client/Program/Source/search/dialogs/SearchDialogState.h"
#include "Client/Program/Source/search/dialogs/SearchScope.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/Keyboard.h"

namespace norvane::selection {

namespace {

// Null selects RunSearchDialog; a replacement stays in force until another call to
// InstallSearchDialogRunner.
SearchDialogRunner g_runner = nullptr;

// Releases what the state holds when the command has been made or given up.
class StateUses {
 public:
  explicit StateUses(SearchDialogState* state) : state_(state) {}
  // Runs on success as well as on failure, so whatever the command needs later must be in its own
  // hands before CreateSearchCommand returns.
  ~StateUses() {
    BMCB::release(state_->scope);
    Level::release(state_->newLevel);
    state_->spec.setTermList(nullptr);
  }
  StateUses(const StateUses&) = delete;
  StateUses& operator=(const StateUses&) = delete;

 private:
  SearchDialogState* state_;
};

// The records the command's progress counts: those of the current level,
// or of the level before it for Select also and Exclude also; -1 for none
// (only field-data searches read records one by one).
std::int32_t ProgressRecords(const SearchDialogState& state, Level* current) {
  if ((state.spec.conditions[0].flags & kConditionFieldData) == 0 || current == nullptr) return -1;
  // With a level of 4 records above one of 10, Select counts 4 and Select also counts 10. A level
  // without a parent gives 0 here, not -1.
  const bool also = state.verb == kVerbSelectAlso || state.verb == kVerbExcludeAlso;
  const Level* level = also ? current->parent : current;
  return level != nullptr ? level->recordCount : 0;
}

int AskUser(SearchDialogState* state) {
  return g_runner != nullptr ? g_runner(state) : RunSearchDialog(state);
}

class SearchCommandHandler final : public CommandHandler {
 public:
  // The identifiers whose units name no verb (1708 ends step browsing, a
  // record window's own command) stay with their owners.
  bool handles(std::uint32_t commandId) override {
    if (commandId == kCommandStepToTagged || commandId == kCommandStepToSpecific) return true;
    // The remainder picks the verb: 1707 leaves 6 and is taken, 1708 leaves 7 and is not.
    return commandId >= kFirstSearchCommand && commandId <= kLastSearchCommand &&
           (commandId - kFirstSearchCommand) % 10 <= kVerbFreshSelection - kVerbSelect;
  }
  std::uint32_t state(std::uint32_t) override { return 0; }
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // A SearchOperation** does not convert to a Command**, so the result passes through a local,
    // which stays null on failure or cancel.
    SearchOperation* operation = nullptr;
    const HRESULT result = CreateSearchCommand(window, commandId, kNoContextField, 0, &operation);
    *out = operation;
    return result;
  }
};

}  // namespace

void InstallSearchDialogRunner(SearchDialogRunner runner) { g_runner = runner; }

HRESULT CreateSearchCommand(WindowHandle window, std::uint32_t commandId,
                            std::uint32_t contextField, WindowHandle source,
                            SearchOperation** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  PerWindow* perWindow = GetPerWindow(window);
  if (perWindow == nullptr) return E_FAIL;
  // Tested before the dialog opens, so the user is not asked for a search that is then refused.
  if (PerWindow::sharingLevel(window, true) > 1) return kHresultSameWindowEditing;
  const bool shift = (GetKeyState(kVkShift) & 0x8000) != 0;
  const SearchCommandTarget target = MapSearchCommand(commandId, contextField, shift);

  auto* command = new SearchCommand();
  auto* operation = new SearchOperation(command, window);
  // The operation keeps the command alive from here on, so the failure paths below release the
  // operation alone.
  command->Release();
  WaitCursorScope waiting;

  SearchDialogState state;
  // Declared after state so that it is destroyed first, while the state it points to still exists.
  StateUses uses(&state);
  state.perWindow = perWindow;
  state.window = window;
  state.formatFile = perWindow->getFormatFile();
  state.database = perWindow->getDatabase();
  state.format = perWindow->getFormat();
  state.commandId = target.commandId;
  state.verb = target.verb;
  state.kind = target.kind;
  state.field = target.field;
  // Asks with the mapped identifier, so 762 is judged by the command state of 1716.
  state.restricted =
      (RecordWindows().getCommandState(target.commandId, window) & kCommandUnavailable) != 0;
  Level* current = perWindow->getCurrentLevel();
  const Status prepared = PrepareSearchScope(current, state.verb, &state.newLevel, &state.scope);
  if (prepared != kStatusOk) {
    operation->Release();
    return ErrorToHResult(prepared);
  }
  SearchCondition& first = state.spec.conditions[0];
  if (state.kind == kSearchTagged) {
    // For tag searches the field carries the tag colour, not a database field.
    first.flags = kConditionTags;
    first.field = static_cast<std::int16_t>(state.field);
  } else if (state.kind == kSearchFromWindow) {
    // Identifiers up to 1770 give kinds up to 6, so this kind comes from a direct call, such as
    // one with 1781, that names the other window in source.
    first.flags = kConditionFromWindow;
    state.spec.options = 0;
    state.spec.otherWindow = source;
  } else if (AskUser(&state) == 0) {
    operation->Release();
    // S_FALSE passes a SUCCEEDED test, so callers must also look at the pointer, which is still
    // null.
    return S_FALSE;
  }
  if (!command->setVerb(state.verb, state.kind, state.spec)) {
    operation->Release();
    return E_OUTOFMEMORY;
  }
  command->setWindowObjects(state.database, state.format,
                            current != nullptr ? current->records : nullptr);
  const HRESULT ready = command->prepareForLevel(current);
  if (FAILED(ready)) {
    operation->Release();
    return ready;
  }
  // Read after the dialog has run, because the dialog fills in the flags.
  const std::uint32_t flags = state.spec.conditions[0].flags;
  command->setProgressOptions(ProgressRecords(state, current),
                              (flags & (kConditionPrivateKept | kConditionSharedKept)) == 0);
  *out = operation;
  return S_OK;
}

// The static is built, and thereby registered, on the first call; later calls do nothing, and it
// lives until the program ends.
void RegisterSearchCommandHandler() { static SearchCommandHandler handler; }

}  // namespace norvane::selection
