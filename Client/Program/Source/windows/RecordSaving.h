#pragma once
// Saving and closing the edited record: Save Record (819 and its forms),
// Save As New (817), Quit without saving (810), the question when an edited
// window closes and the save automation asks for (message 1112). Each way
// validates where it has to, saves or reverts through the record copy's
// conversation and tells the other windows of the database.
//
// A save that fails shows its error and leaves the window in edit mode with
// the edits, so that the user may try again, save as new or quit; edit mode
// ends only after a save succeeded or on Quit.
//
// REQUIRES: the frame thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/com/HResult.h"
#include "Platform/core/Event.h"

namespace norvane {
class ProgressDisplay;
}

namespace norvane::windows {

// Texts of saving.
inline constexpr std::uint32_t kTextSaveOutOfMemory = 6237;
inline constexpr std::uint32_t kTextSaveDiskFull = 6238;
inline constexpr std::uint32_t kTextSaveFailed = 6239;  // %d the status
inline constexpr std::uint32_t kTextSaveErrorCaption = 6240;
inline constexpr std::uint32_t kTextSaveChanges = 4202;
inline constexpr std::uint32_t kTextSaveChangesAsNew = 6246;
inline constexpr std::uint32_t kTextSavingRecord = 6521;

// The commands Save Record and Save As New of the menus and keys.
inline constexpr std::uint32_t kCommandSaveRecordKey = 40005;
inline constexpr std::uint32_t kCommandSaveAsNewKey = 40008;

// A save that validation stopped.
inline constexpr HRESULT kHresultSaveValidationFailed = hresultFrom(0x80041240u);
// What the Window object's SaveRecord answers while the save is pending.
inline constexpr HRESULT kHresultSavePending = 0x41200;

// Options of an automation save.
inline constexpr std::uint32_t kSaveOptionAsNew = 0x1;
inline constexpr std::uint32_t kSaveOptionIgnoreValidationErrors = 0x10;

// The request of message 1112: the caller's options and an event set with
// the save's result. Counted; made with one reference for the caller.
class EditSaveRequest {
 public:
  static EditSaveRequest* create(std::uint32_t options);
  void addRef() { uses_.fetch_add(1); }
  void release();

  std::uint32_t options() const { return options_; }
  // The save's result (0, or the failure as an HRESULT); the event is set,
  // and the caller's one too when it gave one.
  void signal(HRESULT result);
  // The caller's event, set with the request's own (at once when the save
  // has ended).
  void alsoSet(std::shared_ptr<platform::Event> event);
  HRESULT result() const { return result_.load(); }
  platform::Event& done() { return done_; }

 private:
  explicit EditSaveRequest(std::uint32_t options) : options_(options) {}
  std::atomic<int> uses_{1};
  const std::uint32_t options_;
  std::atomic<HRESULT> result_{kHresultSavePending};
  platform::Event done_{platform::Event::Reset::kManual};
  std::shared_ptr<platform::Event> alsoDone_;
};

// Shows the message of a failed save (none for 249).
void ReportSaveError(Status status);

// The customised command table of the frame: the command an action (2 Save
// Record, 3 Save As New) is mapped to, 0 when none. Until the frame installs
// its table, nothing is mapped.
inline constexpr int kSaveActionSaveRecord = 2;
inline constexpr int kSaveActionSaveAsNew = 3;
class CommandOverrides {
 public:
  using Lookup = std::uint32_t (*)(int action);
  static std::uint32_t find(int action);
  // Null: nothing mapped again. Returns the previous lookup.
  static Lookup install(Lookup lookup);
};

// The commands of saving in edit mode (819, 852, 856, 40005, 817, 40008,
// 810); the result of the window procedure.
LResult SaveCommand(PerWindow* window, std::uint32_t id);
// Message 1112: the request is signalled and released.
LResult AutomationSave(PerWindow* window, EditSaveRequest* request);
// WM_CLOSE in edit mode: 1 when the window may close.
LResult ConfirmClose(PerWindow* window);

// The save operations (1 saved, 0 after an error shown; the window stays in
// edit mode with its edits then).
int SaveEditedRecord(PerWindow* window, bool tellItself, ProgressDisplay* progress,
                     bool refreshChecks);
int SaveNewRecord(PerWindow* window, ProgressDisplay* progress);
int SaveAsNewRecord(PerWindow* window, ProgressDisplay* progress);
// The edits dropped: the record shows what is stored.
void RevertEdits(PerWindow* window);
void DiscardNewRecord(PerWindow* window);

}  // namespace norvane::windows
