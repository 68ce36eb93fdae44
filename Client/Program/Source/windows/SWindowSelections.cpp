/*
 * Runs searches on a record window for automation callers. Two macros define the members for each
 * search verb; a member does no more than pack its parameters into SelectionArguments and pass
 * them with its verb to runSelection. There the window's state is checked, the arguments become a
 * SearchSpec, the specification goes into a SearchCommand prepared for the current level, and a
 * SearchOperation around that command runs in the window's command context. The context must exist
 * before a member is called.
 */
#include "Client/Program/Source/windows/SWindow.h"

// The Window object's selection members: each builds its search from its
// arguments (the table the Records members share) and runs it on the
// window's current selection level in the window's command context, as
// the Search menu's commands do for the user.

#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SelectionRequest.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/WindowCommandContext.h"

namespace norvane::windows {
namespace {

using automation::SelectionArguments;
using selection::Level;
using selection::SearchCommand;
using selection::SearchOperation;

// The records a field-data search reads one by one: those of the level it
// searches (the one below the current for Select also and Exclude also);
// -1 for the other searches.
std::int32_t ScannedRecords(std::uint32_t verb, const SearchSpec& spec, Level* current) {
  // -1 also stands for a window without a current level. With 40 records in the current level and
  // 500 in its parent, Select also gives 500 and Select gives 40; Select also on a level without a
  // parent gives 0.
  if ((spec.conditions[0].flags & kConditionFieldData) == 0 || current == nullptr) return -1;
  const bool also = verb == selection::kVerbSelectAlso || verb == selection::kVerbExcludeAlso;
  const Level* level = also ? current->parent : current;
  return level != nullptr ? level->recordCount : 0;
}

}  // namespace

// The checks come first, the specification next and the command last, so a call refused early has
// made nothing to release. The exits after that release the command themselves.
HRESULT SWindow::runSelection(std::uint32_t verb, const SelectionArguments& arguments) {
  if (HRESULT hr = check(kCheckModal | kCheckEditing); hr != S_OK) return hr;
  // A sharing level of 1 passes and 2 is refused. The test is skipped while the data has no
  // window.
  if (owner_->window != 0 && ::norvane::PerWindow::sharingLevel(owner_->window, true) > 1) {
    return kHresultSameLinkEditing;
  }
  if (commandContext_ == nullptr) return E_UNEXPECTED;
  automation::SelectionTarget target;
  // The cast is unchecked: database_ has to be null or point to an SDatabase whenever a selection
  // is run.
  target.database = static_cast<automation::SDatabase*>(database_);
  target.formatFile = owner_->formatFile;
  target.format = owner_->format;
  target.storesUnicode = owner_->databaseIsUnicode();
  target.window = owner_->window;
  target.windowObject = identity();
  target.select = verb == selection::kVerbSelect;
  SearchSpec spec;
  // BuildSelectionSpec gets the address of this variable and may change the kind, so the command
  // below is given it and not arguments.kind.
  int kind = arguments.kind;
  // S_FALSE would end the call here too, as the test is against S_OK; prepareForLevel below stops
  // the call on failure codes alone.
  if (HRESULT hr = automation::BuildSelectionSpec(target, arguments, &spec, &kind); hr != S_OK) {
    return hr;
  }

  auto* command = new SearchCommand();
  if (command == nullptr) return E_OUTOFMEMORY;
  if (!command->setVerb(verb, kind, spec)) {
    command->Release();
    return E_OUTOFMEMORY;
  }
  Level* current = owner_->getCurrentLevel();
  command->setWindowObjects(owner_->database, owner_->format,
                            current != nullptr ? current->records : nullptr);
  if (HRESULT hr = command->prepareForLevel(current); FAILED(hr)) {
    command->Release();
    return hr;
  }
  // The second argument is true when the first condition lacks kConditionKeptKinds. Just that
  // condition is looked at, here and in ScannedRecords.
  command->setProgressOptions(ScannedRecords(verb, spec, current),
                              (spec.conditions[0].flags & kConditionKeptKinds) == 0);
  auto* operation = new SearchOperation(command, owner_->window);
  // The operation was built around the command, so the use held since new is given up now; from
  // here on the operation is what is run.
  command->Release();
  if (operation == nullptr) return E_OUTOFMEMORY;
  // This is the same identity that went into target.windowObject, and it is set before the
  // operation is started.
  operation->setContext(identity());
  return runInContext(operation);
}

// Defines eight members for one verb by pasting Op into their names: Select gives Select,
// SelectKept, SelectTagged, SelectFromRecords, SelectFromWindow, SelectFromWindowX,
// SelectRelational and SelectRelationalX. The X forms take a macro context value where the plain
// forms pass 0, and otherwise build the same arguments. The parameter lists have to match the
// declarations in the class, or the definitions do not compile. VARIANT parameters are passed on
// by address, and those addresses are valid just until the member returns.
#define NORVANE_WINDOW_SELECTIONS(Op, verb)                                                        \
  HRESULT SWindow::Op(BSTR field_, VARIANT searchString, std::int32_t options,                     \
                      std::int16_t fuzziness, std::int16_t fuzzSkip) {                             \
    return runSelection(verb, automation::IndexTermsArguments(field_, &searchString, options,      \
                                                              fuzziness, fuzzSkip));               \
  }                                                                                                \
  HRESULT SWindow::Op##Kept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,       \
                            std::int16_t fuzzSkip) {                                               \
    return runSelection(verb,                                                                      \
                        automation::KeptArguments(searchString, options, fuzziness, fuzzSkip));    \
  }                                                                                                \
  HRESULT SWindow::Op##Tagged(std::int32_t which) {                                                \
    return runSelection(verb, automation::TaggedArguments(which));                                 \
  }                                                                                                \
  HRESULT SWindow::Op##FromRecords(automation::Records* Records_) {                                \
    return runSelection(verb, automation::RecordsArguments(Records_));                             \
  }                                                                                                \
  HRESULT SWindow::Op##FromWindow(VARIANT Window_) {                                               \
    return runSelection(verb, automation::WindowArguments(0, &Window_));                           \
  }                                                                                                \
  HRESULT SWindow::Op##FromWindowX(std::int32_t macrocontext, VARIANT Window_) {                   \
    return runSelection(verb, automation::WindowArguments(macrocontext, &Window_));                \
  }                                                                                                \
  HRESULT SWindow::Op##Relational(BSTR field_, VARIANT Window_, BSTR windowField,                  \
                                  std::int32_t options, std::int16_t fuzziness,                    \
                                  std::int16_t fuzzSkip) {                                         \
    return runSelection(verb, automation::RelationalArguments(0, field_, &Window_, windowField,    \
                                                              options, fuzziness, fuzzSkip));      \
  }                                                                                                \
  HRESULT SWindow::Op##RelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,        \
                                   BSTR windowField, std::int32_t options, std::int16_t fuzziness, \
                                   std::int16_t fuzzSkip) {                                        \
    return runSelection(                                                                           \
        verb, automation::RelationalArguments(macrocontext, field_, &Window_, windowField,         \
                                              options, fuzziness, fuzzSkip));                      \
  }

// Kept apart from the macro above because one verb, Include, gets the eight members there but not
// these two.
#define NORVANE_WINDOW_DATA_SELECTIONS(Op, verb)                                          \
  HRESULT SWindow::Op##Data(BSTR field_, VARIANT searchString, std::int32_t options) {    \
    return runSelection(verb, automation::DataArguments(field_, &searchString, options)); \
  }                                                                                       \
  HRESULT SWindow::Op##RecordNumber(std::int32_t first, std::int32_t last) {              \
    return runSelection(verb, automation::RecordNumberArguments(first, last));            \
  }

// Six verbs with eight members and five with two make 58 members. A verb added here needs its
// members declared in the class too.
NORVANE_WINDOW_SELECTIONS(Select, selection::kVerbSelect)
NORVANE_WINDOW_SELECTIONS(SelectAlso, selection::kVerbSelectAlso)
NORVANE_WINDOW_SELECTIONS(Exclude, selection::kVerbExclude)
NORVANE_WINDOW_SELECTIONS(ExcludeAlso, selection::kVerbExcludeAlso)
NORVANE_WINDOW_SELECTIONS(Include, selection::kVerbInclude)
NORVANE_WINDOW_SELECTIONS(StepBrowse, selection::kVerbStepBrowse)
NORVANE_WINDOW_DATA_SELECTIONS(Select, selection::kVerbSelect)
NORVANE_WINDOW_DATA_SELECTIONS(SelectAlso, selection::kVerbSelectAlso)
NORVANE_WINDOW_DATA_SELECTIONS(Exclude, selection::kVerbExclude)
NORVANE_WINDOW_DATA_SELECTIONS(ExcludeAlso, selection::kVerbExcludeAlso)
NORVANE_WINDOW_DATA_SELECTIONS(StepBrowse, selection::kVerbStepBrowse)
#undef NORVANE_WINDOW_SELECTIONS
#undef NORVANE_WINDOW_DATA_SELECTIONS

HRESULT SWindow::SetFromRecords(automation::Records* Records_) {
  // Takes the same route as the FromRecords members, with the verb for a fresh selection in place
  // of one of the six above.
  return runSelection(selection::kVerbFreshSelection, automation::RecordsArguments(Records_));
}

}  // namespace norvane::windows
