#pragma once
// The macro recorder: while a recording is on, what the user does becomes
// VBScript statements in one script. The recorder's own writers (keys and
// typed text of a record window, field moves, settings, window moves,
// record navigation, the Insert dialogs) merge a statement with the next
// event where the two say one thing ("Command cmdDown,3"); command handlers
// append their statements through the append operations after asking
// notRecording. The script shows live in the "Recording..." window (28901)
// and is handed to the macro editor when it is saved. The recorder only
// writes text; it never runs it.
//
// REQUIRES: the frame (UI) thread; there is one recorder in the client.

#include <cstdint>
#include <string>

#include "Client/Program/Source/seams/ScriptingServices.h"

namespace norvane::scripting {

// The kinds of a statement that may still merge with the next event.
inline constexpr std::uint32_t kRecordTypedText = 0x10000;
inline constexpr std::uint32_t kRecordGoToField = 0x10001;
inline constexpr std::uint32_t kRecordListOption = 0x10002;
inline constexpr std::uint32_t kRecordExtraText = 0x10003;
inline constexpr std::uint32_t kRecordHighlightMatches = 0x10004;
inline constexpr std::uint32_t kRecordPosition = 0x10005;
inline constexpr std::uint32_t kRecordFormat = 0x10006;
inline constexpr std::uint32_t kRecordTag = 0x10007;
inline constexpr std::uint32_t kRecordSecondTag = 0x10008;
inline constexpr std::uint32_t kRecordFindNext = 0x1000A;
inline constexpr std::uint32_t kRecordActiveWindowMove = 0x1000B;
inline constexpr std::uint32_t kRecordApplicationMove = 0x1000C;
// A keystroke command: this plus a virtual-key code, or plus an editing
// command 1000-1007 (Copy, Cut, Paste, Index, Index On, Undo, Undo All,
// Select All).
inline constexpr std::uint32_t kRecordKey = 0x20000;

// The recorder's commands and the frame's Tools menu items it changes.
inline constexpr std::uint32_t kRecordCommand = 9002;
inline constexpr std::uint32_t kRecordingMenuCommand = 9013;
inline constexpr std::uint32_t kContinuePlayingCommand = 9014;
inline constexpr std::uint32_t kRecordingPopupId = 9020;
inline constexpr std::uint32_t kPauseRecordingCommand = 9021;
inline constexpr std::uint32_t kSaveRecordingCommand = 9023;
inline constexpr std::uint32_t kCancelRecordingCommand = 9025;
inline constexpr std::uint32_t kInsertPopupMessageCommand = 9031;
inline constexpr std::uint32_t kInsertStatusMessageCommand = 9033;
inline constexpr std::uint32_t kInsertPauseCommand = 9035;
inline constexpr std::uint32_t kInsertCommentCommand = 9036;

class MacroRecorderWindow;

class MacroRecorder final : public norvane::MacroRecorder {
 public:
  MacroRecorder();
  ~MacroRecorder() override;

  // ---- the test every writer makes: non-zero when nothing is to be
  // recorded (not recording, paused, a macro running, or the active record
  // window running its edit log).
  int notRecording() override;
  int state() override { return state_; }

  // ---- control.
  void startRecording() override;
  void stopRecording() override;
  void togglePause() override;
  void showMenu() override;
  void showInsertMenu();
  void runInsertionDialog(WindowHandle owner, std::uint32_t command) override;
  void saveRecording(WindowHandle owner) override;
  void adjustMacroMenu(MenuObject* popup) override;

  // ---- append operations of the command handlers; they never refresh
  // the window by themselves.
  void appendText(const char* text) override;
  void appendWideText(const char16_t* text);
  void appendChars(const char16_t* text, int count);
  void appendNumber(std::int32_t number) override;
  // A VBScript string expression for the text (null: two double quotes).
  void appendQuoted(const char16_t* text) override;
  void appendQuotedN(const char16_t* text, int length) override;
  void appendQuotedAnsi(const char* text) override;
  void appendBoolean(bool flag);
  // One "," for every step from *position up to target.
  void padArguments(int* position, int target);
  // Ends the statement with CR LF and shows the script; the statement stays
  // the pending one (it may merge with the next event) when keepPending.
  void endStatement(int keepPending) override;

  // ---- the recorder's own writers; each records nothing while
  // notRecording says so.
  void recordTypedChar(char16_t unit);
  void recordKey(std::uint32_t code, bool control, bool shift);
  void recordGoToField(const char16_t* fieldName);
  void recordValue(std::uint32_t kind, std::int32_t value) override;
  void recordText(std::uint32_t kind, const char* text);
  void recordSetOption(std::int32_t option, bool on) override;
  void recordWindowPosition(int kind, const WindowRect& before, const WindowRect& after) override;
  // key is a virtual-key code 33-40 of a browse window's navigation.
  void recordNavigation(int key, int count, bool toEnd, int pageSize);
  void recordActivate(const char16_t* title);
  void recordTypeTextFromFile(const char16_t* path);

  // The script recorded so far, and the description given in the window.
  const std::u16string& script() const { return script_; }
  std::uint32_t pendingKind() const { return pendingKind_; }
  // The user edited the script box: the next event starts a new statement.
  void forgetPending() { pendingKind_ = 0; }
  // The window, made on the first start (null before, or when it cannot
  // be made).
  MacroRecorderWindow* window() const { return window_; }

 private:
  // The position where the statement being written began; a new
  // statement begins with the first append after an ended one.
  void beginStatement();
  // Cuts the script back to the start of the pending statement, to write
  // it again in its merged form.
  void cutBack();
  // A statement of that kind takes the place of a pending one of the same
  // kind, else it becomes the pending one.
  void mergeWithPending(std::uint32_t kind);
  void writeTypedText();
  void writeKey();
  void showScript();
  void refreshCommandStates();

  int state_ = 0;
  std::u16string script_;
  std::size_t lastStatementStart_ = 0;
  bool statementOpen_ = false;
  std::uint32_t pendingKind_ = 0;
  bool control_ = false;
  bool shift_ = false;
  std::int32_t value_ = 0;
  std::u16string pendingText_;
  bool backspacePending_ = false;
  WindowRect oldRect_;
  WindowRect newRect_;
  MacroRecorderWindow* window_ = nullptr;
};

// The one recorder (made with the static objects; installed behind the
// seam by InstallScripting).
MacroRecorder& TheRecorder();

}  // namespace norvane::scripting
