/*
 * Turns user events into VBScript statements in one growing script. The recording functions first
 * ask notRecording, then write pieces through the append operations; the first piece marks where
 * the statement starts and endStatement closes it. The kind of the last statement may stay
 * pending: when the next event is of the same kind, the script is cut back to that mark and the
 * statement is written again in merged form. Only the last statement can therefore change. The
 * append operations do not ask notRecording themselves, so their callers must.
 */
#include "Client/Program/Source/scripting/MacroRecorder.h"

#include <cstdio>
#include <iterator>

#include "Client/Program/Source/scripting/MacroRecorderWindow.h"
#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"

namespace norvane::scripting {
namespace {

struct KeyName {
  std::uint32_t number;
  const char* name;
};

// Searched in this order.
constexpr KeyName kKeyNames[] = {
    {45, "cmdInsert"},   {46, "cmdDelete"},    {8, "cmdBackspace"},   {33, "cmdPageUp"},
    {34, "cmdPageDown"}, {38, "cmdUp"},        {40, "cmdDown"},       {37, "cmdLeft"},
    {39, "cmdRight"},    {36, "cmdHome"},      {35, "cmdEnd"},        {1000, "cmdCopy"},
    {1001, "cmdCut"},    {1002, "cmdPaste"},   {1003, "cmdIndex"},    {1004, "cmdIndexOn"},
    {1005, "cmdUndo"},   {1006, "cmdUndoAll"}, {1007, "cmdSelectAll"}};

// Key codes reach recordKey with kRecordKey already added, so the backspace is compared in that
// form, 0x20008.
constexpr std::uint32_t kBackspaceKey = kRecordKey + 8;

const char* keyName(std::uint32_t number) {
  for (const KeyName& entry : kKeyNames) {
    if (entry.number == number) return entry.name;
  }
  return nullptr;
}

// Presses of these toggle: an even number of them cancels out.
bool togglesBack(std::uint32_t number) { return number == 45 || number == 1003; }

// Commands whose repeat count says nothing: one press does what many do.
bool takesNoCount(std::uint32_t number) {
  // Insert (45) and Index (1003) belong here because writeKey drops their even counts, and an odd
  // count such as 3 has the effect of one press.
  switch (number) {
    case 35:
    case 36:
    case 45:
    case 1000:
    case 1001:
    case 1003:
    case 1006:
    case 1007:
      return true;
    default:
      return false;
  }
}

bool sameRect(const WindowRect& a, const WindowRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

MacroRecorder::MacroRecorder() = default;

// The recorder owns its window; the pointer is still null when no recording was ever started.
MacroRecorder::~MacroRecorder() { delete window_; }

// The state is 0 when stopped, 1 when recording and 2 when paused. The recording functions return
// on a non-zero answer before they touch the script or the pending statement.
int MacroRecorder::notRecording() {
  if (state_ != 1) return 1;
  // Playing a macro never records into the script.
  if (RealMacroCommand::runningCount() != 0) return 1;
  if (RecordWindows().activeWindowRunsEditLog()) return 1;
  return 0;
}

// ---- control -------------------------------------------------------------

void MacroRecorder::startRecording() {
  state_ = 1;
  script_.clear();
  lastStatementStart_ = 0;
  statementOpen_ = false;
  // With no kind pending, the first typed character also resets pendingText_ and
  // backspacePending_, so they need no clearing here.
  pendingKind_ = 0;
  if (window_ == nullptr) window_ = new MacroRecorderWindow(this);
  window_->show(true);
  refreshCommandStates();
}

void MacroRecorder::stopRecording() {
  // The script is kept, so it can still be read after the stop; the next start clears it.
  state_ = 0;
  if (window_ != nullptr) window_->hide();
  refreshCommandStates();
}

void MacroRecorder::togglePause() {
  if (state_ == 0) return;
  state_ = state_ == 1 ? 2 : 1;
  // An event after the pause must not merge with one before it: Down twice, a pause and Down again
  // give "Command cmdDown,2" and a separate "Command cmdDown".
  pendingKind_ = 0;
  if (window_ != nullptr) window_->refresh();
  refreshCommandStates();
}

void MacroRecorder::refreshCommandStates() { Automation().postFrameMenuUpdate(); }

void MacroRecorder::showScript() {
  if (window_ != nullptr) window_->showScript(script_);
}

// ---- append operations ---------------------------------------------------

void MacroRecorder::beginStatement() {
  // Only the first append of a statement moves the mark; the later pieces must leave it where it
  // is, or cutBack would remove just the tail.
  if (statementOpen_) return;
  statementOpen_ = true;
  lastStatementStart_ = script_.size();
}

void MacroRecorder::cutBack() {
  script_.resize(lastStatementStart_);
  // Marked open so that the next append keeps the old mark. If nothing is written after the cut,
  // the mark equals the script's end and a second cut removes nothing.
  statementOpen_ = true;
}

void MacroRecorder::mergeWithPending(std::uint32_t kind) {
  // ExtraText set to 1 and then to 2 leaves one statement, "ExtraText=2".
  if (pendingKind_ == kind) {
    cutBack();
  } else {
    pendingKind_ = kind;
  }
}

void MacroRecorder::appendText(const char* text) {
  beginStatement();
  if (text != nullptr) script_ += AnsiToUtf16Text(text);
}

void MacroRecorder::appendWideText(const char16_t* text) {
  beginStatement();
  if (text != nullptr) script_ += text;
}

void MacroRecorder::appendChars(const char16_t* text, int count) {
  // The statement is opened even when the text is null or the count is not positive.
  beginStatement();
  if (text != nullptr && count > 0) script_.append(text, static_cast<std::size_t>(count));
}

void MacroRecorder::appendNumber(std::int32_t number) {
  // The longest value, -2147483648, takes 11 characters and the terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
  appendText(digits);
}

void MacroRecorder::appendQuotedN(const char16_t* text, int length) {
  beginStatement();
  WideTextBuffer quoted;
  quoted.appendVBScriptLiteral(text, text == nullptr ? 0 : length);
  // A quoted text that could not be built leaves the script as it was.
  if (quoted.ok() == 0) return;
  script_.append(quoted.text(), static_cast<std::size_t>(quoted.length()));
}

void MacroRecorder::appendQuoted(const char16_t* text) {
  appendQuotedN(text, text == nullptr ? 0 : static_cast<int>(std::u16string_view(text).size()));
}

void MacroRecorder::appendQuotedAnsi(const char* text) {
  if (text == nullptr) {
    appendQuotedN(nullptr, 0);
    return;
  }
  const std::u16string wide = AnsiToUtf16Text(text);
  appendQuotedN(wide.data(), static_cast<int>(wide.size()));
}

void MacroRecorder::appendBoolean(bool flag) { appendText(flag ? "True" : "False"); }

void MacroRecorder::padArguments(int* position, int target) {
  // From position 1 to target 3 this writes ",," and leaves the position at 3. A position at or
  // past the target writes nothing.
  for (; *position < target; ++*position) appendText(",");
}

void MacroRecorder::endStatement(int keepPending) {
  beginStatement();
  script_ += u"\r\n";
  // The mark still points at the start of the statement just closed, which is what a later cutBack
  // needs. Clearing the pending kind below is what keeps the statement from being rewritten.
  statementOpen_ = false;
  if (keepPending == 0) pendingKind_ = 0;
  showScript();
}

// ---- typed text and keys -------------------------------------------------

void MacroRecorder::writeTypedText() {
  // The whole text is written again for each character, so the caller must have cut back the
  // earlier statement or started a new one.
  appendText("TypeText ");
  appendQuotedN(pendingText_.data(), static_cast<int>(pendingText_.size()));
  if (backspacePending_) appendText(" : Command cmdBackspace");
  endStatement(1);
}

void MacroRecorder::recordTypedChar(char16_t unit) {
  if (notRecording() != 0) return;
  if (pendingKind_ == kRecordTypedText) {
    cutBack();
    if (backspacePending_) {
      backspacePending_ = false;
      // The waiting backspace is carried out on the text now: "a", backspace, "b" becomes TypeText
      // "b" instead of three steps.
      if (!pendingText_.empty()) pendingText_.pop_back();
    }
  } else {
    pendingKind_ = kRecordTypedText;
    pendingText_.clear();
    backspacePending_ = false;
  }
  pendingText_.push_back(unit);
  writeTypedText();
}

void MacroRecorder::recordKey(std::uint32_t code, bool control, bool shift) {
  if (notRecording() != 0) return;
  // A backspace with Ctrl or Shift, or a second one while the first is waiting, takes the ordinary
  // key path. "a" and two backspaces give TypeText "a" : Command cmdBackspace, followed by a
  // statement of its own, Command cmdBackspace.
  if (code == kBackspaceKey && !control && !shift && pendingKind_ == kRecordTypedText &&
      !backspacePending_) {
    // A backspace in the text being typed takes its last character back;
    // the only character stays, followed by the backspace command.
    if (pendingText_.size() == 1) {
      backspacePending_ = true;
    } else if (!pendingText_.empty()) {
      pendingText_.pop_back();
    }
    cutBack();
    writeTypedText();
    return;
  }
  // The modifiers must match too, since one statement carries a single set of them for all its
  // presses. Three plain Downs count up to "Command cmdDown,3".
  if (code == pendingKind_ && control == control_ && shift == shift_) {
    cutBack();
    ++value_;
  } else {
    pendingKind_ = code;
    control_ = control;
    shift_ = shift;
    value_ = 1;
  }
  writeKey();
}

void MacroRecorder::writeKey() {
  const std::uint32_t number = pendingKind_ - kRecordKey;
  const char* name = keyName(number);
  // On the second Insert, recordKey has already cut the first statement away, so writing nothing
  // leaves the pair cancelled. The count is kept, and a third press writes the command again.
  if (name == nullptr || (togglesBack(number) && value_ % 2 == 0)) {
    showScript();
    return;
  }
  appendText("Command ");
  appendText(name);
  if (control_) appendText("+cmdControl");
  if (shift_) appendText("+cmdShift");
  if (value_ >= 2 && !takesNoCount(number)) {
    appendText(",");
    appendNumber(value_);
  }
  endStatement(1);
}

// ---- merged settings -----------------------------------------------------

void MacroRecorder::recordGoToField(const char16_t* fieldName) {
  if (notRecording() != 0) return;
  mergeWithPending(kRecordGoToField);
  appendText("GoToField ");
  appendQuoted(fieldName);
  endStatement(1);
}

void MacroRecorder::recordValue(std::uint32_t kind, std::int32_t value) {
  if (notRecording() != 0) return;
  const char* head = nullptr;
  // The kind is checked before mergeWithPending, so an unknown one leaves the pending statement as
  // it was.
  switch (kind) {
    case kRecordListOption:
      head = "SetOption ";
      break;
    case kRecordExtraText:
      head = "ExtraText=";
      break;
    case kRecordHighlightMatches:
      head = "HighlightMatches=";
      break;
    case kRecordPosition:
      head = "RecordPosition=";
      break;
    case kRecordTag:
      head = "ActiveRecord.Tagged=";
      break;
    case kRecordSecondTag:
      head = "ActiveRecord.Tagged(2)=";
      break;
    default:
      return;
  }
  mergeWithPending(kind);
  value_ = value;
  appendText(head);
  if (kind == kRecordHighlightMatches || kind == kRecordTag || kind == kRecordSecondTag) {
    appendBoolean(value != 0);
  } else if (kind == kRecordPosition) {
    char digits[16];
    // Written as unsigned: -1 comes out as 4294967295. The cast through 32 bits keeps the sign
    // from spreading where long has 64.
    std::snprintf(digits, sizeof digits, "%lu",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
    appendText(digits);
  } else {
    appendNumber(value);
  }
  endStatement(1);
}

void MacroRecorder::recordText(std::uint32_t kind, const char* text) {
  if (kind != kRecordFormat || notRecording() != 0) return;
  mergeWithPending(kind);
  appendText("Format=");
  appendQuotedAnsi(text);
  endStatement(1);
}

void MacroRecorder::recordSetOption(std::int32_t option, bool on) {
  if (notRecording() != 0) return;
  appendText("SetOption ");
  appendNumber(option);
  appendText(",");
  appendBoolean(on);
  // The option number is not part of a pending kind, so these statements are closed for good;
  // merging would let one option overwrite another.
  endStatement(0);
}

// ---- window moves --------------------------------------------------------

void MacroRecorder::recordWindowPosition(int kind, const WindowRect& before,
                                         const WindowRect& after) {
  if (notRecording() != 0) return;
  const auto windowKind = static_cast<std::uint32_t>(kind);
  if (windowKind != kRecordActiveWindowMove && windowKind != kRecordApplicationMove) return;
  if (pendingKind_ != windowKind) {
    pendingKind_ = windowKind;
    // The starting rectangle is kept for the whole run of moves, so the merged statement gives the
    // net change and not just the last step.
    oldRect_ = before;
  } else {
    cutBack();
  }
  newRect_ = after;
  if (sameRect(oldRect_, newRect_)) {
    // Back where it started: the earlier statement of this move is gone
    // and nothing stands in its place.
    showScript();
    return;
  }
  const char* prefix = windowKind == kRecordApplicationMove ? "Application." : "ActiveWindow.";
  bool first = true;
  // The parts are joined by " : " into one statement, so a single cutBack removes the whole move.
  auto part = [&](const char* name, int value) {
    if (!first) appendText(" : ");
    first = false;
    appendText(prefix);
    appendText(name);
    appendNumber(value);
  };
  if (newRect_.left != oldRect_.left) part("Left=", newRect_.left);
  if (newRect_.top != oldRect_.top) part("Top=", newRect_.top);
  // Sizes are compared, not right and bottom edges: a move from left 0, right 100 to left 10,
  // right 110 records only "Left=10", as the width is still 100.
  const int width = newRect_.right - newRect_.left;
  const int height = newRect_.bottom - newRect_.top;
  if (width != oldRect_.right - oldRect_.left) part("Width=", width);
  if (height != oldRect_.bottom - oldRect_.top) part("Height=", height);
  endStatement(1);
}

// ---- navigation and single statements ------------------------------------

void MacroRecorder::recordNavigation(int key, int count, bool toEnd, int pageSize) {
  if (notRecording() != 0) return;
  switch (key) {
    case 33:
    case 34:
      appendText("NextRecord ");
      appendNumber(key == 33 ? -count : count);
      appendText(",qvxMoveInPages");
      break;
    case 35:
      if (toEnd) {
        appendText("LastRecord");
        break;
      }
      appendText("NextRecord ");
      // The offset is left as an expression, worked out from the record position when the macro
      // runs. With 20 records a page and position 25 it is 19-(24 Mod 20) = 15, which leads to
      // record 40, the last of that page.
      appendNumber(pageSize - 1);
      appendText("-((RecordPosition-1) Mod ");
      appendNumber(pageSize);
      appendText(")");
      break;
    case 36:
      if (toEnd) {
        appendText("FirstRecord");
        break;
      }
      // The same page arithmetic backwards: from position 25 the offset is -4, which leads to
      // record 21.
      appendText("NextRecord -((RecordPosition-1) Mod ");
      appendNumber(pageSize);
      appendText(")");
      break;
    case 37:
    case 38:
    case 39:
    case 40:
      appendText("NextRecord ");
      if (count != 1) appendNumber(key == 37 || key == 38 ? -count : count);
      break;
    default:
      // Returns before any append, so another key leaves no open statement behind.
      return;
  }
  endStatement(0);
}

void MacroRecorder::recordActivate(const char16_t* title) {
  if (notRecording() != 0) return;
  appendText("Activate ");
  appendQuoted(title);
  endStatement(0);
}

void MacroRecorder::recordTypeTextFromFile(const char16_t* path) {
  if (notRecording() != 0) return;
  appendText("TypeTextFromFile ");
  appendQuoted(path);
  endStatement(0);
}

MacroRecorder& TheRecorder() {
  // Never destroyed: its window must not outlive the user-interface layer.
  static auto* recorder = new MacroRecorder;
  return *recorder;
}

}  // namespace norvane::scripting
