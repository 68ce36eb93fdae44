/*
 * Turns a menu choice or an object model call into a DedupCommand ready to run. The menu path
 * takes the database, selection and sequence from the active record window, lets the dialog fill
 * in the fields and adjacency, and wraps the command in a DedupOperation that selects the red tags
 * afterwards. The object model path has no dialog: it checks the right, parses both texts and
 * returns the bare command.
 */
#include "Client/Program/Source/frame/dedup/DedupCommandHandler.h"

#include "Client/Program/Source/frame/ActiveWindowQueries.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/dedup/DedupDialog.h"
#include "Client/Program/Source/frame/dedup/DedupFields.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace {

DedupDialogRunner g_dedupDialog = nullptr;

class DedupCommandHandler final : public CommandHandler {
 public:
  bool handles(std::uint32_t commandId) override { return commandId == kCommandDeduplicate; }
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!handles(commandId)) return E_INVALIDARG;
    // The record window is looked up anew; the window passed in serves only as the dialog's owner.
    return CreateDedupOperation(ActiveRecordWindow(), window, out);
  }
};

}  // namespace

void DedupOperation::onSuccess() {
  CommandOperation::onSuccess();
  const WindowHandle frame = Startup().frameWindow;
  // Posted, so the frame selects the red tags from its message loop after this call has returned.
  if (frame != 0) (void)PostMessage(frame, kMsgCommand, kCommandSelectRedTags, 0);
}

void SetDedupDialogRunner(DedupDialogRunner runner) { g_dedupDialog = runner; }

HRESULT CreateDedupOperation(PerWindow* window, WindowHandle owner, Command** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (window == nullptr) return E_UNEXPECTED;
  selection::Level* level = window->getCurrentLevel();
  auto* command = new DedupCommand(window->getFormatFile(), window->getDatabase(),
                                   level != nullptr ? level->bitmap : nullptr);
  if (command == nullptr) return E_OUTOFMEMORY;
  auto* operation = new DedupOperation(command, window->getWindow());
  // The operation holds its own use of the command, so the first one can go. The plain pointer
  // stays valid for the dialog and setSequence() as long as the operation lives.
  command->Release();
  if (operation == nullptr) return E_OUTOFMEMORY;
  int answer = 0;
  {
    HelpContextScope help(IDDLG_DEDUP);
    const CursorHandle previous = SetCursor(GetWaitCursor());
    answer =
        g_dedupDialog != nullptr ? g_dedupDialog(owner, command) : RunDedupDialog(owner, command);
    SetCursor(previous);
  }
  // On Cancel, releasing the operation lets the command go too. The result 1 is a success code, so
  // callers must look at *out to learn whether there is anything to run.
  if (answer != 1) {
    operation->Release();
    return 1;
  }
  // The dialog is not asked for the sequence; it comes from the window's current level. Without a
  // level the command keeps its default sequence and has no selection.
  if (level != nullptr) command->setSequence(level->sequence);
  *out = operation;
  return S_OK;
}

// Constructing the handler is what registers it. Being a local static, it is made on the first
// call only, so repeated calls add no second one.
void RegisterDedupCommandHandler() { static DedupCommandHandler handler; }

HRESULT CreateRecordsDeduplicate(FormatFile* formatFile, selection::LFCB* database,
                                 selection::BMCB* selection, const char16_t* dedupFields,
                                 std::int32_t adjacency, const char16_t* sequenceFields,
                                 DedupCommand** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (formatFile == nullptr || (formatFile->getRights() & kRightBatchEdit) == 0) {
    return kHresultBatchEditRefused;
  }
  selection::FieldSpec sequence;
  // The sequence is parsed before the fields, so when both texts are bad the caller gets the
  // sequence's error. The command is made only after both succeed, which leaves these early
  // returns nothing to release.
  const HRESULT parsed = sequence.parse(sequenceFields, formatFile);
  if (FAILED(parsed)) return parsed;
  std::vector<std::uint32_t> fields;
  const HRESULT read = ParseDedupFields(dedupFields, formatFile, &fields);
  if (FAILED(read)) return read;
  auto* command = new DedupCommand(formatFile, database, selection);
  if (command == nullptr) return E_OUTOFMEMORY;
  command->setSequence(sequence);
  command->setAdjacency(static_cast<std::uint32_t>(adjacency));
  command->setFieldSpecs(std::move(fields));
  *out = command;
  return S_OK;
}

}  // namespace norvane
