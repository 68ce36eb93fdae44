// The recorder's menus, its Insert dialogs and the hand-over of the script
// to the macro editor.

#include <string>

#include "Client/Program/Source/scripting/MacroEditorEntry.h"
#include "Client/Program/Source/scripting/MacroRecorder.h"
#include "Client/Program/Source/scripting/MacroRecorderWindow.h"
#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {
namespace {

constexpr std::uint16_t kRecorderMenuResource = 114;
constexpr int kFrameShortcutContext = 4;
// Either identifier marks the Play Macro item. They are tried in this order and the first one
// found in the menu is used.
constexpr std::uint32_t kPlayMacroItems[] = {40136, 8912};
constexpr std::uint32_t kContinuePlayingText = 605;
constexpr std::size_t kSavedTextLimit = 50;
constexpr std::uint32_t kEditMacroHelpContext = 28829;

constexpr std::uint32_t kInsertPauseDialog = 28902;
constexpr std::uint32_t kInsertPopupDialog = 28903;
constexpr std::uint32_t kInsertStatusDialog = 28904;
constexpr std::uint32_t kInsertCommentDialog = 28905;
constexpr int kOkOnly = 1337;
constexpr int kOkCancel = 1338;
constexpr int kYesNo = 1339;
constexpr intptr_t kOk = 1;
constexpr intptr_t kCancel = 2;

// The recorder's popup ("&Recording") and what the Tools menu had in its
// place.
struct RecorderMenus {
  MenuHandle menu = nullptr;     // resource 114, kept to the end
  MenuHandle popup = nullptr;    // its first submenu
  MenuHandle host = nullptr;     // the Tools menu the popup stands in now
  std::u16string popupText;      // the popup's own text
  std::u16string savedItemText;  // the text of item 9002
};

// One set of menus serves all recorders and lasts as long as the program, so a new recorder can
// find the popup still standing in a menu.
RecorderMenus& Menus() {
  static RecorderMenus menus;
  return menus;
}

bool loadMenus() {
  RecorderMenus& menus = Menus();
  // Destroying a menu destroys the submenus in it, so a popup loaded earlier may no longer exist.
  // IsMenu detects that, and the resource is then loaded again.
  if (menus.menu != nullptr && IsMenu(menus.popup)) return true;
  // The popup went with a Tools menu that was destroyed while it stood there.
  menus.menu = LoadUiMenu(ResourceId(kRecorderMenuResource), kFrameShortcutContext);
  if (menus.menu == nullptr) return false;
  menus.popup = GetSubMenu(menus.menu, 0);
  MenuItemInfo info;
  info.mask = kMiimString;
  if (GetMenuItemInfoW(menus.menu, 0, true, &info)) menus.popupText = info.text;
  // The old host went together with the old popup, and its handle must not be used again. The
  // saved text of the Record item is kept, as it does not depend on the popup.
  menus.host = nullptr;
  return menus.popup != nullptr;
}

MenuHandle firstSubmenuOf(MenuHandle menu) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (MenuHandle sub = GetSubMenu(menu, i)) return sub;
  }
  return nullptr;
}

int positionOfItem(MenuHandle menu, std::uint32_t id) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    // Entries that open a submenu are passed over, so only a plain command can match. The result
    // is -1 if there is none.
    if (GetSubMenu(menu, i) == nullptr && GetMenuItemID(menu, i) == static_cast<int>(id)) return i;
  }
  return -1;
}

std::u16string itemText(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimString;
  GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info);
  return info.text;
}

void setItemText(MenuHandle menu, int position, const std::u16string& text) {
  MenuItemInfo info;
  info.mask = kMiimString;
  info.text = text;
  SetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, info);
}

// Play Macro, and Continue Playing after it while a macro is paused.
void adjustPlayItems(MenuHandle tools, int play) {
  const bool paused = norvane::Scripting().macroPaused(nullptr);
  const bool continueShown =
      play + 1 < GetMenuItemCount(tools) &&
      GetMenuItemID(tools, play + 1) == static_cast<int>(kContinuePlayingCommand);
  std::u16string text = itemText(tools, play);
  const std::size_t cut = text.find(u'\b');
  if (paused && !continueShown) {
    if (cut != std::u16string::npos) setItemText(tools, play, text.substr(0, cut));
    SimpleWString label;
    LoadUiWideString(&label, kContinuePlayingText);
    std::u16string continueText(label.text());
    continueText += u"\bF5";
    InsertMenuW(tools, static_cast<std::uint32_t>(play + 1), kMfByPosition | kMfString,
                kContinuePlayingCommand, continueText);
  } else if (!paused && continueShown) {
    DeleteMenu(tools, static_cast<std::uint32_t>(play + 1), kMfByPosition);
    if (cut != std::u16string::npos) text.resize(cut);
    setItemText(tools, play, text + u"\bF5");
  }
}

// Takes the popup out of the Tools menu it stands in, with the plain
// Record item back in its place.
void restoreRecordItem(MenuHandle tools) {
  RecorderMenus& menus = Menus();
  for (int i = 0; i < GetMenuItemCount(tools); ++i) {
    if (GetSubMenu(tools, i) != menus.popup) continue;
    // The plain item goes in at the popup's position i and pushes the popup to i + 1, which is the
    // entry to take out. RemoveMenu only detaches it; DeleteMenu would destroy the popup, which is
    // needed again for the next recording.
    InsertMenuW(tools, static_cast<std::uint32_t>(i), kMfByPosition | kMfString, kRecordCommand,
                menus.savedItemText);
    RemoveMenu(tools, static_cast<std::uint32_t>(i + 1), kMfByPosition);
    break;
  }
  if (menus.host == tools) menus.host = nullptr;
}

void putRecorderPopup(MenuHandle tools, int position) {
  RecorderMenus& menus = Menus();
  // A popup stands in one menu at a time: out of the Tools menu of another
  // menu bar first.
  if (menus.host != nullptr && menus.host != tools && IsMenu(menus.host))
    restoreRecordItem(menus.host);
  if (menus.savedItemText.empty()) {
    // Read while the plain item is still in the menu, and only once. Texts longer than 50 units
    // are cut, and the cut text is what restoreRecordItem puts back.
    menus.savedItemText = itemText(tools, position).substr(0, kSavedTextLimit);
  }
  const auto at = static_cast<std::uint32_t>(position);
  InsertMenuW(tools, at, kMfByPosition | kMfPopup, reinterpret_cast<uintptr_t>(menus.popup),
              menus.popupText);
  // For a popup, InsertMenuW takes the menu handle where a plain item has its identifier, so the
  // identifier has to be set in a second step.
  MenuItemInfo info;
  info.mask = kMiimId;
  info.id = kRecordingPopupId;
  SetMenuItemInfoW(tools, at, true, info);
  // The insertion moved the plain Record item down by one. It has no submenu, so deleting it
  // destroys nothing that is needed later.
  DeleteMenu(tools, at + 1, kMfByPosition);
  menus.host = tools;
}

// ---- the Insert dialogs ----------------------------------------------------

struct InsertDialog {
  std::uint32_t id = 0;
  std::u16string text;
  int choice = kOkOnly;
};

intptr_t InsertDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  // The pointer is zero until kMsgInitDialog has stored it, and the command branch below checks
  // for that because messages can arrive earlier.
  auto* state = reinterpret_cast<InsertDialog*>(GetWindowLongPtr(dialog, kDwlpUser));
  switch (message) {
    case kMsgInitDialog:
      SetWindowLongPtr(dialog, kDwlpUser, lParam);
      state = reinterpret_cast<InsertDialog*>(lParam);
      if (state != nullptr && state->id == kInsertPopupDialog)
        SendDlgItemMessage(dialog, kOkOnly, kBmSetCheck, 1, 0);
      return 1;
    case kMsgCommand:
      if (state == nullptr) return 0;
      if (LowWord(wParam) == kOk) {
        state->text = GetDlgItemText(dialog, kRecordingScriptBox);
        // With no button checked, choice keeps its initial kOkOnly. Only the popup message dialog
        // has its choice read afterwards, so the same loop can serve all four dialogs.
        for (int radio : {kOkOnly, kOkCancel, kYesNo}) {
          if (SendDlgItemMessage(dialog, radio, kBmGetCheck, 0, 0) == 1) state->choice = radio;
        }
        EndDialog(dialog, kOk);
        return 1;
      }
      if (LowWord(wParam) == kCancel) {
        EndDialog(dialog, kCancel);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

std::uint32_t insertDialogOf(std::uint32_t command) {
  switch (command) {
    case kInsertPopupMessageCommand:
      return kInsertPopupDialog;
    case kInsertStatusMessageCommand:
      return kInsertStatusDialog;
    case kInsertPauseCommand:
      return kInsertPauseDialog;
    case kInsertCommentCommand:
      return kInsertCommentDialog;
    default:
      return 0;
  }
}

}  // namespace

void MacroRecorder::adjustMacroMenu(MenuObject* popup) {
  // Only the Tools menu: the popup that holds Play Macro.
  int play = -1;
  // Everything below is skipped for a menu without Play Macro. The play items are adjusted before
  // the search for the Record entry, so that search runs over the final positions.
  for (std::uint32_t id : kPlayMacroItems) {
    if (play < 0) play = positionOfItem(popup, id);
  }
  if (play < 0) return;
  adjustPlayItems(popup, play);
  for (int i = 0; i < GetMenuItemCount(popup); ++i) {
    const bool plainItem = GetSubMenu(popup, i) == nullptr &&
                           GetMenuItemID(popup, i) == static_cast<int>(kRecordCommand);
    // The null check matters: GetSubMenu also gives null for a plain item, which would otherwise
    // count as the recorder's popup before the menus are loaded.
    const bool recorderPopup = Menus().popup != nullptr && GetSubMenu(popup, i) == Menus().popup;
    if (!plainItem && !recorderPopup) continue;
    // Recording with the plain item puts the popup in, and stopped with the popup puts the plain
    // item back. A paused recorder has state 2 and so keeps the popup. The resource is loaded only
    // when it is first needed, and if that fails the menu stays as it was.
    if (state_ != 0 && plainItem && loadMenus()) putRecorderPopup(popup, i);
    if (state_ == 0 && recorderPopup) restoreRecordItem(popup);
    return;
  }
}

void MacroRecorder::showMenu() {
  if (!loadMenus()) return;
  const Point at = GetCursorPos();
  TrackPopupMenu(firstSubmenuOf(Menus().menu), 0, at.x, at.y, GetFrameMainWindow());
}

void MacroRecorder::showInsertMenu() {
  if (!loadMenus()) return;
  const WindowHandle owner = window_ != nullptr ? window_->handle() : GetFrameMainWindow();
  const Point at = GetCursorPos();
  const int chosen =
      TrackPopupMenu(firstSubmenuOf(Menus().popup), kTpmReturnCmd, at.x, at.y, owner);
  if (chosen > 0) runInsertionDialog(owner, static_cast<std::uint32_t>(chosen));
}

void MacroRecorder::runInsertionDialog(WindowHandle owner, std::uint32_t command) {
  const std::uint32_t dialogId = insertDialogOf(command);
  // An unknown command and a recorder that is paused or stopped end here, before a dialog can ask
  // for text that would then be lost.
  if (dialogId == 0 || notRecording() != 0) return;
  InsertDialog dialog;
  dialog.id = dialogId;
  intptr_t result = 0;
  {
    // The help context applies only while the dialog is open; the inner block ends it before the
    // statement is written.
    HelpContextScope help(dialogId);
    result = UiDialogBoxW(dialogId, owner, &InsertDialogProc, reinterpret_cast<LParam>(&dialog));
  }
  if (result != kOk) return;
  const char16_t* text = dialog.text.c_str();
  switch (dialogId) {
    case kInsertPopupDialog:
      if (dialog.choice == kOkOnly) {
        appendText("MsgBox ");
        appendQuoted(text);
      } else {
        appendText("If MsgBox(");
        appendQuoted(text);
        // The answer the user must give for the macro to go on is compared with <>, so every other
        // answer halts it.
        appendText(dialog.choice == kOkCancel ? ",vbOKCancel)<>vbOK Then Halt"
                                              : ",vbYesNo)<>vbYes Then Halt");
      }
      break;
    case kInsertStatusDialog:
      appendText("StatusText=");
      appendQuoted(text);
      break;
    case kInsertPauseDialog:
      appendText("Pause ");
      appendQuoted(text);
      break;
    // Only the comment dialog gets here, since insertDialogOf returns one of four dialogs or 0,
    // and 0 has already been turned away.
    default:
      // A comment runs to the end of its line: a line break typed into it
      // would start a statement of its own, so each one gets its own mark.
      appendText("' ");
      for (char16_t unit : dialog.text) {
        // Only the line feed starts a new line, so CR LF counts as one break: "first\r\nMsgBox 1"
        // becomes "' first" and "' MsgBox 1", and the second line stays a comment.
        if (unit == u'\r') continue;
        if (unit == u'\n') {
          appendText("\r\n' ");
          continue;
        }
        appendChars(&unit, 1);
      }
      break;
  }
  endStatement(0);
}

void MacroRecorder::saveRecording(WindowHandle owner) {
  // The window's box comes first because the user may have edited it; the recorder's own script
  // serves only when there is no window.
  const std::u16string text = window_ != nullptr ? window_->scriptText() : script_;
  const std::u16string description = window_ != nullptr ? window_->description() : u"";
  if (window_ != nullptr) window_->setEnabled(false);
  // The texts are left for the editor to pick up, so they have to be in place before it opens.
  SetPendingMacroText(description, text);
  int result = 0;
  {
    HelpContextScope help(kEditMacroHelpContext);
    result = OpenMacroEditor(owner, MacroLocation{}, std::u16string(), kMacroEditorNew);
  }
  // An editor that never took the texts leaves none behind for the next.
  TakePendingMacroText(nullptr, nullptr);
  if (window_ != nullptr) window_->setEnabled(true);
  SavedMacro saved;
  const bool haveSaved = TakeSavedMacro(&saved);
  // A cancelled editor leaves the recorder in its state, and recording goes on where it was.
  if (result != kMacroEditorSaved && result != kMacroEditorSavedToPlay) return;
  // Recording stops before the saved macro may be run, so the macro's own actions do not end up in
  // the script.
  stopRecording();
  if (result != kMacroEditorSavedToPlay || !haveSaved || saved.name.empty()) return;
  const WindowHandle active = GetActiveMDIChild(FindMdiClient(GetFrameMainWindow()));
  PerWindow* window = GetPerWindow(active);
  // There may be no active record window. The command then gets a null format file and no parent
  // window.
  auto* command = new RealMacroCommand(window != nullptr ? window->getFormatFile() : nullptr);
  command->setName(saved.name, saved.location);
  if (active != 0) command->setParentWindow(active);
  ExecuteMacroCommand(command);
}

}  // namespace norvane::scripting
