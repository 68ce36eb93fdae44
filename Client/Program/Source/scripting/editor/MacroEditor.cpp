/*
 * Runs a modal dialog in which a macro's script and description are edited, viewed or newly
 * written, and passes the result to a MacroTarget to store. The caller sets the path, location,
 * texts and any read failure before run(); initialise() then fits the controls to the mode, and
 * window messages drive the rest through dialogProc(). While the dialog is open the current script
 * is in the edit box, and readBoxes() brings it back into text_ just before a save. The message
 * hook finds the open editor through file-level globals, which are cleared when the dialog is
 * destroyed.
 */
#include "Client/Program/Source/scripting/editor/MacroEditor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "Client/Program/Source/scripting/MScript.h"
#include "Client/Program/Source/scripting/MacroEditorEntry.h"
#include "Client/Program/Source/scripting/MacroTree.h"
#include "Client/Program/Source/scripting/editor/MacroEditorText.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/commands/MessageDispatch.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/files/TextFiles.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/com/Bstr.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/ProgramStart.h"
#include "Platform/core/SystemError.h"
#include "Platform/core/TemporaryFolder.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/RichText.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {

namespace {

constexpr const char* kEditWindowSubkey = "User Interface";
constexpr const char* kEditWindowValue = "Macro Edit Window";
constexpr const char* kEmbedSubkey = "Embed Macro Data";
constexpr TimerId kScrollCaretTimer = 1;
constexpr TimerId kExternalEditorTimer = 3333;
// Only wakes the loop that waits for the external editor.
constexpr int kWakeCommand = 54321;
// Posted by the message hook: the caret may have moved.
constexpr std::uint32_t kRefreshLineColumn = kMsgUser + 201;
// Posted at the end of opening: a macro that could not be read says why.
constexpr std::uint32_t kShowReadFailure = kMsgUser + 202;
constexpr std::uint32_t kRichTextLimit = 1000000;

// Shared by SetSaveMacroChooser and RunSaveMacroChooser. An empty function means that the real
// Save Macro dialog runs.
SaveMacroChooser& Chooser() {
  static SaveMacroChooser chooser;
  return chooser;
}

// The thread's one editor, which the message hook watches.
MacroEditor* g_hookedEditor = nullptr;
// Zero while no hook is set. It is set and cleared together with g_hookedEditor, so the two must
// change as a pair.
HookHandle g_hook = 0;

// The display's template, taken from the first dialog's static.
std::u16string& LineColumnTemplate() {
  static std::u16string pattern;
  return pattern;
}

// The font is made once and kept for later dialogs, so its size follows the dialog font of the
// first editor opened. Only the face and pitch are replaced; when the dialog's font cannot be
// read, a cleared description with height -13 is used, where a negative height measures the
// characters and not the line cell.
GdiHandle ScriptFont(WindowHandle dialog) {
  static GdiHandle font = 0;
  if (font != 0) return font;
  LogFont description;
  const auto dialogFont = static_cast<GdiHandle>(SendMessage(dialog, kMsgGetFont, 0, 0));
  if (dialogFont == 0 || GetObject(dialogFont, sizeof description, &description) == 0) {
    description = LogFont{};
    description.height = -13;
  }
  const std::u16string face = u"Courier New";
  // copy() writes no terminator. Clearing the whole array first ends the 11 characters of the new
  // name and removes the tail of a longer old one.
  std::fill(std::begin(description.faceName), std::end(description.faceName), u'\0');
  face.copy(description.faceName, face.size());
  description.pitchAndFamily = kFixedPitch | kFfModern;
  font = CreateFontIndirect(description);
  return font;
}

// Gives an empty string when the text cannot be loaded, so callers can join or show the result
// without a check. The BSTR is copied and freed here.
std::u16string LoadEditorString(std::uint32_t id) {
  BSTR text = nullptr;
  if (FAILED(LoadUiStringBstr(id, &text)) || text == nullptr) return {};
  std::u16string out(text, SysStringLen(text));
  SysFreeString(text);
  return out;
}

// Empty when no text is found for the code. SysFreeString accepts null, so both cases end the same
// way.
std::u16string HresultText(HRESULT failure) {
  BSTR text = nullptr;
  ErrorTextFromHresult(failure, &text);
  std::u16string out = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"";
  SysFreeString(text);
  return out;
}

// Shows the text of textId, then a blank line and the system's reason. Without a reason the first
// text stands alone, with no empty lines after it.
void ShowEditorFailure(WindowHandle owner, std::uint32_t textId, HRESULT failure) {
  std::u16string text = LoadEditorString(textId);
  const std::u16string why = HresultText(failure);
  if (!why.empty()) text += u"\r\n\r\n" + why;
  const std::u16string caption = LoadEditorString(kTextProductName);
  UiMessageBoxW(owner, kNoHelpContext, text.c_str(), caption.c_str(), kMbOk | kMbIconHand);
}

// The box's text as stored 8-bit text.
std::string StoredTextOf(const std::u16string& text) {
  // The buffer must outlive the copy into the returned string, because the converted text may lie
  // inside it.
  ByteBuffer buffer;
  std::int32_t bytes = 0;
  const char* stored =
      WideToTextInto(text.data(), static_cast<std::int64_t>(text.size()), &buffer, &bytes);
  return std::string(stored, static_cast<std::size_t>(bytes));
}

// The boxes keep lines apart with LF alone; macros keep CR LF.
std::u16string WithCrLf(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An LF that already follows a CR is left alone, so text that partly has CR LF does not get a
    // second CR: "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out += u'\r';
    out += text[i];
  }
  return out;
}

// Builds the HRESULT form of a system error: the failure bit and the Win32 facility above, the low
// 16 bits of the error below. System error 2 becomes 0x80070002.
HRESULT HresultOfErrno(int error) {
  return static_cast<HRESULT>(0x80070000u | (platform::systemErrorFromErrno(error) & 0xFFFF));
}

// The stored rectangle, when there is one that reads as four numbers.
bool StoredEditRectangle(Rect* rect, bool* present) {
  // present says whether a value was read at all, while the result also needs it to parse. Text
  // that is no rectangle therefore gives present true and a false result, a difference
  // storeRectangle() relies on.
  std::string text;
  *present = ReadSettingsText(kEditWindowSubkey, kEditWindowValue, &text);
  return *present && ParseWindowRect(text, rect);
}

// "a/b/c" gives "a/b"; a name without a separator gives an empty path.
std::u16string FolderPartOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

void SetSaveMacroChooser(SaveMacroChooser chooser) { Chooser() = std::move(chooser); }

namespace {

// location and path go in as the offer and come back as the choice. Whatever ended the dialog is
// reduced to the three editor results: zero is closed, the Save & Play value stays, and any other
// value counts as a plain save.
intptr_t RunSaveMacroChooser(WindowHandle owner, int& location, std::u16string& path) {
  if (Chooser()) {
    const int ended = Chooser()(owner, location, path);
    if (ended == 0) return kMacroEditClosed;
    return ended == kMacroEditSavedToPlay ? kMacroEditSavedToPlay : kMacroEditSaved;
  }
  const int button = RunSaveMacroDialogButton(owner, location, path, nullptr);
  if (button == 0) return kMacroEditClosed;
  return button == kMacroEditSavedToPlay ? kMacroEditSavedToPlay : kMacroEditSaved;
}

}  // namespace

// The target is not owned and must outlive the dialog. It may be null; a save that needs it then
// fails with E_UNEXPECTED.
MacroEditor::MacroEditor(MacroTarget* target, int mode) : target_(target), mode_(mode) {}

// Has to come before run(), since the boxes are filled from these members once, when the dialog
// opens.
void MacroEditor::setTexts(std::u16string description, std::u16string text) {
  description_ = std::move(description);
  text_ = std::move(text);
}

intptr_t MacroEditor::run(WindowHandle owner) {
  HelpContextScope help(IDDLG_MACROS_EDIT);
  return DoModalDialogObjectW(IDDLG_MACROS_EDIT, owner, this);
}

intptr_t MacroEditor::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                 LParam lParam) {
  switch (message) {
    case kMsgInitDialog:
      initialise();
      SetFocus(box_);  // the caret is the script's
      // Zero tells the dialog manager that the focus is already set; a nonzero result would let it
      // move the focus to its own first control.
      return 0;
    case kMsgCommand:
      command(static_cast<int>(LowWord(wParam)), HighWord(wParam));
      return 1;
    case kMsgTimer:
      if (wParam == kScrollCaretTimer) {
        // Killing the timer on its first tick makes this a one-time scroll, so it does not pull
        // the view back while the user scrolls.
        KillTimer(dialog, kScrollCaretTimer);
        SendMessage(box_, kEmScrollCaret, 0, 0);
      } else if (wParam == kExternalEditorTimer) {
        // The wake id has no case in command(), so the message changes nothing there. It exists to
        // make GetMessage return in runExternalEditor().
        PostLocalMessage(dialog, kMsgCommand, kWakeCommand, 0);
      }
      return 1;
    case kMsgGetMinMaxInfo:
      // Size queries can come before initialise() has measured the dialog. Until then minWidth_ is
      // zero and the system's limits stay.
      if (minWidth_ > 0) {
        auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
        info->minTrackSize = Point{minWidth_, minHeight_};
      }
      return 1;
    case kMsgSize:
      // A minimized window reports a tiny client area, and laying out for it would squeeze the
      // script box. Before initialise() there is no box to lay out.
      if (wParam != kSizeMinimized && box_ != 0)
        layOut(static_cast<int>(LowWord(static_cast<uintptr_t>(lParam))),
               static_cast<int>(HighWord(static_cast<uintptr_t>(lParam))));
      return 1;
    case kRefreshLineColumn:
      refreshLineColumn();
      return 1;
    case kShowReadFailure:
      ShowEditorFailure(dialog, IDS_MACRO_NOT_LOADED, readFailure_);
      return 1;
    case kMsgDestroy:
      // Only the editor that set the hook removes it. The rectangle is stored here because the
      // window still exists and can be measured.
      if (g_hookedEditor == this) {
        UnhookWindowsHook(g_hook);
        g_hook = 0;
        g_hookedEditor = nullptr;
      }
      storeRectangle();
      return 0;
    default:
      return 0;
  }
}

void MacroEditor::initialise() {
  // Filling the boxes can raise change notices; while this flag is set, command() does not count
  // them as edits by the user.
  initialising_ = true;
  box_ = GetDlgItem(window, kMacroEditScript);
  lineColumn_ = GetDlgItem(window, kMacroEditLineColumn);
  // Before any text reaches the boxes: each change refreshes the display.
  if (LineColumnTemplate().empty()) {
    LineColumnTemplate() = GetWindowText(lineColumn_);
    if (LineColumnTemplate().empty()) LineColumnTemplate() = u"Line=%d\r\nColumn=%d";
  }
  // The rich box takes over the plain one's place, style and id, so command() handles both alike.
  // The plain box is destroyed only once the rich one exists; if it cannot be created, the dialog
  // goes on with the plain box.
  if (ReadIniInt("Test", "Rich Text Macro Editor", 0, GetPrivateIniPath()) != 0) {
    Rect place;
    GetChildRect(box_, &place);
    const auto style = static_cast<std::uint32_t>(GetWindowLongPtr(box_, kGwlStyle));
    const WindowHandle rich =
        CreateWindowEx(0, kRichTextClassName, "", (style & ~kEsReadOnly) | kWsBorder, place.left,
                       place.top, place.width(), place.height(), window, kMacroEditScript, nullptr);
    if (rich != 0) {
      DestroyWindow(box_);
      box_ = rich;
      richText_ = true;
      // A rich edit control sends change notices only when asked to. Without this, edits would set
      // neither modified_ nor the line display.
      SendMessage(box_, kEmSetEventMask, 0, kEnmChange);
      SendMessage(box_, kEmLimitText, kRichTextLimit, 0);
    }
  }
  // Lifts the default limit on typed text, which a long script could reach.
  if (!richText_) SendMessage(box_, kEmLimitText, 0x7FFFFFFE, 0);
  fillBoxes();

  const bool embed = ReadIniInt("Test", "Embed Macro Data", 0, GetPrivateIniPath()) != 0;
  // Only the first character is tested, to see whether an editor is set at all, so a short buffer
  // is enough. runExternalEditor() reads the setting again into a larger one.
  char external[8] = {};
  ReadIniString("Test", "External Macro Editor", "", external, sizeof external,
                GetPrivateIniPath());
  if (!embed) DestroyWindow(GetDlgItem(window, kMacroEditEmbed));
  if (external[0] == '\0') DestroyWindow(GetDlgItem(window, kMacroEditExternal));

  // Moves taker to the place of gone but does not remove gone. It must run before gone is
  // destroyed, since the place is read from the living button; when gone is absent, nothing moves.
  auto replaceButton = [this](int gone, int taker) {
    Rect place;
    const WindowHandle old = GetDlgItem(window, gone);
    if (old != 0 && GetChildRect(old, &place))
      MoveWindow(GetDlgItem(window, taker), place.left, place.top, place.width(), place.height(),
                 true);
  };
  int caret = 0;
  // A read failure turns every mode into viewing, so a macro whose text never arrived cannot be
  // overwritten by the empty or partial boxes.
  const bool viewOnly = mode_ == kMacroEditView || FAILED(readFailure_);
  if (viewOnly) {
    SetWindowText(window, LoadEditorString(IDS_MACRO_EDIT_VIEW));
    replaceButton(kIdOk, kIdCancel);
    for (const int id :
         {kIdOk, kMacroEditSaveAs, kMacroEditSaveAndPlay, kMacroEditEmbed, kMacroEditExternal}) {
      DestroyWindow(GetDlgItem(window, id));
    }
    SendMessage(GetDlgItem(window, kMacroEditDescription), kEmSetReadOnly, 1, 0);
    SendMessage(box_, kEmSetReadOnly, 1, 0);
  } else if (mode_ == kMacroEditExisting) {
    std::uint32_t line = 0;
    std::int32_t column = 0;
    // Opens a script that failed last with the caret at the error. The line's start comes from the
    // box and the column is added to it: a line starting at character 120 with column 4 puts the
    // caret at 124. A negative column counts as 0, and a line the box does not have leaves the
    // caret at the top.
    if (IsLastFailedScript(text_, &line, &column)) {
      const LResult start = SendMessage(box_, kEmLineIndex, line, 0);
      if (start >= 0) caret = static_cast<int>(start) + std::max(column, 0);
    }
  } else {
    // A new macro has just one way to save, which asks for a name; the dots added to the button's
    // label announce that second dialog. Close moves into the place of Save & Play before that
    // button goes.
    SetWindowText(window, LoadEditorString(IDS_MACRO_EDIT_NEW));
    replaceButton(kMacroEditSaveAndPlay, kIdCancel);
    DestroyWindow(GetDlgItem(window, kMacroEditSaveAndPlay));
    DestroyWindow(GetDlgItem(window, kMacroEditSaveAs));
    const WindowHandle save = GetDlgItem(window, kIdOk);
    SetWindowText(save, GetWindowText(save) + u"...");
  }
  SendMessage(box_, kEmSetSel, caret, caret);
  // Scrolling to the caret waits for the message loop, so it happens after the dialog has taken
  // its stored size below.
  SetTimer(window, kScrollCaretTimer, 200);
  SendMessage(box_, kMsgSetFont, ScriptFont(window), 1);

  modified_ = false;
  // These measurements must precede the move to the stored rectangle. The size from the template
  // becomes the minimum, and layOut() shifts the controls by the difference from the client size
  // and box edges noted here.
  Rect outer;
  GetWindowRect(window, &outer);
  minWidth_ = outer.width();
  minHeight_ = outer.height();
  Rect client;
  GetClientRect(window, &client);
  clientWidth_ = client.width();
  clientHeight_ = client.height();
  Rect boxPlace;
  GetChildRect(box_, &boxPlace);
  boxRight_ = boxPlace.right;
  boxBottom_ = boxPlace.bottom;
  refreshLineColumn();
  if (g_hook == 0) {
    g_hook = SetWindowsHook(kWhGetMessage, &MacroEditor::hook);
    g_hookedEditor = this;
  }

  Rect stored;
  bool present = false;
  if (StoredEditRectangle(&stored, &present)) {
    // The stored position is used as it is, but the size is raised to the minimum, so a small
    // stored rectangle cannot cut off controls.
    MoveWindow(window, stored.left, stored.top, std::max(stored.width(), minWidth_),
               std::max(stored.height(), minHeight_), true);
  }
  updateSaveButtons();
  initialising_ = false;
  if (FAILED(readFailure_)) PostLocalMessage(window, kShowReadFailure, 0, 0);
}

// A new macro has no name yet, so the name field is filled only in the other two modes, with the
// last part of the path: "Tools/Print" shows as "Print".
void MacroEditor::fillBoxes() {
  SetDlgItemText(window, kMacroEditDescription, description_);
  SetWindowText(box_, text_);
  if (mode_ == kMacroEditExisting || mode_ == kMacroEditView) {
    const std::size_t slash = path_.find_last_of(u'/');
    SetDlgItemText(window, kMacroEditName,
                   slash == std::u16string::npos ? path_ : path_.substr(slash + 1));
  }
}

// Applies to an existing macro that could be read; in the other cases the buttons are fixed by
// initialise(). Without changes Save is disabled and the other button reads Play, which matches
// saveExisting(), where nothing is written then.
void MacroEditor::updateSaveButtons() {
  if (mode_ != kMacroEditExisting || FAILED(readFailure_)) return;
  EnableWindow(GetDlgItem(window, kIdOk), modified_);
  SetDlgItemText(window, kMacroEditSaveAndPlay,
                 LoadEditorString(modified_ ? IDS_MACRO_EDIT_SAVE_AND_PLAY : IDS_MACRO_EDIT_PLAY));
}

void MacroEditor::refreshLineColumn() {
  std::uint32_t start = 0;
  SendMessage(box_, kEmGetSel, reinterpret_cast<WParam>(&start), 0);
  const LResult line = SendMessage(box_, kEmLineFromChar, start, 0);
  const LResult first = SendMessage(box_, kEmLineIndex, static_cast<WParam>(line), 0);
  const int column = static_cast<int>(start) - static_cast<int>(std::max<LResult>(first, 0)) + 1;
  SetWindowText(lineColumn_,
                LineColumnText(LineColumnTemplate(), static_cast<int>(line) + 1, column));
}

// Mouse and key messages of the script box may move its caret: the display
// follows once the box has had them.
LResult MacroEditor::hook(int code, WParam wParam, LParam lParam) {
  const auto* message = reinterpret_cast<const Msg*>(lParam);
  MacroEditor* editor = g_hookedEditor;
  // 0x200 to 0x20A are the mouse messages up to the wheel, 0x100 to 0x108 the keyboard ones. A
  // negative code must be passed on without being looked at. The hook runs before the box gets the
  // message, so the refresh is posted and not done here.
  if (code >= 0 && message != nullptr && editor != nullptr && message->window == editor->box_ &&
      ((message->message >= 0x200 && message->message <= 0x20A) ||
       (message->message >= 0x100 && message->message <= 0x108))) {
    PostLocalMessage(editor->window, kRefreshLineColumn, 0, 0);
  }
  return CallNextHook(g_hook, code, wParam, lParam);
}

// Children right of the script box's right edge move with the width, those
// below its bottom with the height; the box itself grows.
void MacroEditor::layOut(int width, int height) {
  // Works with the change since the last layout, not with original positions. If the client width
  // goes from 400 to 450, dw is 50: the box grows by 50 and the children at its right edge move by
  // 50.
  const int dw = width - clientWidth_;
  const int dh = height - clientHeight_;
  if (dw == 0 && dh == 0) return;
  for (const WindowHandle child : GetChildWindows(window)) {
    Rect place;
    if (!GetChildRect(child, &place)) continue;
    if (child == box_) {
      MoveWindow(child, place.left, place.top, place.width() + dw, place.height() + dh, true);
      continue;
    }
    // A child whose right edge just reaches the box's right edge moves too, so a button aligned
    // with that edge stays aligned. The same holds below for the bottom edge.
    const int x =
        place.left >= boxRight_ || place.right >= boxRight_ ? place.left + dw : place.left;
    const int y =
        place.top >= boxBottom_ || place.bottom >= boxBottom_ ? place.top + dh : place.top;
    if (x != place.left || y != place.top)
      MoveWindow(child, x, y, place.width(), place.height(), true);
  }
  // The edges change only after the loop, because every child has to be compared with the layout
  // it was placed for.
  boxRight_ += dw;
  boxBottom_ += dh;
  clientWidth_ = width;
  clientHeight_ = height;
}

void MacroEditor::storeRectangle() {
  // Zero means that initialise() never measured the dialog, so there is no size worth keeping.
  if (minWidth_ == 0) return;
  Rect now;
  if (!GetWindowRect(window, &now)) return;
  Rect stored;
  bool present = false;
  if (StoredEditRectangle(&stored, &present) && stored == now) return;
  // At the minimum size no rectangle is written, even if the dialog was moved. A value already
  // present is written over with null, including one that does not parse.
  if (now.width() == minWidth_ && now.height() == minHeight_) {
    if (present) (void)WriteSettingsText(kEditWindowSubkey, kEditWindowValue, nullptr);
    return;
  }
  (void)WriteSettingsText(kEditWindowSubkey, kEditWindowValue, FormatWindowRect(now).c_str());
}

void MacroEditor::command(int id, std::uint32_t code) {
  if (id == kMacroEditDescription || id == kMacroEditScript) {
    // Only the first edit matters here: it sets modified_ and switches the buttons once, and later
    // changes skip the work.
    if (code == kEnChange && !initialising_ && !modified_) {
      modified_ = true;
      updateSaveButtons();
    }
    if (code == kEnChange && id == kMacroEditScript) refreshLineColumn();
    return;
  }
  if (code != kBnClicked) return;
  switch (id) {
    case kIdOk:
    case kMacroEditSaveAndPlay:
      // Checked here as well as by removing the buttons, so a save command that arrives without
      // its button still does nothing.
      if (mode_ == kMacroEditView || FAILED(readFailure_)) return;
      if (mode_ == kMacroEditExisting) {
        saveExisting(id);
      } else {
        saveNew(id);
      }
      return;
    case kMacroEditSaveAs:
      // Passing kIdOk leaves the dialog's result to the button chosen in the Save Macro dialog.
      if (mode_ != kMacroEditView && SUCCEEDED(readFailure_)) saveNew(kIdOk);
      return;
    case kIdCancel:
      EndDialog(window, kMacroEditClosed);
      return;
    case kMacroEditEmbed:
      embedFile();
      return;
    case kMacroEditExternal:
      // The beep follows every false result, also the one after the message box for a program that
      // did not start.
      if (!runExternalEditor()) MessageBeep(kMbIconHand);
      return;
    default:
      return;
  }
}

// Only the script gets its CR LF pairs back; the description is taken as the box holds it.
void MacroEditor::readBoxes() {
  description_ = GetDlgItemText(window, kMacroEditDescription);
  text_ = WithCrLf(GetWindowText(box_));
}

void MacroEditor::saveExisting(int id) {
  const intptr_t result = id == kIdOk ? kMacroEditSaved : kMacroEditSavedToPlay;
  // An unchanged macro is not written again: the dialog closes with the same result, so Play works
  // without touching the file.
  if (!modified_) {
    EndDialog(window, result);
    return;
  }
  readBoxes();
  const HRESULT hr = target_ != nullptr ? target_->save(StoredTextOf(description_).c_str(),
                                                        StoredTextOf(text_).c_str())
                                        : E_UNEXPECTED;
  // The dialog stays open on failure, with the text still in the box for another try.
  if (FAILED(hr)) {
    ShowEditorFailure(window, IDS_MACRO_NOT_SAVED, hr);
    return;
  }
  // target_ cannot be null here, since a null target gave E_UNEXPECTED and returned above.
  target_->afterSave();
  EndDialog(window, result);
}

void MacroEditor::saveNew(int id) {
  readBoxes();
  // The chooser works on copies. path_ and location_ change only after a successful save, so
  // cancelling or failing keeps the old place.
  int location = location_;
  std::u16string path = path_;
  // The chooser is offered a folder. A path that is a folder stays as it is, and a macro's path
  // loses its name: "Tools/Print" offers "Tools", and "Print" offers the top level. Without a
  // target the path is taken as a macro's.
  if (!path.empty() && (target_ == nullptr || !target_->isFolder(location, path)))
    path = FolderPartOf(path);
  const intptr_t chosen = RunSaveMacroChooser(window, location, path);
  if (chosen == kMacroEditClosed) return;
  // The Save Macro dialog has asked before an existing macro is replaced.
  const HRESULT hr = target_ != nullptr
                         ? target_->saveAs(path, location, true, StoredTextOf(description_).c_str(),
                                           StoredTextOf(text_).c_str())
                         : E_UNEXPECTED;
  if (FAILED(hr)) {
    ShowEditorFailure(window, IDS_MACRO_NOT_SAVED, hr);
    return;
  }
  // The caller reads the new place through path() and location() after run() returns.
  path_ = path;
  location_ = location;
  target_->saved(location, path);
  // Save & Play of either dialog plays the new macro.
  EndDialog(window, id == kMacroEditSaveAndPlay ? kMacroEditSavedToPlay : chosen);
}

void MacroEditor::embedFile() {
  std::string folder;
  ReadSettingsText(kEmbedSubkey, "Directory", &folder);
  const std::u16string initial = Utf8ToUtf16(folder);
  // Also read by the dialog as the suggested name, so it must start empty.
  char16_t file[1024] = {};
  OpenFileNameW choice;
  choice.owner = window;
  choice.file = file;
  choice.maxFile = static_cast<std::uint32_t>(std::size(file));
  // Points into initial, which must live until the dialog returns. Null leaves the starting folder
  // to the dialog.
  choice.initialDir = initial.empty() ? nullptr : initial.c_str();
  choice.flags = kOfnExplorer | kOfnFileMustExist | kOfnHideReadOnly;
  if (!GetOpenFileName(&choice)) return;
  const std::string path = Utf16ToUtf8(file);
  // The folder is remembered before the file is read, so a file that cannot be embedded still sets
  // where the next choice starts.
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos)
    (void)WriteSettingsText(kEmbedSubkey, "Directory", path.substr(0, slash).c_str());
  insertEmbeddedFile(path);
}

void MacroEditor::insertEmbeddedFile(const std::string& path) {
  char16_t* text = nullptr;
  std::size_t length = 0;
  const HRESULT hr = ReadTextFileW(path.c_str(), &text, &length);
  struct stat info {};
  // stat runs only after a successful read. If it fails, hr still holds success, so the message
  // below is the general one and not the one for lack of memory. text may be null here, which free
  // accepts.
  if (FAILED(hr) || ::stat(path.c_str(), &info) != 0) {
    std::free(text);
    std::u16string message = LoadEditorString(hr == E_OUTOFMEMORY ? 6251 : 6253);
    const std::size_t at = message.find(u"%s");
    if (at != std::u16string::npos) message.replace(at, 2, Utf8ToUtf16(path));
    const std::u16string caption = LoadEditorString(6250);
    UiMessageBoxW(window, kNoHelpContext, message.c_str(), caption.c_str(),
                  kMbOk | kMbIconExclamation);
    return;
  }
  std::tm lastWrite{};
  localtime_r(&info.st_mtime, &lastWrite);
  const std::u16string block = EmbeddedDataBlock(EmbeddedDataStamp(lastWrite), Utf8ToUtf16(path),
                                                 std::u16string_view(text, length));
  std::free(text);
  if (block.empty()) return;
  // Replaces the selection, or inserts at the caret when nothing is selected. The 1 lets the user
  // undo it.
  SendMessage(box_, kEmReplaceSel, 1, reinterpret_cast<LParam>(block.c_str()));
}

// Writes the box's current text, saved or not, to a temporary file, starts the set program on it
// and loads the file back once the program has ended. The box is changed only at the very end, so
// each failure before that leaves the script alone.
bool MacroEditor::runExternalEditor() {
  char setting[520] = {};
  ReadIniString("Test", "External Macro Editor", "", setting, sizeof setting, GetPrivateIniPath());
  const std::string script = StoredTextOf(WithCrLf(GetWindowText(box_)));
  // Declared at function level so that it lives until the file has been read back.
  platform::TemporaryFolder folder;
  std::string file;
  if (!folder.create() || folder.writeFile("tmp", script.data(), script.size(), &file) != 0)
    return false;
  const std::vector<std::string> words = ExternalEditorWords(setting, file);
  const pid_t editor = StartProgram(words);
  if (editor == 0) {
    // Taken at once, because the calls that build the message may change errno.
    const int error = errno;
    std::u16string text = Utf8ToUtf16(words.empty() ? std::string() : words[0]);
    text += u"\r\n\r\n" + HresultText(HresultOfErrno(error));
    const std::u16string caption = LoadEditorString(kTextProductName);
    UiMessageBoxW(window, kNoHelpContext, text.c_str(), caption.c_str(), kMbOk | kMbIconHand);
    return false;
  }
  // The dialog waits, disabled, for the editor to end; the timer wakes the
  // loop to look.
  EnableWindow(window, false);
  SetTimer(window, kExternalEditorTimer, 500);
  bool quit = false;
  int quitCode = 0;
  int exitCode = 0;
  // The program is checked after each message. An idle thread would block in GetMessage, so the
  // 500 ms timer limits how long an ended program can go unnoticed.
  while (!ProgramHasEnded(editor, &exitCode)) {
    Msg message;
    if (GetMessage(&message, 0, 0, 0) <= 0) {
      quit = true;
      quitCode = static_cast<int>(message.wParam);
      // The wait ends because the thread is quitting, so the editor program is left to itself.
      LetProgramRun(editor);
      break;
    }
    DispatchThreadMessage(message);
  }
  KillTimer(window, kExternalEditorTimer);
  EnableWindow(window, true);
  if (quit) {
    // The quit message was taken out by this inner loop; posting it again lets the loops outside
    // end as well.
    PostQuitMessage(quitCode);
    return false;
  }
  char16_t* text = nullptr;
  std::size_t length = 0;
  if (FAILED(ReadTextFileW(file.c_str(), &text, &length))) return false;
  SetWindowText(box_, std::u16string(text, length));
  std::free(text);
  return true;
}

}  // namespace norvane::scripting
