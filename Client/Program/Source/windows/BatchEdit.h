#pragma once
// Batch Edit (815) and Batch Validation (865). Batch Edit opens the current
// record in edit mode (kind 3) while the window records what the user does
// to it (the action list of the EditState, BatchActions.cpp); once that
// record is saved the same actions are replayed on every following record
// of the selection, one at a time for review (Next) or all at once (Batch,
// and display). Batch Validation (kind 4) walks the selection, saving every
// record that passes validation and stopping on the first that does not.
//
// Both run under the modeless batch dialog (10008 or 10135) whose four
// buttons change meaning with the batch state:
//   0 review   "&Save", "&Edit", "S&kip", "&Quit"  -> 824 825 827 831
//   1 running  "&Stop" alone                       -> 832
//   2 saved    "&Next", "&Batch", "and &display", "&Quit" -> 828 829 830 860
//   3 skipped  as 2
// While a run goes through records the dialog is detached from the window:
// a button pressed then is read by the run's own pump (Stop); attached, a
// button reaches the window as WM_COMMAND of its id, which
// MapBatchButton turns into the state's command. Dialog 10135 has its
// third button as 1086 where 10008 has 1084: here 1086 stands in for
// 1084, so the third button of batch validation behaves as batch edit's.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/windows/EditState.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/com/HResult.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

// Dialogs and controls.
inline constexpr std::uint32_t kBatchEditDialog = 10008;
inline constexpr std::uint32_t kBatchValidationDialog = 10135;
inline constexpr int kBatchStatusText = 100;
inline constexpr int kBatchProgressBar = 101;
inline constexpr int kBatchButton1 = 1082;
inline constexpr int kBatchButton2 = 1083;
inline constexpr int kBatchButton3 = 1084;
inline constexpr int kBatchButton3Validation = 1086;
inline constexpr int kBatchButton4 = 1087;

// Commands of the batch buttons.
inline constexpr std::uint32_t kBatchSave = 824;
inline constexpr std::uint32_t kBatchEditMore = 825;
inline constexpr std::uint32_t kBatchSkip = 827;
inline constexpr std::uint32_t kBatchNext = 828;
inline constexpr std::uint32_t kBatchRun = 829;
inline constexpr std::uint32_t kBatchRunAndDisplay = 830;
inline constexpr std::uint32_t kBatchQuitReview = 831;
inline constexpr std::uint32_t kBatchStop = 832;
inline constexpr std::uint32_t kBatchQuitSaved = 860;
// The saves of a run: with display, and without.
inline constexpr std::uint32_t kCommandSaveAndNext = 852;
inline constexpr std::uint32_t kCommandSaveAndEnd = 856;

// Batch states.
inline constexpr int kBatchReview = 0;
inline constexpr int kBatchRunningState = 1;
inline constexpr int kBatchSaved = 2;
inline constexpr int kBatchSkipped = 3;

// Texts.
inline constexpr std::uint32_t kTextBatchValidated = 6416;  // "Record %ld of %ld validated"
inline constexpr std::uint32_t kTextBatchEdited = 6417;
inline constexpr std::uint32_t kTextBatchSavedRecord = 6418;
inline constexpr std::uint32_t kTextBatchSkippedRecord = 6419;
inline constexpr std::uint32_t kTextBatchSavedButtons = 6420;    // split at the bar
inline constexpr std::uint32_t kTextBatchRunningButtons = 6421;  // "&Stop" on the fourth
inline constexpr std::uint32_t kTextBatchReviewButtons = 6422;
inline constexpr std::uint32_t kTextBatchReadingRecord = 6522;
inline constexpr std::uint32_t kTextBatchOutOfMemory = 4364;
inline constexpr std::uint32_t kTextBatchOutOfMemoryCaption = 4363;

// The modeless batch dialog of a window.
class BatchDialog {
 public:
  // The dialog over the frame, hidden, attached to the window; null when
  // it cannot be made.
  static BatchDialog* create(PerWindow* window, bool validation);
  ~BatchDialog();
  BatchDialog(const BatchDialog&) = delete;
  BatchDialog& operator=(const BatchDialog&) = delete;

  WindowHandle window() const { return dialog_; }
  bool validation() const { return validation_; }
  // Attached, a button goes to the record window as its WM_COMMAND;
  // detached, it is kept until the next pump reads it.
  void attach(bool attached);
  bool attached() const { return attached_; }
  void show(bool visible);
  // Every waiting message dispatched; the button pressed while detached
  // (its id), or 0.
  int pump();
  // Milliseconds since the last pump.
  std::uint32_t sinceLastPump() const;
  // What the button does when clicked (the dialog's procedure).
  void buttonClicked(int id);

 private:
  BatchDialog(PerWindow* window, bool validation) : owner_(window), validation_(validation) {}

  PerWindow* owner_;
  bool validation_;
  WindowHandle dialog_ = 0;
  bool attached_ = true;
  int pressed_ = 0;
  std::uint32_t lastPump_ = 0;
};

// The action a macro played while the window recorded: a macro by name
// with its flag, or a script text, played again on every later record.
class BatchMacroAction final : public BatchActionObject {
 public:
  BatchMacroAction(std::u16string name, int flag, std::u16string script);
  int apply(PerWindow* window, const BatchAction& action, ProgressDisplay* progress) override;
  // True while a macro of a batch action plays.
  static bool running() { return g_macrosRunning > 0; }

 private:
  static int g_macrosRunning;
  std::u16string name_;
  int flag_;
  std::u16string script_;
};

// Called by the macro code whenever a macro is played by name or by text:
// recorded when the active record window records and no batch macro plays.
void RecordBatchMacroAction(const std::u16string& name, int flag, const std::u16string& script);

// The action list of a new batch (capacity 10) and batch flag 0x001;
// false when memory runs out.
bool StartActionList(PerWindow* window);
// Every field of the window's record copy fetched, waited for with the
// progress (text 6522): 0, or the failure (an unavailable record too).
Status FetchBatchRecord(PerWindow* window, ProgressDisplay* progress);
// Tests: the nth growth of an action list from now fails (0: none).
void FailActionGrowthForTests(int nth);

// The command of a button id in the window's batch state; other ids as
// they are.
std::uint32_t MapBatchButton(PerWindow* window, std::uint32_t id);
// The commands 824 to 832 and 860.
void BatchButtonCommand(PerWindow* window, std::uint32_t id);
// EditModeParts' batch members: the action list and the dialog for kinds
// 3 and 4 (and the action list when the recorder records); their end.
bool StartBatch(PerWindow* window, int kind);
void EndBatch(PerWindow* window);

// Batch Edit (815) and Batch Validation (865) as commands of the window,
// and their static handler (once only).
Command* CreateBatchCommand(PerWindow* window, std::uint32_t id);
void RegisterBatchCommandHandlers();

}  // namespace norvane::windows
