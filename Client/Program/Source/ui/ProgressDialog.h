#pragma once
// The progress dialog: a small modeless dialog with a text line (control
// 100), a bar (101, "QorvBar") and Cancel (2), that keeps the thread's
// other windows disabled while it is shown and pumps messages at a pace of
// one poll in 200 ms. A button pressed is kept as the waiting command
// (Cancel: 2) until the next pump, or posted to the owner window when one
// is set.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/ui/ProgressState.h"

namespace norvane {

inline constexpr std::uint32_t kStandardProgressDialog = 10243;
inline constexpr int kProgressTextItem = 100;
inline constexpr int kProgressBarItem = 101;
inline constexpr int kProgressWarningItem = 103;
inline constexpr std::uint32_t kShowLaterTimer = 4267;
inline constexpr std::uint32_t kShowLaterDelayMs = 2000;
inline constexpr std::uint32_t kDialogPollIntervalMs = 200;

class ProgressDialog final : public ProgressDisplay {
 public:
  ProgressDialog() = default;
  ~ProgressDialog() override;
  ProgressDialog(const ProgressDialog&) = delete;
  ProgressDialog& operator=(const ProgressDialog&) = delete;

  // Tests move the poll time through it.
  ProgressState& state() { return state_; }

  int peekCancelClick(Msg* message, int remove) override;
  int canCancel() override;
  int isCancelled() override;
  void cancel() override;
  void begin(std::uint32_t stringId) override;
  void end() override;
  int isActive() override;
  WindowHandle window() override;
  void resetState() override;
  void setMode(std::int32_t mode) override;
  void setFormatFile(FormatFile* formatFile) override;
  WindowHandle setOwner(WindowHandle owner) override;
  void setTotal(std::int32_t total) override;
  void setDone(std::int32_t done) override;
  void showLater() override;
  int show(int visible) override;
  int showBar(int visible) override;
  int showCancel(int visible) override;
  void setTextFormat(std::uint32_t stringId, ...) override;
  void setText(const char* text) override;
  void setTitleFromDialog(std::uint32_t dialogId) override;
  void setTermText(const std::uint8_t* bytes, std::int32_t length) override;
  int getText(char* buffer) override;
  int report(int force) override;
  void restartTimer() override;
  int reportDue() override;
  int pumpMessages() override;
  void placeOver(WindowHandle dialog, int controlId, int toTop) override;

 private:
  friend ProgressDialog* CreateProgressDialog(WindowHandle, std::uint32_t, std::uint32_t,
                                              std::uint32_t);
  friend intptr_t ProgressDialogProc(WindowHandle, std::uint32_t, WParam, LParam);

  void reset();
  void refreshText();
  int pump();
  void onTimer();

  ProgressState state_;
  WindowHandle dialog_ = 0;
  bool active_ = false;
  bool showLaterPending_ = false;
  bool helpPushed_ = false;
  std::int32_t stateWord_ = 0;
  WindowHandle* disabled_ = nullptr;  // the windows the shown dialog disabled
  bool* pumpAlive_ = nullptr;         // cleared when destroyed inside a pump
};

// A dialog of the resource library (0: dialog 10243, whose help context 0
// then means 10243 too) taken as it is, made modeless over parent and not
// shown; the caption from the string when captionId is not 0. Null only
// when there is no memory; the object has no window when the dialog cannot
// be made. Another dialog with the same items may be named: its further
// buttons report their identifiers as the waiting command.
ProgressDialog* CreateProgressDialog(WindowHandle parent, std::uint32_t dialogId,
                                     std::uint32_t captionId, std::uint32_t helpContext);
void DestroyProgressDialog(ProgressDisplay* display);

// The dialog procedure of progress dialogs.
intptr_t ProgressDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                            LParam lParam);

// The modeless dialog that is the thread's active one (IsDialogMessage of
// the pumps), or 0.
WindowHandle ActiveModelessDialog();
// A modeless dialog's kMsgActivate (and its destruction, as inactive):
// it becomes the active one, or stops being it.
void NoteModelessDialogActivation(WindowHandle dialog, bool active);

}  // namespace norvane
