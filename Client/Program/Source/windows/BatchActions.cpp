// The action list of a batch: what the user did to the first record,
// recorded while edit mode records, and replayed on every later record.

#include <new>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/windows/BatchEdit.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

constexpr int kFirstActionCapacity = 10;
constexpr int kActionGrowth = 18;
constexpr std::uint32_t kReplayMarker = 0x8000;

// Tests: the nth growth of an action list from now fails.
int g_failGrowthIn = 0;

// Returns null instead of throwing. The test counter is decremented for every allocation made
// here, the first array of StartActionList included: a counter of 1 fails the next call, 2 the one
// after it.
BatchAction* NewActions(int capacity) {
  if (g_failGrowthIn > 0 && --g_failGrowthIn == 0) return nullptr;
  return new (std::nothrow) BatchAction[static_cast<std::size_t>(capacity)];
}

// Room for one more action: the array grows to count + 18 once fewer than
// two entries are free. False when memory runs out.
bool MakeRoom(BatchData& batch) {
  // With the first capacity of 10, eight actions still leave two entries free; at nine the array
  // grows to 27, and at 26 to 44. The old array is deleted after the new one is filled, so a
  // failed allocation leaves the recorded actions usable.
  if (batch.capacity - batch.count >= 2) return true;
  const int capacity = batch.count + kActionGrowth;
  BatchAction* grown = NewActions(capacity);
  if (grown == nullptr) return false;
  for (int i = 0; i < batch.count; ++i) grown[i] = batch.actions[i];
  delete[] batch.actions;
  batch.actions = grown;
  batch.capacity = capacity;
  return true;
}

// GetKeyState returns a negative value while the key is held down.
std::uint32_t KeyFlags() {
  std::uint32_t flags = 0;
  if (GetKeyState(kVkShift) < 0) flags |= kActionShift;
  if (GetKeyState(kVkControl) < 0) flags |= kActionCtrl;
  return flags;
}

// Input counts as the user's own only in edit mode, while recording, outside a replay and with no
// macro context. Without the replay test a replayed message would be appended to the very list
// being played.
bool RecordsActions(const PerWindow* window) {
  const std::uint32_t flags = window->edit.batchFlags;
  return window->inEditMode() && (flags & kBatchRecording) != 0 && (flags & kBatchReplaying) == 0 &&
         Scripting().currentMacroContext() == nullptr;
}

// Out of memory: the user told, recording stopped with what it has.
void RecordingFull(PerWindow* window) {
  (void)MessageBoxRes(window->window, kTextBatchOutOfMemory, kTextBatchOutOfMemoryCaption,
                      kMbOk | kMbIconExclamation);
  PerWindow::stopRecording(window, false);
}

// Adds one action at the end. On false the list has not taken the action, and an object in its
// lParam still belongs to the caller.
bool Append(PerWindow* window, const BatchAction& action) {
  BatchData& batch = window->edit.batch;
  if (!MakeRoom(batch)) {
    RecordingFull(window);
    return false;
  }
  batch.actions[batch.count++] = action;
  return true;
}

// The field the caret moved to since the last input, so that a replay
// starts the next input in the same field.
bool AppendFieldMove(PerWindow* window) {
  EditState& edit = window->edit;
  if ((edit.batchFlags & kBatchFieldMoved) == 0) return true;
  // Cleared before the move is added, so one caret move gives one entry even if adding it fails.
  edit.batchFlags &= ~kBatchFieldMoved;
  BatchAction move;
  move.message = kMsgCommand;
  move.wParam = kCommandGoToFieldIn;
  move.lParam = window->caretField();
  return Append(window, move);
}

// The Shift and Ctrl keys as an action had them, for the replay of one
// action; the destructor gives the keyboard's back.
class ReplayedKeys {
 public:
  // The real key states are read in the initializer list, before the body overwrites them; the
  // destructor can then put them back however the replay step ends.
  explicit ReplayedKeys(std::uint32_t flags)
      : shift_(GetKeyState(kVkShift) < 0), control_(GetKeyState(kVkControl) < 0) {
    NoteKeyState(kVkShift, (flags & kActionShift) != 0);
    NoteKeyState(kVkControl, (flags & kActionCtrl) != 0);
  }
  ~ReplayedKeys() {
    NoteKeyState(kVkShift, shift_);
    NoteKeyState(kVkControl, control_);
  }
  ReplayedKeys(const ReplayedKeys&) = delete;
  ReplayedKeys& operator=(const ReplayedKeys&) = delete;

 private:
  bool shift_;
  bool control_;
};

}  // namespace

// The list owns the objects its entries point to: where kActionObject is set, lParam is a
// BatchActionObject to delete. They have to go before the array that holds their pointers.
void BatchData::clear() {
  for (int i = 0; i < count; ++i) {
    if ((actions[i].flags & kActionObject) != 0)
      delete reinterpret_cast<BatchActionObject*>(actions[i].lParam);
  }
  delete[] actions;
  actions = nullptr;
  capacity = 0;
  count = 0;
  resumeCount = 0;
}

// Drops an earlier list first. If memory runs out kBatchActionList is not set here, and without
// that flag resumeRecording does nothing.
bool StartActionList(PerWindow* window) {
  BatchData& batch = window->edit.batch;
  batch.clear();
  batch.actions = NewActions(kFirstActionCapacity);
  if (batch.actions == nullptr) return false;
  batch.capacity = kFirstActionCapacity;
  window->edit.batchFlags |= kBatchActionList;
  return true;
}

void FailActionGrowthForTests(int nth) { g_failGrowthIn = nth; }

// Brings in whatever the record copy still lacks and waits for it, so the caller can go on as if
// the fetch were synchronous. progress may be null. A record that turns out deleted or unavailable
// gives kStatusObjectMissing even though the request itself succeeded.
Status FetchBatchRecord(PerWindow* window, ProgressDisplay* progress) {
  RECHDR* copy = window->edit.recordCopy;
  if (copy == nullptr || copy->recordCopy == nullptr) return kStatusObjectMissing;
  RRECREQUEST* requester = nullptr;
  Status status = copy->recordCopy->newRequester(&requester, nullptr);
  if (status != kStatusOk) return status;
  if (progress != nullptr) progress->begin(kTextBatchReadingRecord);
  requester->wantAll();
  status = requester->requestMissing();
  // requestMissing can succeed with the answer still on its way; the wait is needed only then.
  if (status == kStatusOk && StatusState(requester->status()) != kStateDone) {
    status = WaitForConversation(requester, progress);
  }
  if (progress != nullptr) progress->end();
  requester->Release();
  if (status == kStatusOk && RECHDR::isDeletedOrUnavailable(copy)) status = kStatusObjectMissing;
  return status;
}

void PerWindow::resumeRecording(PerWindow* window) {
  EditState& edit = window->edit;
  if ((edit.batchFlags & kBatchActionList) == 0) return;
  edit.batchFlags |= kBatchRecording;
  edit.batchFlags &= ~kBatchFieldMoved;
  // Marks where this stretch of recording begins. With 5 actions listed and 3 more recorded,
  // stopRecording with restore goes back from 8 to 5.
  edit.batch.resumeCount = edit.batch.count;
}

void PerWindow::stopRecording(PerWindow* window, bool restore) {
  EditState& edit = window->edit;
  edit.batchFlags &= ~kBatchRecording;
  if (!restore) return;
  BatchData& batch = edit.batch;
  // The objects of the dropped entries are deleted before count shrinks, since clear() walks only
  // up to count and would not reach them afterwards.
  for (int i = batch.resumeCount; i < batch.count; ++i) {
    if ((batch.actions[i].flags & kActionObject) != 0)
      delete reinterpret_cast<BatchActionObject*>(batch.actions[i].lParam);
  }
  if (batch.count > batch.resumeCount) batch.count = batch.resumeCount;
}

bool PerWindow::recordAction(PerWindow* window, std::uint32_t message, WParam wParam,
                             LParam lParam) {
  if (window == nullptr || !RecordsActions(window)) return false;
  // The field move is listed ahead of the input it belongs to, so a replay puts the caret in place
  // first. Recording is checked again after it.
  if (!AppendFieldMove(window) || !RecordsActions(window)) return false;
  BatchAction action;
  action.message = message;
  action.wParam = wParam;
  action.lParam = lParam;
  if (message == kMsgKeyDown || message == kMsgChar) action.flags = KeyFlags();
  return Append(window, action);
}

// Takes over the object in every case: the list owns it on success, and it is deleted here on
// failure. The caller must not use it after the call.
bool PerWindow::recordObjectAction(PerWindow* window, BatchActionObject* object) {
  if (object == nullptr) return false;
  bool recorded = window != nullptr && RecordsActions(window) && AppendFieldMove(window) &&
                  RecordsActions(window);
  if (recorded) {
    BatchAction action;
    action.lParam = reinterpret_cast<LParam>(object);
    action.flags = kActionObject;
    recorded = Append(window, action);
  }
  if (!recorded) delete object;
  return recorded;
}

// Plays the list on the current record and returns 0, or -1 when the record can't be fetched or an
// object action fails. An empty list returns 0 without fetching anything.
int PerWindow::replayActions(WindowHandle handle, PerWindow* window, ProgressDisplay* progress) {
  EditState& edit = window->edit;
  BatchData& batch = edit.batch;
  if (batch.count == 0) return 0;
  if (FetchBatchRecord(window, progress) != kStatusOk) return -1;
  const bool inExtraText = (edit.flags & kEditInExtraText) != 0;
  // kBatchToggled holds whether the first record was in its extra text when the batch began. If
  // this record is on the other side, it is switched first, so the actions meet the same starting
  // point.
  if (inExtraText != ((edit.batchFlags & kBatchToggled) != 0)) {
    SendMessage(handle, kRecordExtraText, 1, 0);
  }
  edit.batchFlags |= kBatchReplaying | kBatchUnderWay;
  batch.replayMarker = kReplayMarker;
  edit.flags &= ~(kEditOverwrite | kEditTextOperations);
  int result = 0;
  // The list may not change while it plays: an action that records is
  // not recorded (kBatchReplaying), so count and array stay as they are.
  for (int i = 0; i < batch.count && window->inEditMode(); ++i) {
    // The keys object lives for one pass of the loop, so Shift and Ctrl are given back after each
    // action and also when break ends the replay.
    const BatchAction action = batch.actions[i];
    ReplayedKeys keys(action.flags);
    if ((action.flags & kActionObject) != 0) {
      auto* object = reinterpret_cast<BatchActionObject*>(action.lParam);
      if (object->apply(window, action, progress) < 0) {
        result = -1;
        break;
      }
      continue;
    }
    SendMessage(handle, action.message, action.wParam, action.lParam);
  }
  // Caret moves made by the replay are not the user's, so kBatchFieldMoved is dropped with the
  // replay flag. kBatchUnderWay stays set.
  edit.batchFlags &= ~(kBatchReplaying | kBatchFieldMoved);
  batch.replayMarker = 0;
  return result;
}

// A macro played while the active record window records.
BatchMacroAction::BatchMacroAction(std::u16string name, int flag, std::u16string script)
    : name_(std::move(name)), flag_(flag), script_(std::move(script)) {}

int BatchMacroAction::apply(PerWindow* window, const BatchAction& action,
                            ProgressDisplay* progress) {
  (void)action, (void)progress;
  // A count rather than a flag, so that a macro started from within another does not end the outer
  // one's mark.
  ++g_macrosRunning;
  if (!name_.empty()) Scripting().playMacroByName(name_, window->window, 3, flag_);
  --g_macrosRunning;
  return 0;
}

int BatchMacroAction::g_macrosRunning = 0;

// Nothing is recorded while running() is true. The recording flag is tested before anything is
// allocated; recordObjectAction then applies the full set of conditions and takes over the action.
void RecordBatchMacroAction(const std::u16string& name, int flag, const std::u16string& script) {
  if (BatchMacroAction::running()) return;
  PerWindow* window = PerWindow::fromWindow(TheFrame().activeChild);
  if (window == nullptr || (window->edit.batchFlags & kBatchRecording) == 0) return;
  auto* action = new (std::nothrow) BatchMacroAction(name, flag, script);
  if (action != nullptr) (void)PerWindow::recordObjectAction(window, action);
}

}  // namespace norvane::windows
