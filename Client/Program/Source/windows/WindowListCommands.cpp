/*
 * Turns a command id from one of the window-list blocks into an action between the asking window
 * and another record window. CallRange finds the block for the id, resolves the id to the other
 * window, and calls the block's callback first as a check and then, if that allows it, as the
 * action. The give and fetch callbacks share one worker per subject and differ only in which
 * window is source and which is target. The Same links live in ring 2 (selection) and ring 3
 * (browse position), and the menu callbacks and SetSameAs join those rings through the same link
 * functions.
 */
#include "Client/Program/Source/windows/WindowListCommands.h"

#include <array>
#include <string>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/SearchCommandHandler.h"
#include "Client/Program/Source/search/dialogs/SearchCommandIds.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Include (1705) of another window's selection (kind 8).
constexpr std::uint32_t kCommandMergeWindow = 1785;
using selection::kNoContextField;

constexpr std::uint32_t kSetFontSetFromOther = 1;
constexpr std::uint32_t kViewAppearanceFromOther = 0x2;
constexpr WParam kFormatKeepPrevious = 2;

// The listed windows are the others: the walk starts at the active one.
bool notActive(WindowHandle window) { return !IsActiveChild(window); }

// The mode written is the state self ends in, not the step taken: leaving a shared browse position
// records 1, because the selection is still shared.
void recordSameAs(PerWindow* other, int mode) {
  MacroRecorder& recorder = TheMacroRecorder();
  if (recorder.notRecording()) return;
  const std::u16string title = GetWindowText(other->window);
  recorder.appendText("SetSameAs ");
  recorder.appendQuoted(title.c_str());
  recorder.appendText(mode == 0 ? ",0" : mode == 1 ? ",1" : ",2");
  recorder.endStatement(0);
}

// The check refuses nothing. In the action the flag goes up before the message, so it is already
// set while the target handles the new font set.
std::int32_t appearance(PerWindow* source, PerWindow* target, bool check) {
  if (check) return 0;
  target->viewFlags |= kViewAppearanceFromOther;
  SendMessage(target->window, kRecordSetFontSet, kSetFontSetFromOther,
              reinterpret_cast<LParam>(source->fontSet()));
  return 0;
}

std::int32_t format(PerWindow* source, PerWindow* target, bool check) {
  // Tested ahead of the check's return, so the greyed item and the action get the same answer.
  if (LayoutOnlyDisplays(source) && target->inEditMode()) return kLinkDisplayOnlyToEditing;
  if (check) return 0;
  SendMessage(target->window, kRecordChangeFormat, reinterpret_cast<WParam>(source->format),
              static_cast<LParam>(kFormatKeepPrevious));
  return 0;
}

std::int32_t selectionLink(PerWindow* source, PerWindow* target, bool check) {
  if (target->inEditMode()) return kLinkTargetEditing;
  // The level is tested against the target before anything changes, because the action hands this
  // very level to the target's windows.
  if (selection::IsCircularLink(source->currentLevel, target)) return kLinkCircular;
  if (check) return 0;
  EndStepBrowseMode(target);
  // The whole of the target's ring 2 gets the level. Those windows share one selection, and a
  // message to the target alone would leave the others on the old one.
  SendToRingWindows(target->window, 2, 0, kRecordLevelChanged, 0,
                    reinterpret_cast<LParam>(source->currentLevel));
  History().followActive(target->window);
  return 0;
}

std::int32_t browsePosition(PerWindow* source, PerWindow* target, bool check) {
  if (target->inEditMode()) return kLinkTargetEditing;
  // The action needs a record number from the source, so a source busy with a new record is
  // refused.
  if (source->newRecord != nullptr) return kLinkNoRecord;
  if (check) return 0;
  EndStepBrowseMode(target);
  // The result is not passed on: when the record can't be reached the user has already been told,
  // and the status stays 0.
  GoToRecordOrTell(target, PerWindow::getCurrentRecordNumber(source), kTextGoToRecordCaption);
  return 0;
}

std::int32_t giveAppearance(PerWindow* self, PerWindow* other, bool check) {
  return appearance(self, other, check);
}
std::int32_t fetchAppearance(PerWindow* self, PerWindow* other, bool check) {
  return appearance(other, self, check);
}
std::int32_t giveFormat(PerWindow* self, PerWindow* other, bool check) {
  return format(self, other, check);
}
// With the windows swapped, the worker's edit-mode refusal looks at self, the window that asked.
std::int32_t fetchFormat(PerWindow* self, PerWindow* other, bool check) {
  return format(other, self, check);
}
std::int32_t giveSelection(PerWindow* self, PerWindow* other, bool check) {
  return selectionLink(self, other, check);
}
std::int32_t fetchSelection(PerWindow* self, PerWindow* other, bool check) {
  return selectionLink(other, self, check);
}
std::int32_t givePosition(PerWindow* self, PerWindow* other, bool check) {
  return browsePosition(self, other, check);
}
std::int32_t fetchPosition(PerWindow* self, PerWindow* other, bool check) {
  return browsePosition(other, self, check);
}

// Merge: the other window's records join this window's selection (Include
// of another window's selection), run as a search command of this window.
std::int32_t merge(PerWindow* self, PerWindow* other, bool check) {
  if (check) return 0;
  // Step browsing ends first, as the command is about to change this window's selection.
  EndStepBrowseMode(self);
  selection::SearchOperation* operation = nullptr;
  if (selection::CreateSearchCommand(self->window, kCommandMergeWindow, kNoContextField,
                                     other->window, &operation) == S_OK) {
    ExecuteCommand(operation);
  }
  return 0;
}

// Works as a toggle. When the windows already share ring 2 both passes answer kLinkAlreadySame,
// and the action pass undoes the link; CallRange lets that status through for this reason.
std::int32_t sameSelection(PerWindow* self, PerWindow* other, bool check) {
  if (PerWindow::sameRingKey(self, 2, other)) {
    if (!check) UnlinkSameSelection(self, other);
    return kLinkAlreadySame;
  }
  if (selection::IsCircularLink(other->currentLevel, self)) return kLinkCircular;
  if (!check) LinkSameSelection(self, other);
  return 0;
}

std::int32_t sameBrowsePosition(PerWindow* self, PerWindow* other, bool check) {
  if (PerWindow::sameRingKey(self, 3, other)) {
    if (!check) UnlinkSameBrowsePosition(self, other);
    return kLinkAlreadySame;
  }
  // A browse position can be shared only on top of a shared selection, so windows outside one ring
  // 2 are turned away here. SetSameAs keeps the same rule by joining ring 2 first.
  if (!PerWindow::sameRingKey(self, 2, other)) return kLinkNotSameRing;
  if (other->newRecord != nullptr) return kLinkNoRecord;
  if (!check) LinkSameBrowsePosition(self, other);
  return 0;
}

CommandRange MakeRange(std::uint32_t first, int ring, WindowListCallback callback) {
  CommandRange range;
  range.list = WindowListDescriptor{first, kWindowListIdCount, ring, notActive, nullptr};
  range.callback = callback;
  return range;
}

// Built on first use and kept for the life of the program. Registration passes out the addresses
// of the descriptors inside, so the elements must not move or be replaced, and unregistering has
// to pass the same addresses.
std::array<CommandRange, 11>& Ranges() {
  static std::array<CommandRange, 11> ranges = {
      MakeRange(kGiveAppearanceFirst, 0, giveAppearance),
      MakeRange(kFetchAppearanceFirst, 0, fetchAppearance),
      MakeRange(kGiveFormatFirst, 1, giveFormat),
      MakeRange(kFetchFormatFirst, 1, fetchFormat),
      MakeRange(kGiveSelectionFirst, 1, giveSelection),
      MakeRange(kFetchSelectionFirst, 1, fetchSelection),
      MakeRange(kGiveBrowsePositionFirst, 1, givePosition),
      MakeRange(kFetchBrowsePositionFirst, 1, fetchPosition),
      MakeRange(kMergeFirst, 1, merge),
      MakeRange(kSameSelectionFirst, 1, sameSelection),
      MakeRange(kSameBrowsePositionFirst, 1, sameBrowsePosition),
  };
  return ranges;
}

const CommandRange* RangeOf(std::uint32_t id) {
  for (const CommandRange& range : Ranges()) {
    // The first test keeps the unsigned subtraction from wrapping. With base 8101, id 8150 gives
    // 49 and matches, while 8200 gives 99 and does not.
    if (id >= range.list.baseId && id - range.list.baseId < range.list.idCount) return &range;
  }
  return nullptr;
}

// The range's window for the id, as long as it is a record window and
// not the one asking.
PerWindow* ChosenWindow(const CommandRange& range, std::uint32_t id, PerWindow* self) {
  PerWindow* other = PerWindow::fromWindow(FindWindowForListItem(&range.list, id));
  return other != self ? other : nullptr;
}

std::int32_t CallRange(std::uint32_t id, PerWindow* self, bool check) {
  const CommandRange* range = RangeOf(id);
  if (range == nullptr || self == nullptr) return 0;
  PerWindow* other = ChosenWindow(*range, id, self);
  if (other == nullptr) return 0;
  // Held over both calls: the action sends messages and may show a message box, and the other
  // window could be closed meanwhile.
  other->addRef();
  // The check runs for the action too. A status such as kLinkCircular then ends the command and is
  // returned as it is.
  std::int32_t status = range->callback(self, other, true);
  // A Same link that holds is undone by its action.
  if (!check && (status == 0 || status == kLinkAlreadySame))
    status = range->callback(self, other, false);
  other->release();
  return status;
}

}  // namespace

void RegisterCommandRanges() {
  for (CommandRange& range : Ranges()) RegisterWindowList(&range.list);
}

void UnregisterCommandRanges() {
  for (CommandRange& range : Ranges()) UnregisterWindowList(&range.list);
}

bool IsWindowListCommand(std::uint32_t id) { return RangeOf(id) != nullptr; }

// Maps all ids of a block to one number. Blocks start at 01 of a hundred and hold 99 ids, so the
// number before the base lies in no block: 8150 gives 8100, and 8100 gives itself.
std::uint32_t WindowListRangeBase(std::uint32_t id) {
  const CommandRange* range = RangeOf(id);
  return range != nullptr ? range->list.baseId - 1 : id;
}

bool FillCommandRangeMenu(MenuHandle menu) {
  if (GetMenuItemCount(menu) <= 0) return false;
  // The first item tells which block the submenu belongs to, so it must carry an id of that block.
  // GetMenuItemID gives -1 for an item that opens a submenu, which must not reach the unsigned
  // cast.
  const int first = GetMenuItemID(menu, 0);
  const CommandRange* range = first >= 0 ? RangeOf(static_cast<std::uint32_t>(first)) : nullptr;
  if (range == nullptr) return false;
  FillWindowListMenu(&range->list, menu);
  return true;
}

std::int32_t CheckWindowListCommand(std::uint32_t id, PerWindow* self) {
  return CallRange(id, self, true);
}

std::int32_t RunWindowListCommand(std::uint32_t id, PerWindow* self) {
  return CallRange(id, self, false);
}

// Callers must have ruled out a circular level, since it is not tested here. The ring is joined
// before the level is applied, and only an active window is refreshed at once.
void LinkSameSelection(PerWindow* self, PerWindow* other) {
  EndStepBrowseMode(self);
  PerWindow::joinRings(self->window, 2, other->window);
  recordSameAs(other, 1);
  self->applyLevel(other->currentLevel);
  if (IsActiveChild(self->window)) self->refresh();
  History().followActive(self->window);
}

void UnlinkSameSelection(PerWindow* self, PerWindow* other) {
  // The window keeps a level of its own, a copy of the shared one.
  if (Level* copy = self->currentLevel != nullptr ? Level::duplicate(self->currentLevel) : nullptr;
      copy != nullptr) {
    // The window gets its copy before it leaves the ring, and the release then drops this
    // function's own reference. Without a current level there is nothing to copy and only the ring
    // is left.
    selection::SetCurrentLevel(self, copy);
    Level::release(copy);
  }
  PerWindow::unlink(self, 2);
  recordSameAs(other, 0);
}

void LinkSameBrowsePosition(PerWindow* self, PerWindow* other) {
  EndStepBrowseMode(self);
  PerWindow::joinRings(self->window, 3, other->window);
  recordSameAs(other, 2);
  // The step-browse set goes over before the move below, so that self looks for the record with
  // the same set in place as other.
  if (other->stepBrowseSet != nullptr) {
    SendMessage(self->window, kRecordStepBrowse,
                static_cast<WParam>(other->stepBrowseKind & 0xFF) | kStepBrowseNotPassedOn,
                reinterpret_cast<LParam>(other->stepBrowseSet));
  }
  GoToRecordOrTell(self, PerWindow::getCurrentRecordNumber(other), kTextGoToRecordCaption);
}

void UnlinkSameBrowsePosition(PerWindow* self, PerWindow* other) {
  // Ring 2 is left alone, so the windows go on sharing the selection.
  PerWindow::unlink(self, 3);
  recordSameAs(other, 1);
}

PerWindow* RecordWindowTitled(std::u16string_view name) {
  for (PerWindow* p = PerWindow::first(); p != nullptr; p = p->nextPerWindow()) {
    if (p->window != 0 && GetWindowText(p->window) == name) return p;
  }
  return nullptr;
}

HRESULT SetSameAs(PerWindow* self, std::u16string_view name, int mode) {
  if (mode < 0 || mode > 2) return E_INVALIDARG;
  PerWindow* other = RecordWindowTitled(name);
  if (other == nullptr) return kHresultNoSuchWindow;
  // Comes after the lookup, so an unknown name fails even with mode 0.
  if (other == self || mode == 0) return S_OK;
  if (other->database != self->database) return kHresultOtherDatabase;
  if (mode == 1 && PerWindow::sameRingKey(self, 3, other)) {
    PerWindow::unlink(self, 3);
    return S_OK;
  }
  // Mode 2 passes through mode 1: windows with nothing in common first share the selection here
  // and then the browse position below.
  if (!PerWindow::sameRingKey(self, 2, other)) {
    if (selection::IsCircularLink(other->currentLevel, self)) return kHresultCircular;
    LinkSameSelection(self, other);
  }
  if (mode == 2 && !PerWindow::sameRingKey(self, 3, other)) {
    if (other->newRecord != nullptr) return kHresultNewRecord;
    LinkSameBrowsePosition(self, other);
  }
  return S_OK;
}

int SameAsState(PerWindow* self, PerWindow* other) {
  // The stronger link is asked first, because windows that share a browse position normally share
  // the selection too and would otherwise answer 1.
  if (self == other || PerWindow::sameRingKey(self, 3, other)) return 2;
  if (self->database == other->database && PerWindow::sameRingKey(self, 2, other)) return 1;
  return 0;
}

bool GoToRecordOrTell(PerWindow* window, std::int32_t record, std::uint32_t caption) {
  if (SendMessage(window->window, kRecordGoTo, kGoToRecordNumber, record) != 0) return true;
  ShowInstalledMessageBox(window->window, 0, LoadUiText(kTextRecordNotFound).c_str(),
                          LoadUiText(caption).c_str(), kMbOk | kMbIconHand);
  return false;
}

}  // namespace norvane::windows
