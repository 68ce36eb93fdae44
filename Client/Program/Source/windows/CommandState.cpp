/*
 * Computes a command's state word by running an ordered chain of rules in which the first rule
 * that applies gives the answer. GetCommandState handles the rules that hold for the whole
 * program, then asks systemCommandState and programCommandState, where 0 means no opinion and
 * passes the id on. For a record window, recordWindowState then looks for a reason to refuse, and
 * ownState or the edit mode supplies the checks and texts of what is left. The window tests walk
 * the shared PerWindow list and skip entries whose window handle is 0. Moving a rule changes which
 * reason is reported when several apply.
 */
#include "Client/Program/Source/windows/CommandState.h"

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/ui/Help.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/CommandLists.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PurgeDeletedFields.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Client/Program/Source/windows/RecordSaving.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Client/Program/Source/windows/WindowListCommands.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using L = CommandList;

constexpr std::uint16_t kFormatEditorMark = 2;
constexpr std::uint32_t kFrameSystemFirst = 0xF000;
constexpr std::uint32_t kWindowSystemFirst = 0xE000;

// The reason sits in the low byte beside the flag, so unavailable(9) is 0x4009. A reason must stay
// within kStateReasonMask, or it would spill into the bits above it.
constexpr std::uint32_t unavailable(std::uint32_t reason) { return kStateUnavailable | reason; }
constexpr std::uint32_t kEnabled = kStateEnabled;
// This is enabled, checked and first text: 0x8000 + 0x2000 + 0x0400. The counterpart 0x9800 is
// enabled, unchecked and second text: 0x8000 + 0x1000 + 0x0800.
constexpr std::uint32_t kCheckedFirst = 0xA400;
constexpr std::uint32_t kUncheckedSecond = 0x9800;
// The profile's rights to make and change formats.
constexpr std::uint32_t kFormatRights = 0x3000;

bool g_reducedMenus = false;

bool in(L list, std::uint32_t id) { return InCommandList(list, id); }

// Entries whose window is 0 stay in the list but must not count, or a single open window could
// pass the test for several windows.
int recordWindowCount() {
  int count = 0;
  for (PerWindow* p = PerWindow::first(); p != nullptr; p = p->nextPerWindow()) {
    if (p->window != 0) ++count;
  }
  return count;
}

WindowHandle mdiClientOfWindow(WindowHandle window) { return window != 0 ? GetParent(window) : 0; }

// Searches the children of the window's parent, so the window itself counts when it carries the
// mark. A window without a parent gives false.
bool formatEditorExists(WindowHandle window) {
  const WindowHandle client = mdiClientOfWindow(window);
  if (client == 0) return false;
  for (WindowHandle child : GetChildWindows(client)) {
    if (GetWindowWord(child, kRecordMarkWord) == kFormatEditorMark) return true;
  }
  return false;
}

// Null covers two cases, no database and a database without a conversation. recordWindowState
// looks at data->database as well where the difference matters.
ROpenDataFile* conversationOf(const PerWindow* data) {
  return data->database != nullptr ? data->database->conversation : nullptr;
}

// The sharing of this window's selection (ring 2) or browse position
// (ring 3) with a window in edit mode.
bool sharesWithEditing(const PerWindow* data, int ring) {
  for (PerWindow* p = PerWindow::first(); p != nullptr; p = p->nextPerWindow()) {
    // The window itself is skipped, so its own edit is not taken for a linked one.
    if (p == data || p->window == 0 || !p->inEditMode()) continue;
    if (norvane::PerWindow::sameRingKey(data, ring, p)) return true;
  }
  return false;
}

// A batch edit: edit mode at the batch stages.
bool inBatchEdit(const PerWindow* data) {
  // The comparison takes in kEditBatch and every kind with a higher value, so the order of those
  // constants matters here.
  return data->inEditMode() && data->edit.kind >= kEditBatch;
}

// Unlike the searches for another window, this one leaves none out, so a batch edit in the asking
// window counts too.
bool anyWindowInBatchEdit() {
  for (PerWindow* p = PerWindow::first(); p != nullptr; p = p->nextPerWindow()) {
    if (p->window != 0 && inBatchEdit(p)) return true;
  }
  return false;
}

// Another window on the database shows the format.
bool formatShownElsewhere(const PerWindow* data) {
  for (PerWindow* p = PerWindow::first(); p != nullptr; p = p->nextPerWindow()) {
    if (p != data && p->window != 0 && p->database == data->database && p->format == data->format)
      return true;
  }
  return false;
}

bool hasSibling(const PerWindow* data) {
  for (PerWindow* p = PerWindow::first(); p != nullptr; p = p->nextPerWindow()) {
    if (p != data && p->window != 0 && p->database == data->database) return true;
  }
  return false;
}

// The sharing level counted over all windows: 3 same browse position, 2
// same selection, 1 same database; -1 for none.
int sharingLevelOf(const PerWindow* data) {
  return data->window != 0 ? norvane::PerWindow::sharingLevel(data->window, false) : -1;
}

// Rule 14: the system commands of the record window (0xE0nn) and the
// frame (0xF0nn); 0 when the rule gives nothing.
std::uint32_t systemCommandState(std::uint32_t id, WindowHandle window, PerWindow* data) {
  // The id splits into a base and a command: 0xF020 gives base 0xF000 and command 0x020. Bits
  // above the low 16 are dropped by both masks, and another base leaves the id to the later rules.
  const std::uint32_t base = id & 0xF000;
  if (base != kFrameSystemFirst && base != kWindowSystemFirst) return 0;
  const std::uint32_t command = id & 0x0FFF;
  const bool minimised = WindowHasStyle(window, kWsMinimize);
  const bool maximised = WindowHasStyle(window, kWsMaximize);
  switch (command) {
    case 0x000:
      return minimised || maximised ? 12 : 0;
    case 0x010:
      return maximised ? 13 : 0;
    case 0x020:
      // The minimised state is tested first, so its reason wins over the editing one. Past both
      // tests the command is answered as enabled, which ends the chain for this id.
      if (minimised) return unavailable(14);
      if ((data != nullptr && data->inEditMode()) ||
          (window != 0 && GetWindowWord(window, kRecordMarkWord) == kFormatEditorMark)) {
        return unavailable(kReasonWhileEditing);
      }
      return kEnabled;
    case 0x030:
      return maximised ? 15 : 0;
    case 0x040:
      return base == kWindowSystemFirst && recordWindowCount() == 1 ? kReasonOnlyWindow : 0;
    case 0x120:
      return maximised ? 0x800 : minimised ? 0x400 : 11;
    default:
      return 0;
  }
}

// These answers do not depend on the window, so they are given before the record window's rules.
// 8912 ends here as enabled, and recordWindowState is not asked about it.
std::uint32_t programCommandState(std::uint32_t id) {
  MacroRecorder& recorder = TheMacroRecorder();
  switch (id) {
    case 9012:
    case 9014:
      return Scripting().currentMacroContext() != nullptr ? kEnabled
                                                          : unavailable(kReasonNoMacroPlaying);
    case 406:
    case 407:
    case 408:
    case 774:
    case 775:
    case 777:
    case 40137:
      return HelpFileExists() != 0 ? kEnabled : unavailable(6);
    case 8912:
      return kEnabled;
    case 9021:
      return recorder.state() == 2 ? kStateChecked : kStateUnchecked;
    case 40118:
      return kStateGreyed;
    default:
      return 0;
  }
}

// Rule 17's last part: the commands with a state of their own.
// What the window answers in edit mode (message 1056), enabled unless it
// says otherwise.
std::uint32_t EditModeAnswer(std::uint32_t id, PerWindow* data) {
  // Adds kStateEnabled only when the answer carries none of the three availability bits. An answer
  // of 0x2000 becomes 0xA000 and 0 becomes 0x8000, while 0x4024 is left as it is.
  const std::uint32_t state = EditModeCommandState(data, id);
  return (state & (kStateUnavailable | kStateEnabled | kStateGreyed)) == 0 ? state | kStateEnabled
                                                                           : state;
}

// Runs last, when no earlier rule has refused the command, and needs data that is not null. Many
// cases return literal words: 0x9000 is enabled and unchecked, 0xA000 enabled and checked.
std::uint32_t ownState(std::uint32_t id, PerWindow* data) {
  const std::int32_t records = SelectionCount(data);
  switch (id) {
    case 410:
      // 410 and 411 read the same flag from opposite sides. With kUpdateAutomaticOff set, 410 is
      // enabled and 411 is unchecked; with it clear, 410 is refused and 411 is checked.
      return (data->updateFlags & kUpdateAutomaticOff) != 0 ? kEnabled
                                                            : unavailable(kReasonAutomaticUpdate);
    case 411:
      return (data->updateFlags & kUpdateAutomaticOff) == 0 ? kCheckedFirst : kUncheckedSecond;
    case 414:
      return (data->viewFlags & kViewHighlightMatches) != 0 ? kCheckedFirst : kUncheckedSecond;
    case 509:
    case 40124:
      // 0x5800 joins unavailable, unchecked and second text, so the refused item still has a
      // defined check and wording. With reason 16 the word is 0x5810.
      if (data->idFieldShown == 0) return 0x5800 | kReasonNoExtraText;
      if (!data->extraTextOnly) return kUncheckedSecond;
      return data->splitY == 0 ? kCheckedFirst : kCheckedFirst | 1;
    case 510:
      if (data->idFieldShown == 0) return unavailable(kReasonNoExtraText);
      return data->splitY != 0 ? kCheckedFirst : kUncheckedSecond;
    case 530:
    case 531:
      if (data->currentLevel == nullptr) return 0x9000;
      return data->currentLevel->sequence.kind() != FieldSpec::kNone ? 0xA000 : 0x9000;
    case 751:
    case 759: {
      ROpenDataFile* file = conversationOf(data);
      if (file == nullptr) return 0x9000;
      const std::int32_t record = PerWindow::getCurrentRecordNumber(data);
      const int colour = id == 751 ? ROpenDataFile::kTagBlack : ROpenDataFile::kTagRed;
      // The sign is tested before the cast, because a negative record number would turn into a
      // very large unsigned one.
      return record >= 0 && file->isTagged(static_cast<std::uint32_t>(record), colour) != 0
                 ? 0xA000
                 : 0x9000;
    }
    case 755:
    case 40072:
      return kStateSecondText;
    case 765:
    case 441: {
      // A step browse set is enough by itself. Otherwise the remembered record must still be found
      // in the scan, where a result of 0 from Scan::find counts as found; -1 in undoMoveRecord
      // means that none is remembered.
      if (data->stepBrowseSet != nullptr) return kEnabled;
      Scan* scan = data->getScan();
      std::int32_t at = -1;
      if (data->undoMoveRecord != -1 && scan != nullptr &&
          Scan::find(scan, static_cast<std::uint32_t>(data->undoMoveRecord), &at) == 0) {
        return kEnabled;
      }
      return unavailable(kReasonCannotUndo);
    }
    case 812:
      // The field has two special values: -1 when nothing was deleted and 0 when the deletion has
      // been undone. Each gets its own reason, and other values leave the command enabled.
      if (data->lastDeletedRecord == -1) return unavailable(kReasonNothingDeleted);
      if (data->lastDeletedRecord == 0) return unavailable(kReasonAlreadyUndone);
      return kEnabled;
    case 813:
      if (data->inEditMode()) return unavailable(kReasonAlreadyEditing);
      return kEnabled;
    case 947:
    case 7599: {
      const int level = sharingLevelOf(data);
      if (level > 0) return level > 1 ? 0xA800 : kUncheckedSecond;
      return 0x5800 | kReasonOnlyWindowOnDatabase;
    }
    case 948:
    case 7600: {
      // The levels build on each other. At level 2 this item is checked and the one for 949 is
      // not; at level 3 both are checked; below 1 both are refused.
      const int level = sharingLevelOf(data);
      if (level >= 1) return level >= 2 ? kCheckedFirst : kUncheckedSecond;
      return 0x5800 | kReasonOnlyWindowOnDatabase;
    }
    case 949:
    case 7700: {
      const int level = sharingLevelOf(data);
      if (level >= 1) return level >= 3 ? kCheckedFirst : kUncheckedSecond;
      return 0x5800 | kReasonOnlyWindowOnDatabase;
    }
    case 1003:
    case 7900:
      return data->newRecord != nullptr ? unavailable(kReasonNewRecord) : kEnabled;
    case 1700:
      // An empty selection does not refuse 1700 while the current level's number is above 0. The
      // refusal needs zero records and no such level.
      return (data->currentLevel != nullptr && data->currentLevel->number > 0) || records > 0
                 ? kEnabled
                 : unavailable(kReasonDatabaseEmpty);
    case 851:
    case 1318:
      // The format commands need one of the profile's format rights.
      if (data->formatFile != nullptr && (data->formatFile->getRights() & kFormatRights) == 0) {
        return unavailable(kReasonUnauthorised);
      }
      // 851 stops here once the rights allow it. 1318 goes on into the next case, so it is also
      // refused while another window on the database is editing.
      if (id == 851) return kEnabled;
      [[fallthrough]];
    case 853:
    case 885:
    case 8902:
      return AnotherWindowIsEditing(data) ? unavailable(kReasonRecordBeingEdited) : kEnabled;
    case 854:
      // The native format has no name; a format another window shows stays.
      if (data->format == nullptr || data->format->getName(nullptr) == 0) {
        return unavailable(kReasonNativeFormat);
      }
      if (formatShownElsewhere(data)) return unavailable(kReasonFormatInUse);
      return kEnabled;
    case 855:
      // Only the format this window deleted last can come back.
      return data->deletedFormat != nullptr ? kEnabled : unavailable(kReasonNothingDeleted);
    case 127:
      return PurgeDeletedFieldsDialog(0, FormatFileOf(data)) ? kEnabled
                                                             : unavailable(kReasonNoDeletedFields);
    case 40139:
      // The format's name is the database's help name.
      return data->format != nullptr && data->format->getName(nullptr) > 0 ? kEnabled
                                                                           : unavailable(6);
    default:
      // An id without a case here is enabled by default, so a new command needs either a case or a
      // list entry if it can ever be unavailable.
      return data->inEditMode() ? EditModeAnswer(id, data) : kEnabled;
  }
}

// Rule 17 for a record window.
std::uint32_t recordWindowState(std::uint32_t id, PerWindow* data) {
  // Each test returns at once, so a lost connection is reported before missing records, and
  // missing records before a missing format. The data must not be null; GetCommandState has dealt
  // with that case.
  ROpenDataFile* file = conversationOf(data);
  const bool needsDatabase = in(L::kNeedsDatabase, id) || (id >= 1701 && id <= 1770);
  // Only a database without its conversation counts as disconnected. A window with no database at
  // all passes here, and the later rules deal with it.
  if (data->database != nullptr && file == nullptr && needsDatabase) {
    return 0x5000 | kReasonServerDisconnected;
  }
  if ((id == 819 || id == 810) && Scripting().currentMacroContext() != nullptr &&
      inBatchEdit(data)) {
    return unavailable(kReasonMacroRunning);
  }
  if (in(L::kValidationPick, id) && !data->inEditMode()) return 0x5000 | kReasonNotThisField;
  if (in(L::kValidate, id)) {
    // The switch for all validation is read before the validator, so kReasonValidationOff wins
    // even where the database has no rules.
    if (GetDisableValidation() != 0) return 0x5000 | kReasonValidationOff;
    // The validator is built when edit mode starts; before, its rules are
    // not known and the command stays available.
    RecordValidator* validator = data->inEditMode() ? data->validator() : nullptr;
    if (validator != nullptr && !validator->hasEntries()) return 0x5000 | kReasonNoValidationRules;
  }
  if (in(L::kSelectionNonEmpty, id) && !data->inEditMode() &&
      (data->currentLevel == nullptr || SelectionCount(data) == 0)) {
    return unavailable(kReasonNoRecords);
  }
  if (in(L::kCurrentRecord, id)) {
    if (data->currentLevel == nullptr || SelectionCount(data) == 0) {
      return unavailable(kReasonNoRecords);
    }
    // The selection holds records at this point, so a negative number is reported as a deleted
    // record and not as an empty selection.
    if (PerWindow::getCurrentRecordNumber(data) < 0) return unavailable(kReasonRecordDeleted);
  }
  if (in(L::kBlackTags, id) && ROpenDataFile::countTagged(file, ROpenDataFile::kTagBlack) == 0) {
    return unavailable(kReasonNothingTagged);
  }
  if (in(L::kRedTags, id) && ROpenDataFile::countTagged(file, ROpenDataFile::kTagRed) == 0) {
    return unavailable(kReasonNothingTagged);
  }
  if (in(L::kAlso, id) &&
      (data->currentLevel == nullptr || data->currentLevel->history == nullptr)) {
    return unavailable(kReasonLastNotSelect);
  }
  // Level number 0 has no selection step to take back, so it is refused like a missing level.
  if (in(L::kUndoLevel, id) && (data->currentLevel == nullptr || data->currentLevel->number == 0)) {
    return unavailable(kReasonNoSelections);
  }
  if (in(L::kWritesDatabase, id)) {
    // Without a conversation nothing can be written, and this is reported as read-only. For a
    // read-only database the sample flag merely picks the more exact reason.
    if (file == nullptr) return unavailable(kReasonDatabaseReadOnly);
    if ((file->flags() & ROpenDataFile::kReadOnly) != 0) {
      return unavailable((file->flags() & ROpenDataFile::kSampleDatabase) != 0
                             ? kReasonSampleReadOnly
                             : kReasonDatabaseReadOnly);
    }
    // 8915 passes this test so that one writing command is left for such a database. It has still
    // had to pass the read-only test above.
    if ((file->stateFlags() & ROpenDataFile::kStateNeedsRebuild) != 0 && id != 8915) {
      return unavailable(kReasonNeedsRebuild);
    }
  }
  if (in(L::kWritesFormatFile, id) && data->formatFile == nullptr) {
    return unavailable(kReasonFormatFileReadOnly);
  }
  if (in(L::kEditableFormat, id) && LayoutOnlyDisplays(data)) {
    return unavailable(kReasonFormatNotEditable);
  }
  if (in(L::kImages, id)) {
    const formats::Format* layout = LayoutOf(data);
    if (layout == nullptr || layout->keyField() == -1) return unavailable(kReasonNoImages);
  }
  if (in(L::kEditOnly, id) && !data->inEditMode()) return unavailable(kReasonNotEditing);
  if (in(L::kNoBatch, id) && inBatchEdit(data)) return unavailable(kReasonNotInBatch);
  if (in(L::kSelectionChange, id) && sharesWithEditing(data, 2)) {
    return unavailable(kReasonLinkedEditing);
  }
  if (in(L::kPositionChange, id) && sharesWithEditing(data, 3)) {
    return unavailable(kReasonLinkedEditing);
  }
  if (in(L::kNeedsSibling, id) && !hasSibling(data)) {
    return unavailable(kReasonOnlyWindowOnDatabase);
  }
  // Either kind of follower is enough. Without one, both commands are refused here, and ownState
  // does not get to show the automatic update setting.
  if ((id == 410 || id == 411) && !data->hasRecordFollowers() && !data->hasSelectionFollowers()) {
    return unavailable(kReasonNothingDepends);
  }
  // The reason byte stays 0 here, so code that looks up a reason text must cope with a refusal
  // that has none.
  if (id == 1708 && data->stepBrowseSet == nullptr) return kStateUnavailable;
  const bool needsFormat = in(L::kNeedsFormat, id) || (id >= 1701 && id <= 1770);
  if (needsFormat && data->format == nullptr) return 0x5000 | kReasonDesignFormatFirst;
  // This comes before ownState so that the edit mode's answer replaces the cases there. Ids
  // without a case reach EditModeAnswer through its default branch anyway.
  if (data->inEditMode() && IsEditModeStateCommand(id)) return EditModeAnswer(id, data);
  return ownState(id, data);
}

}  // namespace

// Looks up the record window's data from the handle. A caller that already holds the data can use
// the other overload and save the lookup.
std::uint32_t GetCommandState(std::uint32_t id, WindowHandle window) {
  return GetCommandState(id, window, PerWindow::fromWindow(window));
}

std::uint32_t GetCommandState(std::uint32_t id, WindowHandle window, PerWindow* data) {
  // Rule 1: the save keys stand for what the toolbar's save buttons carry.
  if (id == kCommandSaveRecordKey || id == kCommandSaveAsNewKey) {
    const bool save = id == kCommandSaveRecordKey;
    const std::uint32_t mapped =
        CommandOverrides::find(save ? kSaveActionSaveRecord : kSaveActionSaveAsNew);
    // The carried command is used only when there is one and it differs from the key's own id.
    // Otherwise the key falls back to the plain save command, so it cannot stand for itself.
    id = mapped != 0 && mapped != id ? mapped : save ? kCommandSaveRecord : kCommandSaveAsNew;
  }
  // Taken after the save keys are replaced and before the block is, so a later difference between
  // asked and id marks a window-list command.
  const std::uint32_t asked = id;
  // Rule 2: a window-list id counts as its block in the lists.
  if (IsWindowListCommand(id)) id = WindowListRangeBase(id);
  if (id == 0) return 0;
  // Rule 3: nothing while a macro, the program or the window waits.
  if (Scripting().macroWaitsOnFrameThread()) {
    // The mask lets a system command match even when higher bits are set: 0xFFFFF060 is tested as
    // 0xF060.
    return in(L::kMacroWait, id & 0xFFFF) ? kEnabled : unavailable(kReasonMacroRunning);
  }
  // This comes before the system commands, so a pending operation refuses them as well. Without
  // record data only the program's own operation is looked at.
  if (BusyOperation() != nullptr || (data != nullptr && data->runningCommand() != nullptr)) {
    return unavailable(kReasonWaitingForServer);
  }
  const bool macroRuns = Scripting().currentMacroContext() != nullptr;
  if (id == 815 && macroRuns) return unavailable(kReasonMacroRunning);
  if (in(L::kBackup, id)) return unavailable(kReasonNotImplemented);
  if (data != nullptr && in(L::kMaintenance, id) && data->formatFile != nullptr &&
      data->formatFile->currentProfile() != 0) {
    return unavailable(kReasonUnauthorised);
  }
  // A window without a format file has no profile to ask, so the rights test is passed over. With
  // one, a single shared bit is enough.
  if (const std::uint32_t mask = CommandRightsMask(id);
      mask != 0 && data != nullptr && data->formatFile != nullptr &&
      (data->formatFile->getRights() & mask) == 0) {
    return unavailable(kReasonUnauthorised);
  }
  if (in(L::kSeveralWindows, id) && recordWindowCount() < 2) return unavailable(kReasonOnlyWindow);
  if (in(L::kMacro, id) && window != 0 && formatEditorExists(window)) {
    return unavailable(kReasonFormatEditorActive);
  }
  MacroRecorder& recorder = TheMacroRecorder();
  const int recorderState = recorder.state();
  if (recorderState == 1 && in(L::kNotRecordable, id)) return unavailable(kReasonRecording);
  // 815 and 865 are refused in every recorder state but 0, while the list above applies in state 1
  // alone. In state 2 an id such as 843 therefore passes and 815 does not.
  if (recorderState != 0 && (id == 815 || id == 865)) return unavailable(kReasonRecording);
  // Rule 11: no macro recording starts while a batch edit runs.
  if ((id == 9002 || id == 9013) && window != 0 && anyWindowInBatchEdit()) {
    return unavailable(kReasonBatchActive);
  }
  // Rule 12: pointing at a window needs a mouse.
  if (in(L::kPicking, id) && GetSystemMetrics(kSmCMouseButtons) == 0) {
    return unavailable(kReasonNeedsMouse);
  }
  // Rule 13: the check of the window the id names.
  if (asked != id) {
    const std::int32_t check = CheckWindowListCommand(asked, data);
    // The check returns a reason, a check mark or 0. 0 becomes 0x1000 and then 0x9000, enabled and
    // unchecked; 0x2000 becomes 0xA000; reason 44 becomes 0x102C and then 0x502C, because bits
    // outside the two check bits mean a refusal.
    std::uint32_t answer = static_cast<std::uint32_t>(check);
    if ((answer & kStateChecked) == 0) answer |= kStateUnchecked;
    if ((answer & ~0x3000u) != 0) return answer | kStateUnavailable;
    return answer | kStateEnabled;
  }
  if (const std::uint32_t state = systemCommandState(id, window, data); state != 0) return state;
  if (const std::uint32_t state = programCommandState(id); state != 0) return state;
  // A format editor has no PerWindow data and is asked by message instead. An answer of 0 leaves
  // the command to the default below.
  if (data == nullptr && IsFormatEditorWindow(window)) {
    const auto state = static_cast<std::uint32_t>(SendMessage(window, kChildCommandState, id, 0));
    if (state != 0) return state;
  }
  // The remaining rules read the record window's data, so without it whatever has come this far is
  // enabled.
  if (data == nullptr) return kEnabled;
  return recordWindowState(id, data);
}

bool IsFormatEditorWindow(WindowHandle window) {
  return window != 0 && GetWindowWord(window, kRecordMarkWord) == kFormatEditorMark;
}

// Tests the one refusal bit, not kStateEnabled, because states such as a bare kStateChecked count
// as available. Null data asks as for no window.
bool IsCommandEnabledIn(PerWindow* data, std::uint32_t id) {
  const WindowHandle window = data != nullptr ? data->window : 0;
  return (GetCommandState(id, window, data) & kStateUnavailable) == 0;
}

// Windows are matched by their database pointer. A window without a database gives false at once,
// so two such windows are not taken for sharing one.
bool AnotherWindowIsEditing(const PerWindow* data) {
  if (data == nullptr || data->database == nullptr) return false;
  for (PerWindow* p = PerWindow::first(); p != nullptr; p = p->nextPerWindow()) {
    if (p != data && p->window != 0 && p->database == data->database && p->inEditMode()) {
      return true;
    }
  }
  return false;
}

// Both 921 and 929 belong to the excluded range.
bool IsCommandExcludedFromLists(std::uint32_t id) {
  return IsWindowListCommand(id) || (id >= 921 && id <= 929);
}

// Only the flag is stored; the call changes no menu by itself.
void SetReducedMenuMode(bool on) { g_reducedMenus = on; }
bool ReducedMenuMode() { return g_reducedMenus; }

}  // namespace norvane::windows
